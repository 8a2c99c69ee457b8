// Text laid out for a terminal: how wide it shows, and two texts side by
// side.
#ifndef VIEW_TERMINAL_COLUMNS_H_
#define VIEW_TERMINAL_COLUMNS_H_

#include <cstddef>
#include <string>
#include <string_view>

// How many columns text takes on a terminal: its UTF-8 characters, less
// its colour codes.
std::size_t DisplayWidth(std::string_view text);

// Two texts side by side, line by line: the right one starts a few
// columns after the widest of the left one's lines.
std::string SideBySide(const std::string& left, const std::string& right);

// The terminal's width in columns, as COLUMNS says, else as the terminal
// at fd says; 0 where neither tells.
std::size_t TerminalColumns(int fd);

// Two texts side by side where that fits in columns (0 for any width),
// else the left one above the right one.
std::string BesideOrAbove(const std::string& left, const std::string& right,
                          std::size_t columns);

#endif  // VIEW_TERMINAL_COLUMNS_H_
