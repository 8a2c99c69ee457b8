// Following a live relay run until it ends: reading its records and its
// standard error every few milliseconds, showing them and keeping them as
// they come, noting the stops of the view and of the relay, and ending the
// relay at the deadline, on a signal to the view, or once it cannot be
// shown, kept or recorded.
#ifndef VIEW_RECORD_FOLLOW_H_
#define VIEW_RECORD_FOLLOW_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/record.h"
#include "view/kept/keep.h"
#include "view/model/ending.h"
#include "view/record/launch.h"
#include "view/record/run.h"
#include "view/record/stops.h"
#include "view/terminal/show.h"

// The relay's standard error, read as it grows.
struct OutputFile {
  int fd = -1;
  off_t read = 0;  // bytes read so far
};

// What the exec pipe says of the relay's exec: closed by the exec, or
// given its errno where it failed.
enum class Exec { kPending, kDone, kFailed };

// What the view follows the run with, and what it found meanwhile.
struct Following {
  pid_t relay = 0;
  double seconds = 0;  // the deadline from the start; 0 for none
  const Signals* signals = nullptr;
  RunReader* reader = nullptr;
  Output* out = nullptr;
  ViewEnd* end = nullptr;
  AreaHeader* area = nullptr;
  int area_fd = -1;
  off_t area_released = 0;  // the area's bytes given back so far
  off_t output_released = 0;
  OutputFile output;
  int exec = -1;  // read end of the pipe that exec closes
  Exec exec_state = Exec::kPending;
  std::vector<Stop> view_stops;   // SIGCONT after a stop of the view
  std::vector<Stop> relay_stops;  // the relay seen stopped, then continued
  dev_t program_device = 0;       // the relay program, as named
  ino_t program_inode = 0;
  int save = -1;  // where the run is kept as it comes, or -1
  KeptWriter writer;
  KeptTotals kept;  // what was kept, counted as it was
  bool save_failed = false;
  int save_error = 0;
  std::uint64_t saved = 0;         // bytes kept so far
  std::uint64_t written_back = 0;  // of which the disk was asked to take
};

// The monotonic clock, in seconds.
double SecondsNow();

// Whether the recorder found itself in another program than the one named:
// a wrapper that the relay then replaced.
bool RunsOtherProgram(const RelayRun& run, dev_t device, ino_t inode);

// Appends bytes to the kept run, once nothing has failed there; a failure
// is kept. Whether they were written. Every few MiB the disk is asked to
// start taking them, so that the sync at the run's end is short.
bool Keep(Following* following, const std::string& bytes);

// Appends a part to the kept run, compressed as it comes; the last one
// ends it. Whether it was written.
bool KeepPart(Following* following, const std::string& part, bool last);

// Keeps the readings gathered so far, as a group: at the latest before
// the end. Whether they were written.
bool KeepGroup(Following* following);

// Follows the run until the relay ends, and reaps it: the relay's status
// as waitpid gives it, or -1 where it cannot be waited for.
int FollowRun(Following* following);

#endif  // VIEW_RECORD_FOLLOW_H_
