// The recorder's records read back as calls.
#include "view/records.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr double kNanosecond = 1e-9;

// The acquire load keeps the reads of the record's other fields from moving ahead of the check of
// its state.
std::uint32_t State(Record* record) {
  return std::atomic_ref<std::uint32_t>(record->state)
      .load(std::memory_order_acquire);
}

Call ToCall(const Record& record) {
  Call call;
  call.pid = record.pid;
  call.kind = record.call == kRecordSemop ? Call::kSemop : Call::kWrite;
  call.target = record.target;
  // Capping the count bounds the walk over the slots below.
  const std::size_t kept = std::min<std::size_t>(record.kept, kMaxKeptBytes);
  const std::size_t here = std::min(kept, sizeof record.data);
  call.data.assign(record.data, here);
  // Bytes that do not fit in the record continue in the slots right after it, the last perhaps
  // only partly filled.
  const auto* slot = reinterpret_cast<const ExtraSlot*>(&record + 1);
  for (std::size_t done = here; done < kept; done += sizeof slot->data) {
    call.data.append(slot->data, std::min(sizeof slot->data, kept - done));
    ++slot;
  }
  call.start = static_cast<double>(record.start_ns) * kNanosecond;
  call.end = static_cast<double>(record.end_ns) * kNanosecond;
  call.result = static_cast<long>(record.result);
  call.error = record.error;
  return call;
}

}  // namespace

void ReadCalls(AreaHeader* area, RecordReader* reader,
               std::vector<Call>* calls) {
  // The counter is capped because slots at or beyond the capacity do not exist.
  const std::uint32_t claimed =
      std::min(std::atomic_ref<std::uint32_t>(area->next)
                   .load(std::memory_order_acquire),
               area->capacity);
  // Those passed over before come first: their writers finished them
  // before anything they recorded later.
  std::vector<std::uint32_t> slots;
  // The swap also empties pending, which the loop below refills with what is still unfinished.
  slots.swap(reader->pending);
  for (std::uint32_t slot = reader->next; slot < claimed; ++slot) {
    slots.push_back(slot);
  }
  reader->next = std::max(reader->next, claimed);
  for (const std::uint32_t slot : slots) {
    Record* record = RecordAt(area, slot);
    const std::uint32_t state = State(record);
    if (state == kRecordDone) {
      calls->push_back(ToCall(*record));
    } else if (state != kExtraSlot) {
      // With next at 5, claimed at 8 and slot 6 unfinished, calls 5 and 7 are returned now and 6
      // is tried first next time. Extra slots are dropped, as ToCall reads them through their
      // record.
      reader->pending.push_back(slot);
    }
  }
}

// Relaxed order is enough for a flag read by itself.
bool AreaFull(AreaHeader* area) {
  return std::atomic_ref<std::uint32_t>(area->full)
             .load(std::memory_order_relaxed) != 0;
}
