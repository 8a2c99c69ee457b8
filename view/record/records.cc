// The recorder's records read back as calls.
#include "view/record/records.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr double kNanosecond = 1e-9;

static_assert(kCursorLoad == kLoadAccess && kCursorStore == kStoreAccess);

std::uint32_t State(Record* record) {
  return std::atomic_ref<std::uint32_t>(record->state)
      .load(std::memory_order_acquire);
}

Call::Kind KindOf(std::uint16_t call) {
  switch (call) {
    case kRecordSemop:
      return Call::kSemop;
    case kRecordClock:
      return Call::kClock;
    case kRecordStart:
      return Call::kStart;
    case kRecordCursor:
      return Call::kCursor;
    default:
      return Call::kWrite;
  }
}

std::uint32_t CursorOf(std::uint32_t read) {
  return read == kNoCursor ? kUnknownCursor : read;
}

// The call in the record at slot; the extra slots it names are read only
// within the area.
Call ToCall(AreaHeader* area, std::uint32_t capacity, std::uint32_t slot) {
  const Record& record = *RecordAt(area, slot);
  Call call;
  call.pid = record.pid;
  call.kind = KindOf(record.call);
  call.target = record.target;
  call.start = static_cast<double>(record.start_ns) * kNanosecond;
  call.cursor_before = CursorOf(record.cursor_before);
  call.cursor_after = CursorOf(record.cursor_after);
  if (call.kind == Call::kStart) {
    call.program_device = static_cast<std::uint64_t>(record.end_ns);
    call.program_inode = static_cast<std::uint64_t>(record.result);
    call.forked = record.error != 0;
    return call;
  }
  call.end = static_cast<double>(record.end_ns) * kNanosecond;
  call.result = static_cast<long>(record.result);
  call.error = record.error;
  const std::uint32_t room = capacity - slot - 1;
  const std::uint32_t extra = std::min({record.extra, kMaxExtraSlots, room});
  const std::size_t kept = std::min<std::size_t>(
      {record.kept, sizeof record.data + extra * sizeof(ExtraSlot::data)});
  const std::size_t here = std::min(kept, sizeof record.data);
  call.data.assign(record.data, here);
  const auto* extra_slot = reinterpret_cast<const ExtraSlot*>(&record + 1);
  for (std::size_t done = here; done < kept; done += sizeof extra_slot->data) {
    call.data.append(extra_slot->data,
                     std::min(sizeof extra_slot->data, kept - done));
    ++extra_slot;
  }
  return call;
}

}  // namespace

void ReadCalls(AreaHeader* area, RecordReader* reader, std::vector<Call>* calls,
               Unfinished* unfinished) {
  const std::uint32_t claimed =
      std::min(std::atomic_ref<std::uint32_t>(area->next)
                   .load(std::memory_order_acquire),
               reader->capacity);
  if (unfinished != nullptr) *unfinished = Unfinished{};
  std::size_t unbegun = 0;
  // The slots passed over in this reading: a later record of the same
  // process waits behind them, so that each process's calls come in the
  // order it made them. An unbegun slot's process is known once it is begun.
  std::vector<std::uint32_t> passed_now;
  const auto waits = [&](pid_t pid) {
    for (const std::uint32_t slot : passed_now) {
      const Record* earlier = RecordAt(area, slot);
      if (State(RecordAt(area, slot)) != 0 && earlier->pid == pid) return true;
    }
    return false;
  };
  const auto take = [&](std::uint32_t slot) {
    Record* record = RecordAt(area, slot);
    const std::uint32_t state = State(record);
    if (state == kExtraSlot) return;
    if (state == kRecordDone && !waits(record->pid)) {
      calls->push_back(ToCall(area, reader->capacity, slot));
      return;
    }
    reader->pending.push_back(slot);
    passed_now.push_back(slot);
    if (state == kRecordDone || state == kRecordBegun) {
      if (unfinished == nullptr) return;
      Call call = ToCall(area, reader->capacity, slot);
      if (state == kRecordBegun) {
        // What a write asked to write; its bytes are not known yet.
        call.result = record->kept;
        call.data.clear();
      }
      unfinished->calls.push_back(call);
    } else {
      ++unbegun;
      if (unfinished != nullptr) ++unfinished->unknown;
    }
  };
  // Those passed over before come first: their writers finished them
  // before anything they recorded later.
  std::vector<std::uint32_t> passed;
  passed.swap(reader->pending);
  for (const std::uint32_t slot : passed) take(slot);
  while (!reader->flooded && reader->next < claimed) {
    take(reader->next++);
    if (unbegun > kMostUnbegun) reader->flooded = true;
  }
}

bool AreaFull(AreaHeader* area) {
  return std::atomic_ref<std::uint32_t>(area->full)
             .load(std::memory_order_relaxed) != 0;
}
