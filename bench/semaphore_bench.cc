// What one uncontended lock-then-unlock pair costs, measured without and
// with the two gettimeofday readings that semapharo puts around each pair,
// and what one reading costs alone. Each run uses a private set of its own,
// so it never touches the programs' shared set.
#include <benchmark/benchmark.h>
#include <sys/time.h>

#include "ipc/ipc.h"

namespace {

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
  if (OperateSemaphore(id, unlock) == -1) {
    state.SkipWithError("start-up unlock failed");
    RemoveSemaphoreSet(id);
    return -1;
  }
  return id;
}

void BM_Pair(benchmark::State& state) {
  sembuf lock;
  sembuf unlock;
  const int id = OpenPrivateSet(state, &lock, &unlock);
  if (id == -1) return;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    if (OperateSemaphore(id, &lock) == -1 ||
        OperateSemaphore(id, &unlock) == -1) {
      state.SkipWithError("semop failed");
      break;
    }
  }
  RemoveSemaphoreSet(id);
}
BENCHMARK(BM_Pair)->UseRealTime();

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
  RemoveSemaphoreSet(id);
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

}  // namespace

BENCHMARK_MAIN();
