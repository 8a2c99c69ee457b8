// A live view: the relay found and checked, started under the recorder
// once everything it needs is there, followed to its end, and what the run
// came to said and kept.
#ifndef VIEW_RECORD_LIVE_H_
#define VIEW_RECORD_LIVE_H_

#include <string>

#include "view/options.h"
#include "view/record/launch.h"
#include "view/report.h"

// The relay program that name stands for, checked for what the view can
// record; empty, with the words said, where there is none to run.
std::string FindRelay(const std::string& name);

// Runs the relay program found for name and shows it, keeping it in save
// where that is not -1. False where it could not be run at all.
bool ViewLive(const std::string& name, const std::string& program,
              const ViewOptions& options, const Signals& signals, int save,
              Viewed* viewed);

#endif  // VIEW_RECORD_LIVE_H_
