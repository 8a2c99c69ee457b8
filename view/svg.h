// The picture of a relay run: the mosaic of its first lines, each position
// coloured by the children that printed it, and a timeline of a few dozen
// turns in three lanes, one a child.
#ifndef VIEW_SVG_H_
#define VIEW_SVG_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "relay/turn.h"
#include "view/run.h"
#include "view/summary.h"

// For each of a run's lines from first on (the unfinished last one too),
// for each table position, the children that printed it there, in order:
// none for a position the line skipped, two or more for one printed again.
using MosaicRow = std::array<std::vector<int>, kLineLength>;
std::vector<MosaicRow> BuildMosaic(const RelayRun& run, std::size_t lines = 24,
                                   std::size_t first = 0);

// Where the picture looks closely: from the first line that is not whole,
// or the first time two children held the lock, whichever came first, and
// from the start when neither happened; from line `asked` (from 1) if
// asked. The timeline's turns begin there too.
struct Window {
  std::size_t first_line = 0;  // from 0
  double from = 0;             // the turns shown begin from this time
  std::string why;             // how it was chosen, in words
};
Window ChooseWindow(const RelayRun& run, long asked);

// Where a turn's box ends: the unlock's start under the lock, the last
// character's end without it.
double TurnEnd(const RelayRun& run, const Turn& turn);

// A window of the run's turns, in the order they began, and the time it
// spans: from the first wait (or turn) to the last turn's end.
struct Timeline {
  std::vector<Turn> turns;
  double from = 0;
  double to = 0;
};
Timeline BuildTimeline(const RelayRun& run, std::size_t count = 30,
                       double from = 0);

// The whole picture, as an SVG document; program names the run. It says
// the verdict first, then shows every line at a glance, the window's lines
// and its turns.
std::string RenderSvg(const RelayRun& run, const std::string& program,
                      const Verdict& verdict = {}, long window = 0);

// Two runs in one picture, side by side, as `alphaview alphaturn alpharace`
// draws them, each as RenderSvg draws it alone.
struct PicturedRun {
  const RelayRun* run = nullptr;
  std::string program;
  Verdict verdict;
};
std::string RenderBothSvg(const PicturedRun& left, const PicturedRun& right,
                          long window = 0);

#endif  // VIEW_SVG_H_
