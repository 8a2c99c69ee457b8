// A kept run read back and shown again, through the same path as a live
// one: each reading taken in turn, then what the file says of the run's
// end, checked against what the replay showed.
#ifndef VIEW_KEPT_REPLAY_H_
#define VIEW_KEPT_REPLAY_H_

#include "view/options.h"
#include "view/report.h"

// Shows a kept run as the live view showed it. False, with the words said,
// where the file cannot be read or is no whole kept run.
bool ViewKept(const ViewOptions& options, Viewed* viewed);

#endif  // VIEW_KEPT_REPLAY_H_
