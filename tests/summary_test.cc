// The summary of a run: its rows and lines for each program, in colour or
// plain, from the run's facts.
#include "view/terminal/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/facts.h"
#include "tests/run_events.h"
#include "view/model/run_summary.h"
#include "view/palette.h"
#include "view/terminal/columns.h"

namespace {

TEST(Summary, ShowsEachProgramsRowsAndLines) {
  const RelayRun turn = ModelRun(true, 300);
  const RelayRun race = ModelRun(false, 300);
  // No turns, characters or child processes are filled in, so this run checks the zero figures:
  // the rate must come out as 0 a second though the time is 0.00 s.
  RelayRun nothing;
  nothing.guarded = true;
  const struct {
    const char* what;
    const RelayRun* run;
    bool area_full;
    // Only the start of a line is compared, so "1" pins the child's row but not its figures. The
    // count of entries matters too: the full area repeats the race run and expects 7 lines where
    // that run alone gives 6.
    std::vector<std::string> starts;  // each line's start, in order
  } cases[] = {
      {"under the lock",
       &turn,
       false,
       {"child  turns  characters  waiting %  holding %", "1", "2", "3",
        "lines: 9, whole: 100.0 %, jumps back: 0, forward: 0",
        "characters: ", "lock: held by at most 1 child at once"}},
      {"without it",
       &race,
       false,
       {"child  turns  characters", "1", "2", "3", "lines: ", "characters: "}},
      {"a full area",
       &race,
       true,
       {"child  turns  characters", "1", "2", "3",
        "lines: ", "characters: ", "recording: the record area filled up"}},
      {"nothing printed",
       &nothing,
       false,
       {"child", "1", "2", "3", "lines: 0, whole: 0.0 %",
        "characters: 0 in 0.00 s, 0 a second", "nothing printed yet"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunSummary facts = SummarizeRun(*c.run, 0);
    const std::vector<std::string> plain =
        SummaryLines(*c.run, facts, nullptr, c.area_full);
    // Stops the test here on a mismatch, since the loop below indexes starts by the position in
    // plain.
    ASSERT_EQ(plain.size(), c.starts.size());
    for (std::size_t k = 0; k < plain.size(); ++k) {
      // Searching back from position 0 can match only there, so 0 means the line begins with the
      // text.
      EXPECT_EQ(plain[k].rfind(c.starts[k], 0), 0U) << plain[k];
    }
    // In colour, each child's number in its colour, and nothing else
    // changed.
    const std::vector<std::string> colored =
        SummaryLines(*c.run, facts, kChildAnsi16, c.area_full);
    ASSERT_EQ(colored.size(), plain.size());
    for (int n = 1; n <= kChildren; ++n) {
      EXPECT_EQ(colored[static_cast<std::size_t>(n)].rfind(kChildAnsi16[n], 0),
                0U);
    }
    for (std::size_t k = 0; k < plain.size(); ++k) {
      // Colour codes must add no columns, or the coloured table would lose its alignment.
      EXPECT_EQ(DisplayWidth(colored[k]), DisplayWidth(plain[k]));
    }
    std::string joined;
    for (const std::string& line : plain) joined += line + "\n";
    EXPECT_EQ(Summary(*c.run, facts, nullptr, c.area_full), joined);
  }
}

}  // namespace
