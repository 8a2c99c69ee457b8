// The facts of a run once it has been read, counted once and read by the
// verdict and by every presenter: the lines as the table reads them, the
// characters, the lock's holders, the cursor's story, every line at a glance,
// and the window with its mosaic and timeline.
#ifndef VIEW_MODEL_RUN_SUMMARY_H_
#define VIEW_MODEL_RUN_SUMMARY_H_

#include <cstddef>
#include <vector>

#include "analysis/relay_text.h"
#include "view/model/cursor_story.h"
#include "view/model/holders.h"
#include "view/model/steps.h"
#include "view/model/window.h"
#include "view/record/run.h"

struct RunSummary {
  RelaySummary lines;
  std::size_t characters = 0;  // the children's, newlines left out
  double span = 0;             // from the first character to the last
  Holders holders;             // under the lock only
  CursorStory story;           // each turn's read and store of the cursor
  std::vector<LineAtAGlance> all_lines;
  double start = 0;  // where the run's times count from
  Window window;
  std::vector<MosaicRow> mosaic;
  Timeline timeline;
  LinesCovered timeline_lines;    // the lines its turns fall in
  std::vector<CellCause> causes;  // of the mosaic's broken cells
  std::vector<StepMoment> steps;  // where asked: where a player stops
};

// What only some views need of a run's facts: every broken cell of the
// run, in story.all_cells (the page), and the steps a player stops at
// (the page and the terminal's player).
struct FactsAsked {
  bool all_cells = false;
  bool steps = false;
};

// The facts of a run, its window from line window_line (from 1) where that
// is not 0, else where the run went wrong, and what is asked beside.
RunSummary SummarizeRun(const RelayRun& run, long window_line,
                        FactsAsked asked = {});

#endif  // VIEW_MODEL_RUN_SUMMARY_H_
