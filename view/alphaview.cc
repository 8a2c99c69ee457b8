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

// How long after the relay's start the recorder has to say that it reached
// the relay: its loader takes a few milliseconds, on a busy machine or
// under an emulator a few hundred.
constexpr double kReachSeconds = 10;

// More bytes than a loader's or libc's few words that no record accounts
// for: the relay's own output is going past the recorder, as when the
// relay has started another program; the run is ended then.
constexpr std::size_t kMostUnrecorded = 4096;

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

// A descriptor of this program's own, kept clear of 0 to 2: with one of
// them closed at its start, a new descriptor lands there and would be
// taken for standard input, output or error.
int AboveStandard(int fd) {
  if (fd == -1 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

// What a program file holds, from its first bytes.
struct ProgramKind {
  bool script = false;
  bool elf = false;
  unsigned char elf_class = 0;
  std::uint16_t machine = 0;
};

ProgramKind KindOfProgram(const std::string& path) {
  ProgramKind kind;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return kind;
  unsigned char head[EI_NIDENT + 4] = {};
  const ssize_t size = pread(fd, head, sizeof head, 0);
  close(fd);
  if (size >= 2 && head[0] == '#' && head[1] == '!') kind.script = true;
  if (size == sizeof head && std::memcmp(head, ELFMAG, SELFMAG) == 0) {
    kind.elf = true;
    kind.elf_class = head[EI_CLASS];
    // e_machine, after e_type, in the file's own byte order.
    const unsigned char* machine = head + EI_NIDENT + 2;
    kind.machine =
        head[EI_DATA] == ELFDATA2MSB
            ? static_cast<std::uint16_t>(machine[0] << 8 | machine[1])
            : static_cast<std::uint16_t>(machine[1] << 8 | machine[0]);
  }
  return kind;
}

// The port a program is built for, by the name the project's ports go by.
std::string PortName(const ProgramKind& kind) {
  switch (kind.machine) {
    case EM_X86_64:
      return kind.elf_class == ELFCLASS64 ? "amd64" : "x32";
    case EM_386:
      return "i386";
    case EM_AARCH64:
      return "arm64";
    case EM_ARM:
      return "armhf";
    default: {
      char name[64];
      std::snprintf(name, sizeof name, "machine %u, %d-bit", kind.machine,
                    kind.elf_class == ELFCLASS64 ? 64 : 32);
      return name;
    }
  }
}

// Why the program cannot be recorded by this view, or empty: the recorder
// can only be loaded into a program built for the same port, and follows
// no exec, so a script that runs the relay would be recorded as itself.
std::string UnrecordableProgram(const std::string& name,
                                const std::string& program) {
  const ProgramKind kind = KindOfProgram(program);
  char line[1024];
  if (kind.script) {
    std::snprintf(line, sizeof line,
                  "alphaview: %s is a script: alphaview records the relay "
                  "program itself, so name the program that the script "
                  "runs\n",
                  name.c_str());
    return line;
  }
  const ProgramKind self = KindOfProgram("/proc/self/exe");
  if (kind.elf && self.elf &&
      (kind.elf_class != self.elf_class || kind.machine != self.machine)) {
    const std::string port = PortName(kind);
    std::snprintf(line, sizeof line,
                  "alphaview: %s is built for %s and this alphaview for %s: "
                  "run it with the alphaview built for %s\n",
                  name.c_str(), port.c_str(), PortName(self).c_str(),
                  port.c_str());
    return line;
  }
  return "";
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

// The recorder goes by a descriptor of it, as the loader splits the list at
// spaces and colons, which the recorder's own path may hold.
std::string PreloadList(int recorder_fd) {
  std::string list = SanitizerRuntime();
  if (!list.empty()) list += ':';
  list += "/proc/self/fd/" + std::to_string(recorder_fd);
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
  *fd = AboveStandard(memfd_create("alphaview-records", MFD_CLOEXEC));
  if (*fd == -1) return nullptr;
  const std::size_t bytes = AreaBytes(kAreaCapacity);
  if (ftruncate(*fd, static_cast<off_t>(bytes)) == -1) return nullptr;
  void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
  if (area == MAP_FAILED) return nullptr;
  auto* header = static_cast<AreaHeader*>(area);
  StartArea(header, kAreaCapacity);
  return header;
}

// The file that the relay's standard error goes to: written only at its
// end, by any of the relay's processes, so its bytes stand in the order
// they were written.
int MakeOutputFile() {
  const int fd = AboveStandard(memfd_create("alphaview-stderr", MFD_CLOEXEC));
  if (fd == -1) return -1;
  if (fcntl(fd, F_SETFL, O_APPEND) == -1) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the view takes as its end, and the signal mask the relay is to
// start with: the one this program started with. With SIGCHLD ignored at
// its start, children would be reaped unseen: the view takes it back for
// itself and gives the relay the disposition it would have had.
struct Signals {
  sigset_t caught;
  sigset_t start_mask;
  bool child_ignored = false;
};

void TakeBackChildSignal(Signals* signals) {
  struct sigaction start {};
  sigaction(SIGCHLD, nullptr, &start);
  signals->child_ignored = start.sa_handler == SIG_IGN;
  if (signals->child_ignored || (start.sa_flags & SA_NOCLDWAIT) != 0) {
    struct sigaction taken {};
    taken.sa_handler = SIG_DFL;
    sigemptyset(&taken.sa_mask);
    sigaction(SIGCHLD, &taken, nullptr);
  }
}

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

// The descriptors the relay is started with.
struct RelayFiles {
  int area = -1;
  int output = -1;    // its standard error
  int recorder = -1;  // the recorder library, named to the loader by it
  int exec = -1;      // closed by a successful exec
};

// Starts the relay with its standard output going nowhere, as its start
// lines come back through the records, its standard error going to the
// output file, and the recorder preloaded. It gets SIGTERM, which it cleans
// up after, if this program dies first, even by SIGKILL.
pid_t StartRelay(const std::string& program, const std::string& preload,
                 const RelayFiles& files, const Signals& signals) {
  const pid_t view = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != view) _exit(1);
  const int error_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = AboveStandard(open("/dev/null", O_WRONLY | O_CLOEXEC));
  const std::string fd_text = std::to_string(files.area);
  if (null == -1 || dup2(null, STDOUT_FILENO) == -1 ||
      dup2(files.output, STDERR_FILENO) == -1 ||
      fcntl(files.area, F_SETFD, 0) == -1 ||
      fcntl(files.recorder, F_SETFD, 0) == -1 ||
      setenv(kRecordFdVariable, fd_text.c_str(), 1) == -1 ||
      setenv("LD_PRELOAD", preload.c_str(), 1) == -1) {
    dprintf(error_fd, "alphaview: cannot start %s: %s\n", program.c_str(),
            std::strerror(errno));
    _exit(127);
  }
  if (signals.child_ignored) signal(SIGCHLD, SIG_IGN);
  sigprocmask(SIG_SETMASK, &signals.start_mask, nullptr);
  const char* argv[] = {program.c_str(), nullptr};
  execv(program.c_str(), const_cast<char* const*>(argv));
  const int error = errno;
  dprintf(error_fd, "alphaview: cannot run %s: %s\n", program.c_str(),
          std::strerror(error));
  // Says to the view that no exec took place.
  if (write(files.exec, &error, sizeof error) == -1) _exit(127);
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
  dev_t program_device = 0;  // the relay program, as named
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
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(relay, &status, WNOHANG);
    // Read after the check, so that an ended relay's last records are read.
    if (!ShowNewCalls(following, &records, reader, out, ended == relay) &&
        !end->not_recorded) {
      std::perror("alphaview: cannot read the relay's output");
      end->not_recorded = true;
    }
    if (ended == relay) {
      // An exec that failed has said so before the child's end.
      if (following->exec_state == Exec::kPending) {
        following->exec_state = ExecState(following->exec);
      }
      return status;
    }
    if (ended == -1) return -1;
    if (following->exec_state == Exec::kPending) {
      following->exec_state = ExecState(following->exec);
      if (following->exec_state == Exec::kDone) exec_done = SecondsNow();
    }
    const RelayRun& run = reader->run;
    const bool unreached = !run.reached && exec_done != 0 &&
                           SecondsNow() - exec_done >= kReachSeconds;
    const bool other_program =
        run.reached && (run.program_device != following->program_device ||
                        run.program_inode != following->program_inode);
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
  }
  if (area_full) {
    report +=
        "recording: the record area filled up; the rest of the run is not "
        "shown\n";
  }
  return report;
}

// Why the run, or part of it, was not recorded.
std::string NotRecorded(const std::string& program, const RelayRun& run,
                        bool other_program) {
  char line[1024];
  if (!run.reached) {
    std::snprintf(line, sizeof line,
                  "alphaview: the recorder never reached %s, so nothing of "
                  "its run was recorded%s\n",
                  program.c_str(),
                  run.unrecorded > 0 ? "; what it printed is above" : "");
  } else if (other_program) {
    std::snprintf(line, sizeof line,
                  "alphaview: %s started another program, which the "
                  "recorder does not follow: name the relay program "
                  "itself\n",
                  program.c_str());
  } else {
    std::snprintf(line, sizeof line,
                  "alphaview: %s printed %zu %s that no record accounts for "
                  "(above): its loader or libc wrote past the recorder, or "
                  "it started another program, which the recorder does not "
                  "follow\n",
                  program.c_str(), run.unrecorded,
                  run.unrecorded == 1 ? "byte" : "bytes");
  }
  return line;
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
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  out.color =
      UseColor(options.color, isatty(STDOUT_FILENO) == 1, no_color, term);
  const bool summary_color =
      UseColor(options.color, isatty(STDERR_FILENO) == 1, no_color, term);

  Signals signals{};
  TakeBackChildSignal(&signals);
  CatchEndSignals(&signals);
  WarnOfLeftovers();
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
      run.reached && (run.program_device != program_file.st_dev ||
                      run.program_inode != program_file.st_ino);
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
  if (out.failed && out.error != EPIPE) {
    std::fprintf(stderr, "alphaview: cannot write the output: %s\n",
                 std::strerror(out.error));
  } else if (!out.failed && printed) {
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
  if (unrecorded_run) {
    WriteOwnLine(&out, NotRecorded(program, run, other_program));
  } else if (ran && !printed && !failed && !out.failed &&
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
  if (failed && !out.failed) {
    char line[512];
    std::snprintf(line, sizeof line, "alphaview: %s ended with status %d%s\n",
                  program.c_str(), end.relay_status,
                  printed ? "" : " before it printed anything");
    WriteOwnLine(&out, line);
  }
  // A run that never printed gets no picture, and no empty file either.
  if (!printed && svg_created) unlink(options.svg_path.c_str());
  const ViewExit exit = ExitOfView(end);
  if (exit.signal != 0) DieBySignal(exit.signal);
  return exit.status;
}
