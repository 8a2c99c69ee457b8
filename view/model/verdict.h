// What a run comes to, judged from its facts and from how it ended: whole
// or broken, and why, in a headline that the picture opens with.
#ifndef VIEW_MODEL_VERDICT_H_
#define VIEW_MODEL_VERDICT_H_

#include <string>
#include <vector>

#include "view/model/run_end.h"
#include "view/model/run_summary.h"
#include "view/record/run.h"

// The headline, and each line of what was said of the run besides its
// summary.
struct Verdict {
  bool broken = false;
  std::string headline;
  std::vector<std::string> said;
};

// broken: the relay failed or was not recorded in full, a guarded run's
// lines were not all whole or more than one child held the lock, or what
// was at the keys changed the run. said holds everything said of the run,
// a line or more an entry.
Verdict JudgeRun(const RelayRun& run, const RunSummary& facts,
                 const std::string& program, const RunEnd& end,
                 const std::vector<std::string>& said);

#endif  // VIEW_MODEL_VERDICT_H_
