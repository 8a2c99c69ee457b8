// alphaview: runs alphaturn or alpharace, unchanged, under strace, and
// shows the run child by child: each character in the colour of the child
// that printed it as the lines come, a summary of each child's turns and
// waits at the end, and, if asked, a picture of the run.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>

#include "analysis/relay_text.h"
#include "ipc/write.h"
#include "view/palette.h"
#include "view/svg.h"
#include "view/trace.h"

namespace {

constexpr const char* kUsage =
    "Usage: alphaview [--color=auto|always|never] [--seconds=N] [--svg=FILE] "
    "[PROGRAM]\n"
    "Runs the alphabet relay PROGRAM (alphaturn, the default, or alpharace, "
    "or a\n"
    "path to either) under strace, and shows which child printed each "
    "character.\n"
    "\n"
    "  --color=WHEN   colour the characters by child: auto (on a terminal, "
    "unless\n"
    "                 NO_COLOR is set), always or never; --color alone is "
    "always\n"
    "  --seconds=N    end the run after N seconds, as Ctrl-C does; the whole "
    "run\n"
    "                 takes 20\n"
    "  --svg=FILE     write a picture of the run to FILE: the first lines, "
    "each\n"
    "                 position coloured by its printer, and a timeline of "
    "turns\n"
    "  --help         show this help and exit\n"
    "\n"
    "The relay's output goes to standard output as it comes; its messages and "
    "a\n"
    "summary of the run go to standard error. A bare PROGRAM is looked for "
    "beside\n"
    "alphaview first, then on PATH.\n";

// What strace traces: the relay's output and its lock, nothing else, so
// that the rest of each process runs at full speed.
constexpr const char* kTraceFd = "/dev/fd/3";

// The signal that ends the view, as the handler saw it.
volatile sig_atomic_t g_signal = 0;

void NoteSignal(int sig) { g_signal = sig; }

constexpr int kViewSignals[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void UsageError(const char* message, const char* what) {
  std::fprintf(stderr, "alphaview: %s%s\n", message, what);
  std::fprintf(stderr, "Try 'alphaview --help' for more information.\n");
  std::exit(2);
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// A bare name beside this program first, then on PATH; a path as it is.
// Empty if there is no such program.
std::string FindProgram(const std::string& name, bool beside_self) {
  if (name.find('/') != std::string::npos) {
    return IsExecutableFile(name) ? name : "";
  }
  if (beside_self) {
    char self[4096];
    const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    if (size > 0) {
      std::string dir(self, static_cast<std::size_t>(size));
      dir.erase(dir.rfind('/') + 1);
      dir += name;
      if (IsExecutableFile(dir)) return dir;
    }
  }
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

// A process's end as a shell shows it: its exit status, or 128 + signal.
int ShellStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double SecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

// Starts strace on the program, its trace on the write end of the pipe;
// strace's own messages go to standard error, the relay's output nowhere,
// as it comes back through the trace. The relay gets the signal mask and
// dispositions this program started with.
pid_t StartTracer(const std::string& strace, const std::string& program,
                  int trace_fd, const sigset_t& start_mask,
                  const struct sigaction* start_actions) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (std::size_t k = 0; k < std::size(kViewSignals); ++k) {
    sigaction(kViewSignals[k], &start_actions[k], nullptr);
  }
  std::signal(SIGPIPE, SIG_DFL);
  sigprocmask(SIG_SETMASK, &start_mask, nullptr);
  if (trace_fd == 3) {
    fcntl(3, F_SETFD, 0);
  } else if (dup2(trace_fd, 3) == -1) {
    std::perror("alphaview: dup2");
    _exit(127);
  }
  // The script is fixed and the program its argument, never part of it.
  const char* argv[] = {"strace",
                        "-f",
                        "-ttt",
                        "-T",
                        "-qq",
                        "-s",
                        "65536",
                        "--seccomp-bpf",
                        "-e",
                        "trace=write,semtimedop",
                        "-e",
                        "signal=none",
                        "-o",
                        kTraceFd,
                        "/bin/sh",
                        "-c",
                        "exec \"$0\" 3>&- >/dev/null 2>&1",
                        program.c_str(),
                        nullptr};
  execv(strace.c_str(), const_cast<char* const*>(argv));
  std::fprintf(stderr, "alphaview: cannot run %s: %s\n", strace.c_str(),
               std::strerror(errno));
  _exit(127);
}

struct Output {
  bool color = false;
  int current = 0;      // the child whose colour is on, or 0
  std::string pending;  // for standard output, written once a read is done
  bool failed = false;  // standard output could not be written
  int error = 0;
};

void FlushOutput(Output* out) {
  if (out->failed || out->pending.empty()) {
    out->pending.clear();
    return;
  }
  if (WriteAll(STDOUT_FILENO, out->pending.data(), out->pending.size()) == -1) {
    out->failed = true;
    out->error = errno;
  }
  out->pending.clear();
}

void EndColor(Output* out) {
  if (out->current != 0) out->pending += kAnsiReset;
  out->current = 0;
}

void Show(Output* out, const Shown& shown) {
  switch (shown.kind) {
    case Shown::kNothing:
      return;
    case Shown::kStartLine:
      EndColor(out);
      if (out->color) {
        std::string_view line = shown.text;
        const bool newline = !line.empty() && line.back() == '\n';
        if (newline) line.remove_suffix(1);
        out->pending += kChildAnsiColor[shown.child];
        out->pending += line;
        out->pending += kAnsiReset;
        if (newline) out->pending += '\n';
      } else {
        out->pending += shown.text;
      }
      return;
    case Shown::kCharacters:
      if (out->color && shown.text != "\n" && out->current != shown.child) {
        out->pending += kChildAnsiColor[shown.child];
        out->current = shown.child;
      } else if (shown.text == "\n") {
        EndColor(out);
      }
      out->pending += shown.text;
      return;
    case Shown::kMessage:
      // In its place among the lines, and not in a child's colour.
      EndColor(out);
      FlushOutput(out);
      WriteAll(STDERR_FILENO, shown.text.data(), shown.text.size());
      return;
  }
}

// False when standard error could not take it.
bool PrintSummary(const RelayRun& run) {
  std::string report;
  char line[256];
  if (!run.text.empty() && run.text.back() != '\n') report += '\n';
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
    if (run.guarded) {
      std::snprintf(line, sizeof line, "%-5d  %5zu  %10zu  %9.1f  %9.1f\n", n,
                    child.turns, child.characters, child.waiting * share,
                    child.holding * share);
    } else {
      std::snprintf(line, sizeof line, "%-5d  %5zu  %10zu\n", n, child.turns,
                    child.characters);
    }
    report += line;
  }
  const RelaySummary summary = AnalyseRelay(run.text);
  const double whole = summary.lines == 0
                           ? 0
                           : 100.0 * static_cast<double>(summary.whole_lines) /
                                 static_cast<double>(summary.lines);
  std::snprintf(line, sizeof line,
                "lines: %zu, whole: %.1f %%, jumps back: %zu, forward: %zu\n",
                summary.lines, whole, summary.repeats, summary.skips);
  report += line;
  const double span = run.last_character - run.first_character;
  std::snprintf(line, sizeof line, "characters: %zu in %.2f s, %.0f a second\n",
                characters, span,
                span > 0 ? static_cast<double>(characters) / span : 0.0);
  report += line;
  if (!run.guarded) {
    report +=
        "turns: without the lock none is marked; each is read off its "
        "child's characters,\nthree consecutive positions at most\n";
  }
  report +=
      "traced: strace slows each write and lock call, and so the relay; its "
      "untraced\nfigures are those of docs/benchmarks.md\n";
  return WriteAll(STDERR_FILENO, report.data(), report.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  ColorMode color = ColorMode::kAuto;
  double seconds = 0;
  const char* svg_path = nullptr;
  const option options[] = {{"color", optional_argument, nullptr, 'c'},
                            {"colour", optional_argument, nullptr, 'c'},
                            {"seconds", required_argument, nullptr, 's'},
                            {"svg", required_argument, nullptr, 'g'},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "+:h", options, nullptr)) != -1;) {
    switch (c) {
      case 'c':
        if (optarg == nullptr || std::strcmp(optarg, "always") == 0) {
          color = ColorMode::kAlways;
        } else if (std::strcmp(optarg, "never") == 0) {
          color = ColorMode::kNever;
        } else if (std::strcmp(optarg, "auto") == 0) {
          color = ColorMode::kAuto;
        } else {
          UsageError("--color must be auto, always or never, not ", optarg);
        }
        break;
      case 's': {
        const char* value = optarg != nullptr ? optarg : "";
        char* end = nullptr;
        errno = 0;
        seconds = std::strtod(value, &end);
        if (end == value || *end != '\0' || errno != 0 ||
            !std::isfinite(seconds) || seconds <= 0) {
          UsageError("--seconds needs a positive number, not ", value);
        }
        break;
      }
      case 'g':
        svg_path = optarg;
        break;
      case 'h':
        if (WriteAll(STDOUT_FILENO, kUsage, std::strlen(kUsage)) == -1) {
          std::perror("alphaview: cannot write the help");
          return 1;
        }
        return 0;
      case ':':
        UsageError("a value is needed for ", argv[optind - 1]);
      default:
        UsageError("unknown option ", argv[optind - 1]);
    }
  }
  if (argc - optind > 1)
    UsageError("one program at most, not also ", argv[optind + 1]);
  const std::string name = optind < argc ? argv[optind] : "alphaturn";
  const std::string base = name.substr(name.rfind('/') + 1);
  if (base != "alphaturn" && base != "alpharace") {
    std::fprintf(stderr,
                 "alphaview: %s is not a relay program: it shows alphaturn or "
                 "alpharace\n",
                 name.c_str());
    return 1;
  }
  const std::string program = FindProgram(name, true);
  if (program.empty()) {
    std::fprintf(stderr, "alphaview: no such program: %s\n", name.c_str());
    return 1;
  }
  const std::string strace = FindProgram("strace", false);
  if (strace.empty()) {
    std::fprintf(stderr,
                 "alphaview: strace is not installed; it comes in the Debian "
                 "package strace\n");
    return 1;
  }
  int svg_fd = -1;
  if (svg_path != nullptr) {
    svg_fd = open(svg_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (svg_fd == -1) {
      std::fprintf(stderr, "alphaview: cannot write %s: %s\n", svg_path,
                   std::strerror(errno));
      return 1;
    }
  }

  Output out;
  out.color = UseColor(color, isatty(STDOUT_FILENO) == 1,
                       std::getenv("NO_COLOR"), std::getenv("TERM"));

  // The signals that end a view are caught only while it waits for the
  // trace, so that a handler never cuts a write short; one ignored at start
  // stays ignored. A reader that is gone shows as EPIPE.
  sigset_t blocked;
  sigset_t start_mask;
  sigemptyset(&blocked);
  struct sigaction start_actions[std::size(kViewSignals)];
  for (std::size_t k = 0; k < std::size(kViewSignals); ++k) {
    sigaction(kViewSignals[k], nullptr, &start_actions[k]);
    if (start_actions[k].sa_handler == SIG_IGN) continue;
    struct sigaction catcher {};
    catcher.sa_handler = NoteSignal;
    sigemptyset(&catcher.sa_mask);
    sigaction(kViewSignals[k], &catcher, nullptr);
    sigaddset(&blocked, kViewSignals[k]);
  }
  sigprocmask(SIG_BLOCK, &blocked, &start_mask);
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t waiting_mask = start_mask;
  for (const int sig : kViewSignals) sigdelset(&waiting_mask, sig);

  int trace_pipe[2];
  if (pipe2(trace_pipe, O_CLOEXEC) == -1) {
    std::perror("alphaview: pipe");
    return 1;
  }
  const pid_t tracer =
      StartTracer(strace, program, trace_pipe[1], start_mask, start_actions);
  if (tracer == -1) {
    std::perror("alphaview: fork");
    return 1;
  }
  close(trace_pipe[1]);

  RelayRun run;
  run.guarded = base == "alphaturn";
  CallJoiner joiner;
  std::string buffer;
  const double deadline = SecondsNow() + seconds;
  int end_signal = 0;  // what the relay is to be ended with
  bool end_sent = false;
  int view_signal = 0;  // a signal that ended the view
  bool read_failed = false;
  for (;;) {
    // Checked on every round: a trace that never runs dry never lets the
    // wait below time out.
    if (seconds > 0 && end_signal == 0 && SecondsNow() >= deadline) {
      end_signal = SIGINT;
    }
    if (end_signal != 0 && !end_sent && run.parent != 0) {
      kill(run.parent, end_signal);
      end_sent = true;
    }
    timespec wait{};
    timespec* timeout = nullptr;
    if (seconds > 0 && end_signal == 0) {
      const double left = std::max(deadline - SecondsNow(), 0.0);
      wait.tv_sec = static_cast<time_t>(left);
      wait.tv_nsec = static_cast<long>((left - std::floor(left)) * 1e9);
      timeout = &wait;
    }
    pollfd trace{trace_pipe[0], POLLIN, 0};
    const int ready = ppoll(&trace, 1, timeout, &waiting_mask);
    if (ready == -1 && errno == EINTR) {
      if (g_signal != 0 && view_signal == 0) {
        view_signal = g_signal;
        if (end_signal == 0) end_signal = view_signal;
      }
      continue;
    }
    if (ready == 0) continue;  // the time is up: see above
    if (ready == -1) {
      std::perror("alphaview: cannot wait for the trace");
      read_failed = true;
      if (end_signal == 0) end_signal = SIGINT;
      break;
    }
    char chunk[65536];
    const ssize_t size = read(trace_pipe[0], chunk, sizeof chunk);
    if (size == 0) break;
    if (size == -1) {
      if (errno == EINTR || errno == EAGAIN) continue;
      std::perror("alphaview: cannot read the trace");
      read_failed = true;
      if (end_signal == 0) end_signal = SIGINT;
      break;
    }
    buffer.append(chunk, static_cast<std::size_t>(size));
    std::size_t begin = 0;
    for (std::size_t end; (end = buffer.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
      const std::optional<TraceLine> line =
          ParseTraceLine(std::string_view(buffer).substr(begin, end - begin));
      if (!line) continue;
      if (const std::optional<Call> call = JoinCall(&joiner, *line)) {
        Show(&out, AddCall(&run, *call));
      }
    }
    buffer.erase(0, begin);
    FlushOutput(&out);
    if (out.failed && end_signal == 0) end_signal = SIGINT;
  }
  EndColor(&out);
  FlushOutput(&out);
  // The loop was left before it could end the relay.
  if (end_signal != 0 && !end_sent && run.parent != 0) {
    kill(run.parent, end_signal);
  }
  close(trace_pipe[0]);

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(tracer, &status, 0);
  } while (waited == -1 && errno == EINTR);
  if (waited == -1) {
    std::perror("alphaview: cannot wait for strace");
    return 1;
  }

  if (out.failed) {
    if (out.error == EPIPE) {
      // The reader is gone, as under "| head": go quietly the same way.
      std::signal(SIGPIPE, SIG_DFL);
      raise(SIGPIPE);
      // The kernel drops it where this is the first process of a PID
      // namespace; the status then says what a shell would.
      std::exit(128 + SIGPIPE);
    }
    std::fprintf(stderr, "alphaview: cannot write the output: %s\n",
                 std::strerror(out.error));
    return 1;
  }
  if (run.parent == 0) {
    // strace has said why, if it could; this says that the relay never ran.
    const int code = ShellStatus(status);
    std::fprintf(stderr, "alphaview: %s did not run under strace (status %d)\n",
                 program.c_str(), code);
    return code != 0 ? code : 1;
  }
  const bool summary_written = PrintSummary(run);
  if (svg_fd != -1) {
    const std::string svg = RenderSvg(run, base);
    if (WriteAll(svg_fd, svg.data(), svg.size()) == -1 || close(svg_fd) == -1) {
      std::fprintf(stderr, "alphaview: cannot write %s: %s\n", svg_path,
                   std::strerror(errno));
      return 1;
    }
  }
  int result = ShellStatus(status);
  if (view_signal != 0) {
    result = 128 + view_signal;
  } else if (end_signal == SIGINT && result == 128 + SIGINT) {
    result = 0;  // ended by --seconds, as asked
  }
  // A summary that was lost, or a trace that could not be read to its end,
  // is a failure even when the relay's run was not.
  return (read_failed || !summary_written) && result == 0 ? 1 : result;
}
