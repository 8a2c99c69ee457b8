// The relay recorder: a library that alphaview preloads into the relay it
// runs. It wraps write, semop and gettimeofday: a record of the call is
// claimed and begun right before the real call, so that the records stand
// in the order the calls began, and finished right after it with what the
// call did, the relay's shared cursor read on either side (its segment
// is found where the relay attaches it). It also defines the relay's cursor
// hooks, so that each load and store of the cursor is made here, numbered
// and recorded with what the cursor held around it. The relay's own path
// gets no allocation and no system call from it: the clock is read without
// one, and the process id is read once a process, at its start and in each
// new child. Without an area (preloaded by hand, say) it records nothing
// and changes nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "recorder/record.h"

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using SemopFunction = int (*)(int, sembuf*, size_t);
using ClockFunction = int (*)(timeval*, void*);
using AttachFunction = void* (*)(int, const void*, int);
using DetachFunction = int (*)(const void*);

// The name that gettimeofday has in libc for this build: with a 64-bit
// time_t on a 32-bit port, glibc's 64-bit entry point.
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
constexpr char kClockName[] = "__gettimeofday64";
#else
constexpr char kClockName[] = "gettimeofday";
#endif

WriteFunction g_real_write;
SemopFunction g_real_semop;
ClockFunction g_real_clock;
AttachFunction g_real_attach;
DetachFunction g_real_detach;
AreaHeader* g_area;  // null: nothing is recorded
pid_t g_pid;
// The relay's cursor: the first word of the first segment it attached;
// forked children inherit both the mapping and this pointer.
std::uint32_t* g_cursor;

void ResolveRealCalls() {
  g_real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  g_real_semop = reinterpret_cast<SemopFunction>(dlsym(RTLD_NEXT, "semop"));
  g_real_clock = reinterpret_cast<ClockFunction>(dlsym(RTLD_NEXT, kClockName));
  g_real_attach = reinterpret_cast<AttachFunction>(dlsym(RTLD_NEXT, "shmat"));
  g_real_detach = reinterpret_cast<DetachFunction>(dlsym(RTLD_NEXT, "shmdt"));
}

// Whether the relay tells its own accesses of the cursor (forked children
// inherit it): then the cursor is no longer read around its calls.
bool g_told;

// The cursor as it stands, read as the relay's children read it: a whole
// word, never written.
std::uint32_t Cursor() {
  if (g_cursor == nullptr || g_told) return kNoCursor;
  return std::atomic_ref<std::uint32_t>(*g_cursor).load(
      std::memory_order_relaxed);
}

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Takes the slots for one record; null once the area is full, which it
// then says for good. Never waits. The claim is ordered after this
// process's earlier records on every port.
Record* Claim(std::uint32_t slots) {
  std::atomic_ref<std::uint32_t> full(g_area->full);
  if (full.load(std::memory_order_relaxed) != 0) return nullptr;
  const std::uint32_t first = std::atomic_ref<std::uint32_t>(g_area->next)
                                  .fetch_add(slots, std::memory_order_acq_rel);
  if (first > g_area->capacity || g_area->capacity - first < slots) {
    full.store(1, std::memory_order_relaxed);
    return nullptr;
  }
  return RecordAt(g_area, first);
}

void SetState(std::uint32_t* state, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(*state).store(value,
                                               std::memory_order_release);
}

// Claims and begins the record of a call about to be made; size is the
// count of bytes a write asks for.
Record* Begin(std::uint16_t call, std::int32_t target, std::size_t size) {
  const std::size_t kept = std::min(size, kMaxKeptBytes);
  const std::uint32_t extra = ExtraSlots(kept);
  Record* record = Claim(1 + extra);
  if (record == nullptr) return nullptr;
  record->call = call;
  record->kept = static_cast<std::uint16_t>(kept);
  record->pid = g_pid;
  record->target = target;
  record->extra = extra;
  record->start_ns = Now();
  record->cursor_before = Cursor();
  record->cursor_after = kNoCursor;
  SetState(&record->state, kRecordBegun);
  return record;
}

// A copy into one of a record's fields, checked against the field's size,
// as the fortified libc checks its own copies.
template <std::size_t N>
void CopyInto(char (&field)[N], const char* from, std::size_t size) {
  __builtin___memcpy_chk(field, from, size, N);
}

// Finishes a begun record with what the call did. bytes are those the call
// took: only its first `result` ones, which the kernel has read, are read.
void Finish(Record* record, const void* bytes, std::int64_t result, int error,
            std::int32_t target) {
  record->end_ns = Now();
  record->cursor_after = Cursor();
  record->result = result;
  record->error = result == -1 ? error : 0;
  record->target = target;
  const std::size_t written =
      result > 0 ? static_cast<std::size_t>(result) : std::size_t{0};
  const std::size_t kept = std::min<std::size_t>(written, record->kept);
  record->kept = static_cast<std::uint16_t>(kept);
  const auto* from = static_cast<const char*>(bytes);
  const std::size_t here = std::min(kept, sizeof(Record::data));
  if (here > 0) CopyInto(record->data, from, here);
  auto* slot = reinterpret_cast<ExtraSlot*>(record + 1);
  constexpr std::size_t kExtraBytes = sizeof(ExtraSlot::data);
  for (std::uint32_t k = 0; k < record->extra; ++k, ++slot) {
    const std::size_t done = here + k * kExtraBytes;
    if (done < kept) {
      CopyInto(slot->data, from + done, std::min(kExtraBytes, kept - done));
    }
    std::atomic_ref<std::uint32_t>(slot->state)
        .store(kExtraSlot, std::memory_order_relaxed);
  }
  SetState(&record->state, kRecordDone);
}

ssize_t RecordedWrite(int fd, const void* bytes, size_t size) {
  if (g_real_write == nullptr) ResolveRealCalls();
  if (g_area == nullptr) return g_real_write(fd, bytes, size);
  Record* record = Begin(kRecordWrite, fd, size);
  const ssize_t result = g_real_write(fd, bytes, size);
  const int error = errno;
  if (record != nullptr) Finish(record, bytes, result, error, fd);
  errno = error;
  return result;
}

// Standard error's stdio writes go through libc's own path, which no
// wrapper sees; through this stream they are recorded like any other. A
// short write goes on from where it stopped, as libc's own stream does.
ssize_t WriteStandardError(void* /*cookie*/, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote =
        RecordedWrite(STDERR_FILENO, bytes + done, size - done);
    if (wrote <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(wrote);
  }
  return static_cast<ssize_t>(done);
}

// The descriptor named by text, or -1.
int DescriptorIn(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || fd < 0 || fd > 1 << 20) {
    return -1;
  }
  return static_cast<int>(fd);
}

// Maps the area behind the descriptor, if it is one, and only then closes
// the descriptor, so that the relay runs with the descriptors it would
// have without the view; anything else is left as it is.
AreaHeader* MapArea(int descriptor) {
  // The header says how large the area is; it is read through a mapping
  // of its own, which asks nothing of the descriptor's offset.
  struct stat info {};
  if (fstat(descriptor, &info) == -1 || !S_ISREG(info.st_mode) ||
      info.st_size < static_cast<off_t>(sizeof(AreaHeader))) {
    return nullptr;
  }
  void* first =
      mmap(nullptr, sizeof(AreaHeader), PROT_READ, MAP_SHARED, descriptor, 0);
  if (first == MAP_FAILED) return nullptr;
  const AreaHeader header = *static_cast<const AreaHeader*>(first);
  munmap(first, sizeof(AreaHeader));
  if (!IsArea(header, static_cast<std::size_t>(info.st_size))) return nullptr;
  void* area = mmap(nullptr, AreaBytes(header.capacity), PROT_READ | PROT_WRITE,
                    MAP_SHARED, descriptor, 0);
  if (area == MAP_FAILED) return nullptr;
  close(descriptor);
  return static_cast<AreaHeader*>(area);
}

// Whether a line of /proc/self/maps covers address, and if so the device
// and inode of its file.
bool LineMaps(const char* line, std::uintptr_t address, dev_t* device,
              ino_t* inode) {
  std::uintptr_t from = 0;
  std::uintptr_t to = 0;
  unsigned major_number = 0;
  unsigned minor_number = 0;
  unsigned long long node = 0;
  if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %x:%x %llu", &from,
                  &to, &major_number, &minor_number, &node) != 5 ||
      address < from || address >= to || node == 0) {
    return false;
  }
  *device = makedev(major_number, minor_number);
  *inode = static_cast<ino_t>(node);
  return true;
}

// The device and inode of the file mapped at address, from the process's
// own map, read line by line; false if not found.
bool MappedFile(const void* address, dev_t* device, ino_t* inode) {
  const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps == -1) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  char buffer[8192];
  std::size_t held = 0;
  bool found = false;
  while (!found) {
    const ssize_t got = read(maps, buffer + held, sizeof buffer - 1 - held);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    buffer[held] = '\0';
    char* line = buffer;
    for (char* end; !found && (end = std::strchr(line, '\n')) != nullptr;
         line = end + 1) {
      *end = '\0';
      found = LineMaps(line, at, device, inode);
    }
    held -= static_cast<std::size_t>(line - buffer);
    // A line longer than the buffer (a very long path) is dropped.
    if (held == sizeof buffer - 1) held = 0;
    std::memmove(buffer, line, held);
  }
  close(maps);
  return found;
}

// alphaview names this library by a descriptor of it ("/proc/self/fd/N"),
// so that any folder's path works; that descriptor is closed once it is
// known to be this very library.
void CloseOwnDescriptor(const std::string& own_name) {
  constexpr std::string_view kByDescriptor = "/proc/self/fd/";
  if (own_name.rfind(kByDescriptor, 0) != 0) return;
  const int fd = DescriptorIn(own_name.c_str() + kByDescriptor.size());
  struct stat info {};
  dev_t device = 0;
  ino_t inode = 0;
  if (fd > STDERR_FILENO && fstat(fd, &info) == 0 &&
      MappedFile(reinterpret_cast<const void*>(&CloseOwnDescriptor), &device,
                 &inode) &&
      info.st_dev == device && info.st_ino == inode) {
    close(fd);
  }
}

// Takes the area's variable and this library's own LD_PRELOAD entries out
// of the environment, so that nothing a recorded process starts inherits
// them.
void LeaveEnvironment(const std::string& own_name) {
  unsetenv(kRecordFdVariable);
  const char* list = std::getenv("LD_PRELOAD");
  if (list == nullptr || own_name.empty()) return;
  std::string kept;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of(" :");
    const std::string_view entry = rest.substr(0, cut);
    if (!entry.empty() && entry != own_name) {
      if (!kept.empty()) kept += ':';
      kept += entry;
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (kept.empty()) {
    unsetenv("LD_PRELOAD");
  } else {
    setenv("LD_PRELOAD", kept.c_str(), 1);
  }
}

// The name the loader knows this library by, as LD_PRELOAD gave it.
std::string OwnName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&OwnName), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  return info.dli_fname;
}

// Says that the recorder reached this process, and how it began.
void RecordStart(bool forked) {
  Record* record = Begin(kRecordStart, static_cast<std::int32_t>(getppid()), 0);
  if (record == nullptr) return;
  // Opened, not stat'ed, so that an emulator (qemu-user) gives its
  // program's file rather than its own.
  struct stat program {};
  const int exe = open("/proc/self/exe", O_PATH | O_CLOEXEC);
  const bool known = exe != -1 && fstat(exe, &program) == 0;
  if (exe != -1) close(exe);
  record->end_ns = known ? static_cast<std::int64_t>(program.st_dev) : 0;
  record->result = known ? static_cast<std::int64_t>(program.st_ino) : 0;
  record->error = forked ? 1 : 0;
  SetState(&record->state, kRecordDone);
}

void NoteChild() {
  g_pid = getpid();
  RecordStart(true);
}

__attribute__((constructor)) void StartRecording() {
  ResolveRealCalls();
  const char* text = std::getenv(kRecordFdVariable);
  if (text == nullptr) return;
  const int descriptor = DescriptorIn(text);
  const std::string own_name = OwnName();
  LeaveEnvironment(own_name);
  CloseOwnDescriptor(own_name);
  AreaHeader* area = descriptor == -1 ? nullptr : MapArea(descriptor);
  if (area == nullptr) return;
  g_pid = getpid();
  if (pthread_atfork(nullptr, nullptr, NoteChild) != 0) return;
  const cookie_io_functions_t io{nullptr, WriteStandardError, nullptr, nullptr};
  FILE* recorded = fopencookie(nullptr, "w", io);
  if (recorded != nullptr && setvbuf(recorded, nullptr, _IONBF, 0) == 0) {
    stderr = recorded;
  }
  g_area = area;
  RecordStart(false);
}

// Whether the process pid has ended, dead or a zombie that no one has
// waited for yet: a pidfd says so for any process, a signal only once it
// is gone.
bool HasEnded(pid_t pid) {
  const int saved = errno;
  bool ended = false;
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    pollfd ends{static_cast<int>(fd), POLLIN, 0};
    ended = poll(&ends, 1, 0) == 1;
    close(static_cast<int>(fd));
    errno = saved;
    return ended;
  }
  ended = errno == ESRCH;
#endif
  ended = ended || (kill(pid, 0) == -1 && errno == ESRCH);
  errno = saved;
  return ended;
}

// How many times a waiting access looks at the lock before it gives up its
// CPU, and how many more before it asks whether the holder still lives.
constexpr unsigned kSpins = 128;
constexpr unsigned kYieldsBeforeCheck = 1024;

// Takes the lock that makes an access, its number and its record one step.
// It is held for one load or store and a few stores to the record, never
// across a call, so it is free almost always; a holder killed while it held
// it is found out and its hold ended.
void LockAccesses() {
  std::atomic_ref<std::uint32_t> lock(g_area->access_lock);
  const auto me = static_cast<std::uint32_t>(g_pid);
  for (unsigned tries = 0;; ++tries) {
    std::uint32_t holder = 0;
    if (lock.load(std::memory_order_relaxed) == 0 &&
        lock.compare_exchange_weak(holder, me, std::memory_order_acquire,
                                   std::memory_order_relaxed)) {
      return;
    }
    if (tries < kSpins) continue;
    const int saved = errno;
    sched_yield();
    errno = saved;
    holder = lock.load(std::memory_order_relaxed);
    if ((tries - kSpins) % kYieldsBeforeCheck == kYieldsBeforeCheck - 1 &&
        holder != 0 && HasEnded(static_cast<pid_t>(holder))) {
      lock.compare_exchange_strong(holder, 0, std::memory_order_relaxed);
    }
  }
}

void UnlockAccesses() {
  std::atomic_ref<std::uint32_t>(g_area->access_lock)
      .store(0, std::memory_order_release);
}

// Makes one access of the cursor (a store of value, or a load) and its
// record, and returns what the cursor held right before it.
std::uint32_t Access(std::uint32_t* cursor, std::int32_t kind,
                     std::uint32_t value) {
  std::atomic_ref<std::uint32_t> shared(*cursor);
  if (g_area == nullptr) {
    if (kind == kCursorLoad) return shared.load(std::memory_order_relaxed);
    shared.store(value, std::memory_order_relaxed);
    return value;
  }
  g_told = true;
  LockAccesses();
  const std::uint32_t before = shared.load(std::memory_order_relaxed);
  if (kind == kCursorStore) shared.store(value, std::memory_order_relaxed);
  // What another program may have stored meanwhile is seen as it is.
  const std::uint32_t after = shared.load(std::memory_order_relaxed);
  std::atomic_ref<std::uint32_t> accesses(g_area->accesses);
  const std::uint32_t number = accesses.load(std::memory_order_relaxed);
  accesses.store(number + 1, std::memory_order_relaxed);
  Record* record = Claim(1);
  // Read in the lock, so that the accesses' times stand in their order.
  const std::int64_t now = Now();
  UnlockAccesses();
  if (record != nullptr) {
    record->call = kRecordCursor;
    record->kept = 0;
    record->pid = g_pid;
    record->target =
        static_cast<std::int32_t>(kind == kCursorStore ? value : before);
    record->extra = 0;
    record->start_ns = now;
    record->end_ns = now;
    record->result = number;
    record->error = kind;
    record->cursor_before = before;
    record->cursor_after = after;
    SetState(&record->state, kRecordDone);
  }
  return before;
}

}  // namespace

// The relay's cursor hooks: each access is made here, as the relay would
// make it, under the lock that orders it among all the relay's accesses.
extern "C" std::uint32_t relay_cursor_load(std::uint32_t* cursor) {
  return Access(cursor, kCursorLoad, 0);
}

extern "C" void relay_cursor_store(std::uint32_t* cursor, std::uint32_t value) {
  Access(cursor, kCursorStore, value);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  return RecordedWrite(fd, bytes, size);
}

extern "C" int semop(int sem_id, sembuf* operations, size_t count) {
  if (g_real_semop == nullptr) ResolveRealCalls();
  if (g_area == nullptr) return g_real_semop(sem_id, operations, count);
  Record* record = Begin(kRecordSemop, 0, 0);
  const int result = g_real_semop(sem_id, operations, count);
  const int error = errno;
  // The operations are read only where the kernel could read them.
  const bool readable = count > 0 && (result == 0 || error != EFAULT);
  if (record != nullptr) {
    Finish(record, nullptr, result, error, readable ? operations[0].sem_op : 0);
  }
  errno = error;
  return result;
}

// With a 64-bit time_t on a 32-bit port, libc's header names this
// definition after the 64-bit entry point, as it names the relay's call.
extern "C" int gettimeofday(timeval* __restrict now, void* __restrict zone) {
  if (g_real_clock == nullptr) ResolveRealCalls();
  if (g_area == nullptr) return g_real_clock(now, zone);
  Record* record = Begin(kRecordClock, 0, 0);
  const int result = g_real_clock(now, zone);
  const int error = errno;
  if (record != nullptr) {
    Finish(record, nullptr, result, error,
           result == 0 ? static_cast<std::int32_t>(now->tv_usec) : 0);
  }
  errno = error;
  return result;
}

// The segments the relay attaches and detaches: the first one it attaches
// holds its cursor, which is read no longer once it is detached.
extern "C" void* shmat(int shm_id, const void* address, int flags) {
  if (g_real_attach == nullptr) ResolveRealCalls();
  void* attached = g_real_attach(shm_id, address, flags);
  if (g_area != nullptr && g_cursor == nullptr &&
      reinterpret_cast<std::intptr_t>(attached) != -1) {
    g_cursor = static_cast<std::uint32_t*>(attached);
  }
  return attached;
}

extern "C" int shmdt(const void* address) {
  if (g_real_detach == nullptr) ResolveRealCalls();
  if (address != nullptr && address == g_cursor) g_cursor = nullptr;
  return g_real_detach(address);
}
