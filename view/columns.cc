// Widths and columns on a terminal.
#include "view/columns.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

// Measures text in terminal columns and lays two texts out by that measure. BesideOrAbove has
// SideBySide join the rows, then holds each against a width such as TerminalColumns finds. The
// count skips colour codes and takes a UTF-8 character as one column; a colour code without its m
// ends it.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033') {
      // A colour: ESC [ ... m takes no room.
      const std::size_t m = text.find('m', i);
      if (m == std::string_view::npos) break;
      i = m;
      continue;
    }
    // A character's first byte; the bytes that follow it in UTF-8 start
    // with the bits 10.
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) ++width;
  }
  return width;
}

std::string SideBySide(const std::string& left, const std::string& right) {
  std::vector<std::string> columns[2];
  const std::string* texts[] = {&left, &right};
  for (int k = 0; k < 2; ++k) {
    std::istringstream lines(*texts[k]);
    for (std::string line; std::getline(lines, line);) {
      columns[k].push_back(line);
    }
  }
  std::size_t width = 0;
  for (const std::string& line : columns[0]) {
    width = std::max(width, DisplayWidth(line));
  }
  constexpr std::size_t kGap = 4;
  std::string text;
  for (std::size_t row = 0;
       row < std::max(columns[0].size(), columns[1].size()); ++row) {
    std::string line = row < columns[0].size() ? columns[0][row] : "";
    if (row < columns[1].size()) {
      // width is the widest left line, so at least kGap spaces are added: left lines of 3 and 5
      // columns get 6 and 4. A row past the left text's end gets all 9.
      line.append(width + kGap - DisplayWidth(line), ' ');
      line += columns[1][row];
    }
    text += line + "\n";
  }
  return text;
}

std::size_t TerminalColumns(int fd) {
  if (const char* given = std::getenv("COLUMNS"); given != nullptr) {
    char* end = nullptr;
    const long columns = std::strtol(given, &end, 10);
    // The whole value must be a positive number; 80x falls through to asking the terminal.
    if (end != given && *end == '\0' && columns > 0) {
      return static_cast<std::size_t>(columns);
    }
  }
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 0;
}

std::string BesideOrAbove(const std::string& left, const std::string& right,
                          std::size_t columns) {
  std::string beside = SideBySide(left, right);
  // 0 stands for an unknown width, as TerminalColumns returns it, so nothing is measured.
  if (columns == 0) return beside;
  std::istringstream lines(beside);
  for (std::string line; std::getline(lines, line);) {
    if (DisplayWidth(line) > columns) return left + right;
  }
  return beside;
}
