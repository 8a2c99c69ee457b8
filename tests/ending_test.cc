// How a view ends: the exit status or signal, from what happened to the
// relay and to the view.
#include "view/model/ending.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

// How a view ends, from what happened to the relay and to the view.
TEST(ViewEnding, ExitStatusAndRelayFailure) {
  struct Case {
    const char* what;
    ViewEnd end;
    int status;
    int signal;
    bool relay_failed;
  };
  // The relay's status, the signal the view sent it, a signal to the view,
  // --seconds, a failed output, a lost summary.
  const auto end = [](int relay, int sent, int view_signal, bool deadline,
                      int output_error, bool summary_lost) {
    ViewEnd e;
    e.relay_status = relay;
    e.sent_signal = sent;
    e.view_signal = view_signal;
    e.by_deadline = deadline;
    e.output_failed = output_error != 0;
    e.output_error = output_error;
    e.summary_lost = summary_lost;
    return e;
  };
  const Case cases[] = {
      {"a whole run", end(0, 0, 0, false, 0, false), 0, 0, false},
      {"--seconds", end(130, SIGINT, 0, true, 0, false), 0, 0, false},
      {"--seconds, but the relay failed first",
       end(1, SIGINT, 0, true, 0, false), 1, 0, true},
      {"Ctrl-C", end(130, SIGINT, SIGINT, false, 0, false), 0, SIGINT, false},
      {"SIGQUIT", end(131, SIGQUIT, SIGQUIT, false, 0, false), 0, SIGQUIT,
       false},
      {"SIGUSR1, the relay failed meanwhile",
       end(1, SIGUSR1, SIGUSR1, false, 0, false), 0, SIGUSR1, true},
      {"the relay's own failure", end(1, 0, 0, false, 0, false), 1, 0, true},
      {"the relay killed from outside", end(137, 0, 0, false, 0, false), 137, 0,
       true},
      {"| head", end(130, SIGINT, 0, false, EPIPE, false), 0, SIGPIPE, false},
      {">/dev/full", end(130, SIGINT, 0, false, ENOSPC, false), 1, 0, false},
      {"2>/dev/full", end(0, 0, 0, false, 0, true), 1, 0, false},
      {"2>/dev/full after a failure", end(1, 0, 0, false, 0, true), 1, 0, true},
  };
  // The same, where the run could not be recorded (or not in full).
  const auto unrecorded = [](ViewEnd e) {
    e.not_recorded = true;
    return e;
  };
  const Case unrecorded_cases[] = {
      {"ended whole", unrecorded(end(0, 0, 0, false, 0, false)), 1, 0, false},
      {"ended by the view", unrecorded(end(130, SIGINT, 0, false, 0, false)), 1,
       0, false},
      {"its own failure", unrecorded(end(1, 0, 0, false, 0, false)), 1, 0,
       true},
      {"killed from outside", unrecorded(end(137, 0, 0, false, 0, false)), 137,
       0, true},
      {"Ctrl-C", unrecorded(end(130, SIGINT, SIGINT, false, 0, false)), 0,
       SIGINT, false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(unrecorded_cases),
             std::end(unrecorded_cases));
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    const ViewExit exit = ExitOfView(c.end);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_EQ(exit.signal, c.signal);
    EXPECT_EQ(RelayFailed(c.end), c.relay_failed);
  }
}

}  // namespace
