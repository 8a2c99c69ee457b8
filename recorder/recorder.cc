// The relay recorder: a library that alphaview preloads into the relay it
// runs. It wraps write and semop: the monotonic clock is read right before
// and right after the real call, then one record of the call is appended to
// the area that alphaview shares by descriptor. The relay's own path gets
// no lock, no allocation and no system call from it: the clock is read
// without one, and the process id is read once a process, at its start and
// in each new child. Without an area (preloaded by hand, say) it records
// nothing and changes nothing.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "recorder/record.h"

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using SemopFunction = int (*)(int, sembuf*, size_t);

WriteFunction g_real_write;
SemopFunction g_real_semop;
AreaHeader* g_area;  // null: nothing is recorded
pid_t g_pid;

void ResolveRealCalls() {
  g_real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  g_real_semop = reinterpret_cast<SemopFunction>(dlsym(RTLD_NEXT, "semop"));
}

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void NoteChild() { g_pid = getpid(); }

// Takes the slots for one record; null once the area is full, which it
// then says for good. Never waits.
Record* Claim(std::uint32_t slots) {
  std::atomic_ref<std::uint32_t> full(g_area->full);
  if (full.load(std::memory_order_relaxed) != 0) return nullptr;
  const std::uint32_t first = std::atomic_ref<std::uint32_t>(g_area->next)
                                  .fetch_add(slots, std::memory_order_relaxed);
  if (first > g_area->capacity || g_area->capacity - first < slots) {
    full.store(1, std::memory_order_relaxed);
    return nullptr;
  }
  return RecordAt(g_area, first);
}

void Append(std::uint16_t call, std::int32_t target, const void* bytes,
            std::size_t size, std::int64_t start, std::int64_t end,
            std::int64_t result, int error) {
  const std::size_t kept = size < kMaxKeptBytes ? size : kMaxKeptBytes;
  const std::size_t here = std::min(kept, sizeof(Record::data));
  const std::size_t beyond = kept - here;
  constexpr std::size_t kExtraBytes = sizeof(ExtraSlot::data);
  const auto extra =
      static_cast<std::uint32_t>((beyond + kExtraBytes - 1) / kExtraBytes);
  Record* record = Claim(1 + extra);
  if (record == nullptr) return;
  record->call = call;
  record->kept = static_cast<std::uint16_t>(kept);
  record->pid = g_pid;
  record->target = target;
  record->start_ns = start;
  record->end_ns = end;
  record->result = result;
  record->error = result == -1 ? error : 0;
  record->extra = extra;
  const auto* from = static_cast<const char*>(bytes);
  if (here > 0) std::memcpy(record->data, from, here);
  auto* slot = reinterpret_cast<ExtraSlot*>(record + 1);
  for (std::size_t done = here; done < kept; done += kExtraBytes, ++slot) {
    std::memcpy(slot->data, from + done, std::min(kExtraBytes, kept - done));
    std::atomic_ref<std::uint32_t>(slot->state)
        .store(kExtraSlot, std::memory_order_relaxed);
  }
  std::atomic_ref<std::uint32_t>(record->state)
      .store(kRecordDone, std::memory_order_release);
}

// Makes the real call between two readings of the clock and records it,
// leaving errno as the call left it.
template <typename Real>
auto Recorded(std::uint16_t call, std::int32_t target, const void* bytes,
              std::size_t size, Real real) {
  const std::int64_t start = Now();
  const auto result = real();
  const int error = errno;
  const std::int64_t end = Now();
  Append(call, target, bytes, size, start, end, result, error);
  errno = error;
  return result;
}

ssize_t RecordedWrite(int fd, const void* bytes, size_t size) {
  if (g_real_write == nullptr) ResolveRealCalls();
  if (g_area == nullptr) return g_real_write(fd, bytes, size);
  return Recorded(kRecordWrite, fd, bytes, size,
                  [&] { return g_real_write(fd, bytes, size); });
}

// Standard error's stdio writes go through libc's own path, which no
// wrapper sees; through this stream they are recorded like any other.
ssize_t WriteStandardError(void* /*cookie*/, const char* bytes, size_t size) {
  return RecordedWrite(STDERR_FILENO, bytes, size);
}

// Maps the area named by the environment, if it is one; the descriptor is
// closed either way, so that the relay runs with the descriptors it would
// have without the view.
AreaHeader* MapArea() {
  const char* text = std::getenv(kRecordFdVariable);
  if (text == nullptr) return nullptr;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || fd < 0 || fd > 1 << 20) return nullptr;
  const int descriptor = static_cast<int>(fd);
  // The header says how large the area is; it is read through a mapping
  // of its own, which asks nothing of the descriptor's offset.
  struct stat info {};
  void* area = MAP_FAILED;
  if (fstat(descriptor, &info) == 0 &&
      info.st_size >= static_cast<off_t>(sizeof(AreaHeader))) {
    void* first =
        mmap(nullptr, sizeof(AreaHeader), PROT_READ, MAP_SHARED, descriptor, 0);
    if (first != MAP_FAILED) {
      const AreaHeader header = *static_cast<const AreaHeader*>(first);
      munmap(first, sizeof(AreaHeader));
      if (IsArea(header, static_cast<std::size_t>(info.st_size))) {
        area = mmap(nullptr, AreaBytes(header.capacity), PROT_READ | PROT_WRITE,
                    MAP_SHARED, descriptor, 0);
      }
    }
  }
  close(descriptor);
  return area == MAP_FAILED ? nullptr : static_cast<AreaHeader*>(area);
}

__attribute__((constructor)) void StartRecording() {
  ResolveRealCalls();
  AreaHeader* area = MapArea();
  if (area == nullptr) return;
  g_pid = getpid();
  if (pthread_atfork(nullptr, nullptr, NoteChild) != 0) return;
  const cookie_io_functions_t io{nullptr, WriteStandardError, nullptr, nullptr};
  FILE* recorded = fopencookie(nullptr, "w", io);
  if (recorded != nullptr && setvbuf(recorded, nullptr, _IONBF, 0) == 0) {
    stderr = recorded;
  }
  g_area = area;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  return RecordedWrite(fd, bytes, size);
}

extern "C" int semop(int sem_id, sembuf* operations, size_t count) {
  if (g_real_semop == nullptr) ResolveRealCalls();
  if (g_area == nullptr) return g_real_semop(sem_id, operations, count);
  const std::int32_t op = count > 0 ? operations[0].sem_op : 0;
  return Recorded(kRecordSemop, op, nullptr, 0,
                  [&] { return g_real_semop(sem_id, operations, count); });
}
