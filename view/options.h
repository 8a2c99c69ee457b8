// alphaview's command line.
#ifndef VIEW_OPTIONS_H_
#define VIEW_OPTIONS_H_

#include <string>

#include "view/palette.h"

struct ViewOptions {
  ColorMode color = ColorMode::kAuto;
  double seconds = 0;    // 0: the relay's whole run
  std::string svg_path;  // empty: no picture; "-": standard output
  long window = 0;       // the picture's first line, from 1; 0: where it broke
  std::string program = "alphaturn";
  bool help = false;
};

// Reads the arguments into *options; empty, or what is wrong with them.
std::string ParseOptions(int argc, char** argv, ViewOptions* options);

extern const char kUsage[];

#endif  // VIEW_OPTIONS_H_
