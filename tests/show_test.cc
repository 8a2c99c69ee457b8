// The terminal presenter: what a reading's characters and start lines
// become on standard output, in the children's colours or plain, before
// they are written.
#include "view/terminal/show.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "view/palette.h"

namespace {

Shown Characters(int child, const std::string& text) {
  return {Shown::kCharacters, child, text};
}

// The parts of one expected output, end to end.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string all;
  for (std::string_view part : parts) all += part;
  return all;
}

TEST(Show, EachChildsCharactersInItsColourAndTheRestAsText) {
  const Shown start{Shown::kStartLine, 2, "Filho 2 comecou ...\n"};
  const struct {
    const char* what;
    bool color;
    std::vector<Shown> shown;
    std::string pending;
  } cases[] = {
      {"plain",
       false,
       {start, Characters(1, "a"), Characters(2, "b"), Characters(1, "\n")},
       "Filho 2 comecou ...\nab\n"},
      // One colour code a change of child, none again for the same one, and
      // the colour ended before each newline.
      {"coloured",
       true,
       {start, Characters(1, "a"), Characters(1, "b"), Characters(3, "c"),
        Characters(3, "\n")},
       Joined({kChildAnsi16[2], "Filho 2 comecou ...", kAnsiReset, "\n",
               kChildAnsi16[1], "ab", kChildAnsi16[3], "c", kAnsiReset, "\n"})},
      // Bytes that are no text reach the terminal as text, never as
      // control sequences.
      {"a control byte", false, {Characters(1, "\x1b")}, "^["},
      {"nothing to show", true, {Shown{}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Output out;
    out.color = c.color;
    out.colors = kChildAnsi16;
    for (const Shown& shown : c.shown) Show(&out, shown);
    EXPECT_EQ(out.pending, c.pending);
    EXPECT_FALSE(out.failed);
  }
}

// Where standard output carries the picture in place of the lines, the
// lines are not shown at all.
TEST(Show, NoLinesWhereThePictureTakesTheirPlace) {
  Output out;
  out.lines = false;
  Show(&out, Characters(1, "a"));
  Show(&out, {Shown::kStartLine, 1, "Filho 1 comecou ...\n"});
  EXPECT_EQ(out.pending, "");
}

}  // namespace
