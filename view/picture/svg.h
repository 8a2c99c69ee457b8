// The picture of a relay run, drawn from its facts: the verdict, every line
// at a glance, the mosaic of the window's lines, each position coloured by
// the children that printed it, and the timeline of its turns in a lane a
// child.
#ifndef VIEW_PICTURE_SVG_H_
#define VIEW_PICTURE_SVG_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "view/model/run_summary.h"
#include "view/model/verdict.h"
#include "view/record/run.h"

// One run to draw: its facts, the program that made it, and its verdict,
// which opens the picture with the summary under it where its headline is
// not empty.
struct PicturedRun {
  const RelayRun* run = nullptr;
  const RunSummary* facts = nullptr;
  std::string program;
  Verdict verdict;
  bool area_full = false;  // the summary says that the area filled up
};

// The whole picture, as an SVG document. It says the verdict first, then
// shows every line at a glance, the window's lines and its turns.
std::string RenderSvg(const PicturedRun& pictured);

// Two runs in one picture, side by side, as `alphaview alphaturn alpharace`
// draws them, each as RenderSvg draws it alone.
std::string RenderBothSvg(const PicturedRun& left, const PicturedRun& right);

#endif  // VIEW_PICTURE_SVG_H_
