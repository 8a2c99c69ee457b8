// Where a player's steps stop: each turn's last store of the cursor, in
// the order they came, the same for the terminal's player and the page's.
#ifndef VIEW_MODEL_STEPS_H_
#define VIEW_MODEL_STEPS_H_

#include <cstddef>
#include <vector>

#include "view/record/run.h"

struct StepMoment {
  double at = 0;
  std::size_t turn = 0;  // its index in the run
};

// The moment turn k's last store was made by, 0 where none is recorded:
// which moment, and when.
TurnMoment StoredByMoment(const RelayRun& run, std::size_t k);
double StoredBy(const RelayRun& run, std::size_t k);

// A step for each turn whose store is recorded, in time order; turns at
// one moment in their own order.
std::vector<StepMoment> StepMoments(const RelayRun& run);

#endif  // VIEW_MODEL_STEPS_H_
