// The benchmark comparison's own arithmetic: percentiles of latency samples
// and what the relay's output shows of interference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/analysis.h"
#include "relay/turn.h"

namespace {

// Feeds fixed samples to Summarise and fixed relay text to AnalyseRelay, and compares each field
// of the result with figures worked out by hand. Both tests walk a table whose rows share no
// state, so a row can be added or moved alone. The text rows are built around kLine, one relay
// line without its newline: 64 characters, with a to z at 0 to 25, spaces at 26 and 37, the digits
// between them and A to Z from 38.
const std::string kLine = g_alphabet;

// Counts down from n, so Summarise has to order the samples itself. Once sorted, rank k holds the
// value k, and a wanted percentile can be read as its rank.
std::vector<double> OneTo(int n) {
  std::vector<double> values;
  for (int i = n; i >= 1; --i) values.push_back(i);  // unsorted on purpose
  return values;
}

TEST(Summarise, GivesNearestRankPercentilesAndTheMiddleMedian) {
  const struct {
    const char* what;
    std::vector<double> values;
    LatencySummary want;
  } kCases[] = {
      {"no values", {}, {0, 0, 0, 0, 0, 0}},
      {"one value", {7}, {1, 7, 7, 7, 7, 7}},
      {"an even count: the median is the mean of the middle two",
       {4, 1, 3, 2},
       {4, 2.5, 2.5, 4, 4, 4}},
      {"1 to 1000: p99 is the 990th, p99.9 the 999th",
       OneTo(1000),
       {1000, 500.5, 500.5, 990, 999, 1000}},
      {"1 to 1001: p99 rounds its rank up",
       OneTo(1001),
       {1001, 501, 501, 991, 1000, 1001}},
      {"one outlier moves the mean and the maximum, not the median",
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 991},
       {10, 100, 1, 991, 991, 991}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const LatencySummary got = Summarise(c.values);
    EXPECT_EQ(got.count, c.want.count);
    EXPECT_DOUBLE_EQ(got.mean, c.want.mean);
    EXPECT_DOUBLE_EQ(got.median, c.want.median);
    EXPECT_DOUBLE_EQ(got.p99, c.want.p99);
    EXPECT_DOUBLE_EQ(got.p999, c.want.p999);
    EXPECT_DOUBLE_EQ(got.max, c.want.max);
  }
}

// Newlines are left out of the characters, so two whole lines give 128. A jump counts once however
// long it is: abc followed by g passes over three characters and adds 1 to skips. In the last row
// the second space reads as position 37 again where 38 was due; A then follows at 38, so there is
// a repeat but no skip.
TEST(AnalyseRelay, CountsWholeLinesAndJumps) {
  const struct {
    const char* what;
    std::string text;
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

}  // namespace
