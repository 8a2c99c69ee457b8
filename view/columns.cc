// Widths and columns on a terminal.
#include "view/columns.h"

#include <algorithm>
#include <sstream>
#include <vector>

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
      line.append(width + kGap - DisplayWidth(line), ' ');
      line += columns[1][row];
    }
    text += line + "\n";
  }
  return text;
}
