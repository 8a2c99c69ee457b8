// The steps a player stops at, found once for every view that plays.
#include "view/model/steps.h"

#include <algorithm>

// Turns each turn's recorded store times into the stops of a player. A store and a wrap time of 0
// both mean nothing was recorded, and on a tie the store is named. StepMoments leaves out turns
// whose time is 0 and sorts the rest by time.
TurnMoment StoredByMoment(const RelayRun& run, std::size_t k) {
  const double store = MomentOf(run, k, TurnMoment::kStore);
  const double wrap = MomentOf(run, k, TurnMoment::kWrap);
  if (store == 0 && wrap == 0) return TurnMoment::kNone;
  return wrap > store ? TurnMoment::kWrap : TurnMoment::kStore;
}

double StoredBy(const RelayRun& run, std::size_t k) {
  return MomentOf(run, k, StoredByMoment(run, k));
}

std::vector<StepMoment> StepMoments(const RelayRun& run) {
  std::vector<StepMoment> moments;
  moments.reserve(run.turns.size());
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    const double by = StoredBy(run, k);
    if (by != 0) moments.push_back({by, k});
  }
  // The comparison sees only the time, so the sort must be stable to keep turns of one moment in
  // index order.
  std::stable_sort(
      moments.begin(), moments.end(),
      [](const StepMoment& a, const StepMoment& b) { return a.at < b.at; });
  return moments;
}
