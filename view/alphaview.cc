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
#include <sys/resource.h>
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
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/relay_text.h"
#include "ipc/ipc.h"
#include "ipc/signals.h"
#include "ipc/write.h"
#include "recorder/record.h"
#include "relay/facts.h"
#include "view/ending.h"
#include "view/keep.h"
#include "view/launch.h"
#include "view/options.h"
#include "view/palette.h"
#include "view/records.h"
#include "view/report.h"
#include "view/run.h"
#include "view/show.h"
#include "view/shown_text.h"
#include "view/summary.h"
#include "view/svg.h"
#include "view/words.h"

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
  Complain("%s", message.c_str());
  std::fprintf(stderr, "%s\n",
               _("Try 'alphaview --help' for more information."));
  std::exit(2);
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
  int save = -1;  // where the run is kept as it comes, or -1
  KeptWriter writer;
  KeptTotals kept;  // what was kept, counted as it was
  bool save_failed = false;
  int save_error = 0;
};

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

// Appends bytes to the kept run, once nothing has failed there; a failure
// is kept. Whether they were written.
bool Keep(Following* following, const std::string& bytes) {
  if (following->save == -1 || following->save_failed) return false;
  if (WriteAll(following->save, bytes.data(), bytes.size()) == -1) {
    following->save_failed = true;
    following->save_error = errno;
    return false;
  }
  return true;
}

// Appends a part to the kept run, compressed as it comes; the last one
// ends it. Whether it was written.
bool KeepPart(Following* following, const std::string& part, bool last) {
  if (following->save == -1 || following->save_failed) return false;
  std::string compressed;
  if (!CompressKept(&following->writer, part, last, &compressed)) {
    following->save_failed = true;
    following->save_error = errno;
    return false;
  }
  return Keep(following, compressed);
}

// Shows what the relay wrote and what was recorded since the last reading:
// the bytes first, then the records that account for them, and keeps them
// where asked. final once the relay has ended, when nothing more can come.
bool ShowNewCalls(Following* following, RecordReader* records,
                  RunReader* reader, Output* out, bool final) {
  Reading reading;
  reading.final = final;
  const bool read = ReadOutput(&following->output, &reading.bytes);
  ReadCalls(following->area, records, &reading.calls, &reading.unfinished);
  reading.unfinished.full = AreaFull(following->area);
  if (following->save != -1) {
    KeepPart(following, KeptReadingBytes(reading, &following->writer.coding),
             false);
    ++following->kept.readings;
    following->kept.calls += reading.calls.size();
    following->kept.bytes += reading.bytes.size();
  }
  TakeReading(reading, reader, out);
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
      Complain("%s: %s", _("cannot read the relay's output"),
               std::strerror(errno));
      end->not_recorded = true;
    }
    // Records that no call began: what follows them is not read, and the
    // run is ended as one not recorded in full.
    if (records.flooded && !end->unbegun) {
      end->unbegun = true;
      end->not_recorded = true;
    }
    if (reader->overrun) end->not_recorded = true;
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
      } else if (out->failed || following->save_failed || unreached ||
                 other_program || end->not_recorded ||
                 run.unrecorded > kMostUnrecorded) {
        end->unreached = unreached;
        end_signal = signals.end_relay;
      } else if (seconds > 0 && SecondsNow() >= deadline) {
        end->by_deadline = true;
        end_signal = signals.end_relay;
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
    // SIGPIPE from a failed write of this program's own, to its output or
    // to the kept run, is that failure.
    const bool own_pipe =
        sig == SIGPIPE && (out->failed || following->save_failed);
    if (sig > 0 && taken == 0 && !own_pipe) taken = sig;
  }
}

// Opens the picture's file for writing without emptying it; *created says
// whether it was made here. Above the standard descriptors, so that a
// closed one is never taken by a file of the view's and written into by
// what writes there.
int OpenPicture(const std::string& path, bool* created) {
  int fd = AboveStandard(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  *created = fd != -1;
  if (fd == -1 && errno == EEXIST) {
    fd = AboveStandard(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  }
  return fd;
}

// Whether the open file fd is the file that other describes.
bool SameFile(int fd, const struct stat& other) {
  struct stat info {};
  return fd != -1 && fstat(fd, &info) == 0 && info.st_dev == other.st_dev &&
         info.st_ino == other.st_ino;
}

// A process's end as a shell shows it: its exit status, or 128 + signal.
int ShellStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The time now in UTC, as a kept run's header gives it.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char text[32] = "";
  if (gmtime_r(&now, &utc) != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  return text;
}

// The relay program that name stands for, checked for what the view can
// record; empty, with the words said, where there is none to run.
std::string FindRelay(const std::string& name) {
  const std::string base = name.substr(name.rfind('/') + 1);
  if (!IsRelayProgram(base)) {
    Complain(_("%s is not a relay program: it shows alphaturn or alpharace"),
             name.c_str());
    return "";
  }
  std::string program = FindProgram(name);
  if (program.empty()) {
    Complain(_("no such program: %s"), name.c_str());
    return "";
  }
  if (const std::string why = UnrecordableProgram(name, program);
      !why.empty()) {
    WriteAll(STDERR_FILENO, why.data(), why.size());
    return "";
  }
  return program;
}

// Runs the relay program found for name and shows it, keeping it in save
// where that is not -1. False where it could not be run at all.
bool ViewLive(const std::string& name, const std::string& program,
              const ViewOptions& options, const Signals& signals, int save,
              Viewed* viewed) {
  // Which of the two it is, by what its file says it does; by its name
  // only where it says nothing.
  const std::string variant = RelayVariant(program);
  const std::string base =
      variant.empty() ? name.substr(name.rfind('/') + 1) : variant;
  struct stat program_file {};
  if (stat(program.c_str(), &program_file) == -1) {
    Complain(_("cannot read %s: %s"), program.c_str(), std::strerror(errno));
    return false;
  }
  const std::string recorder = FindRecorder();
  if (recorder.empty()) {
    Complain(_("cannot find its recorder, %s, beside it or in %s%s"),
             kRecorderName, SelfFolder().c_str(), RECORDER_FROM_BINDIR);
    return false;
  }
  // The record area and the file of the relay's output count against the
  // file-size limit, as any file does; the relay's writes too, which a
  // low limit would end with SIGXFSZ. Said before anything starts.
  constexpr rlim_t kOutputRoom = rlim_t{16} << 20;
  const rlim_t needed = AreaBytes(kAreaCapacity) + kOutputRoom;
  if (rlimit limit{}; getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                      limit.rlim_cur != RLIM_INFINITY &&
                      limit.rlim_cur < needed) {
    Complain(_("the file-size limit (ulimit -f) is %llu KiB; a view needs at "
               "least %llu KiB for its record area and the relay's output"),
             static_cast<unsigned long long>(limit.rlim_cur / 1024),
             static_cast<unsigned long long>(needed / 1024));
    return false;
  }
  RelayFiles files;
  AreaHeader* area = MakeArea(&files.area);
  if (area == nullptr) {
    Complain("%s: %s", _("cannot make the record area"), std::strerror(errno));
    return false;
  }
  files.output = MakeOutputFile();
  if (files.output == -1) {
    Complain("%s: %s", _("cannot make the file for the relay's output"),
             std::strerror(errno));
    return false;
  }
  files.recorder = AboveStandard(open(recorder.c_str(), O_RDONLY | O_CLOEXEC));
  if (files.recorder == -1) {
    Complain(_("cannot open %s: %s"), recorder.c_str(), std::strerror(errno));
    return false;
  }
  int exec_pipe[2] = {-1, -1};
  int go_pipe[2] = {-1, -1};
  if (pipe2(exec_pipe, O_CLOEXEC) == -1 ||
      (exec_pipe[0] = AboveStandard(exec_pipe[0])) == -1 ||
      (exec_pipe[1] = AboveStandard(exec_pipe[1])) == -1 ||
      fcntl(exec_pipe[0], F_SETFL, O_NONBLOCK) == -1 ||
      pipe2(go_pipe, O_CLOEXEC) == -1 ||
      (go_pipe[0] = AboveStandard(go_pipe[0])) == -1 ||
      (go_pipe[1] = AboveStandard(go_pipe[1])) == -1) {
    Complain("%s: %s", _("cannot make a pipe"), std::strerror(errno));
    return false;
  }
  files.exec = exec_pipe[1];
  files.go = go_pipe[0];
  files.go_word = go_pipe[1];

  viewed->base = base;
  viewed->program = program;
  Output& out = viewed->out;
  out.lines = options.svg_path != "-";
  out.relay = base;
  ChooseColors(options, viewed);

  const KeysFound keys_before = LookAtKeys();
  const std::string before_run = BeforeRunWarning(keys_before, name);
  const std::string shown_before = ForTerminal(before_run);
  if (!before_run.empty()) WriteOwnLine(&out, shown_before);
  const double started = SecondsNow();
  const std::string started_utc = UtcNow();
  const pid_t relay =
      StartRelay(program, PreloadList(files.recorder), files, signals);
  if (relay == -1) {
    Complain("%s: %s", _("fork"), std::strerror(errno));
    return false;
  }
  close(files.recorder);
  close(files.exec);
  close(files.go);
  Following following;
  following.area = area;
  following.area_fd = files.area;
  following.output.fd = files.output;
  following.exec = exec_pipe[0];
  following.program_device = program_file.st_dev;
  following.program_inode = program_file.st_ino;
  following.save = save;
  Keep(&following,
       KeptHeaderBytes({kKeptVersion, base, OwnPort(), started_utc, relay}));
  // A kept run that cannot take even its header is refused before the
  // program runs, not a run ended as soon as it began.
  if (following.save_failed) {
    close(files.go_word);
    int status = 0;
    while (waitpid(relay, &status, 0) == -1 && errno == EINTR) {
    }
    Complain(_("cannot write %s: %s"), options.save_path.c_str(),
             std::strerror(following.save_error));
    return false;
  }
  // A start killed from outside cannot take the word: its end is the
  // relay's, followed below.
  static_cast<void>(write(files.go_word, "g", 1) == 1);
  close(files.go_word);

  RunReader& reader = viewed->reader;
  reader.run.guarded = PrintsUnderTheLock(base);
  reader.run.parent = relay;
  ViewEnd& end = viewed->end;
  const int wait_status = FollowRun(relay, &following, options.seconds, signals,
                                    &reader, &out, &end);
  viewed->kept.seconds = SecondsNow() - started;
  EndLines(&out);
  if (wait_status == -1) {
    Complain("%s: %s", _("cannot wait for the relay"), std::strerror(errno));
    return false;
  }
  end.relay_status = ShellStatus(wait_status);
  end.output_failed = out.failed;
  end.output_error = out.error;

  const RelayRun& run = reader.run;
  const bool other_program =
      RunsOtherProgram(run, program_file.st_dev, program_file.st_ino);
  // A program that could not be run has said so; anything else that ran
  // was to be recorded.
  const bool ran = following.exec_state == Exec::kDone;
  // A relay that the view ended for another reason before the recorder
  // could say that it was there says nothing of the recorder.
  const bool never_reached =
      !run.reached && (end.sent_signal == 0 || end.unreached);
  const bool unrecorded_run =
      ran && (never_reached || other_program || run.unrecorded > 0);
  if (unrecorded_run) end.not_recorded = true;
  viewed->kept.printed = run.reached && !other_program &&
                         (!run.text.empty() || run.child[1].pid != 0 ||
                          run.child[2].pid != 0 || run.child[3].pid != 0);
  viewed->kept.relay_failed = RelayFailed(end);
  viewed->kept.area_full = AreaFull(area);
  // What did not fit in the area is not shown: no whole run.
  if (viewed->kept.area_full) end.not_recorded = true;
  viewed->kept.keys_taken = !before_run.empty();
  // What is said under the summary, and carried by the picture: what was
  // at the keys before, the stops, how the relay ended, what it left.
  std::vector<std::string>& said = viewed->kept.said;
  if (!before_run.empty()) said.push_back(before_run);
  viewed->said_before = shown_before.size();
  for (const std::string& line : StopLines(
           run, MergeStops(following.view_stops, following.relay_stops))) {
    said.push_back("alphaview: " + line + "\n");
  }
  if (wait_status != 0 || end.sent_signal != 0) {
    said.push_back(
        "alphaview: " + program + " " +
        EndWords(wait_status, end.sent_signal != 0 &&
                                  end.relay_status == 128 + end.sent_signal) +
        (end.by_deadline ? _(", at the --seconds deadline") : "") +
        (viewed->kept.printed ? "" : _(" before it printed anything")) + "\n");
  }
  const bool in_use_before = keys_before.set.live || keys_before.segment.live;
  if (const std::string left = LeftBehind(LookAtKeys(), in_use_before);
      !left.empty()) {
    said.push_back(left);
  }
  if (unrecorded_run) said.push_back(NotRecorded(program, run, other_program));
  if (reader.overrun) {
    said.push_back("alphaview: " + OverrunWords(program) + "\n");
  }
  if (end.unbegun) {
    said.push_back(
        "alphaview: " +
        Say(_("%s claimed records that it never began, which no call of a "
              "relay does: the rest of its run was not recorded"),
            program.c_str()) +
        "\n");
  }
  if (ran && !viewed->kept.printed && !viewed->kept.relay_failed &&
      !out.failed && !unrecorded_run && end.sent_signal == 0) {
    // A relay prints its start lines at once: one that ends without them
    // is no relay run to show.
    said.push_back(
        "alphaview: " +
        Say(_("%s ended before it printed anything"), program.c_str()) + "\n");
    end.not_recorded = true;
  }
  viewed->kept.not_recorded = end.not_recorded;
  if (save != -1) {
    // Written to the disk, so that a disk that could not take it says so; a
    // pipe (as to a compressor) has no disk to sync, and says EINVAL.
    viewed->kept.totals = following.kept;
    viewed->kept.totals.known = true;
    viewed->kept.totals.characters = CharactersOf(run);
    viewed->kept.totals.unrecorded = run.unrecorded;
    if (KeepPart(&following, KeptEndBytes(viewed->kept), true) &&
        fsync(save) == -1 && errno != EINVAL) {
      following.save_failed = true;
      following.save_error = errno;
    }
    if (following.save_failed) {
      Complain(_("cannot write %s: %s"), options.save_path.c_str(),
               std::strerror(following.save_error));
      end.save_failed = true;
    }
  }
  return true;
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

}  // namespace

int main(int argc, char** argv) {
  StartLanguage(CatalogFolder());
  ViewOptions options;
  if (const std::string error = ParseOptions(argc, argv, &options);
      !error.empty()) {
    UsageError(error);
  }
  if (options.help || options.version) {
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
  int svg_fd = -1;
  bool svg_created = false;
  if (options.svg_path == "-") {
    svg_fd = STDOUT_FILENO;
  } else if (!options.svg_path.empty()) {
    // Opened before the run, so that a bad path is refused at once, but
    // emptied only when there is a picture to write.
    svg_fd = OpenPicture(options.svg_path, &svg_created);
    if (svg_fd == -1) {
      Complain(_("cannot write %s: %s"), options.svg_path.c_str(),
               std::strerror(errno));
      return 1;
    }
  }
  // One file for two outputs, or for the picture and the kept run it is
  // drawn from, would lose one of them: refused before anything is written.
  if (struct stat replayed{};
      !options.replay_path.empty() &&
      stat(options.replay_path.c_str(), &replayed) == 0 &&
      SameFile(svg_fd, replayed)) {
    if (svg_created) unlink(options.svg_path.c_str());
    UsageError(Say(_("--svg and --replay name the same file, %s"),
                   options.replay_path.c_str()));
  }
  if (!options.replay_path.empty()) {
    Viewed viewed;
    if (!ViewKept(options, &viewed)) {
      if (svg_created) unlink(options.svg_path.c_str());
      return 1;
    }
    if (!ReportOne(&viewed, options, svg_fd)) return 1;
    if (!viewed.kept.printed && svg_created) unlink(options.svg_path.c_str());
    const ViewExit exit = ExitOfView(viewed.end);
    if (exit.signal != 0) DieBySignal(exit.signal);
    return exit.status;
  }
  int save = -1;
  bool save_created = false;
  if (!options.save_path.empty()) {
    // Emptied at once: the run is kept as it comes.
    save = OpenPicture(options.save_path, &save_created);
    struct stat saved {};
    if (save != -1 && fstat(save, &saved) == 0 && SameFile(svg_fd, saved)) {
      if (svg_created) unlink(options.svg_path.c_str());
      UsageError(Say(_("--svg and --save name the same file, %s"),
                     options.save_path.c_str()));
    }
    if (save == -1 || EmptyFile(save) == -1) {
      Complain(_("cannot write %s: %s"), options.save_path.c_str(),
               std::strerror(errno));
      return 1;
    }
  }

  Signals signals{};
  TakeBackChildSignal(&signals);
  CatchEndSignals(&signals);
  // Every program is found and checked before any runs.
  std::vector<std::string> programs;
  for (const std::string& name : options.programs) {
    programs.push_back(FindRelay(name));
    if (programs.back().empty()) {
      if (svg_created) unlink(options.svg_path.c_str());
      if (save_created) unlink(options.save_path.c_str());
      return 1;
    }
  }
  std::deque<Viewed> views;
  for (std::size_t k = 0; k < programs.size(); ++k) {
    Viewed& viewed = views.emplace_back();
    if (views.size() > 1) {
      // Each run's words start where the last one's ended.
      viewed.out.last_err = views.front().out.last_err;
      viewed.out.last_out = views.front().out.last_out;
    }
    if (!ViewLive(options.programs[k], programs[k], options, signals, save,
                  &viewed)) {
      if (svg_created) unlink(options.svg_path.c_str());
      if (save_created) unlink(options.save_path.c_str());
      return 1;
    }
    // A view ended by a signal, or by its own output, ends there.
    const ViewEnd& end = viewed.end;
    if (end.view_signal != 0 || end.output_failed) break;
  }
  bool reported = true;
  if (views.size() == 2) {
    reported = ReportBoth(&views[0], &views[1], options, svg_fd);
  } else {
    reported = ReportOne(&views[0], options, svg_fd);
  }
  if (!reported) return 1;
  // A run that never printed gets no picture, and no empty file either.
  bool printed = true;
  for (const Viewed& viewed : views) printed = printed && viewed.kept.printed;
  if (!printed && svg_created) unlink(options.svg_path.c_str());
  if (!views[0].kept.printed && save_created) unlink(options.save_path.c_str());
  // The first of the views' ends that is not a plain success.
  ViewExit exit;
  for (const Viewed& viewed : views) {
    const ViewExit each = ExitOfView(viewed.end);
    if (exit.status == 0 && exit.signal == 0) exit = each;
  }
  if (exit.signal != 0) DieBySignal(exit.signal);
  return exit.status;
}
