// One turn of the alphabet relay: which positions of the alphabet table a
// chunk prints, how the shared cursor moves on, and when a line ends. Kept
// apart from the printer loop so that a turn can run on a local cursor.
#ifndef RELAY_TURN_H_
#define RELAY_TURN_H_

#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>

// The 64 characters of a line and the terminating zero byte.
extern const char g_alphabet[65];

// Positions below this one hold characters of the line.
inline constexpr std::uint32_t kLineLength = 64;

// A chunk whose end lies past this position ends the line.
inline constexpr std::uint32_t kLastPosition = 65;

// The microseconds of a time of day, whatever width the platform gives
// them: a 64-bit time_t on a 32-bit port makes them wider than suseconds_t.
using Microseconds = decltype(timeval::tv_usec);

// 1, 2 or 3, changing every 47 microseconds.
inline unsigned ChunkLength(Microseconds microseconds) {
  return static_cast<unsigned>(microseconds / 47 % 3 + 1);
}

// Prints the n positions from the cursor's value onwards to fd, pausing a
// microsecond after each character, then stores the cursor's next value,
// and ends the line (newline, cursor 0) once a chunk passes kLastPosition.
// The cursor is loaded once and stored separately, never updated in one
// atomic step: without the lock, other children's turns interleave with it.
// 0, or -1 as soon as a character or the newline cannot be written.
int RunTurn(std::uint32_t* cursor, unsigned n, int fd);

#endif  // RELAY_TURN_H_
