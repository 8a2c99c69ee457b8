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

// For each of a run's first lines (the unfinished last one too), for each
// table position, the children that printed it there, in order: none for a
// position the line skipped, two or more for one printed again.
using MosaicRow = std::array<std::vector<int>, kLineLength>;
std::vector<MosaicRow> BuildMosaic(const RelayRun& run, std::size_t lines = 24);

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
Timeline BuildTimeline(const RelayRun& run, std::size_t count = 30);

// The whole picture, as an SVG document; program names the run.
std::string RenderSvg(const RelayRun& run, const std::string& program);

#endif  // VIEW_SVG_H_
