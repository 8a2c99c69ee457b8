// alphaview: runs alphaturn or alpharace, unchanged, with the recorder
// preloaded into it, and shows the run child by child: each character in
// the colour of the child that printed it as the lines come, a summary of
// each child's turns and waits at the end, and, if asked, a picture of the
// run. The recorder appends each write and semop of the relay to an area
// that this program shares with it and reads as the records come.
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/relay_text.h"
#include "ipc/ipc.h"
#include "ipc/signals.h"
#include "ipc/write.h"
#include "recorder/record.h"
#include "view/ending.h"
#include "view/options.h"
#include "view/palette.h"
#include "view/records.h"
#include "view/run.h"
#include "view/svg.h"

#ifndef RECORDER_FROM_BINDIR
#error "RECORDER_FROM_BINDIR must name the recorder's folder from bin/"
#endif

namespace {

// How often the records are read: often enough for the lines to look live.
constexpr long kReadEveryNs = 10L * 1000 * 1000;

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "alphaview: %s\n", message.c_str());
  std::fprintf(stderr, "Try 'alphaview --help' for more information.\n");
  std::exit(2);
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The folder this program runs from, with its final slash; empty if unknown.
std::string SelfFolder() {
  char self[4096];
  const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size <= 0) return "";
  std::string dir(self, static_cast<std::size_t>(size));
  dir.erase(dir.rfind('/') + 1);
  return dir;
}

// A bare name beside this program first, then on PATH; a path as it is.
// Empty if there is no such program.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return IsExecutableFile(name) ? name : "";
  }
  std::string beside = SelfFolder() + name;
  if (IsExecutableFile(beside)) return beside;
  const char* path = std::getenv("PATH");
  std::string_view dirs =
      path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate(dir.empty() ? "." : dir);
    candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

// Beside this program in the build tree; once installed, in the package's
// own library folder, found from bin/ the same way under any prefix.
std::string FindRecorder() {
  const std::string self = SelfFolder();
  for (const std::string& candidate :
       {self + kRecorderName,
        self + RECORDER_FROM_BINDIR + "/" + kRecorderName}) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return "";
}

// The sanitizer runtime this program was built with, if any: it must come
// first among the libraries preloaded into a relay built the same way.
std::string SanitizerRuntime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string_view name = info->dlpi_name;
        if (name.find("/libasan.so") == std::string_view::npos) return 0;
        *static_cast<std::string*>(data) = std::string(name);
        return 1;
      },
      &found);
  return found;
}

std::string PreloadList(const std::string& recorder) {
  std::string list = SanitizerRuntime();
  if (!list.empty()) list += ':';
  list += recorder;
  if (const char* before = std::getenv("LD_PRELOAD");
      before != nullptr && before[0] != '\0') {
    list += ':';
    list += before;
  }
  return list;
}

// Says what a set or segment already at the relay's keys will do to the
// run, before it starts: only reading them.
void WarnOfLeftovers() {
  const int sem_id = FindSemaphoreSet();
  const int value = sem_id != -1 ? SemaphoreValue(sem_id) : -1;
  const bool sem_forbidden = errno == EACCES && value == -1;
  const int shm_id = FindSegment();
  const bool shm_forbidden = shm_id == -1 && errno == EACCES;
  const bool sem_there = sem_id != -1 || sem_forbidden;
  const bool shm_there = shm_id != -1 || shm_forbidden;
  if (!sem_there && !shm_there) return;
  std::string line = "alphaview: already there: ";
  char text[256];
  if (sem_forbidden) {
    std::snprintf(text, sizeof text,
                  "a semaphore set at key 0x%x that this user may not use "
                  "(the relay will fail)",
                  static_cast<unsigned>(kSemKey));
    line += text;
  } else if (sem_there) {
    std::snprintf(text, sizeof text,
                  "a semaphore set at key 0x%x with value %d (the relay's "
                  "unlock at its start lets %d %s hold the lock at once)",
                  static_cast<unsigned>(kSemKey), value, value + 1,
                  value + 1 == 1 ? "child" : "children");
    line += text;
  }
  if (shm_there) {
    std::snprintf(text, sizeof text, "%sa segment at key 0x%x%s",
                  sem_there ? " and " : "", static_cast<unsigned>(kShmKey),
                  shm_forbidden ? " that this user may not use" : "");
    line += text;
  }
  std::snprintf(text, sizeof text, "; remove %s with: ipcrm%s%s\n",
                sem_there && shm_there ? "them" : "it",
                sem_there ? " -S 0x1234" : "", shm_there ? " -M 0x4321" : "");
  line += text;
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

// The area the recorder writes into, shared with the relay by descriptor.
AreaHeader* MakeArea(int* fd) {
  *fd = memfd_create("alphaview-records", MFD_CLOEXEC);
  if (*fd == -1) return nullptr;
  const std::size_t bytes = AreaBytes(kAreaCapacity);
  if (ftruncate(*fd, static_cast<off_t>(bytes)) == -1) return nullptr;
  void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
  if (area == MAP_FAILED) return nullptr;
  auto* header = static_cast<AreaHeader*>(area);
  StartArea(header, kAreaCapacity);
  return header;
}

// What the view takes as its end, and the signal mask the relay is to
// start with: the one this program started with.
struct Signals {
  sigset_t caught;
  sigset_t start_mask;
};

// Every signal that would end this program, unless ignored at its start
// (nohup keeps its meaning), is blocked for its whole life and taken by
// sigtimedwait between two readings, so that nothing cuts a write short. It
// then ends the relay with that signal, and this program dies by it. A
// reader that went away shows as EPIPE, with SIGPIPE left pending.
void CatchEndSignals(Signals* signals) {
  const sigset_t ends = EndSignals();
  sigemptyset(&signals->caught);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ends, sig) != 1) continue;
    struct sigaction start {};
    sigaction(sig, nullptr, &start);
    if (start.sa_handler != SIG_IGN) sigaddset(&signals->caught, sig);
  }
  sigprocmask(SIG_BLOCK, &signals->caught, &signals->start_mask);
}

// Starts the relay with its output going nowhere, as it comes back through
// the records, and the recorder preloaded. It gets SIGTERM, which it cleans
// up after, if this program dies first, even by SIGKILL.
pid_t StartRelay(const std::string& program, const std::string& preload,
                 int area_fd, const Signals& signals) {
  const pid_t view = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != view) _exit(1);
  const int error_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::string fd_text = std::to_string(area_fd);
  if (null == -1 || dup2(null, STDOUT_FILENO) == -1 ||
      dup2(null, STDERR_FILENO) == -1 || fcntl(area_fd, F_SETFD, 0) == -1 ||
      setenv(kRecordFdVariable, fd_text.c_str(), 1) == -1 ||
      setenv("LD_PRELOAD", preload.c_str(), 1) == -1) {
    dprintf(error_fd, "alphaview: cannot start %s: %s\n", program.c_str(),
            std::strerror(errno));
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &signals.start_mask, nullptr);
  const char* argv[] = {program.c_str(), nullptr};
  execv(program.c_str(), const_cast<char* const*>(argv));
  dprintf(error_fd, "alphaview: cannot run %s: %s\n", program.c_str(),
          std::strerror(errno));
  _exit(127);
}

struct Output {
  bool lines = true;  // the relay's lines go to standard output
  bool color = false;
  int current = 0;      // the child whose colour is on, or 0
  std::string pending;  // for standard output, written once a reading is done
  bool failed = false;  // standard output could not be written
  int error = 0;
  char last_out = '\n';  // the last byte written to standard output
  char last_err = '\n';  // and to standard error
};

void FlushOutput(Output* out) {
  if (!out->failed && !out->pending.empty()) {
    if (WriteAll(STDOUT_FILENO, out->pending.data(), out->pending.size()) ==
        -1) {
      out->failed = true;
      out->error = errno;
    } else {
      out->last_out = out->pending.back();
    }
  }
  out->pending.clear();
}

void EndColor(Output* out) {
  if (out->current != 0) out->pending += kAnsiReset;
  out->current = 0;
}

// Writes to standard error after whatever the relay left there, on a line
// of its own. False if standard error could not take it.
bool WriteOwnLine(Output* out, std::string text) {
  if (out->last_err != '\n') text.insert(0, 1, '\n');
  out->last_err = '\n';
  return WriteAll(STDERR_FILENO, text.data(), text.size()) == 0;
}

void Show(Output* out, const Shown& shown) {
  if (shown.kind == Shown::kNothing) return;
  if (shown.kind == Shown::kMessage) {
    // In its place among the lines, and not in a child's colour.
    EndColor(out);
    FlushOutput(out);
    if (WriteAll(STDERR_FILENO, shown.text.data(), shown.text.size()) == 0) {
      out->last_err = shown.text.back();
    }
    return;
  }
  if (!out->lines) return;
  if (shown.kind == Shown::kStartLine) {
    EndColor(out);
    std::string_view line = shown.text;
    const bool newline = !line.empty() && line.back() == '\n';
    if (newline) line.remove_suffix(1);
    if (out->color) out->pending += kChildAnsiColor[shown.child];
    out->pending += line;
    if (out->color) out->pending += kAnsiReset;
    if (newline) out->pending += '\n';
    return;
  }
  if (shown.text == "\n") {
    EndColor(out);
  } else if (out->color && out->current != shown.child) {
    out->pending += kChildAnsiColor[shown.child];
    out->current = shown.child;
  }
  out->pending += shown.text;
}

double SecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

// Shows what was recorded since the last reading.
void ShowNewCalls(AreaHeader* area, RecordReader* records, RunReader* reader,
                  Output* out) {
  std::vector<Call> calls;
  ReadCalls(area, records, &calls);
  for (const Call& call : calls) Show(out, AddCall(reader, call));
  FlushOutput(out);
}

// Follows the run until the relay ends: shows its calls, ends it at the
// deadline, on a signal to the view or once the output fails, and reaps it.
// The relay's status as waitpid gives it.
int FollowRun(pid_t relay, AreaHeader* area, double seconds,
              const Signals& signals, RunReader* reader, Output* out,
              ViewEnd* end) {
  RecordReader records;
  const double deadline = SecondsNow() + seconds;
  int end_signal = 0;  // what the relay is to be ended with
  int taken = 0;       // a signal to the view, taken while it waited
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(relay, &status, WNOHANG);
    // Read after the check, so that an ended relay's last records are read.
    ShowNewCalls(area, &records, reader, out);
    if (ended == relay) return status;
    if (ended == -1) return -1;
    if (end_signal == 0) {
      if (taken != 0) {
        end->view_signal = taken;
        end_signal = taken;
      } else if (out->failed) {
        end_signal = SIGINT;
      } else if (seconds > 0 && SecondsNow() >= deadline) {
        end->by_deadline = true;
        end_signal = SIGINT;
      }
      if (end_signal != 0) {
        kill(relay, end_signal);
        end->sent_signal = end_signal;
      }
    }
    const timespec tick{0, kReadEveryNs};
    const int sig = sigtimedwait(&signals.caught, nullptr, &tick);
    // SIGPIPE from a failed write of this program's own is that failure.
    if (sig > 0 && taken == 0 && !(sig == SIGPIPE && out->failed)) taken = sig;
  }
}

// Opens the picture's file for writing without emptying it; *created says
// whether it was made here.
int OpenPicture(const std::string& path, bool* created) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  *created = fd != -1;
  if (fd == -1 && errno == EEXIST) {
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  return fd;
}

// Empties a regular file before it is written; anything else (a pipe, a
// terminal) is written as it is.
int EmptyFile(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == -1) return -1;
  return S_ISREG(info.st_mode) ? ftruncate(fd, 0) : 0;
}

// A process's end as a shell shows it: its exit status, or 128 + signal.
int ShellStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The summary of the run; each child's number in its colour when asked.
std::string Summary(const RelayRun& run, bool color, bool area_full) {
  std::string report;
  char line[256];
  if (run.guarded) {
    std::snprintf(line, sizeof line, "%-5s  %5s  %10s  %9s  %9s\n", "child",
                  "turns", "characters", "waiting %", "holding %");
  } else {
    std::snprintf(line, sizeof line, "%-5s  %5s  %10s\n", "child", "turns",
                  "characters");
  }
  report += line;
  std::size_t characters = 0;
  for (int n = 1; n <= kChildren; ++n) {
    const ChildAccount& child = run.child[n];
    characters += child.characters;
    const double life = child.last - child.first;
    const double share = life > 0 ? 100 / life : 0;
    if (color) report += kChildAnsiColor[n];
    std::snprintf(line, sizeof line, "%-5d", n);
    report += line;
    if (color) report += kAnsiReset;
    if (run.guarded) {
      std::snprintf(line, sizeof line, "  %5zu  %10zu  %9.1f  %9.1f\n",
                    child.turns, child.characters, child.waiting * share,
                    child.holding * share);
    } else {
      std::snprintf(line, sizeof line, "  %5zu  %10zu\n", child.turns,
                    child.characters);
    }
    report += line;
  }
  const RelaySummary summary = AnalyseRelay(run.text);
  std::snprintf(line, sizeof line,
                "lines: %zu, whole: %.1f %%, jumps back: %zu, forward: %zu\n",
                summary.lines, summary.whole_percent, summary.repeats,
                summary.skips);
  report += line;
  const double span = run.last_character - run.first_character;
  std::snprintf(line, sizeof line, "characters: %zu in %.2f s, %.0f a second\n",
                characters, span,
                span > 0 ? static_cast<double>(characters) / span : 0.0);
  report += line;
  if (characters == 0) {
    report +=
        "nothing printed yet: the children wait a second before their first "
        "character\n";
  }
  if (run.guarded) {
    // Only once a child has held it.
    if (const int most = MostHolders(run); most > 0) {
      std::snprintf(line, sizeof line, "lock: held by at most %d %s at once\n",
                    most, most == 1 ? "child" : "children");
      report += line;
    }
  } else {
    report +=
        "turns: without the lock none is marked; each is read off its "
        "child's characters,\nthree consecutive positions at most\n";
  }
  if (area_full) {
    report +=
        "recording: the record area filled up; the rest of the run is not "
        "shown\n";
  }
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  ViewOptions options;
  if (const std::string error = ParseOptions(argc, argv, &options);
      !error.empty()) {
    UsageError(error);
  }
  if (options.help) {
    if (WriteAll(STDOUT_FILENO, kUsage, std::strlen(kUsage)) == -1) {
      std::perror("alphaview: cannot write the help");
      return 1;
    }
    return 0;
  }
  const std::string& name = options.program;
  const std::string base = name.substr(name.rfind('/') + 1);
  if (base != "alphaturn" && base != "alpharace") {
    std::fprintf(stderr,
                 "alphaview: %s is not a relay program: it shows alphaturn or "
                 "alpharace\n",
                 name.c_str());
    return 1;
  }
  const std::string program = FindProgram(name);
  if (program.empty()) {
    std::fprintf(stderr, "alphaview: no such program: %s\n", name.c_str());
    return 1;
  }
  const std::string recorder = FindRecorder();
  if (recorder.empty()) {
    std::fprintf(stderr,
                 "alphaview: cannot find its recorder, %s, beside it or in "
                 "%s%s\n",
                 kRecorderName, SelfFolder().c_str(), RECORDER_FROM_BINDIR);
    return 1;
  }
  const bool svg_to_stdout = options.svg_path == "-";
  int svg_fd = -1;
  bool svg_created = false;
  if (svg_to_stdout) {
    svg_fd = STDOUT_FILENO;
  } else if (!options.svg_path.empty()) {
    // Opened before the run, so that a bad path is refused at once, but
    // emptied only when there is a picture to write.
    svg_fd = OpenPicture(options.svg_path, &svg_created);
    if (svg_fd == -1) {
      std::fprintf(stderr, "alphaview: cannot write %s: %s\n",
                   options.svg_path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  int area_fd = -1;
  AreaHeader* area = MakeArea(&area_fd);
  if (area == nullptr) {
    std::perror("alphaview: cannot make the record area");
    return 1;
  }

  Output out;
  out.lines = !svg_to_stdout;
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  out.color =
      UseColor(options.color, isatty(STDOUT_FILENO) == 1, no_color, term);
  const bool summary_color =
      UseColor(options.color, isatty(STDERR_FILENO) == 1, no_color, term);

  Signals signals{};
  CatchEndSignals(&signals);
  WarnOfLeftovers();
  const pid_t relay =
      StartRelay(program, PreloadList(recorder), area_fd, signals);
  if (relay == -1) {
    std::perror("alphaview: fork");
    return 1;
  }
  close(area_fd);

  RunReader reader;
  reader.run.guarded = base == "alphaturn";
  reader.run.parent = relay;
  ViewEnd end;
  const int status =
      FollowRun(relay, area, options.seconds, signals, &reader, &out, &end);
  EndColor(&out);
  if (out.lines && out.last_out != '\n' && !out.failed) out.pending += '\n';
  FlushOutput(&out);
  if (status == -1) {
    std::perror("alphaview: cannot wait for the relay");
    return 1;
  }
  end.relay_status = ShellStatus(status);
  end.output_failed = out.failed;
  end.output_error = out.error;

  const RelayRun& run = reader.run;
  const bool printed = !run.text.empty() || run.child[1].pid != 0 ||
                       run.child[2].pid != 0 || run.child[3].pid != 0;
  const bool failed = RelayFailed(end);
  if (out.failed && out.error != EPIPE) {
    std::fprintf(stderr, "alphaview: cannot write the output: %s\n",
                 std::strerror(out.error));
  } else if (!out.failed && (printed || !failed)) {
    end.summary_lost =
        !WriteOwnLine(&out, Summary(run, summary_color, AreaFull(area)));
    if (svg_fd != -1) {
      const std::string svg = RenderSvg(run, base);
      if ((!svg_to_stdout && EmptyFile(svg_fd) == -1) ||
          WriteAll(svg_fd, svg.data(), svg.size()) == -1 ||
          (!svg_to_stdout && close(svg_fd) == -1)) {
        std::fprintf(stderr, "alphaview: cannot write %s: %s\n",
                     svg_to_stdout ? "the picture" : options.svg_path.c_str(),
                     std::strerror(errno));
        return 1;
      }
    }
  }
  if (failed && !out.failed) {
    char line[512];
    std::snprintf(line, sizeof line, "alphaview: %s ended with status %d%s\n",
                  program.c_str(), end.relay_status,
                  printed ? "" : " before it printed anything");
    WriteOwnLine(&out, line);
  }
  // A run that never printed gets no picture, and no empty file either.
  if (!printed && failed && svg_created) unlink(options.svg_path.c_str());
  const ViewExit exit = ExitOfView(end);
  if (exit.signal != 0) DieBySignal(exit.signal);
  return exit.status;
}
