// Judging a run from its facts.
#include "view/model/verdict.h"

#include <cstddef>
#include <sstream>

#include "view/words.h"

// Gathers the reasons that make a run broken, and words the headline from them or, with none, from
// the run's own figures. The order of the checks is the order in which the reasons are read.
// Nothing is measured here: the counts come from facts, and the failures and the seconds from end.
Verdict JudgeRun(const RelayRun& run, const RunSummary& facts,
                 const std::string& program, const RunEnd& end,
                 const std::vector<std::string>& said) {
  Verdict verdict;
  const RelaySummary& lines = facts.lines;
  const int holders = run.guarded ? facts.holders.most : 0;
  std::vector<std::string> why;
  if (end.relay_failed) why.push_back(_("the relay failed"));
  if (end.not_recorded) why.push_back(_("the run was not recorded in full"));
  // A guarded run with no lines counted gives no reason here: the first test keeps "no lines"
  // apart from "lines not whole".
  if (run.guarded && lines.lines > 0 && lines.whole_lines < lines.lines) {
    why.push_back(
        Say(_("only %.1f %% of its lines whole"), lines.whole_percent));
  }
  if (holders > 1) {
    why.push_back(Say(_("%d children held the lock at once"), holders));
  }
  if (end.keys_taken) {
    why.push_back(_("something was already at the relay's keys"));
  }
  verdict.broken = !why.empty();
  verdict.headline = Say("%s, %.1f s: ", program.c_str(), end.seconds);
  if (verdict.broken) {
    std::string reasons;
    for (std::size_t k = 0; k < why.size(); ++k) {
      reasons += (k > 0 ? "; " : "") + why[k];
    }
    verdict.headline += Say(_("a BROKEN run: %s"), reasons.c_str());
  } else if (facts.characters == 0) {
    // Asked only after the broken case, so a relay that failed before printing is reported as
    // failed, not as too short.
    verdict.headline += _("too short to judge: no child printed a character");
  } else if (run.guarded) {
    verdict.headline +=
        _("a correct run: every line whole, the lock held by one child at a "
          "time (mutual exclusion)");
  } else {
    // A race is not deterministic: what this run measured.
    verdict.headline +=
        Say(_("a run without the lock (a race condition): %.1f %% of its lines "
              "whole, %zu jumps back and %zu forward"),
            lines.whole_percent, lines.repeats, lines.skips);
  }
  // What was said is kept as it was said, a line each.
  for (const std::string& line : said) {
    // An entry of "a", a blank line and "b" becomes two lines, as empty parts are dropped.
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part);) {
      if (!part.empty()) verdict.said.push_back(part);
    }
  }
  return verdict;
}
