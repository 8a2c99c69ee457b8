// A view's run kept in a file, to be shown again later, on any port: what
// the view read of the run, reading by reading, and what it said of the
// run at its end. The file starts with lines that say what it holds. In
// the current form the rest is one zstd frame of parts, each a tag, its
// length and its bytes, with times as differences and small integers in
// as few bytes as they need; the first form, still read, is little-endian
// and of fixed widths. Each length is checked against what is left, so
// that a file cut short or of another kind is refused, never misread.
#ifndef VIEW_KEPT_KEEP_H_
#define VIEW_KEPT_KEEP_H_

#include <sys/types.h>
#include <zstd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "view/model/run_end.h"
#include "view/record/call.h"

// The kept form's version, and the oldest that is still read. A newer one
// is refused by name.
inline constexpr int kKeptVersion = 5;
// The first version whose calls keep the relay's cursor, the first that
// keeps the children's own loads and stores of it, and the first that
// keeps readings in groups.
inline constexpr int kCursorKeptVersion = 3;
inline constexpr int kAccessKeptVersion = 4;
inline constexpr int kGroupKeptVersion = 5;
inline constexpr int kOldestKeptVersion = 1;

// What the file says of itself.
struct KeptHeader {
  int version = kKeptVersion;
  std::string program;  // alphaturn or alpharace
  std::string arch;     // the port that ran it
  std::string started;  // when, in UTC (ISO 8601)
  pid_t parent = 0;     // the relay's own process
};

// What the live view counted of what it kept and what it made of it, so
// that a replay can tell that it shows the run that was kept: a file cut,
// reordered or edited shows another.
struct KeptTotals {
  bool known = false;  // the first form keeps none
  std::uint64_t readings = 0;
  std::uint64_t calls = 0;
  std::uint64_t bytes = 0;       // of the relay's standard error
  std::uint64_t characters = 0;  // the children's, as the summary counts
  std::uint64_t unrecorded = 0;  // bytes that no record accounts for
};

// What the view said of the run at its end, and what it counted of it.
struct KeptEnd : RunEnd {
  KeptTotals totals;
};

// Whether bytes, the first of a file, can start a kept run: as soon as
// enough of it is read, so that an endless file of another kind is not read
// whole; nor one whose header goes on longer than any kept run's.
bool MayBeKept(std::string_view start);

// What the writer and the reader of the current form remember from one
// part to the next: the last call's start, which the next one's is told
// from (in groups, from its process's last end), the last clock read,
// which the next one's is foretold from, the processes in the order they
// were first seen, and in groups the cursor last seen.
struct KeptCoding {
  std::int64_t last_start = 0;     // in nanoseconds
  std::int64_t last_clock = 0;     // the last clock read's microseconds
  std::int64_t last_clock_ns = 0;  // and its start
  std::map<pid_t, std::uint64_t> pid_numbers;  // the writer's
  std::vector<pid_t> pids;                     // the reader's
  // Whether calls keep the cursor: from kCursorKeptVersion on (the tests
  // write an older version by clearing it); and whether they may be
  // cursor accesses, from kAccessKeptVersion on.
  bool cursors = true;
  bool accesses = true;
  bool groups = true;                  // whether readings may come in groups
  std::int64_t last_access = -1;       // the last cursor access's number
  std::vector<std::int64_t> last_end;  // by process number; kNoEnd for none
  std::uint32_t last_cursor = kUnknownCursor;
  static constexpr std::int64_t kNoEnd =
      std::numeric_limits<std::int64_t>::min();
};

// Writes the current form as it comes: each part compressed and flushed,
// so that a file that can no longer be written says so soon. Readings are
// gathered into a group until they hold kGroupCalls calls, or for a
// second of the run (kGroupSeconds) where the calls come slower: a column
// of many readings' calls compresses far better than one reading's.
inline constexpr std::size_t kGroupCalls = std::size_t{1} << 16;
inline constexpr double kGroupSeconds = 1;
struct KeptWriter {
  ZSTD_CCtx* zstd = nullptr;
  KeptCoding coding;
  std::vector<Reading> group;  // the readings not yet kept
  std::size_t group_calls = 0;
  double group_begun = 0;  // when its first reading was taken
  KeptWriter() = default;
  KeptWriter(const KeptWriter&) = delete;
  KeptWriter& operator=(const KeptWriter&) = delete;
  ~KeptWriter() { ZSTD_freeCCtx(zstd); }
};

// The header, in the version given (a kept run of the oldest form is
// written only by the tests).
std::string KeptHeaderBytes(const KeptHeader& header);

// The parts of the current form, before compression: a group of
// readings, and the end. A reading alone, as versions 2 to 4 keep it.
std::string KeptGroupBytes(const std::vector<Reading>& readings,
                           KeptCoding* coding);
std::string KeptEndBytes(const KeptEnd& end);
std::string KeptReadingBytes(const Reading& reading, KeptCoding* coding);

// The compressed bytes of a part, to follow the header; the end's last,
// which ends the frame. False, with errno set, where zstd fails.
bool CompressKept(KeptWriter* writer, std::string_view part, bool last,
                  std::string* compressed);

// The oldest form's parts, for the tests that keep a file of it.
std::string OldKeptReadingBytes(const Reading& reading);
std::string OldKeptEndBytes(const KeptEnd& end);

// A kept file larger than any run makes, or a header longer, is no run's:
// a whole run of the oldest form, uncompressed, takes a few dozen MB, of
// the current form a few MB. MostKeptBytes says how large a file may be,
// by the form that its first bytes name.
inline constexpr std::size_t kMostKeptHeader = 4096;
inline constexpr std::size_t kMostKeptPart = std::size_t{64} << 20;
std::size_t MostKeptBytes(std::string_view start);

// Reads a kept file's bytes: its header, and each reading in turn to
// visit (if not null), of either form. Empty, or what is wrong with the
// file, in words that name it: of another kind, of a newer version, cut
// short, damaged. The current form is decompressed as it is read: what is
// held at once is one part, of at most kMostKeptPart bytes.
std::string ReadKept(std::string_view file, KeptHeader* header, KeptEnd* end,
                     const std::function<void(const Reading&)>& visit);

// What a replay showed (shown) against what the kept run says of itself:
// empty where they agree, or what differs, in words. Where the file keeps
// no totals (the first form), only what the live view would have judged:
// bytes that no record made are a run not recorded in full.
std::string Contradiction(const KeptEnd& kept, const KeptTotals& shown);

#endif  // VIEW_KEPT_KEEP_H_
