// Starting the relay under the recorder: finding the programs, refusing
// what cannot be recorded, making the record area and the output file,
// and the fork and exec with the descriptors, environment and signals the
// relay is to have.
#include "view/record/launch.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ipc/signals.h"
#include "relay/facts.h"
#include "view/words.h"

#ifndef RECORDER_FROM_BINDIR
#error "RECORDER_FROM_BINDIR must name the recorder's folder from bin/"
#endif
#ifndef LOCALE_FROM_BINDIR
#error "LOCALE_FROM_BINDIR must name the catalogs' folder from bin/"
#endif

namespace {

// stat follows symbolic links, so a link to a program passes. Folders must be ruled out by type,
// since for them X_OK means only that they can be searched.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// What a program file holds, from its first bytes.
struct ProgramKind {
  bool script = false;
  bool elf = false;
  unsigned char elf_class = 0;
  std::uint16_t machine = 0;
};

// A file that cannot be opened leaves every field at its default, neither script nor ELF, and
// UnrecordableProgram then refuses nothing on its account.
ProgramKind KindOfProgram(const std::string& path) {
  ProgramKind kind;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return kind;
  // The 16 identification bytes, then two for e_type and two for e_machine: 20 in all. A shorter
  // file can still be known as a script, but not as ELF.
  unsigned char head[EI_NIDENT + 4] = {};
  const ssize_t size = pread(fd, head, sizeof head, 0);
  close(fd);
  if (size >= 2 && head[0] == '#' && head[1] == '!') kind.script = true;
  if (size == sizeof head && std::memcmp(head, ELFMAG, SELFMAG) == 0) {
    kind.elf = true;
    kind.elf_class = head[EI_CLASS];
    // e_machine, after e_type, in the file's own byte order.
    const unsigned char* machine = head + EI_NIDENT + 2;
    // For x86-64, which is 62, a little-endian file holds the bytes 3e 00, so machine[1] << 8 |
    // machine[0] gives 0x003e.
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
      // The machine number is the same for both, and only the class tells 64-bit programs from x32
      // ones.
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

// The sanitizer runtime this program was built with, if any: it must come
// first among the libraries preloaded into a relay built the same way.
std::string SanitizerRuntime() {
  std::string found;
  // The walk over the loaded libraries stops at the first nonzero return, so the first match is
  // kept; with none, found stays empty.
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

}  // namespace

std::string OwnPort() { return PortName(KindOfProgram("/proc/self/exe")); }

bool SameFile(int fd, const struct stat& other) {
  struct stat info {};
  return fd != -1 && fstat(fd, &info) == 0 && info.st_dev == other.st_dev &&
         info.st_ino == other.st_ino;
}

// Takes over fd: the caller keeps only the result, as the original is closed once copied. If open
// returned 0, the copy gets the lowest free number from 3 up. A failed open passes straight
// through as -1, and errno is kept over close, so callers can wrap the open itself and still
// report why it failed.
int AboveStandard(int fd) {
  if (fd == -1 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

std::string RelayVariant(const std::string& program) {
  const int fd = AboveStandard(open(program.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd == -1) return "";
  // The programs are small; a file larger than this carries no mark.
  constexpr std::size_t kMostRead = std::size_t{64} << 20;
  std::string bytes;
  char buffer[1 << 16];
  // The size is checked before each read, so the text can pass the limit by less than one buffer.
  // An interrupted read is tried again; any other error ends the loop, and the marks are looked
  // for in what was read.
  for (ssize_t got; bytes.size() < kMostRead &&
                    ((got = read(fd, buffer, sizeof buffer)) > 0 ||
                     (got == -1 && errno == EINTR));) {
    if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  const auto marked = [&bytes](std::string_view mark) {
    // The search takes in the zero byte after the mark, so a longer string that merely begins with
    // the mark does not match. Each mark must therefore end in a zero byte in memory, as a string
    // literal does.
    return bytes.find(std::string_view(mark.data(), mark.size() + 1)) !=
           std::string::npos;
  };
  if (marked(kGuardedMark)) return kGuardedProgram;
  if (marked(kUnguardedMark)) return kUnguardedProgram;
  return "";
}

std::string UnrecordableProgram(const std::string& name,
                                const std::string& program) {
  const ProgramKind kind = KindOfProgram(program);
  if (kind.script) {
    return "alphaview: " +
           Say(_("%s is a script: alphaview records the relay program "
                 "itself, so name the program that the script runs"),
               name.c_str()) +
           "\n";
  }
  const ProgramKind self = KindOfProgram("/proc/self/exe");
  // Class and machine must both agree, as amd64 and x32 differ in class alone. Where either header
  // could not be read as ELF there is nothing to compare, and the program is let through.
  if (kind.elf && self.elf &&
      (kind.elf_class != self.elf_class || kind.machine != self.machine)) {
    const std::string port = PortName(kind);
    return "alphaview: " +
           Say(_("%s is built for %s and this alphaview for %s: run it with "
                 "the alphaview built for %s"),
               name.c_str(), port.c_str(), PortName(self).c_str(),
               port.c_str()) +
           "\n";
  }
  return "";
}

std::string CatalogFolder() {
  const std::string self = SelfFolder();
  struct stat info {};
  if (stat((self + "locale").c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return self + "locale";
  }
  return self + LOCALE_FROM_BINDIR;
}

std::string SelfFolder() {
  char self[4096];
  // readlink adds no ending zero, so the string is built from the returned length.
  const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size <= 0) return "";
  std::string dir(self, static_cast<std::size_t>(size));
  // "/usr/bin/alphaview" becomes "/usr/bin/". Without a slash, rfind gives npos, npos + 1 wraps to
  // 0, and the result is empty.
  dir.erase(dir.rfind('/') + 1);
  return dir;
}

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
    // An empty entry in PATH means the current folder: "/a::/b" tries /a, then ".", then /b.
    std::string candidate(dir.empty() ? "." : dir);
    candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

std::string FindRecorder() {
  const std::string self = SelfFolder();
  for (const std::string& candidate :
       {self + kRecorderName,
        self + RECORDER_FROM_BINDIR + "/" + kRecorderName}) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return "";
}

// With the recorder at descriptor 7 and LD_PRELOAD set to /x.so, this gives
// "/proc/self/fd/7:/x.so". The path is resolved in the relay's own process, so the descriptor must
// stay open there under the same number across exec; StartRelay sees to that.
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

AreaHeader* MakeArea(int* fd) {
  *fd = AboveStandard(memfd_create("alphaview-records", MFD_CLOEXEC));
  if (*fd == -1) return nullptr;
  const std::size_t bytes = AreaBytes(kAreaCapacity);
  // The new file is empty, and touching a mapping beyond its end would raise SIGBUS, so it gets
  // its full size before it is mapped.
  if (ftruncate(*fd, static_cast<off_t>(bytes)) == -1) return nullptr;
  void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
  if (area == MAP_FAILED) return nullptr;
  auto* header = static_cast<AreaHeader*>(area);
  StartArea(header, kAreaCapacity);
  return header;
}

int MakeOutputFile() {
  const int fd = AboveStandard(memfd_create("alphaview-stderr", MFD_CLOEXEC));
  if (fd == -1) return -1;
  // The flag belongs to the open file, not to the descriptor, so it still holds for the copy that
  // StartRelay puts at standard error and for processes forked later.
  if (fcntl(fd, F_SETFL, O_APPEND) == -1) {
    close(fd);
    return -1;
  }
  return fd;
}

void TakeBackChildSignal(Signals* signals) {
  struct sigaction start {};
  sigaction(SIGCHLD, nullptr, &start);
  signals->child_ignored = start.sa_handler == SIG_IGN;
  // SA_NOCLDWAIT also makes the kernel discard a child's status, and waitpid would then have
  // nothing to return. Only the ignored case is noted in child_ignored, for StartRelay to restore.
  if (signals->child_ignored || (start.sa_flags & SA_NOCLDWAIT) != 0) {
    struct sigaction taken {};
    taken.sa_handler = SIG_DFL;
    sigemptyset(&taken.sa_mask);
    sigaction(SIGCHLD, &taken, nullptr);
  }
}

void CatchEndSignals(Signals* signals) {
  const sigset_t ends = EndSignals();
  sigemptyset(&signals->caught);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ends, sig) != 1) continue;
    struct sigaction start {};
    sigaction(sig, nullptr, &start);
    if (start.sa_handler != SIG_IGN) sigaddset(&signals->caught, sig);
  }
  signals->end_relay = 0;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction start {};
    sigaction(sig, nullptr, &start);
    if (start.sa_handler != SIG_IGN) {
      signals->end_relay = sig;
      break;
    }
  }
  if (signals->end_relay == 0) {
    signals->end_relay = SIGINT;
    signals->reset_end_relay = true;
  }
  // And SIGCONT, which says that the view was stopped; blocked, it still
  // continues the view.
  sigaddset(&signals->caught, SIGCONT);
  // This must run before StartRelay: the child inherits the blocked mask and needs start_mask to
  // undo it.
  sigprocmask(SIG_BLOCK, &signals->caught, &signals->start_mask);
}

pid_t StartRelay(const std::string& program, const std::string& preload,
                 const RelayFiles& files, const Signals& signals) {
  const pid_t view = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The death signal comes only for a parent that dies after prctl. If the view died between fork
  // and that call, the parent is already another process, and the child ends here.
  if (getppid() != view) _exit(1);
  // The view says go once it is ready to follow the run; without its word
  // nothing is run at all.
  close(files.go_word);
  char go = 0;
  ssize_t got = -1;
  do {
    // End of file comes only when every copy of the write end is closed, which is why the child
    // closed its own first. A view that closes the pipe without a word thus ends this child
    // instead of leaving it waiting.
    got = read(files.go, &go, 1);
  } while (got == -1 && errno == EINTR);
  if (got != 1) _exit(1);
  if (signals.reset_end_relay) signal(signals.end_relay, SIG_DFL);
  // Descriptor 2 is about to become the output file; this copy still reaches the user for errors,
  // and a successful exec closes it.
  const int error_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = AboveStandard(open("/dev/null", O_WRONLY | O_CLOEXEC));
  const std::string fd_text = std::to_string(files.area);
  // dup2 leaves its copies open across exec, but the area and the recorder keep their numbers, so
  // their close-on-exec flag is cleared by hand. files.exec keeps the flag, so a successful exec
  // shows at the view's end as end of file.
  if (null == -1 || dup2(null, STDOUT_FILENO) == -1 ||
      dup2(files.output, STDERR_FILENO) == -1 ||
      fcntl(files.area, F_SETFD, 0) == -1 ||
      fcntl(files.recorder, F_SETFD, 0) == -1 ||
      setenv(kRecordFdVariable, fd_text.c_str(), 1) == -1 ||
      setenv("LD_PRELOAD", preload.c_str(), 1) == -1) {
    dprintf(error_fd, "alphaview: %s\n",
            Say(_("cannot start %s: %s"), program.c_str(), std::strerror(errno))
                .c_str());
    _exit(127);
  }
  if (signals.child_ignored) signal(SIGCHLD, SIG_IGN);
  // Restored last, so that end signals stay blocked during the setup; one that reached the child
  // meanwhile is delivered here.
  sigprocmask(SIG_SETMASK, &signals.start_mask, nullptr);
  const char* argv[] = {program.c_str(), nullptr};
  execv(program.c_str(), const_cast<char* const*>(argv));
  // Saved at once, as making and printing the message can change errno, and the same number then
  // goes down the exec pipe.
  const int error = errno;
  dprintf(error_fd, "alphaview: %s\n",
          Say(_("cannot run %s: %s"), program.c_str(), std::strerror(error))
              .c_str());
  // Says to the view that no exec took place.
  if (write(files.exec, &error, sizeof error) == -1) _exit(127);
  _exit(127);
}
