// Writing a run in the kept form: the header, then the readings, in
// groups, and the end as parts, a column a field, compressed as they come.
// The older forms' parts are written only by the tests.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "view/kept/form.h"
#include "view/kept/keep.h"
#include "view/kept/varint.h"

namespace {

// value's low size bytes, the lowest first.
void PutLittle(std::string* out, std::uint64_t value, int size) {
  for (int k = 0; k < size; ++k) {
    out->push_back(static_cast<char>(value >> (8 * k) & 0xff));
  }
}
void PutU64(std::string* out, std::uint64_t value) { PutLittle(out, value, 8); }
void PutU32(std::string* out, std::uint32_t value) { PutLittle(out, value, 4); }
void PutI64(std::string* out, long long value) {
  PutU64(out, static_cast<std::uint64_t>(value));
}
void PutDouble(std::string* out, double value) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  PutU64(out, bits);
}
void PutBytes(std::string* out, std::string_view bytes) {
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out->append(bytes);
}

void PutCall(std::string* out, const Call& call) {
  out->push_back(static_cast<char>(call.kind));
  PutI64(out, call.pid);
  PutI64(out, call.target);
  PutDouble(out, call.start);
  PutDouble(out, call.end);
  PutI64(out, call.result);
  PutI64(out, call.error);
  if (call.kind == Call::kStart) {
    PutU64(out, call.program_device);
    PutU64(out, call.program_inode);
    out->push_back(call.forked ? 1 : 0);
  } else {
    PutBytes(out, call.data);
  }
}

// The current form's numbers: see view/varint.h.
void PutSigned(std::string* out, std::int64_t value) {
  PutVarint(out, Zigzag(value));
}
void PutVarBytes(std::string* out, std::string_view bytes) {
  PutVarint(out, bytes.size());
  out->append(bytes);
}
bool AsNanoseconds(double time, std::int64_t* ns) {
  const double guess = std::nearbyint(time / kNanosecond);
  if (!(std::fabs(guess) < 0x1p62)) return false;
  const auto near = static_cast<std::int64_t>(guess);
  for (std::int64_t n = near - 1; n <= near + 1; ++n) {
    if (Bits(FromNanoseconds(n)) == Bits(time)) {
      *ns = n;
      return true;
    }
  }
  return false;
}

// A time from another (from): its nanoseconds' difference, its lowest bit
// 0; or 1 and its bits. Whether it is a count of nanoseconds, then in *ns.
bool PutTime(std::string* out, double time, std::int64_t from,
             std::int64_t* ns) {
  std::int64_t now = 0;
  if (AsNanoseconds(time, &now) && now - from > -kMostDelta &&
      now - from < kMostDelta) {
    const std::int64_t delta = now - from;
    PutVarint(out, Zigzag(delta) << 1);
    *ns = now;
    return true;
  }
  PutVarint(out, 1);
  PutU64(out, Bits(time));
  return false;
}

std::int64_t ClockOff(std::int64_t micros, std::int64_t foretold) {
  std::int64_t off = Minus(micros, foretold) % kMicrosecondsAround;
  if (off >= kMicrosecondsAround / 2) off -= kMicrosecondsAround;
  if (off < -kMicrosecondsAround / 2) off += kMicrosecondsAround;
  return off;
}

void PutCursor(std::string* out, std::uint32_t cursor) {
  PutVarint(out, cursor == kUnknownCursor ? 0 : std::uint64_t{cursor} + 1);
}

// The number of a call's process, numbered in the order first seen; new
// processes are written where they are first seen.
std::size_t PidNumber(std::string* out, pid_t pid, KeptCoding* coding) {
  const auto [at, is_new] =
      coding->pid_numbers.try_emplace(pid, coding->pid_numbers.size());
  PutVarint(out, at->second);
  if (is_new) PutSigned(out, pid);
  // As many as there are processes: a number that fits in memory.
  const auto number = static_cast<std::size_t>(at->second);
  if (coding->last_end.size() <= number) {
    coding->last_end.resize(number + 1, KeptCoding::kNoEnd);
  }
  return number;
}

// A clock read's microseconds, where they are a clock's (its start, in
// nanoseconds, kept as such), as how far off the foretold ones they are,
// the lowest bit 0; any other target as it is, the lowest bit 1.
void PutTarget(std::string* out, const Call& call, bool in_ns,
               std::int64_t start, KeptCoding* coding) {
  if (call.kind == Call::kClock && in_ns && call.target >= 0 &&
      call.target < kMicrosecondsAround) {
    PutVarint(out, Zigzag(ClockOff(call.target, ForetoldClock(*coding, start)))
                       << 1);
    coding->last_clock = call.target;
    coding->last_clock_ns = start;
  } else {
    PutVarint(out, Zigzag(call.target) << 1 | 1);
  }
}

// A cursor access's number as how far it is from the last one's; any
// other result as it is.
void PutResult(std::string* out, const Call& call, KeptCoding* coding) {
  if (call.kind == Call::kCursor) {
    PutSigned(out, Minus(call.result, coding->last_access));
    coding->last_access = call.result;
  } else {
    PutSigned(out, call.result);
  }
}

// A start's program, or a write's length.
void PutProgramOrSize(std::string* out, const Call& call) {
  if (call.kind == Call::kStart) {
    PutVarint(out, call.program_device);
    PutVarint(out, call.program_inode);
    out->push_back(call.forked ? 1 : 0);
  } else {
    PutVarint(out, call.data.size());
  }
}

// Calls of the current form, a column a field, which compress far better
// than calls one after the other: their kinds; their processes, each as a
// number in the order first seen; their starts, each from the last one's;
// their ends from their starts; their targets, a clock read's foretold;
// their results and errors; the cursor before and after, each one more
// than it was, 0 where it is unknown; then a start's program and a write's
// bytes.
void PutVarCalls(std::string* out, const std::vector<Call>& calls,
                 KeptCoding* coding) {
  PutVarint(out, calls.size());
  for (const Call& call : calls) out->push_back(static_cast<char>(call.kind));
  for (const Call& call : calls) PidNumber(out, call.pid, coding);
  std::vector<std::int64_t> starts;
  starts.reserve(calls.size());
  std::vector<bool> in_ns;
  for (const Call& call : calls) {
    std::int64_t start = 0;
    in_ns.push_back(PutTime(out, call.start, coding->last_start, &start));
    if (in_ns.back()) coding->last_start = start;
    starts.push_back(coding->last_start);
  }
  for (std::size_t k = 0; k < calls.size(); ++k) {
    std::int64_t end = 0;
    PutTime(out, calls[k].end, starts[k], &end);
  }
  for (std::size_t k = 0; k < calls.size(); ++k) {
    PutTarget(out, calls[k], in_ns[k], starts[k], coding);
  }
  for (const Call& call : calls) PutResult(out, call, coding);
  for (const Call& call : calls) PutSigned(out, call.error);
  if (coding->cursors) {
    for (const Call& call : calls) PutCursor(out, call.cursor_before);
    for (const Call& call : calls) PutCursor(out, call.cursor_after);
  }
  for (const Call& call : calls) PutProgramOrSize(out, call);
  for (const Call& call : calls) out->append(call.data);
}

// Where a group's calls keep their fields: a stream each, for each kind.
using GroupStreams =
    std::array<std::array<std::string, kCallKinds>, kGroupFields>;

// One call of a group, its fields each to its stream: its start from its
// process's last end (from the last start, for a process's first call),
// its end from its start, its target and result as PutVarCalls keeps them,
// and the cursor around it against the foretold.
void PutGroupCall(const Call& call, std::size_t number, GroupStreams* streams,
                  std::string* bytes, KeptCoding* coding) {
  const auto out = [&](GroupField field) {
    return &(*streams)[field][call.kind];
  };
  std::int64_t& last_end = coding->last_end[number];
  const std::int64_t from =
      last_end != KeptCoding::kNoEnd ? last_end : coding->last_start;
  std::int64_t start = 0;
  const bool in_ns = PutTime(out(kStartField), call.start, from, &start);
  if (in_ns) coding->last_start = start;
  start = coding->last_start;
  std::int64_t end = 0;
  last_end = PutTime(out(kEndField), call.end, start, &end) ? end : start;
  PutTarget(out(kTargetField), call, in_ns, start, coding);
  PutResult(out(kResultField), call, coding);
  PutSigned(out(kErrorField), call.error);
  PutVarint(out(kBeforeField),
            CursorAgainst(call.cursor_before,
                          ForetoldBefore(call, coding->last_cursor)));
  PutVarint(out(kAfterField),
            CursorAgainst(call.cursor_after, ForetoldAfter(call)));
  if (call.cursor_after != kUnknownCursor) {
    coding->last_cursor = call.cursor_after;
  }
  PutProgramOrSize(out(kSizeField), call);
  if (call.kind != Call::kStart) bytes->append(call.data);
}

// Calls of a group: their count, kinds and processes, then each field's
// stream for each kind, each behind its length, then the writes' bytes.
void PutGroupCalls(std::string* out, const std::vector<const Call*>& calls,
                   KeptCoding* coding) {
  PutVarint(out, calls.size());
  for (const Call* call : calls) out->push_back(static_cast<char>(call->kind));
  std::vector<std::size_t> numbers;
  numbers.reserve(calls.size());
  for (const Call* call : calls) {
    numbers.push_back(PidNumber(out, call->pid, coding));
  }
  GroupStreams streams;
  std::string bytes;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    PutGroupCall(*calls[k], numbers[k], &streams, &bytes, coding);
  }
  for (const auto& field : streams) {
    for (const std::string& stream : field) PutVarBytes(out, stream);
  }
  out->append(bytes);
}

// A part: its tag, its length and its bytes.
std::string Part(char tag, std::string_view body) {
  std::string part(1, tag);
  PutVarBytes(&part, body);
  return part;
}

}  // namespace

std::string KeptHeaderBytes(const KeptHeader& header) {
  std::string bytes(kMark);
  bytes += "version " + std::to_string(header.version) + "\n";
  bytes += "program " + header.program + "\n";
  bytes += "arch " + header.arch + "\n";
  bytes += "started " + header.started + "\n";
  bytes += "parent " + std::to_string(header.parent) + "\n\n";
  return bytes;
}

std::string OldKeptReadingBytes(const Reading& reading) {
  std::string out(1, kReadingTag);
  out.push_back(reading.final ? 1 : 0);
  PutU32(&out, static_cast<std::uint32_t>(reading.calls.size()));
  for (const Call& call : reading.calls) PutCall(&out, call);
  PutBytes(&out, reading.bytes);
  PutU32(&out, static_cast<std::uint32_t>(reading.unfinished.calls.size()));
  for (const Call& call : reading.unfinished.calls) PutCall(&out, call);
  PutU64(&out, reading.unfinished.unknown);
  out.push_back(reading.unfinished.full ? 1 : 0);
  return out;
}

std::string OldKeptEndBytes(const KeptEnd& end) {
  std::string out(1, kEndTag);
  out.push_back(EndFlags(end));
  PutDouble(&out, end.seconds);
  PutU32(&out, static_cast<std::uint32_t>(end.said.size()));
  for (const std::string& line : end.said) PutBytes(&out, line);
  return out;
}

std::string KeptReadingBytes(const Reading& reading, KeptCoding* coding) {
  std::string body(1, reading.final ? 1 : 0);
  PutVarCalls(&body, reading.calls, coding);
  PutVarBytes(&body, reading.bytes);
  PutVarCalls(&body, reading.unfinished.calls, coding);
  PutVarint(&body, reading.unfinished.unknown);
  body.push_back(reading.unfinished.full ? 1 : 0);
  return Part(kReadingTag, body);
}

// A group: how many readings, and each one's final flag, counts, bytes'
// length and unfinished state; then all their calls, then all their
// unfinished calls (told from the state the calls leave, which they leave
// as it was: the same calls come again, finished), then all their bytes.
std::string KeptGroupBytes(const std::vector<Reading>& readings,
                           KeptCoding* coding) {
  std::string body;
  PutVarint(&body, readings.size());
  std::vector<const Call*> calls;
  std::vector<const Call*> unfinished;
  for (const Reading& reading : readings) {
    body.push_back(reading.final ? 1 : 0);
    PutVarint(&body, reading.calls.size());
    PutVarint(&body, reading.unfinished.calls.size());
    PutVarint(&body, reading.unfinished.unknown);
    body.push_back(reading.unfinished.full ? 1 : 0);
    PutVarint(&body, reading.bytes.size());
    for (const Call& call : reading.calls) calls.push_back(&call);
    for (const Call& call : reading.unfinished.calls) {
      unfinished.push_back(&call);
    }
  }
  PutGroupCalls(&body, calls, coding);
  KeptCoding after = *coding;
  PutGroupCalls(&body, unfinished, &after);
  for (const Reading& reading : readings) body += reading.bytes;
  return Part(kGroupTag, body);
}

std::string KeptEndBytes(const KeptEnd& end) {
  std::string body(1, EndFlags(end));
  PutU64(&body, Bits(end.seconds));
  PutVarint(&body, end.said.size());
  for (const std::string& line : end.said) PutVarBytes(&body, line);
  const KeptTotals& totals = end.totals;
  for (const std::uint64_t total : {totals.readings, totals.calls, totals.bytes,
                                    totals.characters, totals.unrecorded}) {
    PutVarint(&body, total);
  }
  return Part(kEndTag, body);
}

bool CompressKept(KeptWriter* writer, std::string_view part, bool last,
                  std::string* compressed) {
  compressed->clear();
  if (writer->zstd == nullptr) {
    writer->zstd = ZSTD_createCCtx();
    if (writer->zstd == nullptr ||
        ZSTD_isError(
            ZSTD_CCtx_setParameter(writer->zstd, ZSTD_c_compressionLevel, 9)) ||
        // So that a damaged body is found, not read as another run.
        ZSTD_isError(
            ZSTD_CCtx_setParameter(writer->zstd, ZSTD_c_checksumFlag, 1)) ||
        // A window of 1 MiB, which a replay holds: a larger one saves
        // little of a run, which repeats itself at short range.
        ZSTD_isError(
            ZSTD_CCtx_setParameter(writer->zstd, ZSTD_c_windowLog, 20))) {
      errno = ENOMEM;
      return false;
    }
  }
  ZSTD_inBuffer in{part.data(), part.size(), 0};
  const ZSTD_EndDirective how = last ? ZSTD_e_end : ZSTD_e_flush;
  for (;;) {
    const std::size_t was = compressed->size();
    compressed->resize(was + ZSTD_CStreamOutSize());
    ZSTD_outBuffer out{compressed->data() + was, compressed->size() - was, 0};
    const std::size_t left = ZSTD_compressStream2(writer->zstd, &out, &in, how);
    compressed->resize(was + out.pos);
    if (ZSTD_isError(left)) {
      errno = ENOMEM;
      return false;
    }
    if (left == 0 && in.pos == in.size) return true;
  }
}
