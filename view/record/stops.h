// The times the view or the relay was stopped during a run (Ctrl-Z, a
// stop of one of them alone), and what the view says of each.
#ifndef VIEW_RECORD_STOPS_H_
#define VIEW_RECORD_STOPS_H_

#include <string>
#include <vector>

#include "view/record/run.h"

// A time the view or the relay was stopped, on the monotonic clock: both
// (Ctrl-Z, a stop of the whole group), the view alone, the relay alone.
struct Stop {
  enum Whose { kBoth, kView, kRelay };
  double from = 0;
  double to = 0;
  Whose whose = kBoth;
};

// The view's stops and the relay's as one list: a stop of the view during
// which the relay was stopped too is one of both.
std::vector<Stop> MergeStops(const std::vector<Stop>& view,
                             const std::vector<Stop>& relay);

// Each stop's length and who held the lock meanwhile, a line each.
std::vector<std::string> StopLines(const RelayRun& run,
                                   const std::vector<Stop>& stops);

#endif  // VIEW_RECORD_STOPS_H_
