// What a view says of its run at its end, live or kept: the summary, or two
// side by side, with everything said of the run under it, and the picture.
#ifndef VIEW_REPORT_H_
#define VIEW_REPORT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "view/kept/keep.h"
#include "view/model/ending.h"
#include "view/model/run_summary.h"
#include "view/model/verdict.h"
#include "view/options.h"
#include "view/record/run.h"
#include "view/terminal/show.h"

// One view's run, live or kept, and what it came to: what the words and
// the picture at its end are made from.
struct Viewed {
  std::string base;     // the program's name: alphaturn or alpharace
  std::string program;  // as the user named it, for the words
  RunReader reader;
  Output out;
  ViewEnd end;
  // What the view says of the run at its end, as a kept run holds it: its
  // said lines go under the summary and into the picture.
  KeptEnd kept;
  RunSummary facts;  // counted once the run has ended
  bool summarized = false;
  bool color = false;  // the summary's numbers in the children's colours
};

// Empties a regular file before it is written; anything else (a pipe, a
// terminal) is written as it is.
int EmptyFile(int fd);

// Where the terminal's colours are asked for, what it draws, and whether
// standard output and error are one.
void ChooseColors(const ViewOptions& options, Viewed* viewed);

// Counts the facts of a view's run, once it has ended.
void Summarize(Viewed* viewed, const ViewOptions& options);

// The verdict of a view, for its picture.
Verdict VerdictOf(const Viewed& viewed);

std::string SaidUnder(const Viewed& viewed);

// Writes a picture or a page to its file (path), emptied first, or to
// standard output ("-").
bool WriteOutput(const std::string& path, int fd, const std::string& text);

// The page of a view's run, in each language the view speaks, opening in
// the user's; empty where it could not be made.
std::string PageOf(const Viewed& viewed);

// The files a view's picture, page and table of turns go to, each -1 where
// none is asked.
struct OutputFiles {
  int svg = -1;
  int html = -1;
  int csv = -1;
};

// Says what became of one view: its summary with everything said under it,
// or those lines alone where nothing was printed, its picture, its page and
// its table.
bool ReportOne(Viewed* viewed, const ViewOptions& options,
               const OutputFiles& files);

// Says what became of two views: their summaries side by side, what was
// said of each under them, and one picture of both.
bool ReportBoth(Viewed* first, Viewed* second, const ViewOptions& options,
                int svg_fd);

#endif  // VIEW_REPORT_H_
