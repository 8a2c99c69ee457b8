// unrecorded_relay: a statically linked stand-in for a relay program that
// no preloaded library can reach, for alphaview's cases: it prints a start
// line and a few characters, then ends.
#include <unistd.h>

int main() {
  constexpr char kStart[] = "Filho 1 comecou ...\n";
  constexpr char kCharacters[] = "abc";
  if (write(STDOUT_FILENO, kStart, sizeof kStart - 1) == -1) return 1;
  if (write(STDERR_FILENO, kCharacters, sizeof kCharacters - 1) == -1) {
    return 1;
  }
  return 0;
}
