// A relay run read back from its calls: who printed each character, each
// child's turns, and its time waiting for the lock and holding it. The calls
// come from the recorder, in the order they were recorded.
#ifndef VIEW_RUN_H_
#define VIEW_RUN_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "relay/relay.h"

// One write or semop of a relay process, as the recorder saw it; times in
// seconds on the monotonic clock.
struct Call {
  enum Kind { kWrite, kSemop };
  pid_t pid = 0;
  Kind kind = kWrite;
  int target = 0;    // a write's descriptor, or the semaphore operation
  std::string data;  // a write's bytes
  double start = 0;  // right before the call
  double end = 0;    // right after it
  long result = 0;
  int error = 0;  // errno, where the result is -1
};

// One turn of a child: the characters it printed from one reading of the
// cursor. Under the lock (alphaturn) a turn is held from the lock's return
// to the start of the unlock; without it (alpharace) a turn is read off the
// characters: up to three consecutive positions.
struct Turn {
  int child = 0;
  double wait_start = 0;  // the lock asked for; alphaturn only
  double held_from = 0;   // the lock's return; alphaturn only
  double held_to = 0;     // the unlock's start, or 0 while it is held
  double start = 0;       // the first character's write
  double end = 0;         // the last character's write, done
  std::string text;       // its characters and newline, if any
};

// A child's account: its turns, characters (newlines left out), and the
// time of its life that it spent waiting for the lock and holding it.
struct ChildAccount {
  pid_t pid = 0;
  std::string start_line;
  std::size_t turns = 0;
  std::size_t characters = 0;
  double waiting = 0;
  double holding = 0;
  double first = 0;  // the start of its first call after the start line
  double last = 0;   // the end of its last call
};

struct RelayRun {
  bool guarded = true;
  pid_t parent = 0;
  ChildAccount child[kChildren + 1];  // by child number, 1 to kChildren
  std::string text;                   // all the relay printed of the table
  std::vector<int> owner;             // the child of each byte of text
  std::vector<Turn> turns;            // in the order they began
  double first_character = 0;
  double last_character = 0;
};

// What one call of the relay means for the one who shows it.
struct Shown {
  enum Kind { kNothing, kStartLine, kCharacters, kMessage };
  Kind kind = kNothing;
  int child = 0;  // 1 to kChildren for a child's start line and characters
  std::string text;
};

// Builds the run call by call, with what it needs to know meanwhile.
struct RunReader {
  RelayRun run;
  struct Progress {
    int open_turn = -1;      // the turn in progress, an index; -1 for none
    int last_position = -1;  // the table position of its last character
  };
  Progress progress[kChildren + 1];
};

// Takes one call into account and says what to show of it.
Shown AddCall(RunReader* reader, const Call& call);

// The child number of a pid seen in the run, 0 if none.
int ChildOf(const RelayRun& run, pid_t pid);

// The most children that held the lock at any one time: 1 under a lock
// that works, more where the semaphore's value let more in.
int MostHolders(const RelayRun& run);

// The child whose start line this is, or 0.
int StartLineChild(const std::string& text);

#endif  // VIEW_RUN_H_
