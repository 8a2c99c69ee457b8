// What a view says of its run at its end, and a kept run shown again.
#include "view/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ipc/write.h"
#include "relay/facts.h"
#include "view/keep.h"
#include "view/launch.h"
#include "view/palette.h"
#include "view/shown_text.h"
#include "view/svg.h"
#include "view/words.h"

// Empties a regular file before it is written; anything else (a pipe, a
// terminal) is written as it is.
int EmptyFile(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == -1) return -1;
  return S_ISREG(info.st_mode) ? ftruncate(fd, 0) : 0;
}

// Where the terminal's colours are asked for and what it draws.
void ChooseColors(const ViewOptions& options, Viewed* viewed) {
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  viewed->out.color =
      UseColor(options.color, isatty(STDOUT_FILENO) == 1, no_color, term);
  viewed->out.colors = ChildAnsiColors(term, std::getenv("COLORTERM"));
  viewed->color =
      UseColor(options.color, isatty(STDERR_FILENO) == 1, no_color, term);
}

namespace {

// Reads the whole of a file that may be a kept run, or as much of another
// as shows that it is not; false with errno where it cannot.
bool ReadKeptFile(const std::string& path, std::string* bytes) {
  const int fd = AboveStandard(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd == -1) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return got == 0;
    }
    bytes->append(buffer, static_cast<std::size_t>(got));
    // A file of another kind is refused from its first bytes, and one
    // larger than any run makes once it is read that far.
    if (!MayBeKept(*bytes) || bytes->size() > MostKeptBytes(*bytes)) {
      close(fd);
      return true;
    }
  }
}

}  // namespace

// Shows a kept run as the live view showed it. False, with the words said,
// where the file cannot be read or is no whole kept run.
bool ViewKept(const ViewOptions& options, Viewed* viewed) {
  const std::string& path = options.replay_path;
  std::string file;
  if (!ReadKeptFile(path, &file)) {
    Complain(_("cannot read %s: %s"), path.c_str(), std::strerror(errno));
    return false;
  }
  KeptHeader header;
  // The whole file is checked before any of it is shown.
  if (const std::string why = ReadKept(file, &header, &viewed->kept, nullptr);
      !why.empty()) {
    Complain("%s %s", path.c_str(), why.c_str());
    return false;
  }
  // What the file says of itself is shown as text, never as control
  // sequences.
  header.arch = ForTerminal(header.arch);
  header.started = ForTerminal(header.started);
  viewed->base = header.program;
  viewed->program = header.program;
  viewed->out.lines = options.svg_path != "-";
  viewed->out.relay = header.program;
  ChooseColors(options, viewed);
  WriteOwnLine(&viewed->out,
               "alphaview: " +
                   Say(_("a run of %s kept on %s at %s, in format %d"),
                       header.program.c_str(), header.arch.c_str(),
                       header.started.c_str(), header.version) +
                   "\n");
  viewed->reader.run.guarded = PrintsUnderTheLock(header.program);
  viewed->reader.run.parent = header.parent;
  KeptTotals shown;
  ReadKept(file, &header, &viewed->kept,
           [viewed, &shown](const Reading& reading) {
             ++shown.readings;
             shown.calls += reading.calls.size();
             shown.bytes += reading.bytes.size();
             TakeReading(reading, &viewed->reader, &viewed->out);
           });
  EndLines(&viewed->out);
  const RelayRun& run = viewed->reader.run;
  shown.characters = CharactersOf(run);
  shown.unrecorded = run.unrecorded;
  // The kept run's end is in what it said; this view of it ends well once
  // it is shown, or by its own output, unless it is not the run that was
  // kept, or not one that the live rules let pass as recorded.
  viewed->end.output_failed = viewed->out.failed;
  viewed->end.output_error = viewed->out.error;
  if (viewed->reader.overrun && !viewed->kept.not_recorded) {
    viewed->kept.said.push_back("alphaview: " + OverrunWords(viewed->program) +
                                "\n");
    viewed->kept.not_recorded = true;
    viewed->end.not_recorded = true;
  }
  if (const std::string why = Contradiction(viewed->kept, shown);
      !why.empty()) {
    viewed->kept.said.push_back(
        "alphaview: " +
        Say(_("this kept run contradicts itself: %s"), why.c_str()) + "\n");
    viewed->kept.not_recorded = true;
    viewed->end.not_recorded = true;
  }
  return true;
}

// The verdict of a view, for its picture.
Verdict VerdictOf(const Viewed& viewed) {
  // The picture carries the relay's words too.
  std::vector<std::string> pictured = viewed.kept.said;
  for (const std::string& word : viewed.out.words) {
    pictured.push_back(
        Say(_("%s said: %s"), viewed.base.c_str(), word.c_str()));
  }
  const RunEnd judged{viewed.kept.relay_failed, viewed.kept.not_recorded,
                      viewed.kept.keys_taken};
  return JudgeRun(viewed.reader.run, viewed.base, viewed.kept.seconds, judged,
                  Summary(viewed.reader.run, nullptr, viewed.kept.area_full),
                  pictured);
}

std::string SaidUnder(const Viewed& viewed) {
  std::string under;
  // A program's path, the relay's words, a kept file's lines: as text,
  // never as control sequences.
  for (const std::string& line : viewed.kept.said) under += ForTerminal(line);
  return under;
}

// Writes the picture to its file, emptied first, or to standard output.
bool WritePicture(const ViewOptions& options, int svg_fd,
                  const std::string& svg) {
  const bool to_stdout = options.svg_path == "-";
  if ((!to_stdout && EmptyFile(svg_fd) == -1) ||
      WriteAll(svg_fd, svg.data(), svg.size()) == -1 ||
      (!to_stdout && close(svg_fd) == -1)) {
    Complain(_("cannot write %s: %s"),
             to_stdout ? "the picture" : options.svg_path.c_str(),
             std::strerror(errno));
    return false;
  }
  return true;
}

// Says what became of one view: its summary with everything said under it,
// or those lines alone where nothing was printed, and its picture.
bool ReportOne(Viewed* viewed, const ViewOptions& options, int svg_fd) {
  Output& out = viewed->out;
  const std::string under = SaidUnder(*viewed);
  if (out.failed && out.error != EPIPE) {
    Complain(_("cannot write the output: %s"), std::strerror(out.error));
  } else if (!out.failed && viewed->kept.printed) {
    const std::string summary =
        Summary(viewed->reader.run, viewed->color ? out.colors : nullptr,
                viewed->kept.area_full);
    viewed->end.summary_lost = !WriteOwnLine(&out, summary + under);
    if (svg_fd != -1) {
      const std::string svg = RenderSvg(viewed->reader.run, viewed->base,
                                        VerdictOf(*viewed), options.window);
      if (!WritePicture(options, svg_fd, svg)) return false;
    }
  } else if (!out.failed && under.size() > viewed->said_before) {
    // No summary to write them under: the lines alone, but for the
    // warning already said before the run.
    WriteOwnLine(&out, under.substr(viewed->said_before));
  }
  return true;
}

// Says what became of two views: their summaries side by side, what was
// said of each under them, and one picture of both.
bool ReportBoth(Viewed* first, Viewed* second, const ViewOptions& options,
                int svg_fd) {
  Viewed* both[] = {first, second};
  for (Viewed* viewed : both) {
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
      columns[k] +=
          Summary(viewed.reader.run, viewed.color ? viewed.out.colors : nullptr,
                  viewed.kept.area_full);
    }
  }
  std::string report = SideBySide(columns[0], columns[1]);
  for (Viewed* viewed : both) report += SaidUnder(*viewed);
  second->end.summary_lost = !WriteOwnLine(&second->out, report);
  if (svg_fd != -1 && first->kept.printed && second->kept.printed) {
    const std::string svg =
        RenderBothSvg({&first->reader.run, first->base, VerdictOf(*first)},
                      {&second->reader.run, second->base, VerdictOf(*second)},
                      options.window);
    if (!WritePicture(options, svg_fd, svg)) return false;
  }
  return true;
}
