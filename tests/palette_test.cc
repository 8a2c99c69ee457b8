// The children's colours: apart for every eye, and used as the mode, the
// terminal and NO_COLOR say.
#include "view/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include "relay/facts.h"

namespace {

// The children's colours stay apart for normal sight and for each common
// colour-vision deficiency: each simulated with the matrices of Machado,
// Oliveira and Fernandes (2009) at full severity, in linear RGB, then
// compared in CIELAB. A distance of 20 is plain at a glance; the old red,
// green and blue were 7 apart for deuteranopia.
struct Rgb {
  double r, g, b;
};

Rgb FromHex(const char* hex) {
  const auto byte = [&](int at) {
    return static_cast<double>(
        std::stoi(std::string(hex + at, 2), nullptr, 16));
  };
  return {byte(1), byte(3), byte(5)};
}

// The colour of an SGR code: 24-bit, or one of xterm's 256, or of its 16.
Rgb FromAnsi(const std::string& code) {
  int r = 0;
  int g = 0;
  int b = 0;
  int index = 0;
  if (std::sscanf(code.c_str(), "\033[38;2;%d;%d;%dm", &r, &g, &b) == 3) {
    return {static_cast<double>(r), static_cast<double>(g),
            static_cast<double>(b)};
  }
  if (std::sscanf(code.c_str(), "\033[38;5;%dm", &index) == 1 && index >= 16 &&
      index < 232) {
    // A 6 x 6 x 6 cube of levels, red first.
    const double levels[] = {0, 95, 135, 175, 215, 255};
    const int cube = index - 16;
    const int red = cube / 36;
    const int green = cube / 6 % 6;
    const int blue = cube % 6;
    return {levels[red], levels[green], levels[blue]};
  }
  // xterm's bright colours 91 to 96.
  const Rgb bright[] = {{255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                        {92, 92, 255}, {255, 0, 255}, {0, 255, 255}};
  if (std::sscanf(code.c_str(), "\033[%dm", &index) == 1 && index >= 91 &&
      index <= 96) {
    return bright[index - 91];
  }
  ADD_FAILURE() << "not a colour: " << code.substr(1);
  return {0, 0, 0};
}

std::array<double, 3> SimulatedLab(Rgb color, const double (&m)[3][3]) {
  const auto linear = [](double c) {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double in[3] = {linear(color.r), linear(color.g), linear(color.b)};
  double out[3];
  for (int row = 0; row < 3; ++row) {
    out[row] = std::clamp(
        m[row][0] * in[0] + m[row][1] * in[1] + m[row][2] * in[2], 0.0, 1.0);
  }
  const double x = 0.4124 * out[0] + 0.3576 * out[1] + 0.1805 * out[2];
  const double y = 0.2126 * out[0] + 0.7152 * out[1] + 0.0722 * out[2];
  const double z = 0.0193 * out[0] + 0.1192 * out[1] + 0.9505 * out[2];
  const auto f = [](double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x / 0.95047) - f(y)),
          200 * (f(y) - f(z / 1.08883))};
}

TEST(Color, TheChildrenStayApartForEveryEye) {
  const double kSight[4][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                  {{0.152286, 1.052583, -0.204868},
                                   {0.114503, 0.786281, 0.099216},
                                   {-0.003882, -0.048116, 1.051998}},
                                  {{0.367322, 0.860646, -0.227968},
                                   {0.280085, 0.672501, 0.047413},
                                   {-0.011820, 0.042940, 0.968881}},
                                  {{1.255528, -0.076749, -0.178779},
                                   {-0.078411, 0.930809, 0.147602},
                                   {0.004733, 0.691367, 0.303900}}};
  const char* const kSightName[] = {"normal sight", "protanopia",
                                    "deuteranopia", "tritanopia"};
  struct Palette {
    const char* what;
    std::array<Rgb, 3> colors;
  };
  const auto ansi = [](const char* const* table) {
    return std::array<Rgb, 3>{FromAnsi(table[1]), FromAnsi(table[2]),
                              FromAnsi(table[3])};
  };
  const Palette palettes[] = {
      {"the pictures",
       {FromHex(kChildSvgColor[1]), FromHex(kChildSvgColor[2]),
        FromHex(kChildSvgColor[3])}},
      {"a terminal of any colour", ansi(kChildAnsiTrueColor)},
      {"a terminal of 256 colours", ansi(kChildAnsi256)},
      {"a terminal of 16 colours", ansi(kChildAnsi16)},
  };
  for (const Palette& palette : palettes) {
    for (int sight = 0; sight < 4; ++sight) {
      for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = a + 1; b < 3; ++b) {
          SCOPED_TRACE(::testing::Message()
                       << palette.what << ", " << kSightName[sight]
                       << ", children " << a + 1 << " and " << b + 1);
          const auto one = SimulatedLab(palette.colors[a], kSight[sight]);
          const auto two = SimulatedLab(palette.colors[b], kSight[sight]);
          EXPECT_GE(
              std::hypot(one[0] - two[0], one[1] - two[1], one[2] - two[2]),
              20);
        }
      }
    }
  }
  // The terminal's full colours are the pictures' own.
  for (int n = 1; n <= kChildren; ++n) {
    const Rgb svg = FromHex(kChildSvgColor[n]);
    const Rgb term = FromAnsi(kChildAnsiTrueColor[n]);
    EXPECT_EQ(svg.r, term.r);
    EXPECT_EQ(svg.g, term.g);
    EXPECT_EQ(svg.b, term.b);
  }
  // Chosen by what the terminal says it draws.
  EXPECT_EQ(ChildAnsiColors("xterm", "truecolor"), kChildAnsiTrueColor);
  EXPECT_EQ(ChildAnsiColors("xterm-256color", nullptr), kChildAnsi256);
  EXPECT_EQ(ChildAnsiColors("linux", nullptr), kChildAnsi16);
  EXPECT_EQ(ChildAnsiColors(nullptr, nullptr), kChildAnsi16);
}

TEST(Color, FollowsTheModeTheTerminalAndNoColor) {
  struct Case {
    const char* no_color;
    const char* term;
    ColorMode mode;
    bool terminal;
    bool colored;
  };
  const Case cases[] = {
      {nullptr, "xterm", ColorMode::kAuto, true, true},
      {nullptr, "xterm", ColorMode::kAuto, false, false},  // a pipe
      {"1", "xterm", ColorMode::kAuto, true, false},
      {"", "xterm", ColorMode::kAuto, true, true},  // set but empty
      {nullptr, "dumb", ColorMode::kAuto, true, false},
      {nullptr, nullptr, ColorMode::kAuto, true, true},
      {"1", "dumb", ColorMode::kAlways, false, true},
      {nullptr, "xterm", ColorMode::kNever, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.mode) << " terminal=" << c.terminal
                 << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)")
                 << " TERM=" << (c.term ? c.term : "(unset)"));
    EXPECT_EQ(UseColor(c.mode, c.terminal, c.no_color, c.term), c.colored);
  }
}

}  // namespace
