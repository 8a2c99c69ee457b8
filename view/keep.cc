// The kept form of a view's run.
#include "view/keep.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "relay/facts.h"
#include "view/varint.h"
#include "view/words.h"

namespace {

constexpr std::string_view kMark = "alphaview kept run\n";

// The body's parts, each behind a byte that says which.
constexpr char kReadingTag = 'R';
constexpr char kEndTag = 'E';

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

// Reads the body from its start; every read is checked against what is
// left, and a failed one leaves the cursor failed for good.
struct Cursor {
  std::string_view rest;
  bool short_read = false;

  bool Take(std::size_t size, std::string_view* part) {
    if (short_read || rest.size() < size) {
      short_read = true;
      return false;
    }
    *part = rest.substr(0, size);
    rest.remove_prefix(size);
    return true;
  }
  // size bytes, the lowest first; 0 where fewer are left.
  std::uint64_t Little(std::size_t size) {
    std::string_view part;
    if (!Take(size, &part)) return 0;
    std::uint64_t value = 0;
    for (std::size_t k = size; k-- > 0;) {
      value = value << 8 | static_cast<unsigned char>(part[k]);
    }
    return value;
  }
  std::uint64_t U64() { return Little(8); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
  long long I64() { return static_cast<long long>(U64()); }
  double Double() {
    const std::uint64_t bits = U64();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  int Byte() {
    std::string_view part;
    return Take(1, &part) ? static_cast<unsigned char>(part[0]) : -1;
  }
  std::string Bytes() {
    std::string_view part;
    return Take(U32(), &part) ? std::string(part) : std::string();
  }
};

// A call, or false where the file cannot hold one here.
bool GetCall(Cursor* in, Call* call) {
  const int kind = in->Byte();
  if (kind < Call::kWrite || kind > Call::kStart) return false;
  call->kind = static_cast<Call::Kind>(kind);
  call->pid = static_cast<pid_t>(in->I64());
  call->target = static_cast<int>(in->I64());
  call->start = in->Double();
  call->end = in->Double();
  call->result = static_cast<long>(in->I64());
  call->error = static_cast<int>(in->I64());
  if (call->kind == Call::kStart) {
    call->program_device = in->U64();
    call->program_inode = in->U64();
    call->forked = in->Byte() == 1;
  } else {
    call->data = in->Bytes();
  }
  return !in->short_read;
}

// A count of things at least least bytes each that the rest can hold.
bool Fits(const Cursor& in, std::uint32_t count, std::size_t least) {
  return count <= in.rest.size() / least;
}

// The fewest bytes a call of the first form takes, as PutCall writes
// them: a write of no bytes.
std::size_t LeastCall() {
  static const std::size_t least = [] {
    std::string smallest;
    PutCall(&smallest, Call{});
    return smallest.size();
  }();
  return least;
}

bool GetCalls(Cursor* in, std::vector<Call>* calls) {
  const std::uint32_t count = in->U32();
  if (!Fits(*in, count, LeastCall())) return false;
  calls->assign(count, Call{});
  for (Call& call : *calls) {
    if (!GetCall(in, &call)) return false;
  }
  return true;
}

// The current form's numbers: see view/varint.h.
void PutSigned(std::string* out, std::int64_t value) {
  PutVarint(out, Zigzag(value));
}
void PutVarBytes(std::string* out, std::string_view bytes) {
  PutVarint(out, bytes.size());
  out->append(bytes);
}
std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
double FromBits(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
// The view makes its times from the recorder's nanoseconds, so a time is
// kept as those, which differ little from one call to the next; any other
// double is kept as its bits.
constexpr double kNanosecond = 1e-9;
constexpr std::int64_t kMostDelta = std::int64_t{1} << 60;

double FromNanoseconds(std::int64_t ns) {
  return static_cast<double>(ns) * kNanosecond;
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

// The clock's microseconds, foretold from the last clock read's and the
// time between the two: what is kept is how far off that is.
constexpr std::int64_t kMicrosecondsAround = 1000000;
// Differences and sums that wrap, as a file that no view wrote may ask
// for any.
std::int64_t Minus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) -
                                   static_cast<std::uint64_t>(b));
}
std::int64_t Plus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                   static_cast<std::uint64_t>(b));
}
std::int64_t ForetoldClock(const KeptCoding& coding, std::int64_t start_ns) {
  return Plus(coding.last_clock, Minus(start_ns, coding.last_clock_ns) / 1000) %
         kMicrosecondsAround;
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
  for (const Call& call : calls) {
    const auto [at, is_new] =
        coding->pid_numbers.try_emplace(call.pid, coding->pid_numbers.size());
    PutVarint(out, at->second);
    if (is_new) PutSigned(out, call.pid);
  }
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
  // A clock read's microseconds, where they are a clock's, as how far off
  // the foretold ones they are, the lowest bit 0; any other target as it
  // is, the lowest bit 1.
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const Call& call = calls[k];
    if (call.kind == Call::kClock && in_ns[k] && call.target >= 0 &&
        call.target < kMicrosecondsAround) {
      PutVarint(out,
                Zigzag(ClockOff(call.target, ForetoldClock(*coding, starts[k])))
                    << 1);
      coding->last_clock = call.target;
      coding->last_clock_ns = starts[k];
    } else {
      PutVarint(out, Zigzag(call.target) << 1 | 1);
    }
  }
  // A cursor access's number as how far it is from the last one's.
  for (const Call& call : calls) {
    if (call.kind == Call::kCursor) {
      PutSigned(out, Minus(call.result, coding->last_access));
      coding->last_access = call.result;
    } else {
      PutSigned(out, call.result);
    }
  }
  for (const Call& call : calls) PutSigned(out, call.error);
  if (coding->cursors) {
    for (const Call& call : calls) PutCursor(out, call.cursor_before);
    for (const Call& call : calls) PutCursor(out, call.cursor_after);
  }
  for (const Call& call : calls) {
    if (call.kind == Call::kStart) {
      PutVarint(out, call.program_device);
      PutVarint(out, call.program_inode);
      out->push_back(call.forked ? 1 : 0);
    } else {
      PutVarint(out, call.data.size());
    }
  }
  for (const Call& call : calls) out->append(call.data);
}

// A part: its tag, its length and its bytes.
std::string Part(char tag, std::string_view body) {
  std::string part(1, tag);
  PutVarBytes(&part, body);
  return part;
}

// Reads a part of the current form; as Cursor, failed for good once a
// read does not fit.
struct VarCursor {
  std::string_view rest;
  bool short_read = false;

  std::uint64_t Varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (short_read || rest.empty()) break;
      const auto byte = static_cast<unsigned char>(rest[0]);
      rest.remove_prefix(1);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    short_read = true;  // cut short, or longer than any number
    return 0;
  }
  std::int64_t Signed() {
    const std::uint64_t value = Varint();
    return static_cast<std::int64_t>(value >> 1 ^ (~(value & 1) + 1));
  }
  // A cursor that PutCursor wrote.
  std::uint32_t Cursor() {
    const std::uint64_t value = Varint();
    if (value == 0 || value > kUnknownCursor) {
      short_read = short_read || value > kUnknownCursor;
      return kUnknownCursor;
    }
    return static_cast<std::uint32_t>(value - 1);
  }
  int Byte() {
    if (short_read || rest.empty()) {
      short_read = true;
      return -1;
    }
    const auto byte = static_cast<unsigned char>(rest[0]);
    rest.remove_prefix(1);
    return byte;
  }
  // A time that PutTime wrote, from the same from; *in_ns and *ns as
  // there.
  double Time(std::int64_t from, std::int64_t* ns, bool* in_ns) {
    const std::uint64_t value = Varint();
    *in_ns = (value & 1) == 0;
    if (!*in_ns) {
      std::uint64_t bits = 0;
      for (int k = 0; k < 8; ++k) {
        bits |= static_cast<std::uint64_t>(Byte() & 0xff) << (8 * k);
      }
      return FromBits(bits);
    }
    const std::uint64_t zigzag = value >> 1;
    const auto delta =
        static_cast<std::int64_t>(zigzag >> 1 ^ (~(zigzag & 1) + 1));
    *ns = static_cast<std::int64_t>(static_cast<std::uint64_t>(from) +
                                    static_cast<std::uint64_t>(delta));
    return FromNanoseconds(*ns);
  }
  std::string Bytes() {
    const std::uint64_t value = Varint();
    if (short_read || value > rest.size()) {
      short_read = true;
      return std::string();
    }
    const auto size = static_cast<std::size_t>(value);
    std::string bytes(rest.substr(0, size));
    rest.remove_prefix(size);
    return bytes;
  }
};

// The least a call of the current form takes: its kind, its process, five
// numbers and a byte (a start's flag, or a write's length).
constexpr std::size_t kLeastVarCall = 1 + 1 + 5 + 1;

// Calls as PutVarCalls wrote them.
bool GetVarCalls(VarCursor* in, std::vector<Call>* calls, KeptCoding* coding) {
  const std::uint64_t count = in->Varint();
  if (in->short_read || count > in->rest.size() / kLeastVarCall) return false;
  calls->assign(static_cast<std::size_t>(count), Call{});
  const int last_kind = coding->accesses ? Call::kCursor : Call::kStart;
  for (Call& call : *calls) {
    const int kind = in->Byte();
    if (kind < Call::kWrite || kind > last_kind) return false;
    call.kind = static_cast<Call::Kind>(kind);
  }
  for (Call& call : *calls) {
    const std::uint64_t number = in->Varint();
    if (number < coding->pids.size()) {
      call.pid = coding->pids[static_cast<std::size_t>(number)];
    } else if (number == coding->pids.size()) {
      call.pid = static_cast<pid_t>(in->Signed());
      coding->pids.push_back(call.pid);
    } else {
      return false;
    }
  }
  std::vector<std::int64_t> starts;
  starts.reserve(calls->size());
  std::vector<bool> in_ns;
  for (Call& call : *calls) {
    std::int64_t start = 0;
    bool ns = false;
    call.start = in->Time(coding->last_start, &start, &ns);
    in_ns.push_back(ns);
    if (ns) coding->last_start = start;
    starts.push_back(coding->last_start);
  }
  for (std::size_t k = 0; k < calls->size(); ++k) {
    std::int64_t end = 0;
    bool ns = false;
    (*calls)[k].end = in->Time(starts[k], &end, &ns);
  }
  for (std::size_t k = 0; k < calls->size(); ++k) {
    Call& call = (*calls)[k];
    const std::uint64_t value = in->Varint();
    const std::uint64_t zigzag = value >> 1;
    const auto number =
        static_cast<std::int64_t>(zigzag >> 1 ^ (~(zigzag & 1) + 1));
    if ((value & 1) != 0) {
      call.target = static_cast<int>(number);
    } else if (call.kind == Call::kClock && in_ns[k]) {
      const std::int64_t around =
          Plus(ForetoldClock(*coding, starts[k]), number) % kMicrosecondsAround;
      call.target =
          static_cast<int>(around < 0 ? around + kMicrosecondsAround : around);
      coding->last_clock = call.target;
      coding->last_clock_ns = starts[k];
    } else {
      return false;  // no writer foretells anything else
    }
  }
  for (Call& call : *calls) {
    const std::int64_t number = in->Signed();
    if (call.kind == Call::kCursor) {
      coding->last_access = Plus(coding->last_access, number);
      call.result = static_cast<long>(coding->last_access);
    } else {
      call.result = static_cast<long>(number);
    }
  }
  for (Call& call : *calls) call.error = static_cast<int>(in->Signed());
  if (coding->cursors) {
    for (Call& call : *calls) call.cursor_before = in->Cursor();
    for (Call& call : *calls) call.cursor_after = in->Cursor();
  }
  std::vector<std::size_t> sizes(calls->size(), 0);
  for (std::size_t k = 0; k < calls->size(); ++k) {
    Call& call = (*calls)[k];
    if (call.kind == Call::kStart) {
      call.program_device = in->Varint();
      call.program_inode = in->Varint();
      call.forked = in->Byte() == 1;
    } else {
      const std::uint64_t size = in->Varint();
      if (size > in->rest.size()) return false;
      sizes[k] = static_cast<std::size_t>(size);
    }
  }
  for (std::size_t k = 0; k < calls->size(); ++k) {
    if (in->short_read || sizes[k] > in->rest.size()) return false;
    (*calls)[k].data.assign(in->rest.substr(0, sizes[k]));
    in->rest.remove_prefix(sizes[k]);
  }
  return !in->short_read;
}

// The end's flags, a bit each, the same in both forms.
char EndFlags(const KeptEnd& end) {
  return static_cast<char>(end.area_full | end.relay_failed << 1 |
                           end.not_recorded << 2 | end.keys_taken << 3 |
                           end.printed << 4);
}
void TakeEndFlags(int flags, KeptEnd* end) {
  end->area_full = (flags & 1) != 0;
  end->relay_failed = (flags & 2) != 0;
  end->not_recorded = (flags & 4) != 0;
  end->keys_taken = (flags & 8) != 0;
  end->printed = (flags & 16) != 0;
}

// "key value" from the header's lines, in the order written.
bool HeaderField(std::istringstream* lines, const char* key,
                 std::string* value) {
  std::string line;
  if (!std::getline(*lines, line)) return false;
  const std::size_t key_size = std::strlen(key);
  if (line.compare(0, key_size, key) != 0 || line.size() <= key_size ||
      line[key_size] != ' ') {
    return false;
  }
  *value = line.substr(key_size + 1);
  return true;
}

}  // namespace

std::size_t MostKeptBytes(std::string_view start) {
  constexpr std::size_t kMostOld = std::size_t{256} << 20;
  constexpr std::size_t kMostCompressed = std::size_t{64} << 20;
  return start.substr(0, kMostKeptHeader).find("\nversion 1\n") !=
                 std::string_view::npos
             ? kMostOld
             : kMostCompressed;
}

bool MayBeKept(std::string_view start) {
  const std::size_t size = std::min(start.size(), kMark.size());
  return start.substr(0, size) == kMark.substr(0, size) &&
         (start.size() < kMostKeptHeader ||
          start.substr(0, kMostKeptHeader).find("\n\n") !=
              std::string_view::npos);
}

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

namespace {

// The oldest form's body: parts one after the other, uncompressed.
std::string ReadOldBody(std::string_view body, KeptEnd* end,
                        const std::function<void(const Reading&)>& visit) {
  Cursor in{body};
  Reading reading;
  for (;;) {
    const int tag = in.Byte();
    if (tag == -1) return _("is cut short: it ends before the run does");
    if (tag == kEndTag) break;
    if (tag != kReadingTag) {
      return _("is damaged: a part of it is of no kind that alphaview keeps");
    }
    reading.final = in.Byte() == 1;
    bool whole = GetCalls(&in, &reading.calls);
    reading.bytes = in.Bytes();
    whole = whole && GetCalls(&in, &reading.unfinished.calls);
    reading.unfinished.unknown = static_cast<std::size_t>(in.U64());
    reading.unfinished.full = in.Byte() == 1;
    if (!whole || in.short_read) {
      return _("is cut short: it ends before the run does");
    }
    if (visit) visit(reading);
  }
  const int flags = in.Byte();
  TakeEndFlags(flags, end);
  end->seconds = in.Double();
  const std::uint32_t said = in.U32();
  if (!Fits(in, said, 4)) return _("is cut short: it ends before the run does");
  end->said.clear();
  for (std::uint32_t k = 0; k < said; ++k) end->said.push_back(in.Bytes());
  if (in.short_read) return _("is cut short: it ends before the run does");
  if (!in.rest.empty()) {
    return _("is damaged: it goes on after the end of the run");
  }
  return "";
}

// A reading's part of the current form.
bool GetReading(std::string_view body, Reading* reading, KeptCoding* coding) {
  VarCursor in{body};
  reading->final = in.Byte() == 1;
  bool whole = GetVarCalls(&in, &reading->calls, coding);
  reading->bytes = in.Bytes();
  whole = whole && GetVarCalls(&in, &reading->unfinished.calls, coding);
  reading->unfinished.unknown = static_cast<std::size_t>(in.Varint());
  reading->unfinished.full = in.Byte() == 1;
  return whole && !in.short_read && in.rest.empty();
}

bool GetEndPart(std::string_view body, KeptEnd* end) {
  VarCursor in{body};
  const int flags = in.Byte();
  TakeEndFlags(flags, end);
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) {
    bits |= static_cast<std::uint64_t>(in.Byte() & 0xff) << (8 * k);
  }
  end->seconds = FromBits(bits);
  const std::uint64_t said = in.Varint();
  if (in.short_read || said > in.rest.size()) return false;
  end->said.clear();
  for (std::uint64_t k = 0; k < said; ++k) end->said.push_back(in.Bytes());
  KeptTotals& totals = end->totals;
  for (std::uint64_t* total : {&totals.readings, &totals.calls, &totals.bytes,
                               &totals.characters, &totals.unrecorded}) {
    *total = in.Varint();
  }
  totals.known = true;
  return !in.short_read && in.rest.empty();
}

// One whole part of the current form, read and given to visit if it is a
// reading; empty, or what is wrong with it. *ended once the end is read.
std::string TakePart(int tag, std::string_view body, Reading* reading,
                     KeptCoding* coding, KeptEnd* end, bool* ended,
                     const std::function<void(const Reading&)>& visit) {
  if (*ended) return _("is damaged: it goes on after the end of the run");
  bool holds = false;
  if (tag == kReadingTag) {
    holds = GetReading(body, reading, coding);
    if (holds && visit) visit(*reading);
  } else if (tag == kEndTag) {
    holds = GetEndPart(body, end);
    *ended = true;
  } else {
    return _("is damaged: a part of it is of no kind that alphaview keeps");
  }
  return holds ? ""
               : _("is damaged: a part of it does not hold what its kind "
                   "does");
}

// The current form's body: a zstd frame of parts, decompressed and read a
// part at a time.
std::string ReadBody(std::string_view body, int version, KeptEnd* end,
                     const std::function<void(const Reading&)>& visit) {
  ZSTD_DCtx* const zstd = ZSTD_createDCtx();
  if (zstd == nullptr) return std::strerror(ENOMEM);
  std::string why;
  std::string held;         // decompressed, not yet read
  std::size_t held_at = 0;  // where the unread bytes start
  KeptCoding coding;
  coding.cursors = version >= kCursorKeptVersion;
  coding.accesses = version >= kAccessKeptVersion;
  Reading reading;
  bool ended = false;
  std::size_t left = 1;  // what zstd says is still to come of the frame
  bool drained = true;   // zstd holds no output that it has not given
  ZSTD_inBuffer in{body.data(), body.size(), 0};
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  while (why.empty()) {
    // Every whole part that is held.
    for (;;) {
      VarCursor part{std::string_view(held).substr(held_at)};
      const int tag = part.Byte();
      const std::uint64_t size = part.Varint();
      if (!part.short_read && size > kMostKeptPart) {
        why = _("is damaged: a part of it is larger than any run makes");
      }
      if (!why.empty() || part.short_read || size > part.rest.size()) break;
      const auto length = static_cast<std::size_t>(size);
      held_at = held.size() - part.rest.size() + length;
      why = TakePart(tag, part.rest.substr(0, length), &reading, &coding, end,
                     &ended, visit);
      if (!why.empty()) break;
    }
    if (!why.empty()) break;
    held.erase(0, held_at);
    held_at = 0;
    if (left == 0) {
      // The frame is done: so must the parts be, and the file.
      if (in.pos < in.size || (ended && !held.empty())) {
        why = _("is damaged: it goes on after the end of the run");
      } else if (!ended) {
        why = _("is cut short: it ends before the run does");
      }
      break;
    }
    if (in.pos == in.size && drained) {
      why = _("is cut short: it ends before the run does");
      break;
    }
    ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
    left = ZSTD_decompressStream(zstd, &out, &in);
    if (ZSTD_isError(left)) {
      why = _("is damaged: its body does not decompress");
      break;
    }
    drained = out.pos < out.size;
    held.append(chunk.data(), out.pos);
  }
  ZSTD_freeDCtx(zstd);
  return why;
}

}  // namespace

std::string ReadKept(std::string_view file, KeptHeader* header, KeptEnd* end,
                     const std::function<void(const Reading&)>& visit) {
  if (file.substr(0, kMark.size()) != kMark) {
    return _("is not a run kept by alphaview --save");
  }
  if (file.size() > MostKeptBytes(file)) {
    return _("is larger than any run that alphaview keeps");
  }
  const std::size_t body = file.substr(0, kMostKeptHeader).find("\n\n");
  if (body == std::string_view::npos) {
    return file.size() < kMostKeptHeader
               ? _("is cut short: it ends inside its header")
               : _("is not a run kept by alphaview --save: its header is "
                   "damaged");
  }
  std::istringstream lines(
      std::string(file.substr(kMark.size(), body + 1 - kMark.size())));
  std::string version;
  std::string parent;
  if (!HeaderField(&lines, "version", &version)) {
    return _("is not a run kept by alphaview --save");
  }
  // A version is written in digits alone, with no sign, space or leading
  // zero.
  if (version.empty() || version.size() > 9 || version[0] < '1' ||
      version[0] > '9' ||
      version.find_first_not_of("0123456789") != std::string::npos) {
    return _("is not a run kept by alphaview --save");
  }
  const long number = std::strtol(version.c_str(), nullptr, 10);
  if (number < kOldestKeptVersion) {
    return _("is not a run kept by alphaview --save");
  }
  if (number > kKeptVersion) {
    return Say(_("was kept by a newer alphaview (format %s; this one reads "
                 "format %d): show it with that one"),
               version.c_str(), kKeptVersion);
  }
  header->version = static_cast<int>(number);
  if (!HeaderField(&lines, "program", &header->program) ||
      !IsRelayProgram(header->program) ||
      !HeaderField(&lines, "arch", &header->arch) ||
      !HeaderField(&lines, "started", &header->started) ||
      !HeaderField(&lines, "parent", &parent)) {
    return _("is not a run kept by alphaview --save: its header is damaged");
  }
  header->parent = static_cast<pid_t>(std::strtol(parent.c_str(), nullptr, 10));
  if (header->version == 1)
    return ReadOldBody(file.substr(body + 2), end, visit);
  return ReadBody(file.substr(body + 2), header->version, end, visit);
}

// What a replay shows against what was kept: empty where they agree, or
// what differs, in words.
std::string Contradiction(const KeptEnd& kept, const KeptTotals& shown) {
  const KeptTotals& totals = kept.totals;
  const auto differ = [](const char* what, std::uint64_t was,
                         std::uint64_t is) {
    return Say(_("it kept %llu %s, and shows %llu"),
               static_cast<unsigned long long>(was), what,
               static_cast<unsigned long long>(is));
  };
  if (totals.known) {
    if (totals.readings != shown.readings) {
      return differ(_("readings"), totals.readings, shown.readings);
    }
    if (totals.calls != shown.calls) {
      return differ(_("calls"), totals.calls, shown.calls);
    }
    if (totals.bytes != shown.bytes) {
      return differ(_("bytes of output"), totals.bytes, shown.bytes);
    }
    if (totals.characters != shown.characters) {
      return differ(_("characters"), totals.characters, shown.characters);
    }
    if (totals.unrecorded != shown.unrecorded) {
      return differ(_("bytes that no record accounts for"), totals.unrecorded,
                    shown.unrecorded);
    }
  }
  // As a live view judges them: bytes that no record made are a run not
  // recorded in full.
  if (shown.unrecorded > 0 && !kept.not_recorded) {
    return Say(_("it shows %llu bytes that no record accounts for, yet says "
                 "that it was recorded in full"),
               static_cast<unsigned long long>(shown.unrecorded));
  }
  return "";
}
