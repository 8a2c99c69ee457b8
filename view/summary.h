// What alphaview says of a run in words: the summary, how the relay ended,
// what it found at the relay's keys before the run and left there after
// it, the stops, and the verdict that the picture carries.
#ifndef VIEW_SUMMARY_H_
#define VIEW_SUMMARY_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "view/run.h"

// A set or segment at one of the relay's keys, as /proc/sysvipc shows it
// to any user, with what this user may read of it.
struct KeyObject {
  bool there = false;
  uid_t owner = 0;
  uid_t creator = 0;
  bool removable = false;  // by this user
  bool readable = false;   // by this user
  int value = -1;          // a set's value, where readable
  pid_t last_pid = 0;      // the set's last operation's process, where known
  long attached = 0;       // a segment's attachments
  bool live = false;       // in use by a live process now
};

struct KeysFound {
  KeyObject set;
  KeyObject segment;
};

// Reads what is at the relay's keys, changing nothing.
KeysFound LookAtKeys();

// What the objects found before the run mean for it, with advice that can
// work: removing a leftover that this user may remove, running apart from
// one in use by a live run or not this user's. Empty if nothing is there.
std::string BeforeRunWarning(const KeysFound& keys, const std::string& program);

// What is still at the keys once the relay has ended, and how to remove it
// where this user may. Empty if nothing is there; where the objects were in
// use by another run before this one, only that they are still in use.
std::string LeftBehind(const KeysFound& keys, bool in_use_before);

// How the relay ended, in words, with its status in figures: "ended with
// status 1", "killed by SIGKILL (status 137)", "ended by SIGINT (status
// 130)"; asked says that the view sent that signal.
std::string EndWords(int wait_status, bool asked);

// A time the view or the relay was stopped, on the monotonic clock: both
// (Ctrl-Z, a stop of the whole group), the view alone, the relay alone.
struct Stop {
  enum Whose { kBoth, kView, kRelay };
  double from = 0;
  double to = 0;
  Whose whose = kBoth;
};

// The view's stops and the relay's as one list: a stop of the view during
// which the relay was stopped too is one of both.
std::vector<Stop> MergeStops(const std::vector<Stop>& view,
                             const std::vector<Stop>& relay);

// Each stop's length and who held the lock meanwhile, a line each.
std::vector<std::string> StopLines(const RelayRun& run,
                                   const std::vector<Stop>& stops);

// The summary of the run; each child's number in its colour from colors
// (one of the palette's terminal tables), or plain where it is null.
std::string Summary(const RelayRun& run, const char* const* colors,
                    bool area_full);

// What is said of a run that made more processes or unfinished calls than
// a relay makes.
std::string OverrunWords(const std::string& program);

// Why the run, or part of it, was not recorded.
std::string NotRecorded(const std::string& program, const RelayRun& run,
                        bool other_program);

// What the picture says of the run before it shows it: its headline, and
// the lines of the summary and of everything said about the run.
struct Verdict {
  bool broken = false;
  std::string headline;
  std::vector<std::string> lines;
};

// What the verdict is judged from beside the run.
struct RunEnd {
  bool relay_failed = false;
  bool not_recorded = false;
  bool keys_taken = false;  // something was at the relay's keys before
};

// broken: the relay failed or was not recorded in full, a guarded run's
// lines were not all whole or more than one child held the lock, or what
// was at the keys changed the run. said holds the view's other lines.
Verdict JudgeRun(const RelayRun& run, const std::string& program,
                 double seconds, const RunEnd& end, const std::string& summary,
                 const std::vector<std::string>& said);

// How many columns text takes on a terminal: its UTF-8 characters, less
// its colour codes.
std::size_t DisplayWidth(std::string_view text);

// Two texts side by side, line by line: the right one starts a few
// columns after the widest of the left one's lines.
std::string SideBySide(const std::string& left, const std::string& right);

#endif  // VIEW_SUMMARY_H_
