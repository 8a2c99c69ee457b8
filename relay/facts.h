// What the relay is, as anything that runs it or reads it back knows it:
// how many children print, the two programs and which of them prints under
// the lock, the line each child starts with, and the mark each program's
// file carries. Nothing here is the relay's running state.
#ifndef RELAY_FACTS_H_
#define RELAY_FACTS_H_

#include <string_view>

// How many children print, numbered 1 to kChildren in the order they are
// made.
inline constexpr int kChildren = 3;

// The two programs: the guarded one prints under the lock.
inline constexpr char kGuardedProgram[] = "alphaturn";
inline constexpr char kUnguardedProgram[] = "alpharace";

// Whether name is one of the two programs.
inline bool IsRelayProgram(std::string_view name) {
  return name == kGuardedProgram || name == kUnguardedProgram;
}

// Whether the program of that name prints under the lock.
inline bool PrintsUnderTheLock(std::string_view program) {
  return program == kGuardedProgram;
}

// The line each child announces itself with on standard output, its number
// for %i.
inline constexpr char kStartLineFormat[] = "Filho %i comecou ...\n";

// What each program's file carries to say which of the two it is, so
// that alphaview tells them apart by what they do, whatever their names.
inline constexpr char kGuardedMark[] = "alphaview relay: prints under the lock";
inline constexpr char kUnguardedMark[] =
    "alphaview relay: prints without the lock";

#endif  // RELAY_FACTS_H_
