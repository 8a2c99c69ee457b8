// The colour of each child, the same in every run and every picture, in
// the terminal and in SVG. Index 0 is for what no child printed.
#ifndef VIEW_PALETTE_H_
#define VIEW_PALETTE_H_

#include <cstring>

// Red, green and blue: told apart by most eyes. In the terminal the bright
// variants, which read on a dark screen or projector as well as on white.
inline constexpr const char* kChildSvgColor[] = {"#7f7f7f", "#d62728",
                                                 "#2ca02c", "#1f77b4"};
inline constexpr const char* kChildAnsiColor[] = {"", "\033[91m", "\033[92m",
                                                  "\033[94m"};
inline constexpr const char* kAnsiReset = "\033[0m";

enum class ColorMode { kAuto, kAlways, kNever };

// As GNU tools decide: always and never as said; auto colours a terminal,
// unless NO_COLOR is set to a non-empty value or the terminal is a dumb
// one.
inline bool UseColor(ColorMode mode, bool terminal, const char* no_color,
                     const char* term) {
  if (mode != ColorMode::kAuto) return mode == ColorMode::kAlways;
  if (no_color != nullptr && no_color[0] != '\0') return false;
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return terminal;
}

#endif  // VIEW_PALETTE_H_
