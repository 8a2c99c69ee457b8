// The summary of a run, as the terminal shows it under the run and the
// picture carries it: a row a child, then the lines, the characters and
// the lock.
#ifndef VIEW_TERMINAL_SUMMARY_H_
#define VIEW_TERMINAL_SUMMARY_H_

#include <string>
#include <vector>

#include "view/model/run_summary.h"
#include "view/record/run.h"

// The summary's lines; each child's number in its colour from colors (one
// of the palette's terminal tables), or plain where it is null.
std::vector<std::string> SummaryLines(const RelayRun& run,
                                      const RunSummary& facts,
                                      const char* const* colors,
                                      bool area_full);

// The same lines, each ended by a newline.
std::string Summary(const RelayRun& run, const RunSummary& facts,
                    const char* const* colors, bool area_full);

#endif  // VIEW_TERMINAL_SUMMARY_H_
