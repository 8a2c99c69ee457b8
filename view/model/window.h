// The picture's model, for every presenter that shows a run's lines and
// turns: every line at a glance, the window where the picture looks closely
// (chosen by one rule, wherever it is shown), the mosaic of the window's
// lines and the timeline of its turns.
#ifndef VIEW_MODEL_WINDOW_H_
#define VIEW_MODEL_WINDOW_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "relay/turn.h"
#include "view/model/holders.h"
#include "view/record/run.h"

// How many lines and turns a window shows.
inline constexpr std::size_t kWindowLines = 24;
inline constexpr std::size_t kWindowTurns = 30;

// Where the run's times count from: its first call after the start lines.
double RunStart(const RelayRun& run);

// Each line of the run: whether it is broken (finished, and not the
// table's 64 characters: the unfinished last one is no sign), and who
// printed most of it.
struct LineAtAGlance {
  bool broken = false;
  int printer = 0;
};

std::vector<LineAtAGlance> AllLines(const RelayRun& run);

// For each of a run's lines from first on (the unfinished last one too),
// for each table position, the children that printed it there, in order:
// none for a position the line skipped, two or more for one printed again.
// Each byte is at the place given (PlaceEachByte's), or, with none, where
// the line's characters place it.
using MosaicRow = std::array<std::vector<int>, kLineLength>;
std::vector<MosaicRow> BuildMosaic(const RelayRun& run,
                                   std::size_t lines = kWindowLines,
                                   std::size_t first = 0,
                                   const std::vector<int>* places = nullptr);

// Where the picture looks closely: from the first line that is not whole,
// or the first time two children held the lock, whichever came first, and
// from the start when neither happened; from line `asked` (from 1) if
// asked. The timeline's turns begin there too.
struct Window {
  std::size_t first_line = 0;  // from 0
  double from = 0;             // the turns shown begin from this time
  // How it was chosen (WindowWords says it).
  enum Chosen { kAsked, kTwoHolders, kNotWhole, kAllWhole, kStart };
  Chosen chosen = kStart;
};
Window ChooseWindow(const RelayRun& run,
                    const std::vector<LineAtAGlance>& lines,
                    const Holders& holders, long asked);

// Where a turn's box begins and ends: under the lock, from the lock's
// return to the unlock's start; without it, from its read of the cursor to
// its last store where the children told them, else from its first
// character to its last. Of turn k, an index: the moments, and when they
// were.
TurnMoment TurnStartMoment(const RelayRun& run, std::size_t k);
TurnMoment TurnEndMoment(const RelayRun& run, std::size_t k);
double TurnStart(const RelayRun& run, std::size_t k);
double TurnEnd(const RelayRun& run, std::size_t k);

// A window of the run's turns, in the order they began, and the time it
// spans: from the first wait (or turn) to the last turn's end.
struct Timeline {
  std::vector<Turn> turns;
  std::vector<int> indices;  // each one's in the run's turns
  double from = 0;
  double to = 0;
};
// Where each turn's lines are given (the lines of its first and last byte,
// by TurnLines), a turn that printed in a line before from_line is left
// out, so that the timeline's turns print in the window's lines alone.
struct TurnLines {
  std::vector<std::size_t> first, last;  // npos for a turn that printed none
};
TurnLines LinesOfTurns(const RelayRun& run, const std::vector<int>& turn_of);
Timeline BuildTimeline(const RelayRun& run, std::size_t count = kWindowTurns,
                       double from = 0, const TurnLines* lines = nullptr,
                       std::size_t from_line = 0);

// The lines that a timeline's turns fall in, from first to last (from 0):
// those they printed in, where their lines are given, else those printed
// while it runs. None where it has no turns.
struct LinesCovered {
  bool any = false;
  std::size_t first = 0;
  std::size_t last = 0;
};
LinesCovered LinesOfTimeline(const RelayRun& run, const Timeline& timeline,
                             const TurnLines* lines = nullptr);

#endif  // VIEW_MODEL_WINDOW_H_
