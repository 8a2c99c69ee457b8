// alphaview's reading of the recorder's area, the run it makes of the
// calls, the picture, and how a view ends: records and calls built here,
// and two runs made by a small model of the relay's children.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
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
  // Claims the slots of one record; finished unless said otherwise.
  void Add(pid_t pid, RecordCall call, int target, const std::string& bytes,
           std::int64_t start_ns, std::int64_t result, int error = 0,
           bool finished = true) {
    const std::uint32_t slot = header()->next;
    Record* record = RecordAt(header(), slot);
    const std::size_t here = std::min(bytes.size(), sizeof record->data);
    const std::size_t beyond = bytes.size() - here;
    const auto extra = static_cast<std::uint32_t>(
        (beyond + sizeof(ExtraSlot::data) - 1) / sizeof(ExtraSlot::data));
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
    std::memcpy(record->data, bytes.data(), here);
    auto* slots = reinterpret_cast<ExtraSlot*>(record + 1);
    for (std::uint32_t k = 0; k < extra; ++k) {
      const std::size_t from = here + k * sizeof(ExtraSlot::data);
      std::memcpy(slots[k].data, bytes.data() + from,
                  std::min(sizeof(ExtraSlot::data), bytes.size() - from));
      slots[k].state = kExtraSlot;
    }
    if (finished) record->state = kRecordDone;
  }
};

constexpr pid_t kParent = 7;

std::string StartLine(int n) {
  return "Filho " + std::to_string(n) + " comecou ...\n";
}

// One table of records, read as they come: start lines, turns under the
// lock, a lock cut short by a stop and made again, a failed write, a long
// message, and a child killed with its last record unfinished.
TEST(RecordReader, ReadsEachRecordOnceInItsOrder) {
  TestArea area(64);
  AreaHeader* header = area.header();
  RecordReader records;
  RunReader reader;
  reader.run.parent = kParent;
  std::vector<Shown> shown;
  const auto read = [&] {
    std::vector<Call> calls;
    ReadCalls(header, &records, &calls);
    for (const Call& call : calls) shown.push_back(AddCall(&reader, call));
    return calls.size();
  };
  area.Add(kParent, kRecordSemop, 1, "", 1000, 0);
  area.Add(8, kRecordWrite, 1, StartLine(1), 2000, 20);
  area.Add(9, kRecordWrite, 1, StartLine(2), 2500, 20);
  EXPECT_EQ(read(), 3U);
  EXPECT_EQ(read(), 0U);  // nothing new, nothing twice
  ASSERT_EQ(shown.size(), 3U);
  EXPECT_EQ(shown[1].kind, Shown::kStartLine);
  EXPECT_EQ(shown[1].child, 1);
  EXPECT_EQ(shown[2].child, 2);
  EXPECT_EQ(reader.run.child[2].pid, 9);

  // Child 2's lock is cut short by a stop (EINTR) and made again; it waits
  // while child 1 holds the lock.
  area.Add(8, kRecordSemop, -1, "", 1'000'000'000, 0);
  area.Add(9, kRecordSemop, -1, "", 1'000'000'500, -1, EINTR);
  area.Add(8, kRecordWrite, 2, "a", 1'000'002'000, 1);
  area.Add(9, kRecordSemop, -1, "", 1'000'003'000, 0);
  area.Add(8, kRecordSemop, 1, "", 1'000'002'900, 0);
  area.Add(9, kRecordWrite, 2, "b", 1'000'005'000, -1, ENOSPC);
  area.Add(9, kRecordWrite, 2, "b", 1'000'006'000, 1);
  // A message longer than a record holds goes on in its extra slots.
  const std::string message =
      "chamada semop() falhou, impossivel liberar o semaforo!";
  area.Add(9, kRecordWrite, 2, message, 1'000'007'000,
           static_cast<std::int64_t>(message.size()));
  // Killed in the middle of its record: claimed, never finished.
  area.Add(8, kRecordSemop, -1, "", 1'000'008'000, 0, 0, false);
  EXPECT_EQ(read(), 8U);
  EXPECT_EQ(records.pending, std::vector<std::uint32_t>{header->next - 1});
  EXPECT_EQ(read(), 0U);  // the unfinished one holds nothing up

  const RelayRun& run = reader.run;
  EXPECT_EQ(run.text, "ab");
  EXPECT_EQ(run.owner, (std::vector<int>{1, 2}));
  EXPECT_EQ(run.child[1].turns, 1U);
  EXPECT_EQ(run.child[2].turns, 1U);  // the cut lock opened no turn
  // Both of child 2's lock calls count as waiting: 1 µs each.
  EXPECT_NEAR(run.child[2].waiting, 2e-6, 1e-12);
  // Holding runs from the lock's return to the unlock's start.
  EXPECT_NEAR(run.child[1].holding, 2.9e-6 - 1e-6, 1e-12);
  EXPECT_EQ(MostHolders(run), 1);
  const Shown& last = shown.back();
  EXPECT_EQ(last.kind, Shown::kMessage);
  EXPECT_EQ(last.text, message);
  EXPECT_FALSE(AreaFull(header));

  // Finished late, it is read then.
  RecordAt(header, records.pending[0])->state = kRecordDone;
  EXPECT_EQ(read(), 1U);
  EXPECT_TRUE(records.pending.empty());
  EXPECT_EQ(run.child[1].turns, 2U);
}

// A small model of the relay's children. Under the lock each turn is
// lock, its characters, unlock, one child after another; without it the
// children's turns run at once, a character each in turn, each from the
// cursor it read, so that they print positions again and skip others.
RelayRun ModelRun(bool guarded, int turns, int holders = 1) {
  RunReader reader;
  reader.run.guarded = guarded;
  reader.run.parent = kParent;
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
    AddCall(&reader, c);
  };
  for (int n = 1; n <= kChildren; ++n) {
    call(kParent + n, Call::kWrite, 1, StartLine(n), 1000);
  }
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
    return reader.run;
  }
  for (int t = 0; t < turns; t += kChildren) {
    const std::uint32_t read = cursor;  // all three read the same cursor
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
      EXPECT_EQ(MostHolders(run), 1);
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
  EXPECT_EQ(MostHolders(ModelRun(true, 300, 2)), 2);
}

TEST(ViewRun, MessagesAndFailedWritesAreNotCharacters) {
  RunReader reader;
  reader.run.parent = kParent;
  const auto write = [&](pid_t pid, const std::string& data, long result) {
    Call call;
    call.pid = pid;
    call.target = 2;
    call.data = data;
    call.result = result;
    call.error = result == -1 ? ENOSPC : 0;
    return AddCall(&reader, call);
  };
  Call start;
  start.pid = 8;
  start.target = 1;
  start.data = StartLine(1);
  start.result = 20;
  EXPECT_EQ(AddCall(&reader, start).kind, Shown::kStartLine);
  // The same line again is no second start.
  EXPECT_EQ(AddCall(&reader, start).kind, Shown::kMessage);
  EXPECT_EQ(write(8, "a", -1).kind, Shown::kNothing);
  const Shown message =
      write(8, "Impossivel escrever o alfabeto, terminando.\n", 44);
  EXPECT_EQ(message.kind, Shown::kMessage);
  EXPECT_EQ(message.text, "Impossivel escrever o alfabeto, terminando.\n");
  // The parent's texts are messages, even a lone table character.
  EXPECT_EQ(write(kParent, "a", 1).kind, Shown::kMessage);
  // A write cut short shows what it wrote.
  EXPECT_EQ(write(kParent, "Impossivel", 4).text, "Impo");
  EXPECT_EQ(reader.run.text, "");
}

// Without the lock a turn is read off one child's characters: consecutive
// positions, three at most, a newline only after a turn begun at 'Z'. The
// space after the digits stands at the second space, not the first.
TEST(ViewRun, ReadsTurnsWithoutTheLockOffTheCharacters) {
  RunReader reader;
  reader.run.guarded = false;
  reader.run.parent = kParent;
  const auto write = [&](pid_t pid, int fd, const std::string& data) {
    Call call;
    call.pid = pid;
    call.target = fd;
    call.data = data;
    call.result = static_cast<long>(data.size());
    AddCall(&reader, call);
  };
  write(8, 1, StartLine(1));
  write(9, 1, StartLine(2));
  for (const char* c : {"a", "b", "c", "d", "q", "r"}) write(8, 2, c);
  write(9, 2, "b");
  for (const char* c : {"0", " ", "A"}) write(9, 2, c);
  write(8, 2, "Z");
  write(8, 2, "\n");
  write(9, 2, "\n");
  std::vector<std::string> turns;
  for (const Turn& turn : reader.run.turns) {
    turns.push_back(std::to_string(turn.child) + ":" + turn.text);
  }
  EXPECT_EQ(turns, (std::vector<std::string>{"1:abc", "1:d", "1:qr", "2:b",
                                             "2:0 A", "1:Z\n", "2:\n"}));
  EXPECT_EQ(reader.run.child[1].turns, 4U);
  EXPECT_EQ(reader.run.child[1].characters, 7U);
  EXPECT_EQ(reader.run.child[2].turns, 3U);
  EXPECT_EQ(reader.run.child[2].characters, 4U);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewExit exit = ExitOfView(c.end);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_EQ(exit.signal, c.signal);
    EXPECT_EQ(RelayFailed(c.end), c.relay_failed);
  }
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
