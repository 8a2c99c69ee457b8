// What one uncontended lock-then-unlock pair costs: on a System V set
// without and with the two gettimeofday readings that semapharo puts around
// each pair, and with SEM_UNDO; on a POSIX semaphore, unnamed in shared
// memory and named; and on a process-shared mutex for reference. Also what
// one clock reading costs alone, and the pause the relay takes after each
// character. Every object is private to the run: sets
// at IPC_PRIVATE, removed even when a signal ends the run, anonymous
// shared memory, and a named semaphore that is unlinked as soon as it is
// open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "ipc/ipc.h"
#include "ipc/signals.h"

namespace {

volatile sig_atomic_t g_open_set = -1;  // removed by a stop signal

void OnStopSignal(int sig) {
  if (g_open_set != -1) RemoveSemaphoreSet(g_open_set);
  DieBySignal(sig);
}

void ClosePrivateSet(int id) {
  RemoveSemaphoreSet(id);
  g_open_set = -1;
}

// A private set at value 1 and its two records, or -1 after marking the
// run as failed.
int OpenPrivateSet(benchmark::State& state, sembuf* lock, sembuf* unlock) {
  FillLockRecord(lock);
  FillUnlockRecord(unlock);
  const int id = semget(IPC_PRIVATE, kSemCount, kGetFlags);
  if (id == -1) {
    state.SkipWithError("semget failed");
    return -1;
  }
  g_open_set = id;
  if (OperateSemaphore(id, unlock) == -1) {
    state.SkipWithError("start-up unlock failed");
    ClosePrivateSet(id);
    return -1;
  }
  return id;
}

// Shared anonymous memory for one object of the given size, or null after
// marking the run as failed.
void* SharedMemory(benchmark::State& state, std::size_t size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    state.SkipWithError("mmap failed");
    return nullptr;
  }
  return memory;
}

// The pair loop on any semaphore: lock is a wait, unlock a post.
template <typename Lock, typename Unlock>
void TimePairs(benchmark::State& state, Lock lock, Unlock unlock) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    if (lock() == -1 || unlock() == -1) {
      state.SkipWithError("lock or unlock failed");
      break;
    }
  }
}

// flags: 0, or SEM_UNDO, with which the kernel keeps an undo record a
// process and adjusts it at every operation.
void TimeSystemVPairs(benchmark::State& state, short flags) {
  sembuf lock;
  sembuf unlock;
  const int id = OpenPrivateSet(state, &lock, &unlock);
  if (id == -1) return;
  lock.sem_flg = flags;
  unlock.sem_flg = flags;
  TimePairs(
      state, [&] { return OperateSemaphore(id, &lock); },
      [&] { return OperateSemaphore(id, &unlock); });
  ClosePrivateSet(id);
}

void BM_Pair(benchmark::State& state) { TimeSystemVPairs(state, 0); }
BENCHMARK(BM_Pair)->UseRealTime();

void BM_PairUndo(benchmark::State& state) { TimeSystemVPairs(state, SEM_UNDO); }
BENCHMARK(BM_PairUndo)->UseRealTime();

// Unnamed and process-shared, in memory that a fork would share.
void BM_PosixPair(benchmark::State& state) {
  void* memory = SharedMemory(state, sizeof(sem_t));
  if (memory == nullptr) return;
  sem_t* sem = static_cast<sem_t*>(memory);
  if (sem_init(sem, 1, 1) == -1) {
    state.SkipWithError("sem_init failed");
  } else {
    TimePairs(
        state, [sem] { return sem_wait(sem); },
        [sem] { return sem_post(sem); });
    sem_destroy(sem);
  }
  munmap(memory, sizeof(sem_t));
}
BENCHMARK(BM_PosixPair)->UseRealTime();

void BM_PosixNamedPair(benchmark::State& state) {
  const std::string name = "/sysvsem-bench-" + std::to_string(getpid());
  sem_t* sem = sem_open(name.c_str(), O_CREAT | O_EXCL, kIpcPerms, 1);
  if (sem == SEM_FAILED) {
    state.SkipWithError("sem_open failed");
    return;
  }
  sem_unlink(name.c_str());  // gone from the system even if the run dies
  TimePairs(
      state, [sem] { return sem_wait(sem); }, [sem] { return sem_post(sem); });
  sem_close(sem);
}
BENCHMARK(BM_PosixNamedPair)->UseRealTime();

void BM_MutexPair(benchmark::State& state) {
  void* memory = SharedMemory(state, sizeof(pthread_mutex_t));
  if (memory == nullptr) return;
  pthread_mutex_t* mutex = static_cast<pthread_mutex_t*>(memory);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (pthread_mutex_init(mutex, &attr) != 0) {
    state.SkipWithError("pthread_mutex_init failed");
  } else {
    TimePairs(
        state, [mutex] { return pthread_mutex_lock(mutex) == 0 ? 0 : -1; },
        [mutex] { return pthread_mutex_unlock(mutex) == 0 ? 0 : -1; });
    pthread_mutex_destroy(mutex);
  }
  pthread_mutexattr_destroy(&attr);
  munmap(memory, sizeof(pthread_mutex_t));
}
BENCHMARK(BM_MutexPair)->UseRealTime();

void BM_PairWithClockReadings(benchmark::State& state) {
  sembuf lock;
  sembuf unlock;
  const int id = OpenPrivateSet(state, &lock, &unlock);
  if (id == -1) return;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    timeval t0;
    timeval t1;
    gettimeofday(&t0, nullptr);
    if (OperateSemaphore(id, &lock) == -1 ||
        OperateSemaphore(id, &unlock) == -1) {
      state.SkipWithError("semop failed");
      break;
    }
    gettimeofday(&t1, nullptr);
    benchmark::DoNotOptimize(t0);
    benchmark::DoNotOptimize(t1);
  }
  ClosePrivateSet(id);
}
BENCHMARK(BM_PairWithClockReadings)->UseRealTime();

// cppcheck-suppress constParameterCallback
void BM_GetTimeOfDay(benchmark::State& state) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    timeval now;
    gettimeofday(&now, nullptr);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_GetTimeOfDay)->UseRealTime();

// The relay's pause after each character asks for one microsecond; the
// kernel's timer slack (50 us by default) lets it run longer, so that
// timers can be batched.
// cppcheck-suppress constParameterCallback
void BM_Usleep1(benchmark::State& state) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    usleep(1);
  }
}
BENCHMARK(BM_Usleep1)->UseRealTime();

// The same with the slack at its least, 1 ns; put back afterwards.
void BM_Usleep1Slack1ns(benchmark::State& state) {
  const int slack = prctl(PR_GET_TIMERSLACK);
  if (slack == -1 || prctl(PR_SET_TIMERSLACK, 1UL) == -1) {
    state.SkipWithError("prctl(PR_SET_TIMERSLACK) failed");
    return;
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    usleep(1);
  }
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack));
}
BENCHMARK(BM_Usleep1Slack1ns)->UseRealTime();

}  // namespace

// Where Google Benchmark has no Shutdown (Debian 11's 1.5 frees what it
// holds at exit), this one stands in; overload resolution prefers the
// library's own, which is no template.
namespace without_shutdown {
template <typename = void>
void Shutdown() {}
}  // namespace without_shutdown

int main(int argc, char** argv) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, OnStopSignal);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  {
    using namespace benchmark;         // NOLINT(google-build-using-namespace)
    using namespace without_shutdown;  // NOLINT(google-build-using-namespace)
    Shutdown();
  }
  return 0;
}
