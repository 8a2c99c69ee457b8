// alphaview's command line.
#ifndef VIEW_OPTIONS_H_
#define VIEW_OPTIONS_H_

#include <string>
#include <vector>

#include "relay/facts.h"
#include "view/palette.h"

struct ViewOptions {
  ColorMode color = ColorMode::kAuto;
  double seconds = 0;     // 0: the relay's whole run
  std::string svg_path;   // empty: no picture; "-": standard output
  std::string html_path;  // empty: no page; "-": standard output
  std::string csv_path;   // empty: no table of the turns; "-": standard output
  long window = 0;        // the picture's first line, from 1; 0: where it broke
  std::string save_path;  // keep the run in this file
  std::string replay_path;  // show a kept run from this file
  double speed = 0;         // play it at this fraction of its pace
  bool step = false;        // or a turn a key press
  // One program, or two to run one after the other and show side by side.
  std::vector<std::string> programs = {kGuardedProgram};
  bool help = false;
  bool version = false;
};

// Whether the picture, the page or the table goes to standard output, in
// place of the relay's lines.
inline bool OutputTaken(const ViewOptions& options) {
  return options.svg_path == "-" || options.html_path == "-" ||
         options.csv_path == "-";
}

// Reads the arguments into *options; empty, or what is wrong with them.
std::string ParseOptions(int argc, char** argv, ViewOptions* options);

extern const char kUsage[];

#endif  // VIEW_OPTIONS_H_
