// Runs built for the view's unit tests: calls made here as the recorder
// would record them (Starts(1), Clock(1, 3), Prints(1, "a")), read into a
// run, and whole runs of each program made by a small model of the
// relay's children.
#ifndef TESTS_RUN_EVENTS_H_
#define TESTS_RUN_EVENTS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "view/record/call.h"
#include "view/record/run.h"

inline constexpr pid_t kParent = 7;

// The start line of child n, as the relay prints it.
std::string ExpectedStartLine(int n);

// One call of a relay process.
struct Event {
  pid_t pid;
  Call::Kind kind;
  int target;        // descriptor, semaphore operation or microseconds
  std::string data;  // a write's bytes
  long result;
  // The cursor as the recorder read it before the call and after it.
  std::uint32_t cursor_before = kUnknownCursor;
  std::uint32_t cursor_after = kUnknownCursor;
};

// The event with the cursor read on either side of it.
Event Seeing(Event event, std::uint32_t before, std::uint32_t after);
inline Event Seeing(Event event, std::uint32_t cursor) {
  return Seeing(std::move(event), cursor, cursor);
}

// What reading the events made: the run, and what to show of each call.
struct EventsRead {
  RunReader reader;
  std::vector<Shown> shown;
};

// Reads the events as the recorder would record them, each 1 µs long and
// in this order, with the standard error that they make.
EventsRead ReadEvents(const std::vector<Event>& events, bool guarded);

Event Starts(int n);
// A clock read whose microseconds make a chunk of length; -1 for one that
// fails.
Event Clock(int n, int length);
Event Prints(int n, const std::string& c);
Event Semop(int n, int op, long result = 0);

// Child n's load of the cursor and its store of value, as the recorder
// records them: numbered in turn, with what the cursor held before, which
// ReadEvents keeps as the events change it. The parent's store, and
// another program's, which no record shows: the next access finds it.
Event Loads(int n);
Event Stores(int n, std::uint32_t value);
Event ParentStores(std::uint32_t value);
Event OtherProgramStores(std::uint32_t value);

// A small model of the relay's children. Under the lock each turn is
// clock, lock, its characters, unlock, one child after another; without
// it the children's turns run at once, a character each in turn, each from
// the cursor it read, so that they print positions again and skip others.
// holders children get the lock at once, as a set left at holders - 1
// lets them.
RelayRun ModelRun(bool guarded, int turns, int holders = 1);

// The same run, read by the reader given.
void ModelRunInto(RunReader* reader, bool guarded, int turns, int holders = 1);

#endif  // TESTS_RUN_EVENTS_H_
