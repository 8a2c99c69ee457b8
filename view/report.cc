// What a view says of its run at its end.
#include "view/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ipc/write.h"
#include "view/kept/keep.h"
#include "view/page/page.h"
#include "view/palette.h"
#include "view/picture/svg.h"
#include "view/record/launch.h"
#include "view/table/csv.h"
#include "view/terminal/columns.h"
#include "view/terminal/shown_text.h"
#include "view/terminal/summary.h"
#include "view/words.h"

// Empties a regular file before it is written; anything else (a pipe, a
// terminal) is written as it is.
int EmptyFile(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == -1) return -1;
  return S_ISREG(info.st_mode) ? ftruncate(fd, 0) : 0;
}

// Where the terminal's colours are asked for, what it draws, and whether
// standard output and error are one.
void ChooseColors(const ViewOptions& options, Viewed* viewed) {
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  viewed->out.color =
      UseColor(options.color, isatty(STDOUT_FILENO) == 1, no_color, term);
  viewed->out.colors = ChildAnsiColors(term, std::getenv("COLORTERM"));
  viewed->color =
      UseColor(options.color, isatty(STDERR_FILENO) == 1, no_color, term);
  struct stat err {};
  viewed->out.one_stream =
      fstat(STDERR_FILENO, &err) == 0 && SameFile(STDOUT_FILENO, err);
}

// The verdict of a view, for its picture.
Verdict VerdictOf(const Viewed& viewed) {
  // The picture carries the relay's words too.
  std::vector<std::string> pictured = viewed.kept.said;
  for (const std::string& word : viewed.out.words) {
    pictured.push_back(
        Say(_("%s said: %s"), viewed.base.c_str(), word.c_str()));
  }
  return JudgeRun(viewed.reader.run, viewed.facts, viewed.base, viewed.kept,
                  pictured);
}

void Summarize(Viewed* viewed, const ViewOptions& options) {
  if (viewed->summarized) return;
  const bool page = !options.html_path.empty();
  const bool player = options.step || options.speed > 0;
  viewed->facts =
      SummarizeRun(viewed->reader.run, options.window, {page, page || player});
  viewed->summarized = true;
}

namespace {

PicturedRun PictureOf(const Viewed& viewed) {
  return {&viewed.reader.run, &viewed.facts, viewed.base, VerdictOf(viewed),
          viewed.kept.area_full};
}

}  // namespace

std::string SaidUnder(const Viewed& viewed) {
  std::string under;
  // A program's path, the relay's words, a kept file's lines: as text,
  // never as control sequences.
  for (const std::string& line : viewed.kept.said) under += ForTerminal(line);
  return under;
}

bool WriteOutput(const std::string& path, int fd, const std::string& text) {
  const bool to_stdout = path == "-";
  if ((!to_stdout && EmptyFile(fd) == -1) ||
      WriteAll(fd, text.data(), text.size()) == -1 ||
      (!to_stdout && close(fd) == -1)) {
    Complain(_("cannot write %s: %s"),
             to_stdout ? _("the standard output") : path.c_str(),
             std::strerror(errno));
    return false;
  }
  return true;
}

std::string PageOf(const Viewed& viewed) {
  const std::string users = WordsOfPage(PictureOf(viewed));
  std::vector<PageWords> words;
  std::size_t shown = 0;
  for (const std::string& language : PageLanguages()) {
    SpeakIn(language.c_str());
    words.push_back({language, WordsOfPage(PictureOf(viewed))});
    SpeakAsUser();
    if (words.back().json == users) shown = words.size() - 1;
  }
  return RenderPage(PictureOf(viewed), words, shown);
}

// Says what became of one view: its summary with everything said under it,
// or those lines alone where nothing was printed, and its picture.
bool ReportOne(Viewed* viewed, const ViewOptions& options,
               const OutputFiles& files) {
  Summarize(viewed, options);
  Output& out = viewed->out;
  const std::string under = SaidUnder(*viewed);
  if (out.failed && out.error != EPIPE) {
    Complain(_("cannot write the output: %s"), std::strerror(out.error));
  } else if (!out.failed && viewed->kept.printed) {
    const std::string summary =
        Summary(viewed->reader.run, viewed->facts,
                viewed->color ? out.colors : nullptr, viewed->kept.area_full);
    viewed->end.summary_lost = !WriteOwnLine(&out, summary + under);
    if (files.svg != -1) {
      const std::string svg = RenderSvg(PictureOf(*viewed));
      if (!WriteOutput(options.svg_path, files.svg, svg)) return false;
    }
    if (files.csv != -1 &&
        !WriteOutput(options.csv_path, files.csv,
                     TurnsCsv(viewed->reader.run, viewed->facts))) {
      return false;
    }
    if (files.html != -1) {
      const std::string page = PageOf(*viewed);
      if (page.empty()) {
        Complain(_("cannot make the page of the run: %s"),
                 std::strerror(ENOMEM));
        return false;
      }
      if (!WriteOutput(options.html_path, files.html, page)) return false;
    }
  } else if (!out.failed && !under.empty()) {
    // No summary to write them under: the lines alone.
    WriteOwnLine(&out, under);
  }
  return true;
}

// Says what became of two views: their summaries side by side, what was
// said of each under them, and one picture of both.
bool ReportBoth(Viewed* first, Viewed* second, const ViewOptions& options,
                int svg_fd) {
  Viewed* both[] = {first, second};
  for (Viewed* viewed : both) {
    Summarize(viewed, options);
    const Output& out = viewed->out;
    if (out.failed && out.error != EPIPE) {
      Complain(_("cannot write the output: %s"), std::strerror(out.error));
    }
    if (out.failed) return true;
  }
  std::string columns[2];
  for (int k = 0; k < 2; ++k) {
    const Viewed& viewed = *both[k];
    columns[k] = viewed.base + "\n";
    if (viewed.kept.printed) {
      columns[k] += Summary(viewed.reader.run, viewed.facts,
                            viewed.color ? viewed.out.colors : nullptr,
                            viewed.kept.area_full);
    }
  }
  // Side by side where the terminal is wide enough, as a lab's 80 columns
  // are not.
  std::string report =
      BesideOrAbove(columns[0], columns[1], TerminalColumns(STDERR_FILENO));
  for (Viewed* viewed : both) report += SaidUnder(*viewed);
  second->end.summary_lost = !WriteOwnLine(&second->out, report);
  if (svg_fd != -1 && first->kept.printed && second->kept.printed) {
    const std::string svg =
        RenderBothSvg(PictureOf(*first), PictureOf(*second));
    if (!WriteOutput(options.svg_path, svg_fd, svg)) return false;
  }
  return true;
}
