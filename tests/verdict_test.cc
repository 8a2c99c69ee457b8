// The verdict: whole or broken, and why, judged from a run's facts and
// from how it ended.
#include "view/model/verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/relay_text.h"
#include "tests/run_events.h"
#include "view/model/run_end.h"
#include "view/model/run_summary.h"

namespace {

TEST(Verdict, SaysWhyARunIsBroken) {
  const RelayRun turn = ModelRun(true, 300);
  // The third argument lets two children into the lock at once, which is what the "2 children held
  // the lock at once" case expects to be reported.
  const RelayRun two_holders = ModelRun(true, 300, 2);
  const RelayRun race = ModelRun(false, 300);
  // A race is said as this run measured it.
  const RelaySummary raced = AnalyseRelay(race.text);
  // Without a jump back in the model's text, the race case below would pass while showing no race
  // at all.
  ASSERT_GT(raced.repeats, 0U);
  // The two counts are taken from the same text that is judged, so they follow the model if it
  // changes. The 0.0 % is fixed: it holds only while the model's race prints no whole line.
  const std::string race_measured =
      "alpharace, 5.0 s: a run without the lock (a race condition): 0.0 % of "
      "its lines whole, " +
      std::to_string(raced.repeats) + " jumps back and " +
      std::to_string(raced.skips) + " forward";
  // A run with a known child but no text. It is expected to be too short to judge, which does not
  // count as broken.
  RelayRun nothing;
  nothing.child[1].pid = kParent + 1;
  // The three flags are all bool, so a swapped pair would still compile: relay failed, not
  // recorded, keys taken. The 5 seconds give the "5.0 s" in each headline.
  const auto ended = [](bool failed, bool unrecorded, bool keys) {
    RunEnd end;
    end.seconds = 5;
    end.relay_failed = failed;
    end.not_recorded = unrecorded;
    end.keys_taken = keys;
    return end;
  };
  // Each case points at a run declared above, so those runs must outlive the table.
  const struct {
    const char* what;
    const RelayRun* run;
    const char* program;
    RunEnd end;
    std::string headline;
  } cases[] = {
      {"a whole run", &turn, "alphaturn", ended(false, false, false),
       "alphaturn, 5.0 s: a correct run: every line whole, the lock held by "
       "one child at a time (mutual exclusion)"},
      {"the relay failed", &turn, "alphaturn", ended(true, false, false),
       "alphaturn, 5.0 s: a BROKEN run: the relay failed"},
      {"not recorded, and something at the keys", &turn, "alphaturn",
       ended(false, true, true),
       "alphaturn, 5.0 s: a BROKEN run: the run was not recorded in full; "
       "something was already at the relay's keys"},
      {"two holders at once", &two_holders, "alphaturn",
       ended(false, false, false),
       "alphaturn, 5.0 s: a BROKEN run: 2 children held the lock at once"},
      {"a race, which breaks its lines by its nature", &race, "alpharace",
       ended(false, false, false), race_measured},
      {"no character yet", &nothing, "alphaturn", ended(false, false, false),
       "alphaturn, 5.0 s: too short to judge: no child printed a character"},
      {"a race whose relay failed", &race, "alpharace",
       ended(true, false, false),
       "alpharace, 5.0 s: a BROKEN run: the relay failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict verdict =
        JudgeRun(*c.run, SummarizeRun(*c.run, 0), c.program, c.end, {});
    EXPECT_EQ(verdict.headline, c.headline);
    // The expected flag is read from the expected headline, so a new case needs no column for it:
    // a measured race, without the word BROKEN, must give false.
    EXPECT_EQ(verdict.broken, c.headline.find("BROKEN") != std::string::npos);
  }
}

// What was said of the run is carried a line an entry, without the empty
// ones.
TEST(Verdict, CarriesWhatWasSaidALineEach) {
  const RelayRun run = ModelRun(true, 30);
  // Three entries go in and three come out, but not one for one: the first gives two, the lone
  // newline none, and "three" counts without a newline at its end.
  const Verdict verdict =
      JudgeRun(run, SummarizeRun(run, 0), "alphaturn", RunEnd{},
               {"alphaview: one\nalphaview: two\n", "\n", "three"});
  EXPECT_EQ(verdict.said, (std::vector<std::string>{
                              "alphaview: one", "alphaview: two", "three"}));
}

}  // namespace
