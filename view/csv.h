// A run's turns as a table for a spreadsheet or a notebook: one row a
// turn, in CSV, its columns named in its first row (the manual page says
// what each holds). Facts alone, the same in every language.
#ifndef VIEW_CSV_H_
#define VIEW_CSV_H_

#include <string>

#include "view/run.h"
#include "view/run_summary.h"

std::string TurnsCsv(const RelayRun& run, const RunSummary& facts);

#endif  // VIEW_CSV_H_
