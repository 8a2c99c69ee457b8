// A test-only LD_PRELOAD library that reaches the paths no real kernel
// condition reaches on demand. Never linked into the programs.
//
//   FAIL_CALL=NAME[:N]  fail the Nth call (default the first) and every later
//                       one in this process; NAME is gettimeofday, lock (a
//                       semop taking one) or unlock (a semop giving one back).
//                       A forked child carries on its parent's count.
//   HOLD_CALL=NAME:FILE hold the first call of NAME (shmget or gettimeofday)
//                       in this process until FILE exists, so that a test
//                       acts while the program is at a known point.
//   CLOCK_SCRIPT=FILE   gettimeofday answers from FILE, a "SEC USEC" pair a
//                       line, in order; reading past the end aborts, so a
//                       test learns of every extra clock reading.
//   HOSTILE_AREA=WHAT   at a process's first gettimeofday, does to the
//                       record area of alphaview's recorder what no honest
//                       call does: "unbegun" claims 40 slots and leaves
//                       them empty, "past" sets the slots claimed past the
//                       area's end, "full" marks the area full, "random"
//                       claims 3,000 slots, 32 at a time, and fills them
//                       with random bytes as finished records.
#include <dlfcn.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recorder/record.h"

namespace {

struct Plan {
  std::string fail;
  long fail_from = 1;
  std::string hold;
  std::string hold_until;  // a file's path; empty once released
  std::FILE* clock = nullptr;
};

Plan& TheCalls() {
  static Plan plan = [] {
    Plan p;
    if (const char* spec = std::getenv("FAIL_CALL")) {
      p.fail = spec;
      const auto colon = p.fail.find(':');
      if (colon != std::string::npos) {
        p.fail_from = std::atol(p.fail.c_str() + colon + 1);
        p.fail.resize(colon);
      }
    }
    if (const char* spec = std::getenv("HOLD_CALL")) {
      const char* colon = std::strchr(spec, ':');
      if (colon != nullptr) {
        p.hold.assign(spec, colon);
        p.hold_until = colon + 1;
      }
    }
    if (const char* path = std::getenv("CLOCK_SCRIPT")) {
      p.clock = std::fopen(path, "r");
      if (p.clock == nullptr) std::abort();
    }
    return p;
  }();
  return plan;
}

// Counts a call of the given kind; true when this one is to fail.
bool ShouldFail(const char* kind) {
  static long counts[3] = {};
  const Plan& plan = TheCalls();
  const int slot = std::strcmp(kind, "gettimeofday") == 0 ? 0
                   : std::strcmp(kind, "lock") == 0       ? 1
                                                          : 2;
  const long n = ++counts[slot];
  return plan.fail == kind && n >= plan.fail_from;
}

void HoldFirst(const char* name) {
  Plan& plan = TheCalls();
  if (plan.hold != name || plan.hold_until.empty()) return;
  while (access(plan.hold_until.c_str(), F_OK) != 0) usleep(10000);
  plan.hold_until.clear();
}

// The recorder's area, found among this process's mappings by its name.
AreaHeader* FindArea() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return nullptr;
  char line[512];
  AreaHeader* area = nullptr;
  while (area == nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
    if (std::strstr(line, "alphaview-records") == nullptr) continue;
    // The mapping's start, as the kernel lists it: the only way to an
    // area that the recorder alone holds.
    area = reinterpret_cast<AreaHeader*>(  // NOLINT(performance-no-int-to-ptr)
        std::strtoul(line, nullptr, 16));
  }
  std::fclose(maps);
  return area;
}

void ActOnArea() {
  static bool done = false;
  const char* what = std::getenv("HOSTILE_AREA");
  if (done || what == nullptr) return;
  done = true;
  AreaHeader* area = FindArea();
  if (area == nullptr) return;
  std::atomic_ref<std::uint32_t> next(area->next);
  if (std::strcmp(what, "unbegun") == 0) {
    next.fetch_add(40);
  } else if (std::strcmp(what, "past") == 0) {
    next.store(area->capacity + 1000);
  } else if (std::strcmp(what, "full") == 0) {
    std::atomic_ref<std::uint32_t>(area->full).store(1);
  } else if (std::strcmp(what, "random") == 0) {
    // Claimed a few at a time and each batch filled at once, as a
    // recorder's calls are: a view that read 3,000 claimed and not yet
    // filled (under an emulator, slow enough to be caught at it) would
    // rightly say they were never begun, which is another case's.
    constexpr std::uint32_t kSlots = 3000;
    constexpr std::uint32_t kBatch = 32;
    std::uint64_t state =
        0x9e3779b97f4a7c15ULL ^ static_cast<unsigned>(getpid());
    for (std::uint32_t filled = 0; filled < kSlots; filled += kBatch) {
      const std::uint32_t first = next.fetch_add(kBatch);
      for (std::uint32_t slot = first;
           slot < first + kBatch && slot < area->capacity; ++slot) {
        Record* record = RecordAt(area, slot);
        auto* bytes = reinterpret_cast<unsigned char*>(record);
        for (std::size_t k = 0; k < sizeof *record; ++k) {
          state = state * 6364136223846793005ULL + 1442695040888963407ULL;
          bytes[k] = static_cast<unsigned char>(state >> 56);
        }
        std::atomic_ref<std::uint32_t>(record->state).store(kRecordDone);
      }
    }
  }
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int gettimeofday(timeval* __restrict tv,
                            void* __restrict tz) noexcept {
  HoldFirst("gettimeofday");
  ActOnArea();
  if (ShouldFail("gettimeofday")) {
    errno = EFAULT;
    return -1;
  }
  if (std::FILE* script = TheCalls().clock) {
    long long sec = 0;
    long long usec = 0;
    if (std::fscanf(script, "%lld %lld", &sec, &usec) != 2) {
      std::fputs("fail_calls: clock script exhausted\n", stderr);
      std::abort();
    }
    tv->tv_sec = static_cast<time_t>(sec);
    tv->tv_usec = static_cast<decltype(tv->tv_usec)>(usec);
    return 0;
  }
  using Real = int (*)(timeval*, void*);
  static const Real real = Next<Real>("gettimeofday");
  return real(tv, tz);
}

extern "C" int semop(int id, sembuf* ops, size_t count) noexcept {
  if (count == 1 && ShouldFail(ops->sem_op < 0 ? "lock" : "unlock")) {
    errno = EINVAL;
    return -1;
  }
  using Real = int (*)(int, sembuf*, size_t);
  static const Real real = Next<Real>("semop");
  return real(id, ops, count);
}

extern "C" int shmget(key_t key, size_t size, int flags) noexcept {
  HoldFirst("shmget");
  using Real = int (*)(key_t, size_t, int);
  static const Real real = Next<Real>("shmget");
  return real(key, size, flags);
}
