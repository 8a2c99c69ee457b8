// Widths and columns on a terminal.
#include "view/terminal/columns.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

// Measures text in terminal columns and uses that measure to lay out two texts. BesideOrAbove
// compares the width both texts need with the columns it is given, and either hands them to
// SideBySide or joins them one after the other. Both split text with LinesOf and measure it with
// Widest, so the width tested is the width drawn.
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

namespace {

// The columns between the left text's widest line and the right text.
constexpr std::size_t kGap = 4;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  // A final newline adds no empty line, and an empty text gives no lines at all.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t Widest(const std::vector<std::string>& lines) {
  std::size_t width = 0;
  for (const std::string& line : lines) {
    width = std::max(width, DisplayWidth(line));
  }
  return width;
}

}  // namespace

std::string SideBySide(const std::string& left, const std::string& right) {
  const std::vector<std::string> columns[2] = {LinesOf(left), LinesOf(right)};
  const std::size_t width = Widest(columns[0]);
  std::string text;
  for (std::size_t row = 0;
       row < std::max(columns[0].size(), columns[1].size()); ++row) {
    std::string line = row < columns[0].size() ? columns[0][row] : "";
    if (row < columns[1].size()) {
      // Pads by shown width, not by bytes, so colour codes do not shift the right column. With a
      // widest left line of 10, a line of 3 gets 10 + 4 - 3 = 11 spaces. The sum cannot go below
      // zero, as width is the maximum over the left lines.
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
    // The whole value must be a positive number: "80x", "" and "0" fall through to asking the
    // terminal.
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
  const std::vector<std::string> right_lines = LinesOf(right);
  const std::size_t left_width = Widest(LinesOf(left));
  // With nothing on the right, no gap is needed either.
  const std::size_t needed = right_lines.empty()
                                 ? left_width
                                 : left_width + kGap + Widest(right_lines);
  return columns == 0 || needed <= columns ? SideBySide(left, right)
                                           : left + right;
}
