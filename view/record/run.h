// A relay run read back from its calls and its standard error: who printed
// each character, each child's turns, and its time waiting for the lock and
// holding it. Each process's calls come from the recorder in the order it
// made them; the order of the characters is the order in which they reached
// the relay's standard error, whose bytes the view reads as well.
#ifndef VIEW_RECORD_RUN_H_
#define VIEW_RECORD_RUN_H_

#include <sys/types.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "relay/facts.h"
#include "view/huge_pages.h"
#include "view/record/call.h"

// A moment of a turn as recorded: a call's start or end, and the cursor
// as the recorder read it there.
struct Moment {
  double at = 0;  // 0 where it is not known
  std::uint32_t cursor = kUnknownCursor;
};

// Between which recorded moments a turn read the cursor and stored it: a
// child makes no call between the two ends of each span. A turn that
// printed nothing read and stored within one span.
struct CursorSpans {
  Moment read_from, read_to;    // the read of the cursor
  Moment store_from, store_to;  // the store of its next value
  Moment wrap_from, wrap_to;    // the store of 0, after the newline
  enum Open : unsigned char { kNone, kRead, kStore, kWrap };
  Open open = kNone;  // the span whose end is still to come
};

// One load or store of the cursor, as the child that made it recorded it:
// the recorder makes each access itself and numbers it, in the true order
// of all the relay's accesses.
struct Access {
  double at = 0;
  // From 0; -1 where none was recorded. 32 bits, as a long is on some
  // ports: a 20-s run makes a few million.
  std::int32_t number = -1;
  std::uint32_t value = 0;               // loaded or stored
  std::uint32_t before = 0;              // what the cursor held right before it
  std::uint32_t after = kUnknownCursor;  // and right after
  bool Recorded() const { return number >= 0; }
};

// One turn of a child: from its reading of the clock, the characters it
// printed from one reading of the cursor. Under the lock (alphaturn) it is
// held from the lock's return to the start of the unlock.
struct Turn {
  // Its child and chunk, and where its characters are, side by side: a
  // run holds hundreds of thousands of turns.
  std::uint8_t child = 0;
  static_assert(kChildren < 256, "a turn's child is 8 bits");
  std::uint8_t length = 0;  // the chunk's length from the clock: 1 to 3
  // Its characters and newline, if any, are text_length from text_at
  // among its child's in the run's turn_text (TurnText says them).
  std::uint16_t text_length = 0;
  std::uint32_t text_at = 0;
  double begun = 0;  // the clock read's return
  double start = 0;  // the first character's write
  double end = 0;    // the last character's write, done
  // Its own load of the cursor, its store of b + n and, after its newline,
  // its store of 0.
  Access read, store, wrap;
};

// A turn's time with the lock, where it took one (alphaturn): kept apart
// from the turn, as a race's turns take none.
struct LockTimes {
  double wait_start = 0;  // the lock asked for
  double held_from = 0;   // the lock's return
  double held_to = 0;     // the unlock's start, or 0 while it is held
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
  // The recorder's start record from the relay's own process, and the
  // program it found itself in.
  bool reached = false;
  std::uint64_t program_device = 0;
  std::uint64_t program_inode = 0;
  std::size_t unrecorded = 0;  // bytes of standard error no record made
  bool cursor_seen = false;    // a call's record holds the relay's cursor
  // The children told their own loads and stores of the cursor: from the
  // first access recorded on, the spans are those of the accesses.
  bool accesses_recorded = false;
  // The parent's stores of the cursor (its first value), and the accesses
  // that came in no turn: a child's before its first clock read, say.
  std::vector<Access> parent_stores;
  std::size_t accesses_outside_turns = 0;
  ChildAccount child[kChildren + 1];  // by child number, 1 to kChildren
  std::string text;                   // all the relay printed of the table
  // Each child's turns' characters, one turn after another, by child.
  std::string turn_text[kChildren + 1];
  std::vector<std::uint8_t> owner;  // the child of each byte of text
  std::vector<double> byte_at;      // and the start of the write it came by
  std::vector<Turn, HugePages<Turn>> turns;  // in the order they began
  // The spans that the recorder's readings of the cursor give the turns
  // begun before any access was told, by turn (SpansOf gives every
  // turn's): once the children tell theirs, a turn's spans are its
  // accesses', and a run kept by this recorder holds none of these.
  std::vector<CursorSpans> read_spans;
  // Each turn's lock, by turn, up to the last turn that asked for one.
  std::vector<LockTimes> locks;
  double first_character = 0;
  double last_character = 0;
  std::vector<double> line_starts;  // each line's first write's start
};

// What one call of the relay means for the one who shows it.
struct Shown {
  enum Kind { kNothing, kStartLine, kCharacters, kMessage };
  Kind kind = kNothing;
  int child = 0;  // 1 to kChildren for a child's start line and characters
  std::string text;
};

// A write to standard error, recorded but not yet found among its bytes.
struct UnplacedWrite {
  int child = 0;  // 0 for the parent or a process that is no child
  int turn = -1;  // the child's turn when it wrote, an index
  std::string bytes;
  double start = 0;
  double end = 0;
};

// The most processes and unfinished calls that a relay makes: its parent
// and its children, each with at most one call under way, with room to
// spare. Beyond them, what comes is no relay's, and taking it in would
// ask for work that grows as their square.
inline constexpr std::size_t kMostProcesses = 16;
inline constexpr std::size_t kMostUnfinished = 64;

// Builds the run call by call, with what it needs to know meanwhile.
struct RunReader {
  RelayRun run;
  // Each child's open turn, as its index + 1; 0 for none, whatever
  // kChildren is.
  int open_turn[kChildren + 1] = {};
  std::map<pid_t, std::deque<UnplacedWrite>> unplaced;  // by process
  std::string output;            // standard error's bytes not yet placed
  std::size_t output_at = 0;     // where they start in output
  std::vector<pid_t> processes;  // every process seen, up to kMostProcesses
  // More processes or unfinished calls came than a relay makes: the calls
  // of the processes beyond were not taken in, nor the unfinished calls.
  bool overrun = false;
};

// Takes one call into account and says what to show of it. A write to
// standard error waits to be placed among that stream's bytes.
Shown AddCall(RunReader* reader, const Call& call);

// Takes bytes that reached the relay's standard error, and places, in that
// order, each recorded write that the bytes show, saying what to show of
// each. A byte that more than one process's next write could be is given to
// the write that began first among those that no other process's next write
// ended before. It waits while a record yet to come could hold the next
// bytes: reading the bytes before the records they are checked against
// makes this exact. Once the relay has ended (final), what is left is
// placed: a write cut off by its process's death with its bytes (an
// unfinished write's result is the count it asked for), and bytes
// that no record made as a message of their own, counted as unrecorded.
void PlaceOutput(RunReader* reader, std::string_view bytes,
                 const Unfinished& unfinished, bool final,
                 std::vector<Shown>* shown);

// A moment's time from the run's start (start), in seconds to the
// nanosecond: the one time every view says of it, the page's too, which
// carries whole nanoseconds.
inline long long NanosecondsInRun(double at, double start) {
  return std::llround((at - start) * 1e9);
}
inline double SecondsInRun(double at, double start) {
  return static_cast<double>(NanosecondsInRun(at, start)) / 1e9;
}

// Between which moments turn k (an index) read the cursor and stored it:
// its accesses where they are recorded, else the recorder's readings.
CursorSpans SpansOf(const RelayRun& run, std::size_t k);

// Turn k's lock (an index); none asked for, where it took none.
inline LockTimes LockOf(const RelayRun& run, std::size_t k) {
  return k < run.locks.size() ? run.locks[k] : LockTimes{};
}

// The moments of a turn that its box in a timeline and its last store are
// told by. The page's data carries them by these numbers.
enum class TurnMoment : std::uint8_t {
  kNone,
  kHeldFrom,  // the lock's return
  kHeldTo,    // the unlock's start
  kStart,     // its first character's write begun
  kEnd,       // its last character's write ended
  kRead,      // its read of the cursor
  kStore,     // its store of the next value
  kWrap,      // its store of 0, after its newline
};

// Turn k's moment (an index), 0 where it is none or was not seen.
double MomentOf(const RelayRun& run, std::size_t k, TurnMoment moment);

// A turn's characters and newline, if any.
inline std::string_view TurnText(const RelayRun& run, const Turn& turn) {
  return std::string_view(run.turn_text[turn.child])
      .substr(turn.text_at, turn.text_length);
}

// The children's characters, as the summary counts them.
std::size_t CharactersOf(const RelayRun& run);

// The child number of a pid seen in the run, 0 if none.
int ChildOf(const RelayRun& run, pid_t pid);

// The child whose start line this is, or 0.
int StartLineChild(const std::string& text);

#endif  // VIEW_RECORD_RUN_H_
