// Showing a relay run as it is read: the relay's lines on standard output,
// each character in its child's colour, and its messages on standard error
// on lines of their own, for a live view and a kept one alike.
#ifndef VIEW_TERMINAL_SHOW_H_
#define VIEW_TERMINAL_SHOW_H_

#include <cstddef>
#include <string>
#include <vector>

#include "view/palette.h"
#include "view/record/call.h"
#include "view/record/run.h"

// Where the run is shown, and what has been shown of it so far.
// Bytes for standard output or standard error, held back.
struct HeldWrite {
  int fd = 0;
  std::string bytes;
};

struct Output {
  bool lines = true;  // the relay's lines go to standard output
  bool color = false;
  const char* const* colors = kChildAnsi16;  // the terminal's table
  int current = 0;      // the child whose colour is on, or 0
  std::string pending;  // for standard output, written once a reading is done
  bool failed = false;  // standard output could not be written
  int error = 0;
  char last_out = '\n';  // the last byte written to standard output
  char last_err = '\n';  // and to standard error
  // Standard output and error are one file, as a terminal is: a message
  // then starts on a line of its own after a line cut short on either.
  bool one_stream = true;
  std::string relay;               // the relay's name, which marks its words
  std::vector<std::string> words;  // the relay's messages, for the picture
  // Where set, what would be written is held there instead, in order, to
  // be written by WriteHeld: a kept run is shown once it is seen whole.
  std::vector<HeldWrite>* held = nullptr;
};

// The most of the relay's messages that the picture lists.
inline constexpr std::size_t kMostWords = 8;

// Writes to standard output what a reading gave; a failure is kept, and
// nothing more is written there.
void FlushOutput(Output* out);

// Writes what was held, in its order, as it would have been written; a
// failure to write standard output is kept, and nothing more is written
// there.
void WriteHeld(Output* out, const std::vector<HeldWrite>& held);

// Ends the child's colour that is on, if any.
void EndColor(Output* out);

// Writes to standard error after whatever the relay left there, on a line
// of its own. False if standard error could not take it.
bool WriteOwnLine(Output* out, std::string text);

// Shows what one call means: a child's start line or characters, in its
// colour, or the relay's message, marked with its name.
void Show(Output* out, const Shown& shown);

// Ends what was shown of the run: its colour off, and its last line ended,
// which the relay's end may have cut short.
void EndLines(Output* out);

// Takes one reading into the run and shows what it holds: a live one, or
// one of a kept run.
void TakeReading(const Reading& reading, RunReader* reader, Output* out);

#endif  // VIEW_TERMINAL_SHOW_H_
