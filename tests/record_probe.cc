// record_probe: a tiny program for the recorder's test. It makes a known
// sequence of write and semop calls, in itself and in one forked child,
// each with a known result, and a stdio message on standard error.
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
  if (write(STDOUT_FILENO, "parent\n", 7) != 7) return 1;
  if (write(-1, "x", 1) != -1) return 1;  // EBADF
  sembuf lock{0, -1, 0};
  if (semop(-1, &lock, 1) != -1) return 1;  // EINVAL: touches no object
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
