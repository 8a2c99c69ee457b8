// The alphabet table and one turn of a printer at the shared cursor.
#include "relay/turn.h"

#include <unistd.h>

#include "ipc/write.h"
#include "relay/cursor.h"

const char g_alphabet[65] =
    "abcdefghijklmnopqrstuvwxyz 1234567890 ABCDEFGHIJKLMNOPQRSTUVWXYZ";

int RunTurn(std::uint32_t* cursor, unsigned n, int fd) {
  const std::uint32_t b = LoadCursor(cursor);
  for (unsigned k = 0; k < n; ++k) {
    const std::uint32_t p = b + k;
    // Positions 64 and 65 print nothing and do not pause, so that a whole
    // line is exactly the 64 characters and its newline.
    if (p < kLineLength) {
      if (WriteAll(fd, &g_alphabet[p], 1) == -1) return -1;
      // A pause cut short by a signal changes nothing worth a retry.
      usleep(1);
    }
  }
  const std::uint32_t next = b + n;
  StoreCursor(cursor, next);
  if (next > kLastPosition) {
    if (WriteAll(fd, "\n", 1) == -1) return -1;
    StoreCursor(cursor, 0);
  }
  return 0;
}
