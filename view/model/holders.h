// Who held the lock at once: from each turn's hold, the most children that
// held it together, and when two first did.
#ifndef VIEW_MODEL_HOLDERS_H_
#define VIEW_MODEL_HOLDERS_H_

#include "view/record/run.h"

// The most children that held the lock at any one time: 1 under a lock
// that works, more where the semaphore's value let more in; and the first
// time that two held it, or 0.
struct Holders {
  int most = 0;
  double first_two = 0;
};
Holders CountHolders(const RelayRun& run);

#endif  // VIEW_MODEL_HOLDERS_H_
