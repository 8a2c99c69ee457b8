// exec_relay: a stand-in for a wrapper around a relay program, for
// alphaview's cases: it runs the program that RELAY_TO_EXEC names in its
// own place, as a wrapper script's exec does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* program = std::getenv("RELAY_TO_EXEC");
  if (program == nullptr) return 2;
  const char* argv[] = {program, nullptr};
  execv(program, const_cast<char* const*>(argv));
  std::perror("exec_relay");
  return 127;
}
