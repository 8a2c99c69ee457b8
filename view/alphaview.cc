// alphaview: runs alphaturn or alpharace, unchanged, with the recorder
// preloaded into it, and shows the run child by child: each character in
// the colour of the child that printed it as the lines come, a summary of
// each child's turns and waits at the end, and, if asked, a picture of the
// run. The recorder appends each write, semop and clock read of the relay
// to an area that this program shares with it and reads as the records
// come; the relay's standard error goes to a file that this program reads
// too, which gives the order its bytes took.
#include <elf.h>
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
#include "view/launch.h"
#include "view/options.h"
#include "view/palette.h"
#include "view/records.h"
#include "view/run.h"
#include "view/summary.h"
#include "view/svg.h"

namespace {

// How often the records are read: often enough for the lines to look live.
constexpr long kReadEveryNs = 10L * 1000 * 1000;

// How long after the relay's start the recorder has to say that it reached
// the relay: its loader takes a few milliseconds, on a busy machine or
// under an emulator a few hundred.
constexpr double kReachSeconds = 10;

// More bytes than a loader's or libc's few words that no record accounts
// for: the relay's own output is going past the recorder, as when the
// relay has started another program; the run is ended then.
constexpr std::size_t kMostUnrecorded = 4096;

// A pause of the view shorter than this is no stop worth a word.
constexpr double kLeastStop = 0.1;

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "alphaview: %s\n", message.c_str());
  std::fprintf(stderr, "Try 'alphaview --help' for more information.\n");
  std::exit(2);
}

struct Output {
  bool lines = true;  // the relay's lines go to standard output
  bool color = false;
  const char* const* colors = kChildAnsi16;  // the terminal's table
  int current = 0;      // the child whose colour is on, or 0
  std::string pending;  // for standard output, written once a reading is done
  bool failed = false;  // standard output could not be written
  int error = 0;
  char last_out = '\n';            // the last byte written to standard output
  char last_err = '\n';            // and to standard error
  std::string relay;               // the relay's name, which marks its words
  std::vector<std::string> words;  // the relay's messages, for the picture
};

// The most of the relay's messages that the picture lists.
constexpr std::size_t kMostWords = 8;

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
    // In its place among the lines, on a line of its own that says whose
    // words these are, and not in a child's colour; its bytes as they are.
    EndColor(out);
    FlushOutput(out);
    std::string line =
        out->last_out != '\n' || out->last_err != '\n' ? "\n" : "";
    line += out->relay + ": " + shown.text;
    if (line.back() != '\n') line += '\n';
    if (WriteAll(STDERR_FILENO, line.data(), line.size()) == 0) {
      out->last_err = '\n';
    }
    if (out->words.size() < kMostWords) {
      std::string word = shown.text;
      while (!word.empty() && word.back() == '\n') word.pop_back();
      out->words.push_back(word);
    }
    return;
  }
  if (!out->lines) return;
  if (shown.kind == Shown::kStartLine) {
    EndColor(out);
    std::string_view line = shown.text;
    const bool newline = !line.empty() && line.back() == '\n';
    if (newline) line.remove_suffix(1);
    if (out->color) out->pending += out->colors[shown.child];
    out->pending += line;
    if (out->color) out->pending += kAnsiReset;
    if (newline) out->pending += '\n';
    return;
  }
  if (shown.text == "\n") {
    EndColor(out);
  } else if (out->color && out->current != shown.child) {
    out->pending += out->colors[shown.child];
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

// The relay's standard error, read as it grows.
struct OutputFile {
  int fd = -1;
  off_t read = 0;  // bytes read so far
};

// The bytes written since the last reading; false if the file could not
// be read.
bool ReadOutput(OutputFile* file, std::string* bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = pread(file->fd, buffer, sizeof buffer, file->read);
    if (got == -1 && errno == EINTR) continue;
    if (got == -1) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<std::size_t>(got));
    file->read += got;
  }
}

// Whether the recorder found itself in another program than the one named:
// a wrapper that the relay then replaced.
bool RunsOtherProgram(const RelayRun& run, dev_t device, ino_t inode) {
  return run.reached &&
         (run.program_device != device || run.program_inode != inode);
}

// What the exec pipe says of the relay's exec: closed by the exec, or
// given its errno where it failed.
enum class Exec { kPending, kDone, kFailed };

Exec ExecState(int fd) {
  int error = 0;
  const ssize_t got = read(fd, &error, sizeof error);
  if (got > 0) return Exec::kFailed;
  if (got == 0) return Exec::kDone;
  return errno == EAGAIN || errno == EINTR ? Exec::kPending : Exec::kFailed;
}

// What the view follows the run with.
struct Following {
  AreaHeader* area = nullptr;
  int area_fd = -1;
  off_t area_released = 0;  // the area's bytes given back so far
  off_t output_released = 0;
  OutputFile output;
  int exec = -1;  // read end of the pipe that exec closes
  Exec exec_state = Exec::kPending;
  std::vector<Stop> view_stops;   // SIGCONT after a stop of the view
  std::vector<Stop> relay_stops;  // the relay seen stopped, then continued
  dev_t program_device = 0;       // the relay program, as named
  ino_t program_inode = 0;
};

// Shows what the relay wrote and what was recorded since the last reading:
// the bytes first, then the records that account for them. final once the
// relay has ended, when nothing more can come.
// Gives back to the system the pages of the area and of the output file
// that have been read and will not be read again: the records before the
// first one still unfinished, and the output's bytes, which the reader
// keeps. The relay never writes to them again: slots are taken in order,
// and the output file is only appended to.
void ReleaseRead(Following* following, const RecordReader& records) {
  constexpr off_t kAtLeast = off_t{1} << 20;
  const off_t page = sysconf(_SC_PAGESIZE);
  std::uint32_t first_unread = records.next;
  for (const std::uint32_t slot : records.pending) {
    first_unread = std::min(first_unread, slot);
  }
  const off_t area_end =
      static_cast<off_t>(AreaBytes(first_unread)) / page * page;
  // The header's page stays.
  const off_t area_from = std::max(following->area_released, page);
  if (area_end - area_from >= kAtLeast &&
      fallocate(following->area_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                area_from, area_end - area_from) == 0) {
    following->area_released = area_end;
  }
  const off_t output_end = following->output.read / page * page;
  if (output_end - following->output_released >= kAtLeast &&
      fallocate(following->output.fd,
                FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                following->output_released,
                output_end - following->output_released) == 0) {
    following->output_released = output_end;
  }
}

bool ShowNewCalls(Following* following, RecordReader* records,
                  RunReader* reader, Output* out, bool final) {
  std::string bytes;
  const bool read = ReadOutput(&following->output, &bytes);
  std::vector<Call> calls;
  Unfinished unfinished;
  ReadCalls(following->area, records, &calls, &unfinished);
  unfinished.full = AreaFull(following->area);
  for (const Call& call : calls) Show(out, AddCall(reader, call));
  std::vector<Shown> shown;
  PlaceOutput(reader, bytes, unfinished, final, &shown);
  for (const Shown& each : shown) Show(out, each);
  FlushOutput(out);
  ReleaseRead(following, *records);
  return read;
}

// Follows the run until the relay ends: shows its calls, ends it at the
// deadline, on a signal to the view, once the output fails, or once it
// shows that it cannot be recorded, and reaps it. The relay's status as
// waitpid gives it.
int FollowRun(pid_t relay, Following* following, double seconds,
              const Signals& signals, RunReader* reader, Output* out,
              ViewEnd* end) {
  RecordReader records;
  const double deadline = SecondsNow() + seconds;
  double exec_done = 0;  // when the relay's exec was seen to be done
  int end_signal = 0;    // what the relay is to be ended with
  int taken = 0;         // a signal to the view, taken while it waited
  double last_tick = SecondsNow();  // when the tick before this one began
  Stop gap;  // a wait that took far longer than asked, maybe a stop
  int gap_ticks = 0;
  double relay_stopped = 0;  // when the relay alone was seen to stop
  for (;;) {
    // A stop lands anywhere in a tick: it began after the last one began.
    const double since = last_tick;
    last_tick = SecondsNow();
    int status = 0;
    const pid_t seen =
        waitpid(relay, &status, WNOHANG | WUNTRACED | WCONTINUED);
    const bool ended =
        seen == relay && (WIFEXITED(status) || WIFSIGNALED(status));
    if (seen == relay && WIFSTOPPED(status)) relay_stopped = SecondsNow();
    if (seen == relay && WIFCONTINUED(status)) {
      // Stopped and continued with the view, which could not see the stop
      // itself: since the view's last tick.
      const double from = relay_stopped != 0 ? relay_stopped : since;
      following->relay_stops.push_back({from, SecondsNow()});
      relay_stopped = 0;
    }
    // Read after the check, so that an ended relay's last records are read.
    if (!ShowNewCalls(following, &records, reader, out, ended) &&
        !end->not_recorded) {
      std::perror("alphaview: cannot read the relay's output");
      end->not_recorded = true;
    }
    if (ended) {
      // An exec that failed has said so before the child's end.
      if (following->exec_state == Exec::kPending) {
        following->exec_state = ExecState(following->exec);
      }
      return status;
    }
    if (seen == -1) return -1;
    if (following->exec_state == Exec::kPending) {
      following->exec_state = ExecState(following->exec);
      if (following->exec_state == Exec::kDone) exec_done = SecondsNow();
    }
    const RelayRun& run = reader->run;
    const bool unreached = !run.reached && exec_done != 0 &&
                           SecondsNow() - exec_done >= kReachSeconds;
    const bool other_program = RunsOtherProgram(run, following->program_device,
                                                following->program_inode);
    if (end_signal == 0) {
      if (taken != 0) {
        end->view_signal = taken;
        end_signal = taken;
      } else if (out->failed || unreached || other_program ||
                 end->not_recorded || run.unrecorded > kMostUnrecorded) {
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
    const double before_wait = SecondsNow();
    const int sig = sigtimedwait(&signals.caught, nullptr, &tick);
    const double woke = SecondsNow();
    // A stop inside the wait shows as a long wait; its SIGCONT may come
    // only with the next one, and says that it was a stop.
    if (woke - before_wait > kLeastStop) {
      gap = {before_wait, woke};
      gap_ticks = 0;
    } else if (++gap_ticks > 2) {
      gap = {};
    }
    if (sig == SIGCONT) {
      if (gap.to != 0) {
        following->view_stops.push_back(gap);
      } else if (woke - since > kLeastStop) {
        following->view_stops.push_back({since, woke});
      }
      gap = {};
      continue;
    }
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
  if (const std::string why = UnrecordableProgram(name, program);
      !why.empty()) {
    WriteAll(STDERR_FILENO, why.data(), why.size());
    return 1;
  }
  struct stat program_file {};
  if (stat(program.c_str(), &program_file) == -1) {
    std::fprintf(stderr, "alphaview: cannot read %s: %s\n", program.c_str(),
                 std::strerror(errno));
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
  RelayFiles files;
  AreaHeader* area = MakeArea(&files.area);
  if (area == nullptr) {
    std::perror("alphaview: cannot make the record area");
    return 1;
  }
  files.output = MakeOutputFile();
  if (files.output == -1) {
    std::perror("alphaview: cannot make the file for the relay's output");
    return 1;
  }
  files.recorder = AboveStandard(open(recorder.c_str(), O_RDONLY | O_CLOEXEC));
  if (files.recorder == -1) {
    std::fprintf(stderr, "alphaview: cannot open %s: %s\n", recorder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  int exec_pipe[2] = {-1, -1};
  if (pipe2(exec_pipe, O_CLOEXEC) == -1 ||
      (exec_pipe[0] = AboveStandard(exec_pipe[0])) == -1 ||
      (exec_pipe[1] = AboveStandard(exec_pipe[1])) == -1 ||
      fcntl(exec_pipe[0], F_SETFL, O_NONBLOCK) == -1) {
    std::perror("alphaview: cannot make a pipe");
    return 1;
  }
  files.exec = exec_pipe[1];

  Output out;
  out.lines = !svg_to_stdout;
  out.relay = base;
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  out.color =
      UseColor(options.color, isatty(STDOUT_FILENO) == 1, no_color, term);
  out.colors = ChildAnsiColors(term, std::getenv("COLORTERM"));
  const bool summary_color =
      UseColor(options.color, isatty(STDERR_FILENO) == 1, no_color, term);

  Signals signals{};
  TakeBackChildSignal(&signals);
  CatchEndSignals(&signals);
  const KeysFound keys_before = LookAtKeys();
  const std::string before_run = BeforeRunWarning(keys_before, name);
  if (!before_run.empty()) {
    WriteAll(STDERR_FILENO, before_run.data(), before_run.size());
  }
  const double started = SecondsNow();
  const pid_t relay =
      StartRelay(program, PreloadList(files.recorder), files, signals);
  if (relay == -1) {
    std::perror("alphaview: fork");
    return 1;
  }
  close(files.recorder);
  close(files.exec);
  Following following;
  following.area = area;
  following.area_fd = files.area;
  following.output.fd = files.output;
  following.exec = exec_pipe[0];
  following.program_device = program_file.st_dev;
  following.program_inode = program_file.st_ino;

  RunReader reader;
  reader.run.guarded = base == "alphaturn";
  reader.run.parent = relay;
  ViewEnd end;
  const int status = FollowRun(relay, &following, options.seconds, signals,
                               &reader, &out, &end);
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
  const bool other_program =
      RunsOtherProgram(run, program_file.st_dev, program_file.st_ino);
  // A program that could not be run has said so; anything else that ran
  // was to be recorded.
  const bool ran = following.exec_state == Exec::kDone;
  const bool unrecorded_run =
      ran && (!run.reached || other_program || run.unrecorded > 0);
  if (unrecorded_run) end.not_recorded = true;
  const bool printed = run.reached && !other_program &&
                       (!run.text.empty() || run.child[1].pid != 0 ||
                        run.child[2].pid != 0 || run.child[3].pid != 0);
  const bool failed = RelayFailed(end);
  // What is said under the summary, and carried by the picture: what was
  // at the keys before, the stops, how the relay ended, what it left.
  std::vector<std::string> said;
  if (!before_run.empty()) said.push_back(before_run);
  for (const std::string& line : StopLines(
           run, MergeStops(following.view_stops, following.relay_stops))) {
    said.push_back("alphaview: " + line + "\n");
  }
  if (status != 0 || end.sent_signal != 0) {
    said.push_back(
        "alphaview: " + program + " " +
        EndWords(status, end.sent_signal != 0 &&
                             end.relay_status == 128 + end.sent_signal) +
        (end.by_deadline ? ", at the --seconds deadline" : "") +
        (printed ? "" : " before it printed anything") + "\n");
  }
  const bool in_use_before = keys_before.set.live || keys_before.segment.live;
  if (const std::string left = LeftBehind(LookAtKeys(), in_use_before);
      !left.empty()) {
    said.push_back(left);
  }
  if (unrecorded_run) said.push_back(NotRecorded(program, run, other_program));
  std::string under;  // said under the summary, or alone without one
  for (const std::string& line : said) under += line;
  if (out.failed && out.error != EPIPE) {
    std::fprintf(stderr, "alphaview: cannot write the output: %s\n",
                 std::strerror(out.error));
  } else if (!out.failed && printed) {
    const std::string summary =
        Summary(run, summary_color ? out.colors : nullptr, AreaFull(area));
    end.summary_lost = !WriteOwnLine(&out, summary + under);
    if (svg_fd != -1) {
      // The picture carries the relay's words too.
      std::vector<std::string> pictured = said;
      for (const std::string& word : out.words) {
        pictured.push_back(base + " said: " + word);
      }
      const RunEnd judged{failed, end.not_recorded, !before_run.empty()};
      const Verdict verdict =
          JudgeRun(run, base, SecondsNow() - started, judged,
                   Summary(run, nullptr, AreaFull(area)), pictured);
      const std::string svg = RenderSvg(run, base, verdict, options.window);
      if ((!svg_to_stdout && EmptyFile(svg_fd) == -1) ||
          WriteAll(svg_fd, svg.data(), svg.size()) == -1 ||
          (!svg_to_stdout && close(svg_fd) == -1)) {
        std::fprintf(stderr, "alphaview: cannot write %s: %s\n",
                     svg_to_stdout ? "the picture" : options.svg_path.c_str(),
                     std::strerror(errno));
        return 1;
      }
    }
  } else if (!out.failed) {
    // No summary to write them under: the lines alone, but for the
    // warning already said before the run.
    if (under.size() > before_run.size()) {
      WriteOwnLine(&out, under.substr(before_run.size()));
    }
  }
  if (ran && !printed && !failed && !out.failed && !unrecorded_run &&
      end.sent_signal == 0) {
    // A relay prints its start lines at once: one that ends without them
    // is no relay run to show.
    char line[512];
    std::snprintf(line, sizeof line,
                  "alphaview: %s ended before it printed anything\n",
                  program.c_str());
    WriteOwnLine(&out, line);
    end.not_recorded = true;
  }
  // A run that never printed gets no picture, and no empty file either.
  if (!printed && svg_created) unlink(options.svg_path.c_str());
  const ViewExit exit = ExitOfView(end);
  if (exit.signal != 0) DieBySignal(exit.signal);
  return exit.status;
}
