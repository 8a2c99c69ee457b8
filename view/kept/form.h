// What the kept form's writer and its readers share: the file's mark, the
// parts' tags, and the numbers that a call's fields are kept as (times in
// nanoseconds, a clock read's microseconds foretold, the end's flags).
#ifndef VIEW_KEPT_FORM_H_
#define VIEW_KEPT_FORM_H_

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "view/kept/keep.h"
#include "view/record/call.h"

inline constexpr std::string_view kMark = "alphaview kept run\n";

// The body's parts, each behind a byte that says which.
inline constexpr char kReadingTag = 'R';
inline constexpr char kGroupTag = 'G';
inline constexpr char kEndTag = 'E';

// A group's calls keep each field in a stream for each kind of call, as
// each kind's numbers are alike: a write's time from its process's last
// call is not a clock read's, nor its result a cursor access's.
inline constexpr int kCallKinds = Call::kCursor + 1;
enum GroupField {
  kStartField,
  kEndField,
  kTargetField,
  kResultField,
  kErrorField,
  kBeforeField,
  kAfterField,
  kSizeField,
  kGroupFields
};

// The cursor around a call in a group, as foretold: before a load, the
// value it loaded, before any other call the cursor last seen; after a
// store, the value it stored, after any other call the one before. What is
// kept is 0 where it is as foretold, 1 where it is unknown, else 2 more
// than it.
inline std::uint32_t ForetoldBefore(const Call& call, std::uint32_t last) {
  return call.kind == Call::kCursor && call.error == kLoadAccess
             ? static_cast<std::uint32_t>(call.target)
             : last;
}
inline std::uint32_t ForetoldAfter(const Call& call) {
  return call.kind == Call::kCursor && call.error == kStoreAccess
             ? static_cast<std::uint32_t>(call.target)
             : call.cursor_before;
}
inline std::uint64_t CursorAgainst(std::uint32_t cursor,
                                   std::uint32_t foretold) {
  if (cursor == foretold) return 0;
  return cursor == kUnknownCursor ? 1 : std::uint64_t{cursor} + 2;
}

inline std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline double FromBits(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
// The view makes its times from the recorder's nanoseconds, so a time is
// kept as those, which differ little from one call to the next; any other
// double is kept as its bits.
inline constexpr double kNanosecond = 1e-9;
inline constexpr std::int64_t kMostDelta = std::int64_t{1} << 60;

inline double FromNanoseconds(std::int64_t ns) {
  return static_cast<double>(ns) * kNanosecond;
}

// The clock's microseconds, foretold from the last clock read's and the
// time between the two: what is kept is how far off that is.
inline constexpr std::int64_t kMicrosecondsAround = 1000000;
// Differences and sums that wrap, as a file that no view wrote may ask
// for any.
inline std::int64_t Minus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) -
                                   static_cast<std::uint64_t>(b));
}
inline std::int64_t Plus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                   static_cast<std::uint64_t>(b));
}
inline std::int64_t ForetoldClock(const KeptCoding& coding,
                                  std::int64_t start_ns) {
  return Plus(coding.last_clock, Minus(start_ns, coding.last_clock_ns) / 1000) %
         kMicrosecondsAround;
}

// The end's flags, a bit each, the same in both forms.
inline char EndFlags(const KeptEnd& end) {
  return static_cast<char>(end.area_full | end.relay_failed << 1 |
                           end.not_recorded << 2 | end.keys_taken << 3 |
                           end.printed << 4);
}
inline void TakeEndFlags(int flags, KeptEnd* end) {
  end->area_full = (flags & 1) != 0;
  end->relay_failed = (flags & 2) != 0;
  end->not_recorded = (flags & 4) != 0;
  end->keys_taken = (flags & 8) != 0;
  end->printed = (flags & 16) != 0;
}

// The bodies of the two forms, read: the first one's, and the columns'
// of versions 2 on, whose fields grow with the version. Empty, or what
// is wrong with the body, in words.
std::string ReadFirstForm(std::string_view body, KeptEnd* end,
                          const std::function<void(const Reading&)>& visit);
std::string ReadColumnsForm(std::string_view body, int version, KeptEnd* end,
                            const std::function<void(const Reading&)>& visit);

#endif  // VIEW_KEPT_FORM_H_
