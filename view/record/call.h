// What the recorder's side hands the view: a relay process's calls as the
// recorder saw them, what is still under way, and one reading of the view
// made of them and of the bytes that reached the relay's standard error.
// The reader of the records makes these, the kept form stores them, and
// the run model takes them in; none of them knows the others.
#ifndef VIEW_RECORD_CALL_H_
#define VIEW_RECORD_CALL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A cursor that the recorder did not read: no segment was attached yet,
// or the run was kept before the cursor was recorded.
inline constexpr std::uint32_t kUnknownCursor = 0xffffffff;

// One call of a relay process, its start, or one of its loads and stores of
// the shared cursor, as the recorder saw it; times in seconds on the
// monotonic clock.
// Its fields are ordered to leave little room between them: a kept run's
// calls are read 65,536 at a time.
struct Call {
  enum Kind : std::uint8_t { kWrite, kSemop, kClock, kStart, kCursor };
  pid_t pid = 0;
  Kind kind = kWrite;
  bool forked = false;  // a start's: whether the process was forked
  // A write's descriptor, the semaphore operation, the clock's
  // microseconds, a start's parent, or the value a cursor access loaded
  // or stored.
  int target = 0;
  int error = 0;  // errno, where the result is -1; a cursor access's kind
  // The relay's cursor right before the call and right after it.
  std::uint32_t cursor_before = kUnknownCursor;
  std::uint32_t cursor_after = kUnknownCursor;
  std::string data;  // a write's bytes
  double start = 0;  // right before the call
  double end = 0;    // right after it
  long result = 0;   // for a cursor access, its number from 0
  // A start's program.
  std::uint64_t program_device = 0;
  std::uint64_t program_inode = 0;
};

// A cursor access's kind, in its error field.
inline constexpr int kLoadAccess = 0;
inline constexpr int kStoreAccess = 1;

// What may still add a write at the head of standard error's bytes: calls
// begun and not yet finished, and records claimed but not yet begun.
// Once the area is full, no record comes any more: the bytes from the
// first one that no record made on are left unplaced.
struct Unfinished {
  std::vector<Call> calls;
  std::size_t unknown = 0;
  bool full = false;
};

// One reading of the view: the calls finished since the last one, the
// bytes that reached the relay's standard error, what was unfinished, and
// whether the relay had ended.
struct Reading {
  std::vector<Call> calls;
  std::string bytes;
  Unfinished unfinished;
  bool final = false;
};

#endif  // VIEW_RECORD_CALL_H_
