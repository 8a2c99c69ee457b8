// The record area that alphaview shares with the relay it runs: a header,
// then fixed-size records of the relay's write, semop and gettimeofday
// calls, of its loads and stores of the shared cursor and of each
// process's start, which the preloaded recorder appends
// in each relay process and alphaview reads as they come. The layout is the
// same on every architecture: fixed-width fields only, and no atomic wider than
// 32 bits.
#ifndef RECORDER_RECORD_H_
#define RECORDER_RECORD_H_

#include <cstddef>
#include <cstdint>

// The environment variable that hands the area's descriptor to the relay.
inline constexpr char kRecordFdVariable[] = "ALPHAVIEW_RECORD_FD";

// The recorder's file name, beside alphaview in the build tree, in the
// package's private library folder once installed.
inline constexpr char kRecorderName[] = "librelay_recorder.so";

inline constexpr std::uint32_t kAreaMagic = 0x52454333;  // "REC3"

struct AreaHeader {
  std::uint32_t magic;
  std::uint32_t record_size;
  std::uint32_t capacity;  // records after the header
  std::uint32_t next;      // slots claimed so far; atomic
  std::uint32_t full;      // 1 once a record did not fit; atomic
  // The cursor's accesses so far, which numbers each, and the pid of the
  // process making one (0 for none): an access, its number and its
  // record's slot are taken as one step. Both atomic.
  std::uint32_t accesses;
  std::uint32_t access_lock;
  std::uint32_t unused[9];
};

enum RecordCall : std::uint16_t {
  kRecordWrite = 1,
  kRecordSemop = 2,
  kRecordClock = 3,   // gettimeofday
  kRecordStart = 4,   // a process the recorder reached, at its start
  kRecordCursor = 5,  // a load or a store of the relay's cursor
};

// What a cursor record's error field says the access was.
inline constexpr std::int32_t kCursorLoad = 0;
inline constexpr std::int32_t kCursorStore = 1;

// One call, claimed before the real call is made, so that the slots hold
// the calls in the order they began. state turns from 0 to kRecordBegun
// (release) once call, pid, target, start_ns, kept and extra are written,
// and to kRecordDone (release) once the call has returned and every other
// field and extra slot is written. A write's bytes that do not fit in data
// go on in the `extra` slots that follow, each marked as such.
//
// A begun write's kept is the count it asked to write, up to
// kMaxKeptBytes; a done one's is the count it wrote, up to the same.
// target: a write's descriptor, the semaphore operation (0 where the call
// could not read it), or a clock read's microseconds. A start record says
// how the process began: target is its parent's pid, result and end_ns
// the inode and device of its program, error 1 for a forked child and 0
// for the program that the recorder was loaded into.
//
// cursor_before and cursor_after: the relay's cursor, the first word of
// the first segment it attached, as read right before the real call and
// right after it (kNoCursor where none was attached, or once the relay
// tells its own accesses of the cursor, which say more). It is read, never
// written.
//
// A cursor record is written whole and made done at once: target is the
// value loaded or stored, error kCursorLoad or kCursorStore, result the
// access's number (from 0), cursor_before and cursor_after what the
// cursor held right before the access and right after it, and start_ns
// and end_ns both its time.
struct Record {
  std::uint32_t state;  // atomic
  std::uint16_t call;   // a RecordCall
  std::uint16_t kept;   // bytes of the write kept here and in the extra slots
  std::int32_t pid;
  std::int32_t target;
  std::int64_t start_ns;  // CLOCK_MONOTONIC, right before the real call
  std::int64_t end_ns;    // and right after it
  std::int64_t result;
  std::int32_t error;  // errno after the call, where the result is -1
  std::uint32_t extra;
  std::uint32_t cursor_before;
  std::uint32_t cursor_after;
  char data[8];
};

// The bytes of a write that go on after its record.
struct ExtraSlot {
  std::uint32_t state;  // atomic
  char data[60];
};

inline constexpr std::uint32_t kRecordDone = 1;
inline constexpr std::uint32_t kExtraSlot = 2;
inline constexpr std::uint32_t kRecordBegun = 3;

// A cursor the recorder could not read.
inline constexpr std::uint32_t kNoCursor = 0xffffffff;

static_assert(sizeof(AreaHeader) == 64 && sizeof(Record) == 64 &&
              sizeof(ExtraSlot) == sizeof(Record));

inline constexpr std::uint32_t kMaxExtraSlots = 3;
inline constexpr std::size_t kMaxKeptBytes =
    sizeof(Record::data) + kMaxExtraSlots * sizeof(ExtraSlot::data);

// Room for about four million calls: a 20-s run makes well under two
// million here (see the manual page). Only the pages that records reach are
// ever used.
inline constexpr std::uint32_t kAreaCapacity = 1U << 22;

inline constexpr std::size_t AreaBytes(std::uint32_t capacity) {
  return sizeof(AreaHeader) + std::size_t{capacity} * sizeof(Record);
}

// Makes an area of that many records known as one: what the recorder
// checks before it writes a record.
inline void StartArea(AreaHeader* area, std::uint32_t capacity) {
  area->magic = kAreaMagic;
  area->record_size = sizeof(Record);
  area->capacity = capacity;
}

// Whether a header read from a file of that size is that of an area.
inline bool IsArea(const AreaHeader& header, std::size_t file_size) {
  return header.magic == kAreaMagic && header.record_size == sizeof(Record) &&
         header.capacity > 0 && header.capacity <= kAreaCapacity &&
         file_size == AreaBytes(header.capacity);
}

// The extra slots that a write of that many bytes takes.
inline constexpr std::uint32_t ExtraSlots(std::size_t kept) {
  return kept <= sizeof(Record::data)
             ? 0
             : static_cast<std::uint32_t>(
                   (kept - sizeof(Record::data) + sizeof(ExtraSlot::data) - 1) /
                   sizeof(ExtraSlot::data));
}

inline Record* RecordAt(AreaHeader* area, std::uint32_t slot) {
  return reinterpret_cast<Record*>(area + 1) + slot;
}

#endif  // RECORDER_RECORD_H_
