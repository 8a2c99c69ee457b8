// A run's turns as a table for a spreadsheet or a notebook: one row a
// turn, in CSV, its columns named in its first row (the manual page says
// what each holds). Facts alone, the same in every language.
#ifndef VIEW_TABLE_CSV_H_
#define VIEW_TABLE_CSV_H_

#include <string>

#include "view/model/run_summary.h"
#include "view/record/run.h"

std::string TurnsCsv(const RelayRun& run, const RunSummary& facts);

#endif  // VIEW_TABLE_CSV_H_
