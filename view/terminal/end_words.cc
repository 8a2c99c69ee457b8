// How a run ended, in words.
#include "view/terminal/end_words.h"

#include <sys/wait.h>

#include <cstring>

#include "ipc/signal_name.h"
#include "view/words.h"

// Turns a wait status, or what the recorder noticed of a run, into a translated sentence for the
// user. EndWords and DeadlineWords decode the status with the wait macros, while OverrunWords and
// NotRecorded name the program and say why records are lacking. Only NotRecorded adds the
// alphaview prefix and a final newline; the others return bare words for the caller to place.
std::string EndWords(int wait_status, bool asked) {
  if (WIFEXITED(wait_status)) {
    return Say(_("ended with status %d"), WEXITSTATUS(wait_status));
  }
  const int sig = WTERMSIG(wait_status);
  const char* name = SignalName(sig);
  // The status is the one a shell reports for a death by signal: signal 15 gives 128 + 15 = 143. A
  // signal without a name shows as SIG?.
  return Say(asked ? _("ended by SIG%s (status %d)")
                   : _("killed by SIG%s (status %d)"),
             name != nullptr ? name : "?", 128 + sig);
}

std::string DeadlineWords(int wait_status) {
  const int sig = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  const char* name = SignalName(sig);
  return Say(_("ended as asked by --seconds (SIG%s, status %d)"),
             name != nullptr ? name : "?", 128 + sig);
}

std::string OverrunWords(const std::string& program) {
  return Say(_("%s made more processes or unfinished calls than a relay "
               "makes: the rest of its run was not recorded"),
             program.c_str());
}

// Why the run, or part of it, was not recorded.
std::string NotRecorded(const std::string& program, const RelayRun& run,
                        bool other_program) {
  std::string line = "alphaview: ";
  // This test comes first: if the program was never reached, neither of the later reasons can be
  // given. The count of unrecorded bytes then only decides whether to point at output above.
  if (!run.reached) {
    line += Say(run.unrecorded > 0
                    ? _("the recorder never reached %s, so nothing of its run "
                        "was recorded; what it printed is above")
                    : _("the recorder never reached %s, so nothing of its run "
                        "was recorded"),
                program.c_str());
  } else if (other_program) {
    line += Say(_("%s started another program, which the recorder does not "
                  "follow: name the relay program itself"),
                program.c_str());
  } else {
    // The count is passed twice, once to choose the plural form and once to be printed, so both
    // forms must keep the same placeholders in the same order.
    line += Say(ngettext("%s printed %zu byte that no record accounts for "
                         "(above): its loader or libc wrote past the "
                         "recorder, or it started another program, which the "
                         "recorder does not follow",
                         "%s printed %zu bytes that no record accounts for "
                         "(above): its loader or libc wrote past the "
                         "recorder, or it started another program, which the "
                         "recorder does not follow",
                         run.unrecorded),
                program.c_str(), run.unrecorded);
  }
  return line + "\n";
}
