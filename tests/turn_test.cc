// The relay's turn on a private cursor: chunk lengths from the clock, what a
// turn prints, where it leaves the cursor, and when it ends the line.
#include "relay/turn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kLine =
    "abcdefghijklmnopqrstuvwxyz 1234567890 ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// One turn's text and the cursor it leaves.
struct TurnResult {
  std::string text;
  std::uint32_t cursor;
};

TurnResult Turn(std::uint32_t cursor, unsigned n) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(RunTurn(&cursor, n, fileno(out)), 0);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return TurnResult{text, cursor};
}

TEST(ChunkLength, FollowsTheMicrosecondsIn47MicrosecondSteps) {
  const struct {
    Microseconds microseconds;
    unsigned length;
  } kCases[] = {{0, 1},   {46, 1},  {47, 2},  {93, 2},  {94, 3},
                {140, 3}, {141, 1}, {187, 1}, {188, 2}, {999999, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.microseconds);
    EXPECT_EQ(ChunkLength(c.microseconds), c.length);
  }
}

TEST(Turn, PrintsTheChunkAndMovesOrWrapsTheCursor) {
  const struct {
    const char* what;
    std::uint32_t cursor;
    unsigned n;
    std::string text;
    std::uint32_t next;
  } kCases[] = {
      {"start of the line", 0, 3, "abc", 3},
      {"across the spaces and digits", 25, 3, "z 1", 28},
      {"the last two letters", 62, 2, "YZ", 64},
      {"Z, the two ends, and the line ends", 63, 3, "Z\n", 0},
      {"the zero byte alone does not end the line", 64, 1, "", 65},
      {"past the end of the table ends the line", 65, 1, "\n", 0},
      {"both ends in one chunk", 64, 2, "\n", 0},
      {"a cursor above 65 prints nothing and ends the line", 66, 1, "\n", 0},
      {"far above 65 as well", 68, 3, "\n", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const TurnResult result = Turn(c.cursor, c.n);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.cursor, c.next);
  }
}

// Output that cannot be written ends the turn with a failure, whether a
// character or only the newline was due.
TEST(Turn, FailsWhenItsOutputCannotBeWritten) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_NE(full, -1);
  for (const std::uint32_t start : {0u, 65u}) {
    SCOPED_TRACE(start);
    std::uint32_t cursor = start;
    EXPECT_EQ(RunTurn(&cursor, 1, full), -1);
  }
  close(full);
}

// However the chunks fall, turns taken one after another from the start of
// a line print it whole, in order, and leave the cursor at its start.
TEST(Turn, SuccessiveTurnsPrintOneWholeLine) {
  const std::vector<std::vector<unsigned>> kPatterns = {
      {1}, {2}, {3}, {1, 2, 3}, {3, 1}, {2, 3, 3, 1}};
  for (const auto& pattern : kPatterns) {
    SCOPED_TRACE(::testing::PrintToString(pattern));
    std::uint32_t cursor = 0;
    std::string text;
    for (std::size_t turn = 0; text.empty() || text.back() != '\n'; ++turn) {
      ASSERT_LT(turn, 100u) << "the line never ended";
      const TurnResult result = Turn(cursor, pattern[turn % pattern.size()]);
      text += result.text;
      cursor = result.cursor;
    }
    EXPECT_EQ(text, kLine + "\n");
    EXPECT_EQ(cursor, 0u);
  }
}

}  // namespace
