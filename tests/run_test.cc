// The run the view makes of the relay's calls and of its standard error:
// calls built here, and whole runs of each program made by a small model
// of the relay's children.
#include "view/record/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "relay/facts.h"
#include "relay/turn.h"
#include "tests/run_events.h"
#include "view/model/holders.h"

namespace {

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
      const std::string text(TurnText(reader.run, turn));
      turns.push_back(std::to_string(turn.child) + ":" +
                      std::to_string(turn.length) + ":" + text);
      EXPECT_LE(text.size(),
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
                      "1:1:" + ExpectedStartLine(1),
                      "3:1:" + ExpectedStartLine(1),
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
    start.data = ExpectedStartLine(n);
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
  EXPECT_EQ(waiting.run.owner, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(waiting.run.unrecorded, 0U);
  // A full area: what no record made is not shown, nor said unrecorded.
  RunReader full = reader_with({{1, "a"}});
  PlaceOutput(&full, "abc", Unfinished{{}, 2, true}, true, &shown);
  EXPECT_EQ(full.run.text, "a");
  EXPECT_EQ(full.run.unrecorded, 0U);
}

TEST(ViewRun, ModelRunsOfEachProgram) {
  for (const bool guarded : {true, false}) {
    SCOPED_TRACE(guarded ? "alphaturn" : "alpharace");
    const RelayRun run = ModelRun(guarded, 300);
    for (int n = 1; n <= kChildren; ++n) {
      EXPECT_EQ(run.child[n].start_line, ExpectedStartLine(n));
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
      EXPECT_LE(turn.text_length, 4U)
          << TurnText(run, turn);  // 3 and a newline
      EXPECT_LE(turn.start, turn.end);
    }
    if (guarded) {
      const std::string line(g_alphabet, kLineLength);
      EXPECT_EQ(run.text.substr(0, std::size_t{2} * 65),
                line + "\n" + line + "\n");
      EXPECT_EQ(CountHolders(run).most, 1);
      ASSERT_EQ(run.locks.size(), run.turns.size());
      for (std::size_t k = 0; k < run.turns.size(); ++k) {
        const Turn& turn = run.turns[k];
        const LockTimes& lock = run.locks[k];
        EXPECT_LE(lock.wait_start, lock.held_from);
        EXPECT_LE(lock.held_from, lock.held_to);
        if (turn.text_length == 0) continue;
        EXPECT_LE(lock.held_from, turn.start);
        EXPECT_LE(turn.end, lock.held_to);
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
