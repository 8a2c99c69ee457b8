// A view's run kept in a file, to be shown again later, on any port: what
// the view read of the run, reading by reading, and what it said of the
// run at its end. The file starts with lines that say what it holds; the
// rest is little-endian, with each length checked against what is left,
// so that a file cut short or of another kind is refused, never misread.
#ifndef VIEW_KEEP_H_
#define VIEW_KEEP_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "view/run.h"

// The kept form's version. A newer one is refused by name.
inline constexpr int kKeptVersion = 1;

// What the file says of itself.
struct KeptHeader {
  int version = kKeptVersion;
  std::string program;  // alphaturn or alpharace
  std::string arch;     // the port that ran it
  std::string started;  // when, in UTC (ISO 8601)
  pid_t parent = 0;     // the relay's own process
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

// What the view said of the run at its end.
struct KeptEnd {
  bool printed = false;  // the relay printed: there is a run to sum up
  bool area_full = false;
  bool relay_failed = false;
  bool not_recorded = false;
  bool keys_taken = false;
  double seconds = 0;  // how long the run was watched
  std::vector<std::string> said;
};

// Whether bytes, the first of a file, can start a kept run: as soon as
// enough of it is read, so that an endless file of another kind is not read
// whole.
bool MayBeKept(std::string_view start);

std::string KeptHeaderBytes(const KeptHeader& header);
std::string KeptReadingBytes(const Reading& reading);
std::string KeptEndBytes(const KeptEnd& end);

// Reads a kept file's bytes: its header, and each reading in turn to
// visit (if not null). Empty, or what is wrong with the file, in words
// that name it: of another kind, of a newer version, cut short.
std::string ReadKept(std::string_view file, KeptHeader* header, KeptEnd* end,
                     const std::function<void(const Reading&)>& visit);

#endif  // VIEW_KEEP_H_
