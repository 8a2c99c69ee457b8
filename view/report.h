// What a view says of its run at its end, live or kept: the summary, or two
// side by side, with everything said of the run under it, and the picture;
// and a kept run read back and shown again.
#ifndef VIEW_REPORT_H_
#define VIEW_REPORT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "view/ending.h"
#include "view/keep.h"
#include "view/options.h"
#include "view/run.h"
#include "view/show.h"
#include "view/summary.h"

// One view's run, live or kept, and what it came to: what the words and
// the picture at its end are made from.
struct Viewed {
  std::string base;     // the program's name: alphaturn or alpharace
  std::string program;  // as found and run
  RunReader reader;
  Output out;
  ViewEnd end;
  // What the view says of the run at its end, as a kept run holds it: its
  // said lines go under the summary and into the picture.
  KeptEnd kept;
  std::size_t said_before = 0;  // bytes of those already said before the run
  bool color = false;  // the summary's numbers in the children's colours
};

// Empties a regular file before it is written; anything else (a pipe, a
// terminal) is written as it is.
int EmptyFile(int fd);

// Where the terminal's colours are asked for and what it draws.
void ChooseColors(const ViewOptions& options, Viewed* viewed);

// Shows a kept run as the live view showed it. False, with the words said,
// where the file cannot be read or is no whole kept run.
bool ViewKept(const ViewOptions& options, Viewed* viewed);

// The verdict of a view, for its picture.
Verdict VerdictOf(const Viewed& viewed);

std::string SaidUnder(const Viewed& viewed);

// Writes the picture to its file, emptied first, or to standard output.
bool WritePicture(const ViewOptions& options, int svg_fd,
                  const std::string& svg);

// Says what became of one view: its summary with everything said under it,
// or those lines alone where nothing was printed, and its picture.
bool ReportOne(Viewed* viewed, const ViewOptions& options, int svg_fd);

// Says what became of two views: their summaries side by side, what was
// said of each under them, and one picture of both.
bool ReportBoth(Viewed* first, Viewed* second, const ViewOptions& options,
                int svg_fd);

#endif  // VIEW_REPORT_H_
