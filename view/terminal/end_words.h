// What the view says of how a run ended, besides its summary: the relay's
// end, and a run that was not recorded in full, in words.
#ifndef VIEW_TERMINAL_END_WORDS_H_
#define VIEW_TERMINAL_END_WORDS_H_

#include <string>

#include "view/record/run.h"

// How the relay ended, in words, with its status in figures: "ended with
// status 1", "killed by SIGKILL (status 137)", "ended by SIGINT (status
// 130)"; asked says that the view sent that signal.
std::string EndWords(int wait_status, bool asked);

// How a relay that the view ended at the deadline, as asked, ended: with
// the signal and status for those who look, not as a failure.
std::string DeadlineWords(int wait_status);

// What is said of a run that made more processes or unfinished calls than
// a relay makes.
std::string OverrunWords(const std::string& program);

// Why the run, or part of it, was not recorded.
std::string NotRecorded(const std::string& program, const RelayRun& run,
                        bool other_program);

#endif  // VIEW_TERMINAL_END_WORDS_H_
