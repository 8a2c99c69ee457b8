// The colour of each child, the same in every run and every picture, in
// the terminal and in SVG. Index 0 is for what no child printed.
#ifndef VIEW_PALETTE_H_
#define VIEW_PALETTE_H_

#include <cstring>
#include <iterator>

#include "relay/facts.h"

// Vermillion, blue and reddish purple, from Okabe and Ito's set for colour
// blindness: they stay apart for protanopia, deuteranopia and tritanopia
// as well as for normal sight, and on a projector.
inline constexpr const char* kChildSvgColor[] = {"#7f7f7f", "#d55e00",
                                                 "#0072b2", "#cc79a7"};

// The same colours as text on white, each as dark as WCAG's AA asks of
// text (4.5:1) where the colour itself is lighter; and the ink a letter
// takes on each colour, black or white, whichever stands further from it
// (the page's; the picture keeps its own).
inline constexpr const char* kChildTextColor[] = {"#6e6e6e", "#b34f00",
                                                  "#0072b2", "#a8527f"};
inline constexpr const char* kChildInk[] = {"#000", "#000", "#fff", "#000"};

// The same colours in a terminal that draws any colour (COLORTERM says
// truecolor or 24bit); their nearest of the 256 xterm colours where TERM
// says 256; else three of the 16 basic colours that stay apart too: bright
// red, blue and cyan.
inline constexpr const char* kChildAnsiTrueColor[] = {"", "\033[38;2;213;94;0m",
                                                      "\033[38;2;0;114;178m",
                                                      "\033[38;2;204;121;167m"};
inline constexpr const char* kChildAnsi256[] = {
    "", "\033[38;5;166m", "\033[38;5;32m", "\033[38;5;175m"};
inline constexpr const char* kChildAnsi16[] = {"", "\033[91m", "\033[94m",
                                               "\033[96m"};

// A colour for each child and one for none: a child added to the relay
// does not build until it has its colour in every table.
static_assert(std::size(kChildSvgColor) == kChildren + 1,
              "a colour for each child: add one to kChildSvgColor");
static_assert(std::size(kChildAnsiTrueColor) == kChildren + 1,
              "a colour for each child: add one to kChildAnsiTrueColor");
static_assert(std::size(kChildAnsi256) == kChildren + 1,
              "a colour for each child: add one to kChildAnsi256");
static_assert(std::size(kChildAnsi16) == kChildren + 1,
              "a colour for each child: add one to kChildAnsi16");
static_assert(std::size(kChildTextColor) == kChildren + 1,
              "a colour for each child: add one to kChildTextColor");
static_assert(std::size(kChildInk) == kChildren + 1,
              "an ink for each child: add one to kChildInk");

inline const char* const* ChildAnsiColors(const char* term,
                                          const char* colorterm) {
  if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                               std::strcmp(colorterm, "24bit") == 0)) {
    return kChildAnsiTrueColor;
  }
  if (term != nullptr && std::strstr(term, "256") != nullptr) {
    return kChildAnsi256;
  }
  return kChildAnsi16;
}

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
