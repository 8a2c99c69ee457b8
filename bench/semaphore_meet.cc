// semaphore_meet: what a semaphore costs when processes really meet on it,
// for a System V set or POSIX semaphores in shared memory, always private
// objects of its own.
//   semaphore_meet handoff sysv|posix CPU_A CPU_B COUNT
//     Two processes, pinned to CPU_A and CPU_B (the same CPU or two), pass
//     a turn back and forth on two semaphores: A posts B's and waits on its
//     own, B waits on its own and posts A's. Prints each of COUNT one-way
//     handoff times (a round trip on the monotonic clock, halved) in
//     nanoseconds, one a line.
//   semaphore_meet contend sysv|posix PROCESSES PAIRS CPU[,CPU...]
//     PROCESSES processes, kept to the CPUs given, share PAIRS
//     lock-then-unlock pairs on one semaphore at value 1. Prints the clock
//     time in seconds from their common start until the last is done.
// Ctrl-C, SIGTERM and SIGHUP end the children and remove the set first.
#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/ipc.h"
#include "ipc/signals.h"

namespace {

constexpr int kMaxChildren = 64;
constexpr int kWarmUpRounds = 200;

// The signals whose handler ends the children and removes the set first.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool g_posix = false;
sem_t* g_sems = nullptr;  // POSIX: two, in shared anonymous memory
// What the stop signals' handler reads. The handled signals are blocked
// around fork, so that a child is always recorded before one can run.
volatile sig_atomic_t g_set_id = -1;  // System V: a private set of two
volatile sig_atomic_t g_is_parent = 1;
volatile sig_atomic_t g_children[kMaxChildren];
volatile sig_atomic_t g_child_count = 0;

// Only system calls here, which are safe in a signal handler.
void EndChildrenAndRemoveSet() {
  for (int i = 0; i < g_child_count; ++i) kill(g_children[i], SIGKILL);
  for (int i = 0; i < g_child_count; ++i) waitpid(g_children[i], nullptr, 0);
  g_child_count = 0;
  if (g_set_id != -1) RemoveSemaphoreSet(g_set_id);
  g_set_id = -1;
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

// In the parent, nothing it made outlives it.
[[noreturn]] void Die(const char* what) {
  const int error = errno;
  if (g_is_parent) EndChildrenAndRemoveSet();
  std::fprintf(stderr, "semaphore_meet: %s: %s\n", what, std::strerror(error));
  std::exit(1);
}

void OnStopSignal(int sig) {
  EndChildrenAndRemoveSet();
  DieBySignal(sig);
}

void CatchStopSignals() {
  for (const int sig : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    if (sigaction(sig, &action, nullptr) == -1) Die("sigaction");
  }
}

// Two semaphores, the first at value first_value and the second at 0.
void OpenSemaphores(int first_value) {
  if (g_posix) {
    void* memory = mmap(nullptr, 2 * sizeof(sem_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) Die("mmap");
    g_sems = static_cast<sem_t*>(memory);
    if (sem_init(&g_sems[0], 1, static_cast<unsigned>(first_value)) == -1 ||
        sem_init(&g_sems[1], 1, 0) == -1) {
      Die("sem_init");
    }
    return;
  }
  const int id = semget(IPC_PRIVATE, 2, IPC_CREAT | kIpcPerms);
  if (id == -1) Die("semget");
  g_set_id = id;
  if (semctl(g_set_id, 0, SETVAL, first_value) == -1) Die("semctl SETVAL");
}

int Take(int which) {
  if (g_posix) {
    int result;
    while ((result = sem_wait(&g_sems[which])) == -1 && errno == EINTR) {
    }
    return result;
  }
  sembuf op{static_cast<unsigned short>(which), -1, 0};
  return OperateSemaphore(g_set_id, &op);
}

int Give(int which) {
  if (g_posix) return sem_post(&g_sems[which]);
  sembuf op{static_cast<unsigned short>(which), 1, 0};
  return OperateSemaphore(g_set_id, &op);
}

bool ParseCpus(const char* text, cpu_set_t* cpus) {
  CPU_ZERO(cpus);
  std::istringstream list(text);
  for (std::string cpu; std::getline(list, cpu, ',');) {
    char* end = nullptr;
    const long n = std::strtol(cpu.c_str(), &end, 10);
    if (cpu.empty() || *end != '\0' || n < 0 || n >= CPU_SETSIZE) return false;
    CPU_SET(static_cast<std::size_t>(n), cpus);
  }
  return CPU_COUNT(cpus) > 0;
}

void KeepTo(const cpu_set_t& cpus) {
  if (sched_setaffinity(0, sizeof cpus, &cpus) == -1) Die("sched_setaffinity");
}

long Count(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && n > 0 ? n : -1;
}

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A child ends with its parent, however the parent ends: a POSIX one
// would otherwise wait for its turn for good.
pid_t Fork() {
  const sigset_t stops = StopSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &stops, &before);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid > 0) {
    g_children[g_child_count] = pid;
    g_child_count = g_child_count + 1;
  } else if (pid == 0) {
    g_is_parent = 0;
    g_child_count = 0;
    for (const int sig : kStopSignals) signal(sig, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) std::_Exit(1);
  }
  const int error = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  if (pid == -1) Die("fork");
  return pid;
}

// Waits for every child; true when each exited with status 0.
bool ReapChildren() {
  bool all_ok = true;
  for (int i = 0; i < g_child_count; ++i) {
    int status = 0;
    while (waitpid(g_children[i], &status, 0) == -1) {
      if (errno != EINTR) Die("waitpid");
    }
    all_ok = all_ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  g_child_count = 0;
  return all_ok;
}

int Handoff(const cpu_set_t& cpu_a, const cpu_set_t& cpu_b, long count) {
  OpenSemaphores(0);
  const long rounds = kWarmUpRounds + count;
  if (Fork() == 0) {
    KeepTo(cpu_b);
    for (long i = 0; i < rounds; ++i) {
      if (Take(1) == -1 || Give(0) == -1) Die("B's wait or post");
    }
    std::_Exit(0);
  }
  KeepTo(cpu_a);
  std::vector<long long> one_way(static_cast<std::size_t>(count));
  for (long i = 0; i < rounds; ++i) {
    const long long t0 = NowNs();
    if (Give(1) == -1 || Take(0) == -1) Die("A's post or wait");
    const long long t1 = NowNs();
    if (i >= kWarmUpRounds) {
      one_way[static_cast<std::size_t>(i - kWarmUpRounds)] = (t1 - t0) / 2;
    }
  }
  const bool ok = ReapChildren();
  EndChildrenAndRemoveSet();
  if (!ok) {
    std::fprintf(stderr, "semaphore_meet: the second process failed\n");
    return 1;
  }
  for (const long long ns : one_way) std::printf("%lld\n", ns);
  return 0;
}

int Contend(long processes, long pairs, const cpu_set_t& cpus) {
  OpenSemaphores(1);
  int start[2];
  if (pipe(start) == -1) Die("pipe");
  for (long p = 0; p < processes; ++p) {
    // The first processes take one more pair each when PAIRS does not
    // divide evenly.
    const long mine = pairs / processes + (p < pairs % processes ? 1 : 0);
    if (Fork() == 0) {
      KeepTo(cpus);
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) == -1) Die("read");
      for (long i = 0; i < mine; ++i) {
        if (Take(0) == -1 || Give(0) == -1) Die("lock or unlock");
      }
      std::_Exit(0);
    }
  }
  KeepTo(cpus);
  close(start[0]);
  const long long t0 = NowNs();
  close(start[1]);  // every child's read returns at once
  const bool ok = ReapChildren();
  const long long t1 = NowNs();
  EndChildrenAndRemoveSet();
  if (!ok) {
    std::fprintf(stderr, "semaphore_meet: a contending process failed\n");
    return 1;
  }
  std::printf("%.6f\n", static_cast<double>(t1 - t0) / 1e9);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: semaphore_meet handoff sysv|posix CPU_A CPU_B COUNT\n"
               "       semaphore_meet contend sysv|posix PROCESSES PAIRS "
               "CPU[,CPU...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Usage();
  const std::string mode = argv[1];
  const std::string primitive = argv[2];
  if (primitive != "sysv" && primitive != "posix") return Usage();
  g_posix = primitive == "posix";
  CatchStopSignals();
  if (mode == "handoff") {
    cpu_set_t cpu_a;
    cpu_set_t cpu_b;
    const long count = Count(argv[5]);
    if (!ParseCpus(argv[3], &cpu_a) || !ParseCpus(argv[4], &cpu_b) ||
        count == -1) {
      return Usage();
    }
    return Handoff(cpu_a, cpu_b, count);
  }
  if (mode == "contend") {
    cpu_set_t cpus;
    const long processes = Count(argv[3]);
    const long pairs = Count(argv[4]);
    if (processes == -1 || processes > kMaxChildren || pairs == -1 ||
        !ParseCpus(argv[5], &cpus)) {
      return Usage();
    }
    return Contend(processes, pairs, cpus);
  }
  return Usage();
}
