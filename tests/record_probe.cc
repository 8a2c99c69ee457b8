// record_probe: a tiny program for the recorder's test. With no argument it
// makes a known sequence of write, semop and gettimeofday calls, in itself
// and in one forked child, each with a known result, and a stdio message
// on standard error. "order N": three children each announce themselves
// as a relay's children do, then read the clock and write their own letter
// to standard error N times, at once. "bad-buffers": a write and a semop
// whose memory cannot be read. "environment": what a process it started
// would inherit, and its open descriptors.
#include <dirent.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int KnownCalls() {
  if (write(STDOUT_FILENO, "parent\n", 7) != 7) return 1;
  if (write(-1, "x", 1) != -1) return 1;  // EBADF
  sembuf lock{0, -1, 0};
  if (semop(-1, &lock, 1) != -1) return 1;  // EINVAL: touches no object
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0) return 1;
  const pid_t child = fork();
  if (child == -1) return 1;
  if (child == 0) {
    const std::string line(100, 'c');
    if (write(STDOUT_FILENO, "child\n", 6) != 6) _exit(1);
    if (write(STDOUT_FILENO, line.data(), line.size()) != 100) _exit(1);
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || status != 0) return 1;
  std::fprintf(stderr, "message %d\n", 7);
  return 0;
}

int Order(long count) {
  pid_t children[3] = {};
  for (int n = 1; n <= 3; ++n) {
    children[n - 1] = fork();
    if (children[n - 1] == -1) return 1;
    if (children[n - 1] != 0) continue;
    char line[32];
    const int size =
        std::snprintf(line, sizeof line, "Filho %d comecou ...\n", n);
    if (write(STDOUT_FILENO, line, static_cast<std::size_t>(size)) != size) {
      _exit(1);
    }
    const char letter = "abc"[n - 1];
    for (long k = 0; k < count; ++k) {
      timeval now{};
      if (gettimeofday(&now, nullptr) != 0) _exit(1);
      if (write(STDERR_FILENO, &letter, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  for (const pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || status != 0) return 1;
  }
  return 0;
}

int BadBuffers() {
  // A page that nothing may read.
  void* page =
      mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 1;
  auto* nowhere = static_cast<char*>(page);
  if (write(STDOUT_FILENO, nowhere, 5) != -1 || errno != EFAULT) return 1;
  if (semop(-1, reinterpret_cast<sembuf*>(nowhere), 1) != -1 ||
      errno != EFAULT) {
    return 1;
  }
  return std::printf("survived\n") > 0 ? 0 : 1;
}

int Environment() {
  const char* variable = std::getenv("ALPHAVIEW_RECORD_FD");
  const char* preload = std::getenv("LD_PRELOAD");
  std::printf("variable=%s\npreload=%s\nfds=", variable ? variable : "(unset)",
              preload ? preload : "(unset)");
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 1;
  const int own = dirfd(fds);
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    std::printf("%s ", entry->d_name);
  }
  closedir(fds);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return KnownCalls();
  const std::string mode = argv[1];
  if (mode == "order" && argc == 3) return Order(std::atol(argv[2]));
  if (mode == "bad-buffers") return BadBuffers();
  if (mode == "environment") return Environment();
  return 2;
}
