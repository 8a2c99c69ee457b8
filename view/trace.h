// Reading a relay run back from strace's account of it: the lines that
// `strace -f -ttt -T -o FILE` writes, the calls they describe once a
// blocked call's two lines are joined, and what those calls show of the
// run: who printed each character, and each child's turns and waits.
#ifndef VIEW_TRACE_H_
#define VIEW_TRACE_H_

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of the trace. A call that blocks shows as two: its start,
// "<unfinished ...>", and later "<... name resumed>" with the rest.
struct TraceLine {
  enum Kind { kWhole, kUnfinished, kResumed };
  pid_t pid = 0;
  double time = 0;  // seconds since the epoch, when the line's part began
  Kind kind = kWhole;
  std::string name;
  std::string args;       // as printed, up to the closing parenthesis
  bool returned = false;  // false for a call the process did not come back
                          // from ("= ?"), and for an unfinished line
  long result = 0;
  double duration = 0;  // seconds inside the call, from its start
};

// Parses one line (without its newline); nullopt for a line that is not a
// call, such as a signal or an exit.
std::optional<TraceLine> ParseTraceLine(std::string_view line);

// The bytes of a C string literal as strace prints it, quotes included;
// nullopt when it is not one. *rest gets what follows the closing quote.
std::optional<std::string> DecodeQuoted(std::string_view text,
                                        std::string_view* rest);

// A whole call: its start, its end (when strace saw it return) and what it
// returned.
struct Call {
  pid_t pid = 0;
  std::string name;
  std::string args;
  bool returned = false;
  long result = 0;
  double start = 0;
  double end = 0;
};

// Joins the two lines of blocked calls, keeping each process's unfinished
// one meanwhile.
struct CallJoiner {
  std::map<pid_t, TraceLine> unfinished;
};

// The whole call that the line completes, if it completes one.
std::optional<Call> JoinCall(CallJoiner* joiner, const TraceLine& line);

// One turn of a child: the characters it printed from one reading of the
// cursor. Under the lock (alphaturn) a turn runs from the lock to the
// unlock, and waited from wait_start to start; without it (alpharace) a
// turn is inferred from the characters: up to three consecutive positions.
struct Turn {
  int child = 0;
  double wait_start = 0;  // the lock asked for; alphaturn only
  double wait_end = 0;    // and got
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
  double first = 0;  // its first call after the start line
  double last = 0;   // the end of its last call
  // The turn in progress, an index into the run's turns; -1 for none.
  int open_turn = -1;
  int last_position = -1;  // the table position of its last character
  double locked_at = 0;    // when it got the lock it holds, or 0
};

// What one write of the relay means for the one who shows it.
struct Shown {
  enum Kind { kNothing, kStartLine, kCharacters, kMessage };
  Kind kind = kNothing;
  int child = 0;  // 1 to 3 for a child's start line and characters
  std::string text;
};

inline constexpr int kChildren = 3;

struct RelayRun {
  bool guarded = true;
  pid_t parent = 0;                   // the first process seen
  ChildAccount child[kChildren + 1];  // by child number, 1 to 3
  std::string text;                   // all the relay printed of the table
  std::vector<int> owner;             // the child of each byte of text
  std::vector<Turn> turns;            // in the order they began
  double first_character = 0;
  double last_character = 0;
};

// Takes one call of the run into account and says what to show of it.
Shown AddCall(RelayRun* run, const Call& call);

// The child number of a pid seen in the run, 0 if none.
int ChildOf(const RelayRun& run, pid_t pid);

#endif  // VIEW_TRACE_H_
