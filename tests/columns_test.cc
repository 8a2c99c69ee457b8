// Text laid out for a terminal: widths without colour codes, and two texts
// side by side.
#include "view/terminal/columns.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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

// Two summaries stand side by side only where the terminal is wide
// enough for every line of them.
TEST(Columns, BesideWhereItFitsElseAbove) {
  const std::string left = "alphaturn\nlines: 1\n";
  const std::string right = "alpharace\nlines: 2\n";
  const std::string beside = "alphaturn    alpharace\nlines: 1     lines: 2\n";
  const struct {
    std::size_t columns;
    std::string shown;
  } cases[] = {
      {0, beside},
      {80, beside},
      {beside.find('\n'), beside},
      {beside.find('\n') - 1, left + right},
      {10, left + right},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(BesideOrAbove(left, right, c.columns), c.shown);
  }
}

// COLUMNS says the width where it is a number; else the terminal does,
// and a file says nothing.
TEST(Columns, TerminalColumnsFromColumnsOrTheTerminal) {
  const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_NE(file, -1);
  const struct {
    const char* columns;  // null: unset
    std::size_t width;
  } cases[] = {{"100", 100}, {"72", 72}, {"wide", 0},
               {"0", 0},     {"", 0},    {nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns != nullptr ? c.columns : "(unset)");
    if (c.columns != nullptr) {
      setenv("COLUMNS", c.columns, 1);
    } else {
      unsetenv("COLUMNS");
    }
    EXPECT_EQ(TerminalColumns(file), c.width);
  }
  unsetenv("COLUMNS");
  close(file);
}

}  // namespace
