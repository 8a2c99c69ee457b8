// Following a live run, a tick at a time.
#include "view/record/follow.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

#include "ipc/write.h"
#include "view/record/records.h"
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

Exec ExecState(int fd) {
  int error = 0;
  const ssize_t got = read(fd, &error, sizeof error);
  if (got > 0) return Exec::kFailed;
  if (got == 0) return Exec::kDone;
  return errno == EAGAIN || errno == EINTR ? Exec::kPending : Exec::kFailed;
}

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

// Shows what the relay wrote and what was recorded since the last reading:
// the bytes first, then the records that account for them, and keeps them
// where asked. final once the relay has ended, when nothing more can come.
bool ShowNewCalls(Following* following, RecordReader* records, bool final) {
  Reading reading;
  reading.final = final;
  const bool read = ReadOutput(&following->output, &reading.bytes);
  ReadCalls(following->area, records, &reading.calls, &reading.unfinished);
  reading.unfinished.full = AreaFull(following->area);
  TakeReading(reading, following->reader, following->out);
  ReleaseRead(following, *records);
  if (following->save != -1) {
    ++following->kept.readings;
    following->kept.calls += reading.calls.size();
    following->kept.bytes += reading.bytes.size();
    KeptWriter& writer = following->writer;
    const double now = SecondsNow();
    if (writer.group.empty()) writer.group_begun = now;
    writer.group_calls += reading.calls.size();
    writer.group.push_back(std::move(reading));
    if (writer.group_calls >= kGroupCalls ||
        now - writer.group_begun >= kGroupSeconds) {
      KeepGroup(following);
    }
  }
  return read;
}

// What following keeps from one tick to the next.
struct Ticking {
  RecordReader records;
  double deadline = 0;
  double exec_done = 0;  // when the relay's exec was seen to be done
  int end_signal = 0;    // what the relay is to be ended with
  int taken = 0;         // a signal to the view, taken while it waited
  double last_tick = 0;  // when the tick before this one began
  Stop gap;              // a wait that took far longer than asked, maybe a stop
  int gap_ticks = 0;
  double relay_stopped = 0;  // when the relay alone was seen to stop
};

// Looks at the relay once, noting a stop of its own; waitpid's answer.
pid_t LookAtRelay(Following* following, Ticking* ticking, double since,
                  int* status) {
  const pid_t seen =
      waitpid(following->relay, status, WNOHANG | WUNTRACED | WCONTINUED);
  if (seen == following->relay && WIFSTOPPED(*status)) {
    ticking->relay_stopped = SecondsNow();
  }
  if (seen == following->relay && WIFCONTINUED(*status)) {
    // Stopped and continued with the view, which could not see the stop
    // itself: since the view's last tick.
    const double from =
        ticking->relay_stopped != 0 ? ticking->relay_stopped : since;
    following->relay_stops.push_back({from, SecondsNow()});
    ticking->relay_stopped = 0;
  }
  return seen;
}

// Reads and shows what came since the last tick, and notes what makes the
// run one not recorded in full.
void ReadTick(Following* following, Ticking* ticking, bool final) {
  ViewEnd* end = following->end;
  if (!ShowNewCalls(following, &ticking->records, final) &&
      !end->not_recorded) {
    Complain("%s: %s", _("cannot read the relay's output"),
             std::strerror(errno));
    end->not_recorded = true;
  }
  // Records that no call began: what follows them is not read, and the
  // run is ended as one not recorded in full.
  if (ticking->records.flooded && !end->unbegun) {
    end->unbegun = true;
    end->not_recorded = true;
  }
  if (following->reader->overrun) end->not_recorded = true;
}

// Ends the relay, once, where it is due: on a signal the view took, once
// the run cannot be shown, kept or recorded, or at the deadline.
void EndRelayIfDue(Following* following, Ticking* ticking) {
  if (ticking->end_signal != 0) return;
  ViewEnd* end = following->end;
  const RelayRun& run = following->reader->run;
  const bool unreached = !run.reached && ticking->exec_done != 0 &&
                         SecondsNow() - ticking->exec_done >= kReachSeconds;
  const bool other_program = RunsOtherProgram(run, following->program_device,
                                              following->program_inode);
  const int end_relay = following->signals->end_relay;
  if (ticking->taken != 0) {
    end->view_signal = ticking->taken;
    ticking->end_signal = ticking->taken;
  } else if (following->out->failed || following->save_failed || unreached ||
             other_program || end->not_recorded ||
             run.unrecorded > kMostUnrecorded) {
    end->unreached = unreached;
    ticking->end_signal = end_relay;
  } else if (following->seconds > 0 && SecondsNow() >= ticking->deadline) {
    end->by_deadline = true;
    ticking->end_signal = end_relay;
  }
  if (ticking->end_signal != 0) {
    kill(following->relay, ticking->end_signal);
    end->sent_signal = ticking->end_signal;
  }
}

// Waits for the next tick, or for a signal to the view, which is taken;
// a wait far longer than asked, then SIGCONT, is a stop of the view.
void WaitTick(Following* following, Ticking* ticking, double since) {
  const timespec tick{0, kReadEveryNs};
  const double before_wait = SecondsNow();
  const int sig = sigtimedwait(&following->signals->caught, nullptr, &tick);
  const double woke = SecondsNow();
  // A stop inside the wait shows as a long wait; its SIGCONT may come
  // only with the next one, and says that it was a stop.
  if (woke - before_wait > kLeastStop) {
    ticking->gap = {before_wait, woke};
    ticking->gap_ticks = 0;
  } else if (++ticking->gap_ticks > 2) {
    ticking->gap = {};
  }
  if (sig == SIGCONT) {
    if (ticking->gap.to != 0) {
      following->view_stops.push_back(ticking->gap);
    } else if (woke - since > kLeastStop) {
      following->view_stops.push_back({since, woke});
    }
    ticking->gap = {};
    return;
  }
  // SIGPIPE from a failed write of this program's own, to its output or
  // to the kept run, is that failure.
  const bool own_pipe =
      sig == SIGPIPE && (following->out->failed || following->save_failed);
  if (sig > 0 && ticking->taken == 0 && !own_pipe) ticking->taken = sig;
}

}  // namespace

int FollowRun(Following* following) {
  Ticking ticking;
  ticking.deadline = SecondsNow() + following->seconds;
  ticking.last_tick = SecondsNow();
  for (;;) {
    // A stop lands anywhere in a tick: it began after the last one began.
    const double since = ticking.last_tick;
    ticking.last_tick = SecondsNow();
    int status = 0;
    const pid_t seen = LookAtRelay(following, &ticking, since, &status);
    const bool ended =
        seen == following->relay && (WIFEXITED(status) || WIFSIGNALED(status));
    // Read after the check, so that an ended relay's last records are read.
    ReadTick(following, &ticking, ended);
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
      if (following->exec_state == Exec::kDone) {
        ticking.exec_done = SecondsNow();
      }
    }
    EndRelayIfDue(following, &ticking);
    WaitTick(following, &ticking, since);
  }
}

double SecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

bool RunsOtherProgram(const RelayRun& run, dev_t device, ino_t inode) {
  return run.reached &&
         (run.program_device != device || run.program_inode != inode);
}

bool Keep(Following* following, const std::string& bytes) {
  if (following->save == -1 || following->save_failed) return false;
  if (WriteAll(following->save, bytes.data(), bytes.size()) == -1) {
    following->save_failed = true;
    following->save_error = errno;
    return false;
  }
  following->saved += bytes.size();
  // Only a start: a pipe, or a file system that cannot, says so here and
  // is synced at the end all the same, where a failure is told.
  constexpr std::uint64_t kWriteBackEvery = std::uint64_t{1} << 21;
  if (following->saved - following->written_back >= kWriteBackEvery) {
    sync_file_range(following->save,
                    static_cast<off_t>(following->written_back), 0,
                    SYNC_FILE_RANGE_WRITE);
    following->written_back = following->saved;
  }
  return true;
}

bool KeepGroup(Following* following) {
  KeptWriter& writer = following->writer;
  if (writer.group.empty()) return true;
  const bool kept =
      KeepPart(following, KeptGroupBytes(writer.group, &writer.coding), false);
  writer.group.clear();
  writer.group_calls = 0;
  return kept;
}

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
