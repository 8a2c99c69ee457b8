// ipc_fixture: the tests' hands inside a private IPC and PID namespace. It
// makes the kernel objects a case starts from (a set at a chosen value, a
// segment of a chosen size), shows what the namespace holds afterwards in
// one line an object, names the lock's holder, lists the processes still
// alive (once those that are ending have ended), and tells whether a relay's
// output has come as far as a case waits for.
#include <dirent.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "ipc/ipc.h"
#include "relay/turn.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "ipc_fixture: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

// Mode is octal, as chmod takes it.
int Mode(const char* text) {
  return static_cast<int>(std::strtol(text, nullptr, 8));
}

void MakeSet(int value, int mode) {
  const int id = semget(kSemKey, 1, IPC_CREAT | IPC_EXCL | mode);
  if (id == -1) Fail("semget");
  if (semctl(id, 0, SETVAL, value) == -1) Fail("semctl SETVAL");
}

// A size that does not fit in size_t (2^50 on a 32-bit build) is refused
// rather than cut down to what it wraps to.
void MakeSegment(unsigned long long size, int mode, bool noreserve) {
  const int flags =
      IPC_CREAT | IPC_EXCL | mode | (noreserve ? SHM_NORESERVE : 0);
  if (size > std::numeric_limits<std::size_t>::max()) {
    errno = EOVERFLOW;
    Fail("shm SIZE");
  }
  if (shmget(kShmKey, static_cast<std::size_t>(size), flags) == -1) {
    Fail("shmget");
  }
}

// Reads /proc/sysvipc, which shows the objects of the reader's namespace.
void Show() {
  std::ifstream sems("/proc/sysvipc/sem");
  std::string line;
  std::getline(sems, line);
  while (std::getline(sems, line)) {
    std::istringstream fields(line);
    long long key = 0;
    int id = 0;
    unsigned mode = 0;
    int nsems = 0;
    unsigned uid = 0;
    fields >> key >> id >> std::oct >> mode >> std::dec >> nsems >> uid;
    const int value = semctl(id, 0, GETVAL);
    std::printf("sem key=0x%08llx nsems=%d mode=%o uid=%u value=%d\n",
                key & 0xffffffffLL, nsems, mode, uid, value);
  }
  std::ifstream shms("/proc/sysvipc/shm");
  std::getline(shms, line);
  while (std::getline(shms, line)) {
    std::istringstream fields(line);
    long long key = 0;
    int id = 0;
    unsigned mode = 0;
    unsigned long long size = 0;
    int cpid = 0;
    int lpid = 0;
    int nattch = 0;
    unsigned uid = 0;
    fields >> key >> id >> std::oct >> mode >> std::dec >> size >> cpid >>
        lpid >> nattch >> uid;
    std::printf("shm key=0x%08llx size=%llu mode=%o uid=%u nattch=%d\n",
                key & 0xffffffffLL, size, mode, uid, nattch);
  }
}

// The set's value and how many processes wait to take one.
void State() {
  const int id = semget(kSemKey, 0, 0);
  if (id == -1) Fail("semget");
  std::printf("value=%d waiting=%d\n", semctl(id, 0, GETVAL),
              semctl(id, 0, GETNCNT));
}

// Whether someone holds the lock: with the value at 0 the last operation
// was a lock, and the set names the process that made it.
bool Holder() {
  const int id = semget(kSemKey, 0, 0);
  if (id == -1) Fail("semget");
  if (semctl(id, 0, GETVAL) != 0) return false;
  std::printf("%d\n", semctl(id, 0, GETPID));
  return true;
}

// Whether the file holds at least n finished lines, or with garbled only
// those that are not the alphabet's line.
bool HasLines(const char* path, long n, bool garbled) {
  std::ifstream in(path, std::ios::binary);
  long found = 0;
  for (std::string line; found < n && std::getline(in, line);) {
    if (in.eof()) break;  // not finished by a newline yet
    if (!garbled || line != g_alphabet) ++found;
  }
  return found >= n;
}

// The /proc/PID/stat line of every process of the namespace but init, this
// one and its parent; false from each stops the walk.
template <typename Each>
void ForEachProcess(Each each) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) Fail("opendir /proc");
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 1 || pid == getpid() || pid == getppid()) {
      continue;
    }
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (!each(pid, text.substr(open + 1, close - open - 1),
              text.substr(close + 2))) {
      break;
    }
  }
  closedir(proc);
}

// Each process with its state letter (Z for a zombie) and its name.
void Processes() {
  ForEachProcess(
      [](long pid, const std::string& name, const std::string& fields) {
        std::printf("%ld %c %s\n", pid, fields[0], name.c_str());
        return true;
      });
}

// Whether a process of the namespace is in the middle of its exit:
// PF_EXITING in its flags. Such a process is ending, whoever waits for it:
// the sanitizers' leak check, for one, runs in a helper that shares the
// memory of the process it checks, and a signal that ends that process
// mid-check leaves the helper to end on its own, with the segment still
// attached.
bool AnyExiting() {
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  bool exiting = false;
  ForEachProcess(
      [&exiting](long, const std::string&, const std::string& after_name) {
        // From the state (the third field) on; the flags are the ninth. A
        // zombie has ended all but its reaping, which procs shows.
        std::istringstream fields(after_name);
        std::string state;
        fields >> state;
        std::string field;
        for (int k = 4; k < 9 && fields >> field; ++k) {
        }
        unsigned long flags = 0;
        exiting = state != "Z" && state != "X" && fields >> flags &&
                  (flags & kExiting) != 0;
        return !exiting;
      });
  return exiting;
}

// Waits while a process is ending, at most the cases' HANG_SECONDS, a
// bound that only a hang reaches; a process that is not ending is left
// for procs to show.
void Settle() {
  const char* hang = std::getenv("HANG_SECONDS");
  const long tries = (hang != nullptr ? std::atol(hang) : 150) * 50;
  for (long k = 0; k < tries && AnyExiting(); ++k) usleep(20000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "sem" && argc == 4) {
    MakeSet(std::atoi(argv[2]), Mode(argv[3]));
  } else if (command == "shm" && (argc == 4 || argc == 5)) {
    MakeSegment(std::strtoull(argv[2], nullptr, 0), Mode(argv[3]),
                argc == 5 && std::string(argv[4]) == "noreserve");
  } else if (command == "show" && argc == 2) {
    Show();
  } else if (command == "state" && argc == 2) {
    State();
  } else if (command == "holder" && argc == 2) {
    return Holder() ? 0 : 1;
  } else if (command == "procs" && argc == 2) {
    Processes();
  } else if (command == "settle" && argc == 2) {
    Settle();
  } else if (command == "has-lines" && (argc == 4 || argc == 5)) {
    const bool garbled = argc == 5 && std::string(argv[4]) == "garbled";
    return HasLines(argv[2], std::atol(argv[3]), garbled) ? 0 : 1;
  } else {
    std::fprintf(stderr,
                 "usage: ipc_fixture sem VALUE MODE | shm SIZE MODE [noreserve]"
                 " | show | state | holder | procs | settle"
                 " | has-lines FILE N [garbled]\n");
    return 2;
  }
  return 0;
}
