// Reading the relay's output back: what its lines show of interference.
#include "analysis/relay_text.h"

#include <gtest/gtest.h>

#include <string>

#include "relay/turn.h"

namespace {

// Feeds small hand-made texts to AnalyseRelay and WithoutStartLines and compares the results with
// worked answers. The texts are cut from kLine, the relay's own alphabet, whose 64 characters are
// the basis of the expected counts. The second test also passes its stripped text on to
// AnalyseRelay, so the two functions are checked in the order in which a caller would chain them.
const std::string kLine = g_alphabet;

TEST(AnalyseRelay, CountsWholeLinesAndJumps) {
  const struct {
    const char* what;
    std::string text;
    // The numbers in braces fill the summary by position, so they depend on its field order.
    // Characters exclude newlines and the unfinished line. Repeats and skips count jumps, not
    // characters: "abcabc" and the 61 characters from position 3 make 67 with one repeat, while
    // "abcdef" lacks 58 characters but is one skip.
    RelaySummary want;  // lines, whole, characters, repeats, skips
  } kCases[] = {
      {"nothing", "", {0, 0, 0, 0, 0}},
      {"two whole lines", kLine + "\n" + kLine + "\n", {2, 2, 128, 0, 0}},
      {"an unfinished last line is left out",
       kLine + "\nabc",
       {1, 1, 64, 0, 0}},
      {"a chunk printed twice jumps back once",
       "abcabc" + kLine.substr(3) + "\n",
       {1, 0, 67, 1, 0}},
      {"a doubled character is a jump back too",
       "aabcdefghijklmnopqrstuvwxyz 1234567890 ABCDEFGHIJKLMNOPQRSTUVWXYZ\n",
       {1, 0, 65, 1, 0}},
      {"a lost chunk jumps forward once",
       "abc" + kLine.substr(6) + "\n",
       {1, 0, 61, 0, 1}},
      {"a line that ends early skips the rest", "abcdef\n", {1, 0, 6, 0, 1}},
      {"a line that starts late skips its start",
       kLine.substr(10) + "\n",
       {1, 0, 54, 0, 1}},
      {"an empty line skips it all", "\n", {1, 0, 0, 0, 1}},
      // Both spaces read as the one that comes next: no jumps.
      {"the two spaces of the line stand where they belong",
       "xyz 1234567890 ABC" + kLine.substr(41) + "\n",
       {1, 0, 41, 0, 1}},
      {"after the digits, a space goes back to the first one",
       "abcdefghijklmnopqrstuvwxyz 1234567890  " + kLine.substr(38) + "\n",
       {1, 0, 65, 1, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const RelaySummary got = AnalyseRelay(c.text);
    EXPECT_EQ(got.lines, c.want.lines);
    EXPECT_EQ(got.whole_lines, c.want.whole_lines);
    EXPECT_EQ(got.characters, c.want.characters);
    EXPECT_EQ(got.repeats, c.want.repeats);
    EXPECT_EQ(got.skips, c.want.skips);
  }
}

// A view's output: start lines on lines of their own, or inside a line
// where a child started late; only they go.
TEST(WithoutStartLines, TakesOutEachChildsStartLineWherever) {
  // The newline belongs to the start line. Removing it too is what joins "abc" to the rest of its
  // line again in the third case.
  const std::string kStart1 = "Filho 1 comecou ...\n";
  const std::string kStart3 = "Filho 3 comecou ...\n";
  const struct {
    const char* what;
    std::string text;
    std::string want;
  } kCases[] = {
      {"none", kLine + "\n", kLine + "\n"},
      {"before the lines", kStart1 + kLine + "\n", kLine + "\n"},
      {"inside a line", "abc" + kStart3 + kLine.substr(3) + "\n" + kStart1,
       kLine + "\n"},
      {"a look-alike stays", "Filho 4 comecou ...\n", "Filho 4 comecou ...\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WithoutStartLines(c.text), c.want);
    // The stripped text must also read as relay output: one whole line where the table is left,
    // none for the look-alike, which is a complete line but not the table.
    EXPECT_EQ(AnalyseRelay(WithoutStartLines(c.text)).whole_lines,
              c.want == kLine + "\n" ? 1U : 0U);
  }
}

}  // namespace
