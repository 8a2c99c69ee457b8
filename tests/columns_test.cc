// Text laid out for a terminal: widths without colour codes, and two texts
// side by side.
#include "view/columns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Columns, WidthCountsCharactersNotCodes) {
  const struct {
    const char* text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\033[91m1\033[0m", 1},
      {"esperando %", 11},
      {"\xc3\xa7\xc3\xa3o", 3},  // "ção"
      {"cut \033[9", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
  }
}

TEST(Columns, SideBySideStartsAfterTheWidestLeftLine) {
  const struct {
    const char* what;
    std::string left, right, both;
  } cases[] = {
      {"right longer", "a\nbbb\n", "x\ny\nz\n",
       "a      x\nbbb    y\n       z\n"},
      {"left longer", "a\nb\n", "x\n", "a    x\nb\n"},
      {"colour takes no room", "\033[91m1\033[0m\n22\n", "x\ny\n",
       "\033[91m1\033[0m     x\n22    y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SideBySide(c.left, c.right), c.both);
  }
}

}  // namespace
