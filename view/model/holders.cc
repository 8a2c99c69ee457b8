// Counting the lock's holders from the turns' holds.
#include "view/model/holders.h"

#include <algorithm>
#include <utility>
#include <vector>

Holders CountHolders(const RelayRun& run) {
  // Each hold as +1 at its start and -1 at its end; a hold still open at
  // the end of the run lasts to its child's last call. At equal times the
  // end comes first: one child's unlock starts before the next one's lock
  // returns.
  std::vector<std::pair<double, int>> steps;
  for (std::size_t k = 0; k < run.locks.size(); ++k) {
    const LockTimes& lock = run.locks[k];
    if (lock.held_from == 0) continue;
    const double to =
        lock.held_to != 0 ? lock.held_to : run.child[run.turns[k].child].last;
    steps.emplace_back(lock.held_from, 1);
    steps.emplace_back(std::max(to, lock.held_from), -1);
  }
  std::sort(steps.begin(), steps.end());
  Holders counted;
  int holders = 0;
  for (const auto& [time, step] : steps) {
    holders += step;
    counted.most = std::max(counted.most, holders);
    if (holders > 1 && counted.first_two == 0) counted.first_two = time;
  }
  return counted;
}
