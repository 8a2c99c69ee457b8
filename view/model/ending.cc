// The view's exit policy, kept apart from everything that runs.
#include "view/model/ending.h"

#include <cerrno>
#include <csignal>

bool RelayFailed(const ViewEnd& end) {
  return end.relay_status != 0 &&
         (end.sent_signal == 0 || end.relay_status != 128 + end.sent_signal);
}

ViewExit ExitOfView(const ViewEnd& end) {
  // A reader that went away, as under "| head": quietly, as a filter does.
  if (end.output_failed) {
    return end.output_error == EPIPE ? ViewExit{0, SIGPIPE} : ViewExit{1, 0};
  }
  if (end.view_signal != 0) return ViewExit{0, end.view_signal};
  // A relay that the view ended, at the deadline, as it could not be
  // recorded or kept, ended as asked.
  const bool ended_as_asked =
      (end.by_deadline || end.not_recorded || end.save_failed) &&
      end.sent_signal != 0 && end.relay_status == 128 + end.sent_signal;
  const int status = ended_as_asked ? 0 : end.relay_status;
  const bool lost = end.summary_lost || end.not_recorded || end.save_failed;
  return ViewExit{status == 0 && lost ? 1 : status, 0};
}
