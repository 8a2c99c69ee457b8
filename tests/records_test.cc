// Reading the recorder's area: records built here in plain memory, as the
// recorder fills them, read back as calls.
#include "view/record/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recorder/record.h"
#include "tests/run_events.h"

namespace {

// An area in plain memory, filled the way the recorder fills it.
struct TestArea {
  std::vector<std::uint64_t> memory;
  explicit TestArea(std::uint32_t capacity)
      : memory(AreaBytes(capacity) / sizeof(std::uint64_t)) {
    StartArea(header(), capacity);
  }
  AreaHeader* header() { return reinterpret_cast<AreaHeader*>(memory.data()); }
  // Claims the slots of one record and leaves it in that state.
  Record* Add(pid_t pid, RecordCall call, int target, const std::string& bytes,
              std::int64_t start_ns, std::int64_t result, int error = 0,
              std::uint32_t state = kRecordDone) {
    const std::uint32_t slot = header()->next;
    Record* record = RecordAt(header(), slot);
    const std::uint32_t extra = ExtraSlots(bytes.size());
    header()->next += 1 + extra;
    record->call = call;
    record->kept = static_cast<std::uint16_t>(bytes.size());
    record->pid = pid;
    record->target = target;
    record->start_ns = start_ns;
    record->end_ns = start_ns + 1000;
    record->result = result;
    record->error = error;
    record->extra = extra;
    const std::size_t here = std::min(bytes.size(), sizeof record->data);
    std::memcpy(record->data, bytes.data(), here);
    auto* slots = reinterpret_cast<ExtraSlot*>(record + 1);
    for (std::uint32_t k = 0; k < extra; ++k) {
      const std::size_t from = here + k * sizeof(ExtraSlot::data);
      std::memcpy(slots[k].data, bytes.data() + from,
                  std::min(sizeof(ExtraSlot::data), bytes.size() - from));
      if (state == kRecordDone) slots[k].state = kExtraSlot;
    }
    record->state = state;
    return record;
  }
};

// Records read as they come: each finished one once, in the order of its
// slot; one begun and not finished said as unfinished with the count it
// asks to write, one claimed and not begun as unknown, and taken once it
// is finished; a long message in its extra slots.
TEST(RecordReader, ReadsEachRecordOnceAndSaysWhatIsUnfinished) {
  TestArea area(64);
  AreaHeader* header = area.header();
  RecordReader records;
  records.capacity = 64;
  std::vector<Call> calls;
  Unfinished unfinished;
  const auto read = [&] {
    calls.clear();
    ReadCalls(header, &records, &calls, &unfinished);
    return calls.size();
  };
  area.Add(kParent, kRecordStart, 1, "", 1000, 42);
  area.Add(8, kRecordWrite, 1, ExpectedStartLine(1), 2000, 20);
  area.Add(8, kRecordClock, 140, "", 3000, 0);
  EXPECT_EQ(read(), 3U);
  EXPECT_EQ(calls[0].kind, Call::kStart);
  EXPECT_EQ(calls[0].program_inode, 42U);
  EXPECT_EQ(calls[2].kind, Call::kClock);
  EXPECT_EQ(calls[2].target, 140);
  EXPECT_EQ(read(), 0U);  // nothing new, nothing twice
  EXPECT_TRUE(unfinished.calls.empty());
  EXPECT_EQ(unfinished.unknown, 0U);

  Record* begun = area.Add(8, kRecordWrite, 2, "a", 4000, 0, 0, kRecordBegun);
  Record* unknown = area.Add(9, kRecordSemop, -1, "", 5000, 0, 0, 0);
  const std::string message =
      "chamada semop() falhou, impossivel liberar o semaforo!";
  area.Add(9, kRecordWrite, 2, message, 6000,
           static_cast<std::int64_t>(message.size()));
  EXPECT_EQ(read(), 1U);
  EXPECT_EQ(calls[0].data, message);
  ASSERT_EQ(unfinished.calls.size(), 1U);
  EXPECT_EQ(unfinished.calls[0].pid, 8);
  EXPECT_EQ(unfinished.calls[0].result, 1);  // the count it asks for
  EXPECT_EQ(unfinished.unknown, 1U);

  begun->state = kRecordDone;
  unknown->state = kRecordDone;
  EXPECT_EQ(read(), 2U);
  EXPECT_EQ(calls[0].data, "a");
  EXPECT_EQ(calls[1].kind, Call::kSemop);
  EXPECT_TRUE(unfinished.calls.empty());
  EXPECT_EQ(unfinished.unknown, 0U);
  EXPECT_FALSE(AreaFull(header));
}

// The relay can write anything into the area: a record that names more
// extra slots or bytes than there are, or a count of slots past the end,
// is read within the area the view made.
TEST(RecordReader, TrustsNothingTheRelayWrites) {
  TestArea area(8);
  AreaHeader* header = area.header();
  RecordReader records;
  records.capacity = 4;  // the view's own: less than the header now says
  area.Add(8, kRecordWrite, 2, "abc", 1000, 3);
  area.Add(8, kRecordWrite, 2, "def", 2000, 3);
  area.Add(8, kRecordWrite, 2, "ghi", 3000, 3);
  Record* last = area.Add(8, kRecordWrite, 2, "jkl", 4000, 3);
  last->extra = 1000;
  last->kept = 60000;
  header->capacity = 1U << 30;
  header->next = 1U << 30;
  std::vector<Call> calls;
  ReadCalls(header, &records, &calls);
  ASSERT_EQ(calls.size(), 4U);
  // The last slot has no room for extra slots: only its own bytes.
  EXPECT_EQ(calls[3].data.size(), sizeof(Record::data));
  EXPECT_EQ(calls[3].data.substr(0, 3), "jkl");
  EXPECT_EQ(records.next, 4U);
}

}  // namespace
