// A kept run played again in the terminal, slowly: at a fraction of its
// real pace (--speed) or a turn a key press (--step), with a line per
// child (what it read of the cursor, what it has printed of its chunk,
// what it stores), the cursor's value, who holds the lock and the line
// being printed. Everything shown at a moment is what the records say
// had happened by then.
#ifndef VIEW_TERMINAL_SLOW_MOTION_H_
#define VIEW_TERMINAL_SLOW_MOTION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "view/model/cursor_story.h"
#include "view/model/run_summary.h"
#include "view/record/run.h"

// What the run looks like at one moment.
struct Frame {
  std::string head;                // where the play is
  std::string cursor;              // the cursor's value, and the lock
  std::vector<std::string> child;  // by child, from 1
  std::size_t line = 0;            // the line being printed, from 0
  std::string text;                // what it holds so far
  std::vector<int> owner;          // the child of each of its characters
  std::vector<std::string> notes;  // the predict mode's question or answer
};

// A run's moments, for frames to be drawn quickly one after another.
struct Player {
  const RelayRun* run = nullptr;
  const RunSummary* facts = nullptr;
  std::string program;
  std::vector<std::vector<int>> turns_of;  // by child, its turns in order
  std::vector<std::size_t> first_byte;     // each turn's in the run's text
  std::vector<SeenCursor> seen;  // the cursor as recorded, in time order
  std::vector<std::size_t> line_begins;  // where each line starts in text
  std::size_t printed = 0;  // bytes of the run's text printed by now
  double shown_at = 0;      // the moment of the last frame
  bool predicting = false;  // a store still to come is not told
};

Player MakePlayer(const RelayRun& run, const RunSummary& facts,
                  const std::string& program);

// The frame at time t.
Frame FrameAt(Player* player, double t, const std::string& where);

// The moments a step shows, those of the run's steps from the first turn
// that printed in line `line` (from 1; 0 for the first).
std::vector<StepMoment> StepsFrom(const RelayRun& run, const RunSummary& facts,
                                  long line);

struct PlayOptions {
  double speed = 0;  // 0: by steps
  long line = 0;     // from 1; 0 for the start
  bool color = false;
  const char* const* colors = nullptr;
};

// Plays the run on the terminal on standard output, keys read from
// standard input. By steps, p turns the predict mode on and off: before
// each step, the student presses the key of the value the turn will store,
// and is told whether it was right. False, with what failed in *error, where
// the terminal cannot be written or set. A signal that ends the play leaves the
// terminal as it was and ends the play, its number in *end_signal (else
// 0), for the caller to end alphaview by once its own files are seen to.
bool PlayRun(Player* player, const PlayOptions& options, std::string* error,
             int* end_signal);

#endif  // VIEW_TERMINAL_SLOW_MOTION_H_
