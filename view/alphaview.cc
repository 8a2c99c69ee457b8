// alphaview: runs alphaturn or alpharace, unchanged, with the recorder
// preloaded into it, and shows the run child by child: each character in
// the colour of the child that printed it as the lines come, a summary of
// each child's turns and waits at the end, and, if asked, a picture of the
// run. The recorder appends each write, semop and clock read of the relay
// to an area that this program shares with it and reads as the records
// come; the relay's standard error goes to a file that this program reads
// too, which gives the order its bytes took.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ipc/signals.h"
#include "ipc/write.h"
#include "view/kept/replay.h"
#include "view/model/ending.h"
#include "view/options.h"
#include "view/record/launch.h"
#include "view/record/live.h"
#include "view/report.h"
#include "view/terminal/slow_motion.h"
#include "view/words.h"

namespace {

// The files that this run made, to be removed unless they come to hold
// what they were made for: one owner for every way out.
std::vector<std::string> g_made_files;

void RemoveMadeFiles() {
  for (const std::string& path : g_made_files) unlink(path.c_str());
  g_made_files.clear();
}

// The file now holds what it was made for, and stays.
void KeepMadeFile(const std::string& path) { std::erase(g_made_files, path); }

// Leaves with status, without the files made for a run that was not had.
int Fail(int status) {
  RemoveMadeFiles();
  return status;
}

[[noreturn]] void UsageError(const std::string& message) {
  RemoveMadeFiles();
  Complain("%s", message.c_str());
  std::fprintf(stderr, "%s\n",
               _("Try 'alphaview --help' for more information."));
  std::exit(2);
}

// Opens the picture's file for writing without emptying it; one made here
// is this run's to remove unless it comes to hold its run. Above the standard
// descriptors, so that a closed one is never taken by a file of the view's and
// written into by what writes there.
int OpenPicture(const std::string& path) {
  int fd = AboveStandard(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd != -1) g_made_files.push_back(path);
  if (fd == -1 && errno == EEXIST) {
    fd = AboveStandard(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  }
  return fd;
}

// The version, as GNU tools give theirs.
std::string VersionText() {
  return std::string("alphaview (sysvsem-demos) ") + SYSVSEM_VERSION + "\n" +
         "Copyright (C) 2026 sysvsem-demos developers\n" +
         _("License MIT <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute "
           "it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n");
}

// Writes the help or the version; the exit status.
int ShowHelpOrVersion(const ViewOptions& options) {
  const std::string text =
      options.help ? std::string(_(kUsage)) : VersionText();
  if (WriteAll(STDOUT_FILENO, text.data(), text.size()) == -1) {
    Complain("%s: %s",
             options.help ? _("cannot write the help")
                          : _("cannot write the version"),
             std::strerror(errno));
    return 1;
  }
  return 0;
}

// Opens the file of a picture or a page (path), if asked, before the run,
// so that a bad path is refused at once; it is emptied only when there is
// something to write. -1 where none is asked; false where it cannot be
// opened.
bool OpenOutputFile(const std::string& path, int* fd) {
  *fd = -1;
  if (path == "-") {
    *fd = STDOUT_FILENO;
  } else if (!path.empty()) {
    *fd = OpenPicture(path);
    if (*fd == -1) {
      Complain(_("cannot write %s: %s"), path.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Opens the picture's file, the page's and the table's, if asked. One file
// for two outputs, or for an output and the kept run it is drawn from,
// would lose one of them: refused before anything is written.
bool OpenOutputFiles(const ViewOptions& options, OutputFiles* files) {
  const struct {
    const char* option;
    const std::string& path;
    int* fd;
  } outputs[] = {{"--svg", options.svg_path, &files->svg},
                 {"--html", options.html_path, &files->html},
                 {"--csv", options.csv_path, &files->csv}};
  for (const auto& output : outputs) {
    if (!OpenOutputFile(output.path, output.fd)) return false;
  }
  for (std::size_t k = 0; k < std::size(outputs); ++k) {
    struct stat made {};
    if (*outputs[k].fd == -1 || *outputs[k].fd == STDOUT_FILENO ||
        fstat(*outputs[k].fd, &made) != 0) {
      continue;
    }
    for (std::size_t before = 0; before < k; ++before) {
      if (SameFile(*outputs[before].fd, made)) {
        UsageError(Say(_("%s and %s name the same file, %s"),
                       outputs[before].option, outputs[k].option,
                       outputs[k].path.c_str()));
      }
    }
  }
  if (struct stat replayed{};
      !options.replay_path.empty() &&
      stat(options.replay_path.c_str(), &replayed) == 0) {
    for (const auto& output : outputs) {
      if (SameFile(*output.fd, replayed)) {
        UsageError(Say(_("%s and %s name the same file, %s"), output.option,
                       "--replay", options.replay_path.c_str()));
      }
    }
  }
  return true;
}

// The picture, the page and the table are kept once there is a run to
// show in them.
void KeepMadeFiles(const ViewOptions& options) {
  KeepMadeFile(options.svg_path);
  KeepMadeFile(options.html_path);
  KeepMadeFile(options.csv_path);
}

// Leaves as the view's end says: its status, or the signal it dies by.
// Ends the view with status once all is written, its model of the run
// left to the process's end: freeing half a million turns one by one took
// a tenth of the view's end after the relay's.
[[noreturn]] void EndView(int status) { std::exit(status); }

int ExitAs(const ViewEnd& end) {
  const ViewExit exit = ExitOfView(end);
  if (exit.signal != 0) DieBySignal(exit.signal);
  return exit.status;
}

// An end signal that came while it was blocked, taken; 0 for none. A
// SIGPIPE of the view's own failed write is that failure, no signal.
int TakenEndSignal(const Signals& signals, const Viewed& viewed) {
  sigset_t ends = signals.caught;
  sigdelset(&ends, SIGCONT);
  const timespec now{0, 0};
  for (;;) {
    const int sig = sigtimedwait(&ends, nullptr, &now);
    if (sig == -1 && errno == EINTR) continue;
    if (sig == SIGPIPE && viewed.out.failed) continue;
    return sig > 0 ? sig : 0;
  }
}

// Shows a kept run again; the exit status. The end signals wait, blocked,
// until the play takes them or the view reaches its end: Ctrl-C ends a
// replay as it ends a live view, with its summary and whole files, by the
// signal.
int Replay(const ViewOptions& options, const OutputFiles& files) {
  Signals signals{};
  CatchEndSignals(&signals);
  Viewed viewed;
  if (!ViewKept(options, &viewed)) return Fail(1);
  viewed.end.view_signal = TakenEndSignal(signals, viewed);
  if ((options.speed > 0 || options.step) && viewed.end.view_signal == 0) {
    Summarize(&viewed, options);
    Player player = MakePlayer(viewed.reader.run, viewed.facts, viewed.base);
    PlayOptions play;
    play.speed = options.speed;
    play.line = options.window;
    play.color = viewed.out.color;
    play.colors = viewed.out.colors;
    int end_signal = 0;
    if (std::string why; !PlayRun(&player, play, &why, &end_signal)) {
      Complain(_("cannot play the run on the terminal: %s"), why.c_str());
      return Fail(1);
    }
    viewed.end.view_signal = end_signal;
  }
  if (viewed.kept.printed) KeepMadeFiles(options);
  if (!ReportOne(&viewed, options, files)) return Fail(1);
  RemoveMadeFiles();
  if (viewed.end.view_signal == 0) {
    viewed.end.view_signal = TakenEndSignal(signals, viewed);
  }
  EndView(ExitAs(viewed.end));
}

// Opens the file the run is kept in, emptied at once: the run is kept as
// it comes. -1 where none is asked; false where it cannot be written.
bool OpenKeptFile(const ViewOptions& options, const OutputFiles& files,
                  int* save) {
  *save = -1;
  if (options.save_path.empty()) return true;
  *save = OpenPicture(options.save_path);
  const struct {
    const char* option;
    int fd;
  } outputs[] = {
      {"--svg", files.svg}, {"--html", files.html}, {"--csv", files.csv}};
  struct stat saved {};
  for (const auto& output : outputs) {
    if (*save != -1 && fstat(*save, &saved) == 0 &&
        SameFile(output.fd, saved)) {
      UsageError(Say(_("%s and %s name the same file, %s"), output.option,
                     "--save", options.save_path.c_str()));
    }
  }
  if (*save == -1 || EmptyFile(*save) == -1) {
    Complain(_("cannot write %s: %s"), options.save_path.c_str(),
             std::strerror(errno));
    return false;
  }
  return true;
}

// Runs each program in turn and shows it; false where one could not be
// run at all. A view ended by a signal, or by its own output, ends there.
bool ViewEach(const ViewOptions& options, const std::vector<std::string>& found,
              const Signals& signals, int save, std::deque<Viewed>* views) {
  for (std::size_t k = 0; k < found.size(); ++k) {
    Viewed& viewed = views->emplace_back();
    if (views->size() > 1) {
      // Each run's words start where the last one's ended.
      viewed.out.last_err = views->front().out.last_err;
      viewed.out.last_out = views->front().out.last_out;
    }
    if (!ViewLive(options.programs[k], found[k], options, signals, save,
                  &viewed)) {
      return false;
    }
    const ViewEnd& end = viewed.end;
    if (end.view_signal != 0 || end.output_failed) break;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  StartLanguage(CatalogFolder());
  ViewOptions options;
  if (const std::string error = ParseOptions(argc, argv, &options);
      !error.empty()) {
    UsageError(error);
  }
  if (options.help || options.version) return ShowHelpOrVersion(options);
  // A play is drawn on a terminal, and --step reads its keys from one.
  if ((options.speed > 0 || options.step) &&
      (isatty(STDOUT_FILENO) != 1 || OutputTaken(options))) {
    Complain("%s", _("--speed and --step play on a terminal: standard output "
                     "is not one"));
    return Fail(1);
  }
  if (options.step && isatty(STDIN_FILENO) != 1) {
    Complain("%s", _("--step reads its keys from a terminal: standard input "
                     "is not one"));
    return Fail(1);
  }
  OutputFiles files;
  if (!OpenOutputFiles(options, &files)) return Fail(1);
  if (!options.replay_path.empty()) return Replay(options, files);
  int save = -1;
  if (!OpenKeptFile(options, files, &save)) return Fail(1);
  Signals signals{};
  TakeBackChildSignal(&signals);
  CatchEndSignals(&signals);
  // Every program is found and checked before any runs.
  std::vector<std::string> found;
  for (const std::string& name : options.programs) {
    found.push_back(FindRelay(name));
    if (found.back().empty()) return Fail(1);
  }
  std::deque<Viewed> views;
  if (!ViewEach(options, found, signals, save, &views)) return Fail(1);
  // A run that never printed gets no picture, and no empty file either.
  const bool all_printed =
      std::all_of(views.begin(), views.end(),
                  [](const Viewed& viewed) { return viewed.kept.printed; });
  if (views[0].kept.printed) KeepMadeFile(options.save_path);
  if (all_printed) KeepMadeFiles(options);
  const bool reported =
      views.size() == 2 ? ReportBoth(&views[0], &views[1], options, files.svg)
                        : ReportOne(&views[0], options, files);
  if (!reported) return Fail(1);
  RemoveMadeFiles();
  // The first of the views' ends that is not a plain success.
  for (const Viewed& viewed : views) {
    const ViewExit each = ExitOfView(viewed.end);
    if (each.status != 0 || each.signal != 0) EndView(ExitAs(viewed.end));
  }
  EndView(0);
}
