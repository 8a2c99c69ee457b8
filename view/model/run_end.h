// What the view says of a run at its end, live or kept, as the verdict
// judges it and a kept run holds it: whether there is a run to sum up, the
// flags that make it broken, how long it was watched, and every line said
// of it besides the summary.
#ifndef VIEW_MODEL_RUN_END_H_
#define VIEW_MODEL_RUN_END_H_

#include <string>
#include <vector>

struct RunEnd {
  bool printed = false;  // the relay printed: there is a run to sum up
  bool area_full = false;
  bool relay_failed = false;
  bool not_recorded = false;
  bool keys_taken = false;  // something was at the relay's keys before
  double seconds = 0;       // how long the run was watched
  std::vector<std::string> said;
};

#endif  // VIEW_MODEL_RUN_END_H_
