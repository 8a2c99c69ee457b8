// A live view, step by step: checked, made, started, followed, judged,
// said and kept.
#include "view/record/live.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "ipc/write.h"
#include "recorder/record.h"
#include "relay/facts.h"
#include "view/kept/keep.h"
#include "view/record/follow.h"
#include "view/record/keys.h"
#include "view/record/records.h"
#include "view/record/stops.h"
#include "view/terminal/end_words.h"
#include "view/terminal/shown_text.h"
#include "view/words.h"

#ifndef RECORDER_FROM_BINDIR
#error "RECORDER_FROM_BINDIR must name the recorder's folder from bin/"
#endif

namespace {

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

// What a live view starts the relay with.
struct LiveStart {
  struct stat program_file {};
  std::string recorder;
  RelayFiles files;
  AreaHeader* area = nullptr;
  int exec_read = -1;      // the view's end of the exec pipe
  std::string before_run;  // what was at the keys, said before the run
  KeysFound keys_before;
};

// Whether the run can be had at all, said before anything is made: the
// program's file, the recorder, and room under the file-size limit.
bool CheckRunnable(const std::string& program, LiveStart* start) {
  if (stat(program.c_str(), &start->program_file) == -1) {
    Complain(_("cannot read %s: %s"), program.c_str(), std::strerror(errno));
    return false;
  }
  start->recorder = FindRecorder();
  if (start->recorder.empty()) {
    Complain(_("cannot find its recorder, %s, beside it or in %s%s"),
             kRecorderName, SelfFolder().c_str(), RECORDER_FROM_BINDIR);
    return false;
  }
  // The record area and the file of the relay's output count against the
  // file-size limit, as any file does; the relay's writes too, which a
  // low limit would end with SIGXFSZ.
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
  return true;
}

// Makes what the relay is started with: the record area, the file of its
// output, the recorder's descriptor, and the exec and go pipes.
bool MakeRelayFiles(LiveStart* start) {
  RelayFiles& files = start->files;
  start->area = MakeArea(&files.area);
  if (start->area == nullptr) {
    Complain("%s: %s", _("cannot make the record area"), std::strerror(errno));
    return false;
  }
  files.output = MakeOutputFile();
  if (files.output == -1) {
    Complain("%s: %s", _("cannot make the file for the relay's output"),
             std::strerror(errno));
    return false;
  }
  files.recorder =
      AboveStandard(open(start->recorder.c_str(), O_RDONLY | O_CLOEXEC));
  if (files.recorder == -1) {
    Complain(_("cannot open %s: %s"), start->recorder.c_str(),
             std::strerror(errno));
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
  start->exec_read = exec_pipe[0];
  files.exec = exec_pipe[1];
  files.go = go_pipe[0];
  files.go_word = go_pipe[1];
  return true;
}

// The view's output for this run, and what was at the relay's keys before
// it, said at once.
void PrepareOutput(const std::string& name, const std::string& program,
                   const ViewOptions& options, LiveStart* start,
                   Viewed* viewed) {
  // Which of the two it is, by what its file says it does; by its name
  // only where it says nothing.
  const std::string variant = RelayVariant(program);
  viewed->base = variant.empty() ? name.substr(name.rfind('/') + 1) : variant;
  // Named in its words as the user named it, never by a path the user
  // did not give.
  viewed->program = name;
  Output& out = viewed->out;
  out.lines = !OutputTaken(options);
  out.relay = viewed->base;
  ChooseColors(options, viewed);
  start->keys_before = LookAtKeys();
  start->before_run = BeforeRunWarning(start->keys_before, name);
  const std::string shown_before = ForTerminal(start->before_run);
  if (!start->before_run.empty()) WriteOwnLine(&out, shown_before);
}

// Starts the relay, keeps the kept run's header, and only then lets the
// relay's program start: a kept run that cannot take even its header is
// refused before the program runs. The relay's pid, or -1 with the words
// said.
pid_t StartOnceKept(const std::string& program, const ViewOptions& options,
                    const Signals& signals, LiveStart* start,
                    Following* following, const std::string& base) {
  const std::string started_utc = UtcNow();
  const RelayFiles& files = start->files;
  const pid_t relay =
      StartRelay(program, PreloadList(files.recorder), files, signals);
  if (relay == -1) {
    Complain("%s: %s", _("fork"), std::strerror(errno));
    return -1;
  }
  close(files.recorder);
  close(files.exec);
  close(files.go);
  following->relay = relay;
  following->area = start->area;
  following->area_fd = files.area;
  following->output.fd = files.output;
  following->exec = start->exec_read;
  following->program_device = start->program_file.st_dev;
  following->program_inode = start->program_file.st_ino;
  Keep(following,
       KeptHeaderBytes({kKeptVersion, base, OwnPort(), started_utc, relay}));
  if (following->save_failed) {
    close(files.go_word);
    int status = 0;
    while (waitpid(relay, &status, 0) == -1 && errno == EINTR) {
    }
    Complain(_("cannot write %s: %s"), options.save_path.c_str(),
             std::strerror(following->save_error));
    return -1;
  }
  // A start killed from outside cannot take the word: its end is the
  // relay's, followed below.
  static_cast<void>(write(files.go_word, "g", 1) == 1);
  close(files.go_word);
  return relay;
}

// Whether any child of the run said it started.
bool AnyChildStarted(const RelayRun& run) {
  for (int n = 1; n <= kChildren; ++n) {
    if (run.child[n].pid != 0) return true;
  }
  return false;
}

// What the run came to, beyond the relay's status.
struct Came {
  bool ran = false;  // the program was run: anything else was recorded
  bool other_program = false;
  bool unrecorded_run = false;
};

// Judges how the run ended: what was recorded of it, whether it printed,
// and the flags that its verdict and its kept file carry.
Came JudgeEnd(const Following& following, const LiveStart& start,
              Viewed* viewed) {
  ViewEnd& end = viewed->end;
  const RelayRun& run = viewed->reader.run;
  Came came;
  came.other_program = RunsOtherProgram(run, start.program_file.st_dev,
                                        start.program_file.st_ino);
  // A program that could not be run has said so.
  came.ran = following.exec_state == Exec::kDone;
  // A relay that the view ended for another reason before the recorder
  // could say that it was there says nothing of the recorder.
  const bool never_reached =
      !run.reached && (end.sent_signal == 0 || end.unreached);
  came.unrecorded_run =
      came.ran && (never_reached || came.other_program || run.unrecorded > 0);
  if (came.unrecorded_run) end.not_recorded = true;
  KeptEnd& kept = viewed->kept;
  kept.printed = run.reached && !came.other_program &&
                 (!run.text.empty() || AnyChildStarted(run));
  kept.relay_failed = RelayFailed(end);
  kept.area_full = AreaFull(start.area);
  // What did not fit in the area is not shown: no whole run.
  if (kept.area_full) end.not_recorded = true;
  kept.keys_taken = !start.before_run.empty();
  return came;
}

// The line that says how the relay ended, where it did not end well by
// itself.
std::string EndLine(const Viewed& viewed, int wait_status) {
  const ViewEnd& end = viewed.end;
  const bool asked =
      end.sent_signal != 0 && end.relay_status == 128 + end.sent_signal;
  const std::string how =
      end.by_deadline && asked
          ? DeadlineWords(wait_status)
          : EndWords(wait_status, asked) +
                (end.by_deadline ? _(", at the --seconds deadline") : "");
  return "alphaview: " + viewed.program + " " + how +
         (viewed.kept.printed ? "" : _(" before it printed anything")) + "\n";
}

// What is said under the summary, and carried by the picture: what was at
// the keys before, the stops, how the relay ended, what it left, and what
// was not recorded.
void SayWhatHappened(const Following& following, const LiveStart& start,
                     const Came& came, int wait_status, Viewed* viewed) {
  const RelayRun& run = viewed->reader.run;
  const std::string& program = viewed->program;
  ViewEnd& end = viewed->end;
  std::vector<std::string>& said = viewed->kept.said;
  // What was found, as true after the run as before it; what is left is
  // said below.
  if (const std::string found = FoundBeforeRun(start.keys_before);
      !found.empty()) {
    said.push_back(found);
  }
  for (const std::string& line : StopLines(
           run, MergeStops(following.view_stops, following.relay_stops))) {
    said.push_back("alphaview: " + line + "\n");
  }
  if (wait_status != 0 || end.sent_signal != 0) {
    said.push_back(EndLine(*viewed, wait_status));
  }
  if (const std::string left = LeftBehind(LookAtKeys(), start.keys_before);
      !left.empty()) {
    said.push_back(left);
  }
  if (came.unrecorded_run) {
    said.push_back(NotRecorded(program, run, came.other_program));
  }
  if (viewed->reader.overrun) {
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
  if (came.ran && !viewed->kept.printed && !viewed->kept.relay_failed &&
      !viewed->out.failed && !came.unrecorded_run && end.sent_signal == 0) {
    // A relay prints its start lines at once: one that ends without them
    // is no relay run to show.
    said.push_back(
        "alphaview: " +
        Say(_("%s ended before it printed anything"), program.c_str()) + "\n");
    end.not_recorded = true;
  }
}

// Ends the kept run with what the view said of it, written to the disk,
// so that a disk that could not take it says so; a pipe (as to a
// compressor) has no disk to sync, and says EINVAL.
void FinishKept(const ViewOptions& options, Following* following,
                Viewed* viewed) {
  KeptEnd& kept = viewed->kept;
  kept.totals = following->kept;
  kept.totals.known = true;
  kept.totals.characters = CharactersOf(viewed->reader.run);
  kept.totals.unrecorded = viewed->reader.run.unrecorded;
  if (KeepGroup(following) && KeepPart(following, KeptEndBytes(kept), true) &&
      fsync(following->save) == -1 && errno != EINVAL) {
    following->save_failed = true;
    following->save_error = errno;
  }
  if (following->save_failed) {
    Complain(_("cannot write %s: %s"), options.save_path.c_str(),
             std::strerror(following->save_error));
    viewed->end.save_failed = true;
  }
}

}  // namespace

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

bool ViewLive(const std::string& name, const std::string& program,
              const ViewOptions& options, const Signals& signals, int save,
              Viewed* viewed) {
  LiveStart start;
  if (!CheckRunnable(program, &start) || !MakeRelayFiles(&start)) return false;
  PrepareOutput(name, program, options, &start, viewed);
  const double started = SecondsNow();
  Following following;
  following.save = save;
  const pid_t relay = StartOnceKept(program, options, signals, &start,
                                    &following, viewed->base);
  if (relay == -1) return false;
  RunReader& reader = viewed->reader;
  reader.run.guarded = PrintsUnderTheLock(viewed->base);
  reader.run.parent = relay;
  following.seconds = options.seconds;
  following.signals = &signals;
  following.reader = &reader;
  following.out = &viewed->out;
  following.end = &viewed->end;
  const int wait_status = FollowRun(&following);
  viewed->kept.seconds = SecondsNow() - started;
  EndLines(&viewed->out);
  if (wait_status == -1) {
    Complain("%s: %s", _("cannot wait for the relay"), std::strerror(errno));
    return false;
  }
  ViewEnd& end = viewed->end;
  end.relay_status = ShellStatus(wait_status);
  end.output_failed = viewed->out.failed;
  end.output_error = viewed->out.error;
  const Came came = JudgeEnd(following, start, viewed);
  SayWhatHappened(following, start, came, wait_status, viewed);
  // The view's own failure to record the run is the run's, as kept.
  viewed->kept.not_recorded = end.not_recorded;
  if (save != -1) FinishKept(options, &following, viewed);
  return true;
}
