// Reading the columns form of a kept run, versions 2 on: one zstd frame
// of parts, each a reading or the end, a reading's calls a column a
// field. Version 3 added the cursor before and after each call, version 4
// the children's own accesses of it, numbered, and version 5 keeps the
// readings in groups, each field in a stream for each kind of call.
#include <zstd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "view/kept/form.h"
#include "view/kept/varint.h"
#include "view/words.h"

namespace {

// Reads a part of the current form; as Cursor, failed for good once a
// read does not fit.
struct VarCursor {
  std::string_view rest;
  bool short_read = false;

  std::uint64_t Varint() {
    // Most numbers of a run are below 128: their one byte is taken
    // without TakeVarint's loop.
    if (!short_read && !rest.empty() &&
        static_cast<unsigned char>(rest.front()) < 0x80) {
      const auto value = static_cast<unsigned char>(rest.front());
      rest.remove_prefix(1);
      return value;
    }
    std::uint64_t value = 0;
    if (!short_read && TakeVarint(&rest, &value)) return value;
    short_read = true;  // cut short, or longer than any number
    return 0;
  }
  std::int64_t Signed() { return Unzigzag(Varint()); }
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
    const std::int64_t delta = Unzigzag(value >> 1);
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

// The number of a call's process, as PidNumber wrote it, in *number.
bool GetPid(VarCursor* in, Call* call, std::size_t* number_of,
            KeptCoding* coding) {
  const std::uint64_t number = in->Varint();
  if (number < coding->pids.size()) {
    call->pid = coding->pids[static_cast<std::size_t>(number)];
  } else if (number == coding->pids.size()) {
    call->pid = static_cast<pid_t>(in->Signed());
    coding->pids.push_back(call->pid);
  } else {
    return false;
  }
  *number_of = static_cast<std::size_t>(number);
  if (coding->last_end.size() <= number) {
    coding->last_end.resize(*number_of + 1, KeptCoding::kNoEnd);
  }
  return !in->short_read;
}

// The calls' kinds and processes, each process a number in the order
// first seen.
bool GetKindsAndPids(VarCursor* in, std::vector<Call>* calls,
                     KeptCoding* coding) {
  const int last_kind = coding->accesses ? Call::kCursor : Call::kStart;
  for (Call& call : *calls) {
    const int kind = in->Byte();
    if (kind < Call::kWrite || kind > last_kind) return false;
    call.kind = static_cast<Call::Kind>(kind);
  }
  std::size_t number = 0;
  for (Call& call : *calls) {
    if (!GetPid(in, &call, &number, coding)) return false;
  }
  return true;
}

// The calls' starts, each from the last one's, and ends from their
// starts; each start's nanoseconds in *starts, and whether it was kept as
// nanoseconds in *in_ns.
void GetTimes(VarCursor* in, std::vector<Call>* calls, KeptCoding* coding,
              std::vector<std::int64_t>* starts, std::vector<bool>* in_ns) {
  starts->reserve(calls->size());
  for (Call& call : *calls) {
    std::int64_t start = 0;
    bool ns = false;
    call.start = in->Time(coding->last_start, &start, &ns);
    in_ns->push_back(ns);
    if (ns) coding->last_start = start;
    starts->push_back(coding->last_start);
  }
  for (std::size_t k = 0; k < calls->size(); ++k) {
    std::int64_t end = 0;
    bool ns = false;
    (*calls)[k].end = in->Time((*starts)[k], &end, &ns);
  }
}

// A call's target as PutTarget wrote it (its start, in nanoseconds, kept
// as such); false where it is foretold for no clock read.
bool TakeTarget(std::uint64_t value, bool in_ns, std::int64_t start, Call* call,
                KeptCoding* coding) {
  const std::int64_t number = Unzigzag(value >> 1);
  if ((value & 1) != 0) {
    call->target = static_cast<int>(number);
  } else if (call->kind == Call::kClock && in_ns) {
    const std::int64_t around =
        Plus(ForetoldClock(*coding, start), number) % kMicrosecondsAround;
    call->target =
        static_cast<int>(around < 0 ? around + kMicrosecondsAround : around);
    coding->last_clock = call->target;
    coding->last_clock_ns = start;
  } else {
    return false;  // no writer foretells anything else
  }
  return true;
}

// A call's result as PutResult wrote it.
void TakeResult(std::int64_t number, Call* call, KeptCoding* coding) {
  if (call->kind == Call::kCursor) {
    coding->last_access = Plus(coding->last_access, number);
    call->result = static_cast<long>(coding->last_access);
  } else {
    call->result = static_cast<long>(number);
  }
}

// The calls' targets, a clock read's foretold; their results, a cursor
// access's number from the last one's; and their errors.
bool GetTargetsAndResults(VarCursor* in, std::vector<Call>* calls,
                          KeptCoding* coding,
                          const std::vector<std::int64_t>& starts,
                          const std::vector<bool>& in_ns) {
  for (std::size_t k = 0; k < calls->size(); ++k) {
    if (!TakeTarget(in->Varint(), in_ns[k], starts[k], &(*calls)[k], coding)) {
      return false;
    }
  }
  for (Call& call : *calls) TakeResult(in->Signed(), &call, coding);
  for (Call& call : *calls) call.error = static_cast<int>(in->Signed());
  return true;
}

// A start's program, and each write's bytes, their lengths first.
bool GetProgramsAndBytes(VarCursor* in, std::vector<Call>* calls) {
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
  return true;
}

// Calls as PutVarCalls wrote them, a column a field.
bool GetVarCalls(VarCursor* in, std::vector<Call>* calls, KeptCoding* coding) {
  const std::uint64_t count = in->Varint();
  if (in->short_read || count > in->rest.size() / kLeastVarCall) return false;
  calls->assign(static_cast<std::size_t>(count), Call{});
  if (!GetKindsAndPids(in, calls, coding)) return false;
  std::vector<std::int64_t> starts;
  std::vector<bool> in_ns;
  GetTimes(in, calls, coding, &starts, &in_ns);
  if (!GetTargetsAndResults(in, calls, coding, starts, in_ns)) return false;
  if (coding->cursors) {
    for (Call& call : *calls) call.cursor_before = in->Cursor();
    for (Call& call : *calls) call.cursor_after = in->Cursor();
  }
  return GetProgramsAndBytes(in, calls) && !in->short_read;
}

using GroupStreams =
    std::array<std::array<VarCursor, kCallKinds>, kGroupFields>;

// A cursor that CursorAgainst wrote, against the foretold one.
std::uint32_t CursorFrom(VarCursor* in, std::uint32_t foretold) {
  const std::uint64_t value = in->Varint();
  if (value == 0) return foretold;
  if (value == 1) return kUnknownCursor;
  if (value - 2 >= kUnknownCursor) in->short_read = true;
  return static_cast<std::uint32_t>(value - 2);
}

// One call of a group, as PutGroupCall wrote it, its kind and process
// already read; whether its streams were cut short is asked once all
// calls are read.
bool GetGroupCall(GroupStreams* streams, std::size_t number, Call* call,
                  std::size_t* size, KeptCoding* coding) {
  const auto in = [&](GroupField field) {
    return &(*streams)[field][call->kind];
  };
  std::int64_t& last_end = coding->last_end[number];
  const std::int64_t from =
      last_end != KeptCoding::kNoEnd ? last_end : coding->last_start;
  std::int64_t start = 0;
  bool in_ns = false;
  call->start = in(kStartField)->Time(from, &start, &in_ns);
  if (in_ns) coding->last_start = start;
  start = coding->last_start;
  std::int64_t end = 0;
  bool end_in_ns = false;
  call->end = in(kEndField)->Time(start, &end, &end_in_ns);
  last_end = end_in_ns ? end : start;
  if (!TakeTarget(in(kTargetField)->Varint(), in_ns, start, call, coding)) {
    return false;
  }
  TakeResult(in(kResultField)->Signed(), call, coding);
  call->error = static_cast<int>(in(kErrorField)->Signed());
  call->cursor_before =
      CursorFrom(in(kBeforeField), ForetoldBefore(*call, coding->last_cursor));
  call->cursor_after = CursorFrom(in(kAfterField), ForetoldAfter(*call));
  if (call->cursor_after != kUnknownCursor) {
    coding->last_cursor = call->cursor_after;
  }
  VarCursor* sizes = in(kSizeField);
  if (call->kind == Call::kStart) {
    call->program_device = sizes->Varint();
    call->program_inode = sizes->Varint();
    call->forked = sizes->Byte() == 1;
  } else {
    call->program_device = 0;
    call->program_inode = 0;
    call->forked = false;
    *size = static_cast<std::size_t>(sizes->Varint());
  }
  return true;
}

// The least a call of a group takes: its kind, its process and each of
// its fields.
constexpr std::size_t kLeastGroupCall = 2 + kGroupFields;

// Calls of a group, as PutGroupCalls wrote them: as many as its readings
// say it holds (count).
bool GetGroupCalls(VarCursor* in, std::uint64_t count, std::vector<Call>* calls,
                   KeptCoding* coding) {
  if (in->Varint() != count || in->short_read) return false;
  // The last group's calls are written over, not cleared first: each of
  // their fields is set below.
  calls->resize(static_cast<std::size_t>(count));
  for (Call& call : *calls) {
    const int kind = in->Byte();
    if (kind < Call::kWrite || kind >= kCallKinds) return false;
    call.kind = static_cast<Call::Kind>(kind);
  }
  std::vector<std::size_t> numbers(calls->size());
  for (std::size_t k = 0; k < calls->size(); ++k) {
    if (!GetPid(in, &(*calls)[k], &numbers[k], coding)) return false;
  }
  GroupStreams streams;
  for (auto& field : streams) {
    for (VarCursor& stream : field) {
      const std::uint64_t length = in->Varint();
      if (in->short_read || length > in->rest.size()) return false;
      stream.rest = in->rest.substr(0, static_cast<std::size_t>(length));
      in->rest.remove_prefix(static_cast<std::size_t>(length));
    }
  }
  std::vector<std::size_t> sizes(calls->size(), 0);
  for (std::size_t k = 0; k < calls->size(); ++k) {
    if (!GetGroupCall(&streams, numbers[k], &(*calls)[k], &sizes[k], coding)) {
      return false;
    }
  }
  // A stream cut short reads as 0 from there on, so the calls after it
  // are only looked at here, and refused with their group.
  for (const auto& field : streams) {
    for (const VarCursor& stream : field) {
      if (stream.short_read || !stream.rest.empty()) return false;
    }
  }
  for (std::size_t k = 0; k < calls->size(); ++k) {
    if (sizes[k] > in->rest.size()) return false;
    // Most calls are no writes, and carry no bytes.
    std::string& data = (*calls)[k].data;
    if (sizes[k] == 0) {
      data.clear();
    } else {
      data.assign(in->rest.substr(0, sizes[k]));
      in->rest.remove_prefix(sizes[k]);
    }
  }
  return true;
}

// What reading a group takes room in, kept from one group to the next.
struct GroupRoom {
  std::vector<Call> calls;
  std::vector<Call> later;  // those after the reading that holds most
  std::vector<Call> unfinished;
  Reading reading;
};

// What a group says of each of its readings, before their calls.
struct ReadingHead {
  bool final = false;
  std::size_t calls = 0;
  std::size_t unfinished = 0;
  std::size_t unknown = 0;
  bool full = false;
  std::size_t bytes = 0;
};

// The heads of a group's readings, and their calls, unfinished calls and
// bytes in all, none more than the part (of body_size bytes) can hold.
bool GetHeads(VarCursor* in, std::size_t body_size,
              std::vector<ReadingHead>* heads, std::uint64_t* calls,
              std::uint64_t* unfinished, std::uint64_t* bytes) {
  const std::uint64_t count = in->Varint();
  if (in->short_read || count > in->rest.size()) return false;
  heads->assign(static_cast<std::size_t>(count), ReadingHead{});
  for (ReadingHead& head : *heads) {
    head.final = in->Byte() == 1;
    head.calls = static_cast<std::size_t>(in->Varint());
    head.unfinished = static_cast<std::size_t>(in->Varint());
    head.unknown = static_cast<std::size_t>(in->Varint());
    head.full = in->Byte() == 1;
    head.bytes = static_cast<std::size_t>(in->Varint());
    *calls += head.calls;
    *unfinished += head.unfinished;
    *bytes += head.bytes;
    if (in->short_read ||
        (*calls + *unfinished) * kLeastGroupCall > body_size ||
        *bytes > body_size) {
      return false;
    }
  }
  return true;
}

// The readings of a group's part, each given to visit once the whole
// part is seen to hold what a group does.
bool GetGroup(std::string_view body, KeptCoding* coding, GroupRoom* room,
              const std::function<void(const Reading&)>& visit) {
  VarCursor in{body};
  std::vector<ReadingHead> heads;
  std::uint64_t calls = 0;
  std::uint64_t unfinished = 0;
  std::uint64_t bytes = 0;
  if (!GetHeads(&in, body.size(), &heads, &calls, &unfinished, &bytes)) {
    return false;
  }
  if (!GetGroupCalls(&in, calls, &room->calls, coding)) return false;
  KeptCoding after = *coding;
  if (!GetGroupCalls(&in, unfinished, &room->unfinished, &after) ||
      in.rest.size() != bytes) {
    return false;
  }
  if (!visit) return true;
  Reading& reading = room->reading;
  // A reading that holds most of the group (a view that fell behind reads
  // a second's calls at once, and more) takes its calls where they are:
  // a copy would hold them twice. The calls of the readings after it are
  // moved aside first.
  std::size_t most = heads.size();
  std::size_t most_from = 0;
  for (std::size_t k = 0, from = 0; k < heads.size(); ++k) {
    if (2 * heads[k].calls > room->calls.size()) {
      most = k;
      most_from = from;
    }
    from += heads[k].calls;
  }
  if (most < heads.size()) {
    const auto most_end =
        room->calls.begin() +
        static_cast<std::ptrdiff_t>(most_from + heads[most].calls);
    room->later.assign(std::make_move_iterator(most_end),
                       std::make_move_iterator(room->calls.end()));
    room->calls.erase(most_end, room->calls.end());
  }
  auto call = room->calls.begin();
  auto unfinished_call = room->unfinished.begin();
  for (std::size_t k = 0; k < heads.size(); ++k) {
    const ReadingHead& head = heads[k];
    const auto its_calls = static_cast<std::ptrdiff_t>(head.calls);
    const auto its_unfinished = static_cast<std::ptrdiff_t>(head.unfinished);
    reading.final = head.final;
    if (k == most) {
      room->calls.erase(room->calls.begin(), call);
      reading.calls.swap(room->calls);
    } else {
      reading.calls.assign(std::make_move_iterator(call),
                           std::make_move_iterator(call + its_calls));
      call += its_calls;
    }
    reading.unfinished.calls.assign(
        std::make_move_iterator(unfinished_call),
        std::make_move_iterator(unfinished_call + its_unfinished));
    unfinished_call += its_unfinished;
    reading.unfinished.unknown = head.unknown;
    reading.unfinished.full = head.full;
    reading.bytes.assign(in.rest.substr(0, head.bytes));
    in.rest.remove_prefix(head.bytes);
    visit(reading);
    if (k == most) {
      // The room's calls back, their room kept for the next group.
      reading.calls.swap(room->calls);
      call = room->later.begin();
    }
  }
  return true;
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
                     KeptCoding* coding, GroupRoom* room, KeptEnd* end,
                     bool* ended,
                     const std::function<void(const Reading&)>& visit) {
  if (*ended) return _("is damaged: it goes on after the end of the run");
  bool holds = false;
  if (tag == kReadingTag) {
    holds = GetReading(body, reading, coding);
    if (holds && visit) visit(*reading);
  } else if (tag == kGroupTag && coding->groups) {
    holds = GetGroup(body, coding, room, visit);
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

}  // namespace

// The body: a zstd frame of parts, decompressed and read a part at a time.
std::string ReadColumnsForm(std::string_view body, int version, KeptEnd* end,
                            const std::function<void(const Reading&)>& visit) {
  ZSTD_DCtx* const zstd = ZSTD_createDCtx();
  if (zstd == nullptr) return std::strerror(ENOMEM);
  std::string why;
  std::string held;         // decompressed, not yet read
  std::size_t held_at = 0;  // where the unread bytes start
  KeptCoding coding;
  coding.cursors = version >= kCursorKeptVersion;
  coding.accesses = version >= kAccessKeptVersion;
  coding.groups = version >= kGroupKeptVersion;
  Reading reading;
  GroupRoom room;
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
      why = TakePart(tag, part.rest.substr(0, length), &reading, &coding, &room,
                     end, &ended, visit);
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
