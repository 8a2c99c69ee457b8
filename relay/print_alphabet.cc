// The printer loop of the relay's children. Built twice: with RELAY_GUARDED
// set to 1 each turn runs under the semaphore lock (alphaturn), with 0 it
// runs without it (alpharace) and the children's turns interfere.
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "ipc/ipc.h"
#include "relay/relay.h"
#include "relay/turn.h"

#ifndef RELAY_GUARDED
#error "RELAY_GUARDED must be 1 (alphaturn) or 0 (alpharace)"
#endif

namespace {
constexpr bool kGuarded = RELAY_GUARDED != 0;
// Kept in the program's file, where alphaview looks for it.
__attribute__((used)) const char* const kMark =
    kGuarded ? kGuardedMark : kUnguardedMark;
}  // namespace

void PrintAlphabet() {
  // The whole second, even when a signal cuts the sleep short.
  timespec delay{1, 0};
  while (nanosleep(&delay, &delay) == -1 && errno == EINTR) {
  }
  for (;;) {
    timeval now{};
    if (gettimeofday(&now, nullptr) == -1) {
      std::fprintf(stderr, "Impossivel conseguir o tempo atual, terminando.\n");
      std::exit(1);
    }
    // Taken before the lock: the length comes from when the child starts to
    // wait, not from when it gets its turn.
    const unsigned n = ChunkLength(now.tv_usec);
    if constexpr (kGuarded) {
      if (OperateSemaphore(g_sem_id, &g_lock_sembuf) == -1) {
        std::fprintf(stderr,
                     "chamada semop() falhou, impossivel fechar o semaforo!");
        std::exit(1);
      }
    }
    if (RunTurn(g_shm_addr, n, STDERR_FILENO) == -1) {
      // Most likely unseen, as standard error is what failed; the status
      // tells all the same.
      std::fprintf(stderr, "Impossivel escrever o alfabeto, terminando.\n");
      std::exit(1);
    }
    if constexpr (kGuarded) {
      if (OperateSemaphore(g_sem_id, &g_unlock_sembuf) == -1) {
        std::fprintf(stderr,
                     "chamada semop() falhou, impossivel liberar o semaforo!");
        std::exit(1);
      }
    }
  }
}
