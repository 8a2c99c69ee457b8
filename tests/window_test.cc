// The picture's model: the mosaic of the window's lines, the timeline of
// its turns, and where the window opens, as the picture draws it.
#include "view/model/window.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

#include "relay/turn.h"
#include "tests/run_events.h"
#include "tests/well_formed.h"
#include "view/facts_words.h"
#include "view/model/run_end.h"
#include "view/model/run_summary.h"
#include "view/model/steps.h"
#include "view/model/verdict.h"
#include "view/picture/svg.h"

namespace {

// The mosaic: whole lines have one printer a position; the unguarded lines
// print positions again and skip others.
TEST(Window, MosaicShowsEachPositionsPrinters) {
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

TEST(Window, TimelineHoldsAWindowOfTurns) {
  for (const bool guarded : {true, false}) {
    SCOPED_TRACE(guarded ? "alphaturn" : "alpharace");
    const RelayRun run = ModelRun(guarded, 300);
    const Timeline timeline = BuildTimeline(run, 30);
    ASSERT_EQ(timeline.turns.size(), 30U);
    EXPECT_LT(timeline.from, timeline.to);
    bool overlap = false;
    for (std::size_t k = 0; k < timeline.turns.size(); ++k) {
      const Turn& turn = timeline.turns[k];
      const LockTimes lock =
          LockOf(run, static_cast<std::size_t>(timeline.indices[k]));
      const double from = guarded ? lock.held_from : turn.start;
      const double to = guarded ? lock.held_to : turn.end;
      EXPECT_GE(guarded ? lock.wait_start : turn.start, timeline.from);
      EXPECT_LE(to, timeline.to);
      for (std::size_t j = 0; j < k; ++j) {
        const Turn& before = timeline.turns[j];
        const LockTimes before_lock =
            LockOf(run, static_cast<std::size_t>(timeline.indices[j]));
        const double before_from =
            guarded ? before_lock.held_from : before.start;
        const double before_to = guarded ? before_lock.held_to : before.end;
        if (from < before_to && before_from < to) overlap = true;
      }
    }
    // Turns under the lock never overlap; without it, they do.
    EXPECT_EQ(overlap, !guarded);
  }
}

// Where the picture looks closely, and whether its verdict is broken:
// from the start of a whole run, from the first line that is not whole,
// from the first time two children held the lock where that came first,
// and from the line asked for.
TEST(Window, WindowOpensWhereTheRunWentWrong) {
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
    turn.child = static_cast<std::uint8_t>(child);
    run->turns.push_back(turn);
    run->locks.resize(run->turns.size());
    run->locks.back().held_from = from;
    run->locks.back().held_to = to;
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
    const RunSummary facts = SummarizeRun(*c.run, c.asked);
    const Window& window = facts.window;
    EXPECT_EQ(window.first_line, c.first_line);
    EXPECT_DOUBLE_EQ(window.from, c.from);
    EXPECT_EQ(WindowWords(window), c.why);
    RunEnd end;
    end.seconds = 5;
    const Verdict verdict = JudgeRun(*c.run, facts, "alphaturn", end, {});
    EXPECT_EQ(verdict.broken, c.verdict_broken) << verdict.headline;
    const std::string svg =
        RenderSvg({c.run, &facts, "alphaturn", verdict, false});
    EXPECT_TRUE(IsWellFormed(svg));
    // The picture's words, as one text: its titles wrap at spaces.
    std::string said;
    const std::regex text("<text[^>]*>([^<]*)</text>");
    for (auto at = std::sregex_iterator(svg.begin(), svg.end(), text);
         at != std::sregex_iterator(); ++at) {
      said += (*at)[1].str() + " ";
    }
    EXPECT_NE(said.find(std::string(", ") + c.why), std::string::npos);
    EXPECT_NE(said.find(c.verdict_broken ? "a BROKEN run" : "a correct run"),
              std::string::npos);
    EXPECT_NE(said.find(c.run == &whole ? "red: not whole (0)"
                                        : "red: not whole (1)"),
              std::string::npos)
        << said;
  }
}

// A turn's box, and its last store, each at the moment its program holds
// it: the one the terminal, the picture and the page all draw.
TEST(Window, ATurnsBoxAndLastStoreAreItsProgramsMoments) {
  using M = TurnMoment;
  struct Case {
    const char* name;
    bool guarded;
    bool accesses;
    // The turn's first and last characters' writes, the lock's return and
    // unlock, and its read, store and wrap (each 0: none; a negative one
    // only the recorder's readings saw).
    double start, end, held_from, held_to, read, store, wrap;
    M from, to, stored;
    double from_at, to_at, stored_at;
  };
  const Case cases[] = {
      {"to its store, the latest", false, true, 1, 5, 0, 0, 2, 7, 0, M::kRead,
       M::kStore, M::kStore, 2, 7, 7},
      {"to its last write, the latest", false, true, 1, 9, 0, 0, 2, 7, 0,
       M::kRead, M::kEnd, M::kStore, 2, 9, 7},
      {"to its wrap, the latest", false, true, 1, 0, 0, 0, 2, 3, 8, M::kRead,
       M::kWrap, M::kWrap, 2, 8, 8},
      {"from its first write, its read unrecorded", false, true, 1, 4, 0, 0, 0,
       0, 0, M::kStart, M::kEnd, M::kNone, 1, 4, 0},
      {"nothing seen", false, true, 0, 0, 0, 0, 0, 0, 0, M::kStart, M::kEnd,
       M::kNone, 0, 0, 0},
      {"no accesses told: its writes", false, false, 1, 5, 0, 0, 0, -6, 0,
       M::kStart, M::kEnd, M::kStore, 1, 5, 6},
      {"a store only read by the recorder", false, true, 1, 5, 0, 0, 2, -6, 0,
       M::kRead, M::kEnd, M::kStore, 2, 5, 6},
      {"a store after its wrap", false, true, 1, 5, 0, 0, 2, 5, 4, M::kRead,
       M::kEnd, M::kStore, 2, 5, 5},
      {"under the lock, to its unlock", true, true, 2, 9, 1, 4, 3, 3, 0,
       M::kHeldFrom, M::kHeldTo, M::kStore, 1, 4, 3},
      {"held at the end, nothing written", true, true, 0, 0, 2, 0, 0, 0, 0,
       M::kHeldFrom, M::kHeldFrom, M::kNone, 2, 2, 0},
      {"held at the end, as far as it wrote", true, true, 3, 6, 2, 0, 0, 0, 0,
       M::kHeldFrom, M::kEnd, M::kNone, 2, 6, 0},
      {"never held", true, true, 0, 0, 0, 0, 0, 0, 0, M::kHeldFrom,
       M::kHeldFrom, M::kNone, 0, 0, 0},
  };
  std::int32_t number = 0;
  const auto access = [&number](double at, Access* kept, Moment* read) {
    if (at > 0) {
      kept->at = at;
      kept->number = number++;
    } else if (at < 0) {
      read->at = -at;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelayRun run;
    run.guarded = c.guarded;
    run.accesses_recorded = c.accesses;
    Turn turn;
    turn.start = c.start;
    turn.end = c.end;
    CursorSpans spans;
    access(c.read, &turn.read, &spans.read_from);
    access(c.store, &turn.store, &spans.store_to);
    access(c.wrap, &turn.wrap, &spans.wrap_to);
    run.turns.push_back(turn);
    run.read_spans.push_back(spans);
    if (c.guarded) run.locks.push_back({0.5, c.held_from, c.held_to});
    EXPECT_EQ(TurnStartMoment(run, 0), c.from);
    EXPECT_EQ(TurnEndMoment(run, 0), c.to);
    EXPECT_EQ(StoredByMoment(run, 0), c.stored);
    EXPECT_EQ(TurnStart(run, 0), c.from_at);
    EXPECT_EQ(TurnEnd(run, 0), c.to_at);
    EXPECT_EQ(StoredBy(run, 0), c.stored_at);
  }
}

}  // namespace
