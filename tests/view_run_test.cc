// alphaview's reading of the recorder's area, the run it makes of the
// calls and of the relay's standard error, the picture, and how a view
// ends: records and calls built here, and two runs made by a small model
// of the relay's children.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "recorder/record.h"
#include "relay/turn.h"
#include "view/ending.h"
#include "view/palette.h"
#include "view/records.h"
#include "view/run.h"
#include "view/svg.h"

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

constexpr pid_t kParent = 7;

std::string StartLine(int n) {
  return "Filho " + std::to_string(n) + " comecou ...\n";
}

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
  area.Add(8, kRecordWrite, 1, StartLine(1), 2000, 20);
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

// One process's writes to standard error, a character or a message each.
struct Event {
  pid_t pid;
  Call::Kind kind;
  int target;        // descriptor, semaphore operation or microseconds
  std::string data;  // a write's bytes
  long result;
};

// Reads the events as the recorder would record them, each 1 µs long and
// in this order, with the standard error that they make.
// What reading the events made: the run, and what to show of each call.
struct EventsRead {
  RunReader reader;
  std::vector<Shown> shown;
};

EventsRead ReadEvents(const std::vector<Event>& events, bool guarded) {
  RunReader reader;
  reader.run.guarded = guarded;
  reader.run.parent = kParent;
  std::string output;
  double now = 1;
  std::vector<Shown> all;
  for (const Event& e : events) {
    Call call;
    call.pid = e.pid;
    call.kind = e.kind;
    call.target = e.target;
    call.data = e.data;
    call.result = e.result;
    call.error = e.result == -1 ? ENOSPC : 0;
    call.start = now;
    call.end = now + 1e-6;
    now += 2e-6;
    if (e.kind == Call::kWrite && e.target == 2 && e.result > 0) {
      output += e.data.substr(0, static_cast<std::size_t>(e.result));
    }
    all.push_back(AddCall(&reader, call));
  }
  PlaceOutput(&reader, output, Unfinished{}, true, &all);
  return {reader, all};
}

Event Starts(int n) { return {kParent + n, Call::kWrite, 1, StartLine(n), 20}; }
// A clock read whose microseconds make a chunk of n; -1 for one that fails.
Event Clock(int n, int length) {
  return {kParent + n, Call::kClock, (length - 1) * 47, "",
          length > 0 ? 0L : -1L};
}
Event Prints(int n, const std::string& c) {
  return {kParent + n, Call::kWrite, 2, c, static_cast<long>(c.size())};
}
Event Semop(int n, int op, long result = 0) {
  return {kParent + n, Call::kSemop, op, "", result};
}

// Each turn begins at its child's clock read, under the lock or not:
// chunks of 1 to 3 characters, a chunk cut by the end of the line, one
// that prints nothing and ends the line, a clock read that fails (no
// turn), and a lock cut short by a signal and made again (one turn).
TEST(ViewRun, EachTurnBeginsAtItsClockRead) {
  struct Case {
    const char* what;
    bool guarded;
    std::vector<Event> events;
    std::vector<std::string> turns;  // child:length:text, in order
  };
  const Case cases[] = {
      {"without the lock, turns of 3, 1 and 2",
       false,
       {Starts(1), Starts(2), Clock(1, 3), Clock(2, 1), Prints(1, "a"),
        Prints(2, "a"), Prints(1, "b"), Clock(2, 2), Prints(1, "c"),
        Prints(2, "b"), Prints(2, "c")},
       {"1:3:abc", "2:1:a", "2:2:bc"}},
      {"the same two characters again are two turns",
       false,
       {Starts(1), Clock(1, 1), Prints(1, "a"), Clock(1, 1), Prints(1, "b"),
        Clock(1, 2), Prints(1, "c"), Prints(1, "d")},
       {"1:1:a", "1:1:b", "1:2:cd"}},
      {"a chunk cut by the end of the line, and one that only ends it",
       false,
       {Starts(1), Clock(1, 3), Prints(1, "Z"), Prints(1, "\n"), Clock(1, 2),
        Prints(1, "\n")},
       {"1:3:Z\n", "1:2:\n"}},
      {"a failed clock read opens no turn",
       false,
       {Starts(1), Clock(1, 2), Prints(1, "a"), Prints(1, "b"), Clock(1, -1),
        Prints(1, "Impossivel conseguir o tempo atual, terminando.\n")},
       {"1:2:ab"}},
      {"under the lock, a cut lock made again is one turn",
       true,
       {Starts(1), Starts(2), Clock(1, 2), Clock(2, 1), Semop(1, -1),
        Semop(2, -1, -1), Prints(1, "a"), Prints(1, "b"), Semop(1, 1),
        Semop(2, -1), Prints(2, "c"), Semop(2, 1)},
       {"1:2:ab", "2:1:c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunReader reader = ReadEvents(c.events, c.guarded).reader;
    std::vector<std::string> turns;
    std::size_t counted = 0;
    for (const Turn& turn : reader.run.turns) {
      turns.push_back(std::to_string(turn.child) + ":" +
                      std::to_string(turn.length) + ":" + turn.text);
      EXPECT_LE(turn.text.size(),
                static_cast<std::size_t>(turn.length) + 1);  // and a newline
      EXPECT_GT(turn.begun, 0);
    }
    EXPECT_EQ(turns, c.turns);
    for (int n = 1; n <= kChildren; ++n) counted += reader.run.child[n].turns;
    EXPECT_EQ(counted, c.turns.size());
  }
}

TEST(ViewRun, MessagesAndFailedWritesAreNotCharacters) {
  const EventsRead read =
      ReadEvents({Starts(1),
                  Starts(1),
                  Clock(1, 2),
                  {kParent + 1, Call::kWrite, 2, "a", -1},
                  Prints(1, "Impossivel escrever o alfabeto, terminando.\n"),
                  {kParent, Call::kWrite, 2, "a", 1},
                  {kParent, Call::kWrite, 2, "Impossivel", 4}},
                 true);
  std::vector<std::string> said;
  for (const Shown& s : read.shown) {
    if (s.kind != Shown::kNothing) {
      said.push_back(std::to_string(s.kind) + ":" + std::to_string(s.child) +
                     ":" + s.text);
    }
  }
  // The same start line again is no second start; a failed write shows
  // nothing; the parent's texts are messages, even a lone table character;
  // a write cut short shows what it wrote.
  EXPECT_EQ(said, (std::vector<std::string>{
                      "1:1:" + StartLine(1),
                      "3:1:" + StartLine(1),
                      "3:1:Impossivel escrever o alfabeto, terminando.\n",
                      "3:0:a",
                      "3:0:Impo",
                  }));
  EXPECT_EQ(read.reader.run.text, "");
  EXPECT_EQ(read.reader.run.unrecorded, 0U);
}

// A reader of an alpharace run whose three children have announced
// themselves.
RunReader RaceReader() {
  RunReader reader;
  reader.run.guarded = false;
  reader.run.parent = kParent;
  for (int n = 1; n <= kChildren; ++n) {
    Call start;
    start.pid = kParent + n;
    start.target = 1;
    start.data = StartLine(n);
    start.result = 20;
    AddCall(&reader, start);
  }
  return reader;
}

// A child's whole write of bytes to standard error, from start to end.
void WriteToStandardError(RunReader* reader, int child,
                          const std::string& bytes, double start, double end) {
  Call call;
  call.pid = kParent + child;
  call.target = 2;
  call.data = bytes;
  call.result = static_cast<long>(bytes.size());
  call.start = start;
  call.end = end;
  AddCall(reader, call);
}

// The characters take the order of the relay's standard error, whatever
// the order of the records; where two processes' next writes are the same
// bytes, the one that began first, unless another's ended before it began.
TEST(ViewRun, PlacesEachWriteWhereItsBytesStand) {
  struct Write {
    int child;
    const char* bytes;
    double start;  // µs
    double end;
  };
  struct Case {
    const char* what;
    std::vector<Write> writes;  // in the order of their records
    std::string output;         // standard error as it reached the file
    std::string owners;         // the child of each byte placed
    std::size_t unrecorded;
  };
  const Case cases[] = {
      {"the file's order over the records'",
       {{1, "a", 0, 1}, {2, "b", 0.5, 1.5}, {3, "c", 0.2, 3}},
       "cba",
       "321",
       0},
      {"the same byte: the one that began first",
       {{1, "a", 2, 3}, {2, "a", 1, 4}},
       "aa",
       "21",
       0},
      {"the same byte, then a byte only one can be next",
       {{1, "a", 1, 2}, {1, "b", 3, 4}, {2, "a", 1.5, 5}, {2, "c", 6, 7}},
       "aabc",
       "1212",
       0},
      // The one that began first would leave child 2's write before one
      // that ended before it began.
      {"the same byte: the one whose choice keeps the time order",
       {{1, "v", 0, 10}, {3, "v", 1, 2}, {2, "n", 3, 4}},
       "vnv",
       "321",
       0},
      {"a record that no byte makes stays out; bytes no record made are "
       "said",
       {{1, "a", 1, 2}},
       "ERROR: x\na",
       "1",
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunReader reader = RaceReader();
    for (const Write& w : c.writes) {
      WriteToStandardError(&reader, w.child, w.bytes, w.start * 1e-6,
                           w.end * 1e-6);
    }
    std::vector<Shown> shown;
    PlaceOutput(&reader, c.output, Unfinished{}, true, &shown);
    std::string owners;
    for (const int owner : reader.run.owner) owners += std::to_string(owner);
    EXPECT_EQ(owners, c.owners);
    EXPECT_EQ(reader.run.unrecorded, c.unrecorded);
  }
}

// While the relay runs, a byte is placed only once no record yet to come
// can be it; once it has ended, a write cut off by its process's death
// takes its bytes, and a full area leaves the rest unplaced.
TEST(ViewRun, WaitsForWhatMayStillBeRecorded) {
  const auto reader_with =
      [](const std::vector<std::pair<int, std::string>>& writes) {
        RunReader reader = RaceReader();
        double now = 1;
        for (const auto& [child, bytes] : writes) {
          WriteToStandardError(&reader, child, bytes, now, now + 1e-6);
          now += 1e-5;
        }
        return reader;
      };
  Call cut;  // child 2's write, begun at the start and not finished
  cut.pid = kParent + 2;
  cut.target = 2;
  cut.result = 1;
  cut.start = 0.5;
  std::vector<Shown> shown;

  // Begun before the one that matches ended: it may be first.
  RunReader waiting = reader_with({{1, "a"}});
  PlaceOutput(&waiting, "aa", Unfinished{{cut}, 0, false}, false, &shown);
  EXPECT_EQ(waiting.run.text, "");
  // A record claimed and not yet begun may be anything.
  RunReader unknown = reader_with({{1, "a"}});
  PlaceOutput(&unknown, "a", Unfinished{{}, 1, false}, false, &shown);
  EXPECT_EQ(unknown.run.text, "");
  // Bytes not yet all there for the next write.
  RunReader partial = reader_with({{1, "ab"}});
  PlaceOutput(&partial, "a", Unfinished{}, false, &shown);
  EXPECT_EQ(partial.run.text, "");
  PlaceOutput(&partial, "b", Unfinished{}, false, &shown);
  EXPECT_EQ(partial.output_at, 2U);
  // Nothing that may come: the bytes are placed, or said unrecorded.
  RunReader ready = reader_with({{1, "a"}});
  PlaceOutput(&ready, "ax", Unfinished{}, false, &shown);
  EXPECT_EQ(ready.run.text, "a");
  EXPECT_EQ(ready.run.unrecorded, 1U);

  // At the end, the cut write takes the byte that no finished write can
  // be: its own bytes were never recorded.
  PlaceOutput(&waiting, "", Unfinished{{cut}, 0, false}, true, &shown);
  EXPECT_EQ(waiting.run.text, "aa");
  EXPECT_EQ(waiting.run.owner, (std::vector<int>{1, 2}));
  EXPECT_EQ(waiting.run.unrecorded, 0U);
  // A full area: what no record made is not shown, nor said unrecorded.
  RunReader full = reader_with({{1, "a"}});
  PlaceOutput(&full, "abc", Unfinished{{}, 2, true}, true, &shown);
  EXPECT_EQ(full.run.text, "a");
  EXPECT_EQ(full.run.unrecorded, 0U);
}

// A small model of the relay's children. Under the lock each turn is
// clock, lock, its characters, unlock, one child after another; without
// it the children's turns run at once, a character each in turn, each from
// the cursor it read, so that they print positions again and skip others.
RelayRun ModelRun(bool guarded, int turns, int holders = 1) {
  RunReader reader;
  reader.run.guarded = guarded;
  reader.run.parent = kParent;
  std::string output;
  std::int64_t now = 1'000'000'000;
  const auto call = [&](pid_t pid, Call::Kind kind, int target,
                        const std::string& data, std::int64_t length_ns) {
    Call c;
    c.pid = pid;
    c.kind = kind;
    c.target = target;
    c.data = data;
    c.start = static_cast<double>(now) * 1e-9;
    now += length_ns;
    c.end = static_cast<double>(now) * 1e-9;
    c.result = kind == Call::kWrite ? static_cast<long>(data.size()) : 0;
    if (kind == Call::kWrite && target == 2) output += data;
    AddCall(&reader, c);
  };
  for (int n = 1; n <= kChildren; ++n) {
    call(kParent + n, Call::kWrite, 1, StartLine(n), 1000);
  }
  const auto clock = [&](pid_t pid, unsigned n) {
    call(pid, Call::kClock, static_cast<int>(n - 1) * 47, "", 100);
  };
  std::uint32_t cursor = 0;
  const auto print = [&](pid_t pid, std::uint32_t p) {
    if (p < kLineLength) call(pid, Call::kWrite, 2, {g_alphabet[p]}, 2000);
  };
  if (guarded) {
    for (int t = 0; t < turns; t += holders) {
      // holders children get the lock at once: their turns overlap.
      std::vector<pid_t> in;
      for (int h = 0; h < holders; ++h) {
        in.push_back(kParent + 1 + (t + h) % kChildren);
        clock(in.back(), static_cast<unsigned>(in.back()) % 3 + 1);
        call(in.back(), Call::kSemop, -1, "", 3000);
      }
      for (const pid_t pid : in) {
        const unsigned n = static_cast<unsigned>(pid) % 3 + 1;
        for (unsigned k = 0; k < n; ++k) print(pid, cursor + k);
        cursor += n;
        if (cursor > kLastPosition) {
          call(pid, Call::kWrite, 2, "\n", 1000);
          cursor = 0;
        }
      }
      for (const pid_t pid : in) call(pid, Call::kSemop, 1, "", 500);
    }
  } else {
    for (int t = 0; t < turns; t += kChildren) {
      const std::uint32_t read = cursor;  // all three read the same cursor
      for (int n = 1; n <= kChildren; ++n) {
        clock(kParent + n, static_cast<unsigned>(n));
      }
      for (unsigned k = 0; k < 3; ++k) {
        for (int n = 1; n <= kChildren; ++n) {
          if (k < static_cast<unsigned>(n)) print(kParent + n, read + k);
        }
      }
      // The last store wins, undoing the others; where it is a child that
      // read the cursor later, positions are skipped.
      cursor = read + 1 + static_cast<std::uint32_t>(t / kChildren % 4);
      if (cursor > kLastPosition) {
        call(kParent + 1, Call::kWrite, 2, "\n", 1000);
        cursor = 0;
      }
    }
  }
  std::vector<Shown> shown;
  PlaceOutput(&reader, output, Unfinished{}, true, &shown);
  return reader.run;
}

TEST(ViewRun, ModelRunsOfEachProgram) {
  for (const bool guarded : {true, false}) {
    SCOPED_TRACE(guarded ? "alphaturn" : "alpharace");
    const RelayRun run = ModelRun(guarded, 300);
    for (int n = 1; n <= kChildren; ++n) {
      EXPECT_EQ(run.child[n].start_line, StartLine(n));
      EXPECT_EQ(run.child[n].pid, kParent + n);
      EXPECT_GT(run.child[n].characters, 0U) << n;
      EXPECT_GT(run.child[n].turns, 0U) << n;
    }
    ASSERT_EQ(run.owner.size(), run.text.size());
    const std::size_t printed = static_cast<std::size_t>(std::count_if(
        run.text.begin(), run.text.end(), [](char c) { return c != '\n'; }));
    EXPECT_EQ(run.child[1].characters + run.child[2].characters +
                  run.child[3].characters,
              printed);
    for (const Turn& turn : run.turns) {
      EXPECT_LE(turn.text.size(), 4U) << turn.text;  // 3 and a newline
      EXPECT_LE(turn.start, turn.end);
    }
    if (guarded) {
      const std::string line(g_alphabet, kLineLength);
      EXPECT_EQ(run.text.substr(0, std::size_t{2} * 65),
                line + "\n" + line + "\n");
      EXPECT_EQ(CountHolders(run).most, 1);
      for (const Turn& turn : run.turns) {
        EXPECT_LE(turn.wait_start, turn.held_from);
        EXPECT_LE(turn.held_from, turn.held_to);
        if (turn.text.empty()) continue;
        EXPECT_LE(turn.held_from, turn.start);
        EXPECT_LE(turn.end, turn.held_to);
      }
      for (int n = 1; n <= kChildren; ++n) {
        EXPECT_GT(run.child[n].waiting, 0) << n;
        EXPECT_GT(run.child[n].holding, 0) << n;
        EXPECT_LT(run.child[n].waiting + run.child[n].holding,
                  run.child[n].last - run.child[n].first + 1e-9);
      }
    } else {
      EXPECT_EQ(
          run.child[1].waiting + run.child[2].waiting + run.child[3].waiting,
          0);
    }
  }
  // A set left at 1 lets two children hold the lock at once.
  EXPECT_EQ(CountHolders(ModelRun(true, 300, 2)).most, 2);
}

// The mosaic: whole lines have one printer a position; the unguarded lines
// print positions again and skip others.
TEST(Picture, MosaicShowsEachPositionsPrinters) {
  const RelayRun turn = ModelRun(true, 200);
  const std::vector<MosaicRow> whole = BuildMosaic(turn, 3);
  ASSERT_EQ(whole.size(), 3U);
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t p = 0; p < kLineLength; ++p) {
      ASSERT_EQ(whole[r][p].size(), 1U) << r << " " << p;
    }
  }
  for (std::size_t p = 0; p < kLineLength; ++p) {
    EXPECT_EQ(whole[0][p][0], turn.owner[p]);
  }

  const RelayRun race = ModelRun(false, 300);
  const std::vector<MosaicRow> garbled = BuildMosaic(race, 3);
  ASSERT_EQ(garbled.size(), 3U);
  std::size_t twice = 0;
  std::size_t skipped = 0;
  std::size_t cells = 0;
  for (const MosaicRow& row : garbled) {
    for (const std::vector<int>& printers : row) {
      twice += printers.size() > 1;
      skipped += printers.empty();
      cells += printers.size();
    }
  }
  EXPECT_GT(twice, 0U);
  EXPECT_GT(skipped, 0U);
  const std::size_t first_three =
      race.text.find('\n', race.text.find('\n', race.text.find('\n') + 1) + 1);
  EXPECT_EQ(cells, first_three - 2);  // every character but two newlines
}

TEST(Picture, TimelineHoldsAWindowOfTurns) {
  for (const bool guarded : {true, false}) {
    SCOPED_TRACE(guarded ? "alphaturn" : "alpharace");
    const RelayRun run = ModelRun(guarded, 300);
    const Timeline timeline = BuildTimeline(run, 30);
    ASSERT_EQ(timeline.turns.size(), 30U);
    EXPECT_LT(timeline.from, timeline.to);
    bool overlap = false;
    for (std::size_t k = 0; k < timeline.turns.size(); ++k) {
      const Turn& turn = timeline.turns[k];
      const double from = guarded ? turn.held_from : turn.start;
      const double to = guarded ? turn.held_to : turn.end;
      EXPECT_GE(guarded ? turn.wait_start : turn.start, timeline.from);
      EXPECT_LE(to, timeline.to);
      for (std::size_t j = 0; j < k; ++j) {
        const Turn& before = timeline.turns[j];
        const double before_from = guarded ? before.held_from : before.start;
        const double before_to = guarded ? before.held_to : before.end;
        if (from < before_to && before_from < to) overlap = true;
      }
    }
    // Turns under the lock never overlap; without it, they do.
    EXPECT_EQ(overlap, !guarded);
  }
}

// Tags open and close in order, and text holds no bare '<' or '&'.
::testing::AssertionResult IsWellFormed(const std::string& svg) {
  std::vector<std::string> open;
  std::size_t i = svg.find("<svg");
  if (i == std::string::npos) return ::testing::AssertionFailure() << "no svg";
  while (i < svg.size()) {
    const std::size_t lt = svg.find('<', i);
    const std::size_t amp = svg.find('&', i);
    if (amp < lt && svg.compare(amp, 4, "&lt;") != 0 &&
        svg.compare(amp, 4, "&gt;") != 0 && svg.compare(amp, 5, "&amp;") != 0 &&
        svg.compare(amp, 6, "&quot;") != 0) {
      return ::testing::AssertionFailure() << "bare & at " << amp;
    }
    if (lt == std::string::npos) break;
    const std::size_t gt = svg.find('>', lt);
    if (gt == std::string::npos) return ::testing::AssertionFailure() << "cut";
    const std::string tag = svg.substr(lt + 1, gt - lt - 1);
    if (tag.find('<') != std::string::npos) {
      return ::testing::AssertionFailure() << "'<' inside " << tag;
    }
    const std::string name = tag.substr(0, tag.find_first_of(" />"));
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) {
        return ::testing::AssertionFailure() << "stray </" << tag.substr(1);
      }
      open.pop_back();
    } else if (tag.back() != '/') {
      open.push_back(name);
    }
    i = gt + 1;
  }
  if (!open.empty())
    return ::testing::AssertionFailure() << "unclosed " << open.back();
  return ::testing::AssertionSuccess();
}

// Where the picture looks closely, and whether its verdict is broken:
// from the start of a whole run, from the first line that is not whole,
// from the first time two children held the lock where that came first,
// and from the line asked for.
TEST(Picture, WindowOpensWhereTheRunWentWrong) {
  const std::string line(g_alphabet, kLineLength);
  // A guarded run of five finished lines, one a second, the fourth of them
  // (line 3 from 0) with a character missing.
  const auto lines_run = [&](bool broken) {
    RelayRun run;
    run.guarded = true;
    for (int k = 0; k < 5; ++k) {
      std::string text = line;
      if (broken && k == 3) text.erase(10, 1);
      run.line_starts.push_back(1.0 + k);
      run.text += text + "\n";
    }
    run.owner.assign(run.text.size(), 1);
    run.child[1].characters = run.text.size() - 5;
    return run;
  };
  const auto hold = [](RelayRun* run, int child, double from, double to) {
    Turn turn;
    turn.child = child;
    turn.held_from = from;
    turn.held_to = to;
    run->turns.push_back(turn);
  };
  RelayRun whole = lines_run(false);
  // Cut short at its end: an unfinished line is no broken one.
  whole.text += "abc";
  whole.owner.resize(whole.text.size(), 2);
  whole.line_starts.push_back(6.0);
  hold(&whole, 1, 1.1, 1.2);
  hold(&whole, 2, 1.2, 1.3);  // one after the other: never two at once
  RelayRun broken = lines_run(true);
  RelayRun two_first = lines_run(true);
  hold(&two_first, 1, 2.5, 2.8);
  hold(&two_first, 2, 2.6, 2.9);
  RelayRun two_later = lines_run(true);
  hold(&two_later, 1, 4.5, 4.8);
  hold(&two_later, 2, 4.6, 4.9);
  struct Case {
    const char* what;
    const RelayRun* run;
    long asked;
    std::size_t first_line;
    double from;
    const char* why;
    bool verdict_broken;
  };
  const Case cases[] = {
      {"whole throughout", &whole, 0, 0, 0, "from the start: every line whole",
       false},
      {"broken from line 3", &broken, 0, 3, 4.0,
       "from the first line that is not whole", true},
      {"two holders in line 1, before the broken line", &two_first, 0, 1, 2.6,
       "from the first time two children held the lock", true},
      {"two holders after the broken line", &two_later, 0, 3, 4.0,
       "from the first line that is not whole", true},
      {"asked for line 2", &broken, 2, 1, 2.0, "as asked", true},
      {"asked past the end", &broken, 99, 4, 5.0, "as asked", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Window window = ChooseWindow(*c.run, c.asked);
    EXPECT_EQ(window.first_line, c.first_line);
    EXPECT_DOUBLE_EQ(window.from, c.from);
    EXPECT_EQ(window.why, c.why);
    const Verdict verdict = JudgeRun(*c.run, "alphaturn", 5, RunEnd{}, "", {});
    EXPECT_EQ(verdict.broken, c.verdict_broken) << verdict.headline;
    const std::string svg = RenderSvg(*c.run, "alphaturn", verdict, c.asked);
    EXPECT_TRUE(IsWellFormed(svg));
    EXPECT_NE(svg.find(std::string(", ") + c.why), std::string::npos);
    EXPECT_NE(svg.find(c.verdict_broken ? "a BROKEN run" : "a whole run"),
              std::string::npos);
    EXPECT_NE(
        svg.find(c.run == &whole ? "red: not whole (0)" : "red: not whole (1)"),
        std::string::npos);
  }
}

TEST(Picture, SvgHoldsBothPanels) {
  for (const bool guarded : {true, false}) {
    const std::string program = guarded ? "alphaturn" : "alpharace";
    SCOPED_TRACE(program);
    const RelayRun run = ModelRun(guarded, 300);
    const std::string svg = RenderSvg(run, program);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0U);
    EXPECT_TRUE(IsWellFormed(svg));
    EXPECT_NE(svg.find("<g id=\"mosaic\">"), std::string::npos);
    EXPECT_NE(svg.find("<g id=\"timeline\">"), std::string::npos);
    EXPECT_NE(svg.find(program + ": which child"), std::string::npos);
    for (int n = 1; n <= kChildren; ++n) {
      EXPECT_NE(svg.find(std::string("fill=\"") + kChildSvgColor[n] + "\""),
                std::string::npos);
    }
    // Only alphaturn waits for a lock.
    EXPECT_EQ(svg.find("fill=\"url(#wait") != std::string::npos, guarded);
    // A space in a turn's label is marked, so that it shows; the first 30
    // turns under the lock reach the line's first space.
    if (guarded) {
      EXPECT_NE(svg.find("\xe2\x90\xa3"), std::string::npos);
    }
    EXPECT_EQ(svg.find("Nothing was printed"), std::string::npos);
  }
  // A name that is not plain text stays text.
  EXPECT_TRUE(IsWellFormed(RenderSvg(RelayRun{}, "<a&b>")));
  // A run that printed nothing says so, and draws no empty axis.
  const std::string empty = RenderSvg(RelayRun{}, "alphaturn");
  EXPECT_NE(empty.find("Nothing was printed"), std::string::npos);
  EXPECT_EQ(empty.find(" ms</text>"), std::string::npos);
}

// How a view ends, from what happened to the relay and to the view.
TEST(ViewEnding, ExitStatusAndRelayFailure) {
  struct Case {
    const char* what;
    ViewEnd end;
    int status;
    int signal;
    bool relay_failed;
  };
  // The relay's status, the signal the view sent it, a signal to the view,
  // --seconds, a failed output, a lost summary.
  const auto end = [](int relay, int sent, int view_signal, bool deadline,
                      int output_error, bool summary_lost) {
    ViewEnd e;
    e.relay_status = relay;
    e.sent_signal = sent;
    e.view_signal = view_signal;
    e.by_deadline = deadline;
    e.output_failed = output_error != 0;
    e.output_error = output_error;
    e.summary_lost = summary_lost;
    return e;
  };
  const Case cases[] = {
      {"a whole run", end(0, 0, 0, false, 0, false), 0, 0, false},
      {"--seconds", end(130, SIGINT, 0, true, 0, false), 0, 0, false},
      {"--seconds, but the relay failed first",
       end(1, SIGINT, 0, true, 0, false), 1, 0, true},
      {"Ctrl-C", end(130, SIGINT, SIGINT, false, 0, false), 0, SIGINT, false},
      {"SIGQUIT", end(131, SIGQUIT, SIGQUIT, false, 0, false), 0, SIGQUIT,
       false},
      {"SIGUSR1, the relay failed meanwhile",
       end(1, SIGUSR1, SIGUSR1, false, 0, false), 0, SIGUSR1, true},
      {"the relay's own failure", end(1, 0, 0, false, 0, false), 1, 0, true},
      {"the relay killed from outside", end(137, 0, 0, false, 0, false), 137, 0,
       true},
      {"| head", end(130, SIGINT, 0, false, EPIPE, false), 0, SIGPIPE, false},
      {">/dev/full", end(130, SIGINT, 0, false, ENOSPC, false), 1, 0, false},
      {"2>/dev/full", end(0, 0, 0, false, 0, true), 1, 0, false},
      {"2>/dev/full after a failure", end(1, 0, 0, false, 0, true), 1, 0, true},
  };
  // The same, where the run could not be recorded (or not in full).
  const auto unrecorded = [](ViewEnd e) {
    e.not_recorded = true;
    return e;
  };
  const Case unrecorded_cases[] = {
      {"ended whole", unrecorded(end(0, 0, 0, false, 0, false)), 1, 0, false},
      {"ended by the view", unrecorded(end(130, SIGINT, 0, false, 0, false)), 1,
       0, false},
      {"its own failure", unrecorded(end(1, 0, 0, false, 0, false)), 1, 0,
       true},
      {"killed from outside", unrecorded(end(137, 0, 0, false, 0, false)), 137,
       0, true},
      {"Ctrl-C", unrecorded(end(130, SIGINT, SIGINT, false, 0, false)), 0,
       SIGINT, false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(unrecorded_cases),
             std::end(unrecorded_cases));
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    const ViewExit exit = ExitOfView(c.end);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_EQ(exit.signal, c.signal);
    EXPECT_EQ(RelayFailed(c.end), c.relay_failed);
  }
}

// The children's colours stay apart for normal sight and for each common
// colour-vision deficiency: each simulated with the matrices of Machado,
// Oliveira and Fernandes (2009) at full severity, in linear RGB, then
// compared in CIELAB. A distance of 20 is plain at a glance; the old red,
// green and blue were 7 apart for deuteranopia.
struct Rgb {
  double r, g, b;
};

Rgb FromHex(const char* hex) {
  const auto byte = [&](int at) {
    return static_cast<double>(
        std::stoi(std::string(hex + at, 2), nullptr, 16));
  };
  return {byte(1), byte(3), byte(5)};
}

// The colour of an SGR code: 24-bit, or one of xterm's 256, or of its 16.
Rgb FromAnsi(const std::string& code) {
  int r = 0;
  int g = 0;
  int b = 0;
  int index = 0;
  if (std::sscanf(code.c_str(), "\033[38;2;%d;%d;%dm", &r, &g, &b) == 3) {
    return {static_cast<double>(r), static_cast<double>(g),
            static_cast<double>(b)};
  }
  if (std::sscanf(code.c_str(), "\033[38;5;%dm", &index) == 1 && index >= 16 &&
      index < 232) {
    // A 6 x 6 x 6 cube of levels, red first.
    const double levels[] = {0, 95, 135, 175, 215, 255};
    const int cube = index - 16;
    const int red = cube / 36;
    const int green = cube / 6 % 6;
    const int blue = cube % 6;
    return {levels[red], levels[green], levels[blue]};
  }
  // xterm's bright colours 91 to 96.
  const Rgb bright[] = {{255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                        {92, 92, 255}, {255, 0, 255}, {0, 255, 255}};
  if (std::sscanf(code.c_str(), "\033[%dm", &index) == 1 && index >= 91 &&
      index <= 96) {
    return bright[index - 91];
  }
  ADD_FAILURE() << "not a colour: " << code.substr(1);
  return {0, 0, 0};
}

std::array<double, 3> SimulatedLab(Rgb color, const double (&m)[3][3]) {
  const auto linear = [](double c) {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double in[3] = {linear(color.r), linear(color.g), linear(color.b)};
  double out[3];
  for (int row = 0; row < 3; ++row) {
    out[row] = std::clamp(
        m[row][0] * in[0] + m[row][1] * in[1] + m[row][2] * in[2], 0.0, 1.0);
  }
  const double x = 0.4124 * out[0] + 0.3576 * out[1] + 0.1805 * out[2];
  const double y = 0.2126 * out[0] + 0.7152 * out[1] + 0.0722 * out[2];
  const double z = 0.0193 * out[0] + 0.1192 * out[1] + 0.9505 * out[2];
  const auto f = [](double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x / 0.95047) - f(y)),
          200 * (f(y) - f(z / 1.08883))};
}

TEST(Color, TheChildrenStayApartForEveryEye) {
  const double kSight[4][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                  {{0.152286, 1.052583, -0.204868},
                                   {0.114503, 0.786281, 0.099216},
                                   {-0.003882, -0.048116, 1.051998}},
                                  {{0.367322, 0.860646, -0.227968},
                                   {0.280085, 0.672501, 0.047413},
                                   {-0.011820, 0.042940, 0.968881}},
                                  {{1.255528, -0.076749, -0.178779},
                                   {-0.078411, 0.930809, 0.147602},
                                   {0.004733, 0.691367, 0.303900}}};
  const char* const kSightName[] = {"normal sight", "protanopia",
                                    "deuteranopia", "tritanopia"};
  struct Palette {
    const char* what;
    std::array<Rgb, 3> colors;
  };
  const auto ansi = [](const char* const* table) {
    return std::array<Rgb, 3>{FromAnsi(table[1]), FromAnsi(table[2]),
                              FromAnsi(table[3])};
  };
  const Palette palettes[] = {
      {"the pictures",
       {FromHex(kChildSvgColor[1]), FromHex(kChildSvgColor[2]),
        FromHex(kChildSvgColor[3])}},
      {"a terminal of any colour", ansi(kChildAnsiTrueColor)},
      {"a terminal of 256 colours", ansi(kChildAnsi256)},
      {"a terminal of 16 colours", ansi(kChildAnsi16)},
  };
  for (const Palette& palette : palettes) {
    for (int sight = 0; sight < 4; ++sight) {
      for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = a + 1; b < 3; ++b) {
          SCOPED_TRACE(::testing::Message()
                       << palette.what << ", " << kSightName[sight]
                       << ", children " << a + 1 << " and " << b + 1);
          const auto one = SimulatedLab(palette.colors[a], kSight[sight]);
          const auto two = SimulatedLab(palette.colors[b], kSight[sight]);
          EXPECT_GE(
              std::hypot(one[0] - two[0], one[1] - two[1], one[2] - two[2]),
              20);
        }
      }
    }
  }
  // The terminal's full colours are the pictures' own.
  for (int n = 1; n <= kChildren; ++n) {
    const Rgb svg = FromHex(kChildSvgColor[n]);
    const Rgb term = FromAnsi(kChildAnsiTrueColor[n]);
    EXPECT_EQ(svg.r, term.r);
    EXPECT_EQ(svg.g, term.g);
    EXPECT_EQ(svg.b, term.b);
  }
  // Chosen by what the terminal says it draws.
  EXPECT_EQ(ChildAnsiColors("xterm", "truecolor"), kChildAnsiTrueColor);
  EXPECT_EQ(ChildAnsiColors("xterm-256color", nullptr), kChildAnsi256);
  EXPECT_EQ(ChildAnsiColors("linux", nullptr), kChildAnsi16);
  EXPECT_EQ(ChildAnsiColors(nullptr, nullptr), kChildAnsi16);
}

TEST(Color, FollowsTheModeTheTerminalAndNoColor) {
  struct Case {
    const char* no_color;
    const char* term;
    ColorMode mode;
    bool terminal;
    bool colored;
  };
  const Case cases[] = {
      {nullptr, "xterm", ColorMode::kAuto, true, true},
      {nullptr, "xterm", ColorMode::kAuto, false, false},  // a pipe
      {"1", "xterm", ColorMode::kAuto, true, false},
      {"", "xterm", ColorMode::kAuto, true, true},  // set but empty
      {nullptr, "dumb", ColorMode::kAuto, true, false},
      {nullptr, nullptr, ColorMode::kAuto, true, true},
      {"1", "dumb", ColorMode::kAlways, false, true},
      {nullptr, "xterm", ColorMode::kNever, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.mode) << " terminal=" << c.terminal
                 << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)")
                 << " TERM=" << (c.term ? c.term : "(unset)"));
    EXPECT_EQ(UseColor(c.mode, c.terminal, c.no_color, c.term), c.colored);
  }
}

}  // namespace

namespace {

// No more processes or unfinished calls are taken in than a relay makes:
// beyond them, a run's work would grow as their square, and what comes is
// no relay's.
TEST(ViewRun, TakesNoMoreProcessesOrUnfinishedCallsThanARelayMakes) {
  const struct {
    const char* what;
    int processes;   // each writing one byte
    int unfinished;  // writes begun and not done, at the last reading
    bool overrun;
  } cases[] = {
      {"a relay's", 4, 0, false},
      {"as many processes as may be", static_cast<int>(kMostProcesses), 0,
       false},
      {"one process more", static_cast<int>(kMostProcesses) + 1, 0, true},
      {"two thousand processes", 2000, 0, true},
      {"as many unfinished writes as may be", 4,
       static_cast<int>(kMostUnfinished), false},
      {"forty thousand unfinished writes", 4, 40000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunReader reader;
    reader.run.parent = 100;
    std::string output;
    std::vector<Shown> shown;
    for (int k = 0; k < c.processes; ++k) {
      Call call;
      call.pid = 100 + k;
      call.kind = Call::kWrite;
      call.target = 2;
      call.data = "x";
      call.result = 1;
      call.start = 1 + k * 1e-6;
      call.end = call.start + 5e-7;
      output += "x";
      shown.push_back(AddCall(&reader, call));
    }
    Unfinished unfinished;
    for (int k = 0; k < c.unfinished; ++k) {
      Call call;
      call.pid = 100 + k % 4;
      call.kind = Call::kWrite;
      call.target = 2;
      call.result = 1;
      call.start = 10 + k * 1e-6;
      unfinished.calls.push_back(call);
    }
    PlaceOutput(&reader, output, unfinished, false, &shown);
    PlaceOutput(&reader, "", Unfinished{}, true, &shown);
    EXPECT_EQ(reader.overrun, c.overrun);
    EXPECT_LE(reader.processes.size(), kMostProcesses);
    // Every byte is accounted for: by a write taken in, or as unrecorded.
    const std::size_t taken = std::min<std::size_t>(
        static_cast<std::size_t>(c.processes), kMostProcesses);
    EXPECT_EQ(reader.run.unrecorded,
              static_cast<std::size_t>(c.processes) - taken);
  }
}

}  // namespace
