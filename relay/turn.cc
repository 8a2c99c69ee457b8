// The alphabet table and one turn of a printer at the shared cursor.
#include "relay/turn.h"

#include <unistd.h>

#include <atomic>

const char g_alphabet[65] =
    "abcdefghijklmnopqrstuvwxyz 1234567890 ABCDEFGHIJKLMNOPQRSTUVWXYZ";

void RunTurn(std::uint32_t* cursor, unsigned n, std::FILE* out) {
  std::atomic_ref<std::uint32_t> shared(*cursor);
  const std::uint32_t b = shared.load(std::memory_order_relaxed);
  for (unsigned k = 0; k < n; ++k) {
    const std::uint32_t p = b + k;
    // Positions 64 and 65 print nothing and do not pause, so that a whole
    // line is exactly the 64 characters and its newline.
    if (p < kLineLength) {
      std::fprintf(out, "%c", g_alphabet[p]);
      usleep(1);
    }
  }
  const std::uint32_t next = b + n;
  shared.store(next, std::memory_order_relaxed);
  if (next > kLastPosition) {
    std::fprintf(out, "\n");
    shared.store(0, std::memory_order_relaxed);
  }
}
