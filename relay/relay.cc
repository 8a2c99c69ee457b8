// The relay driver, main of alphaturn and alpharace: sets up the semaphore
// set and the shared cursor, forks three printing children, lets them print
// for 20 seconds, ends them and removes both objects. Ctrl-C, SIGTERM and
// SIGHUP end a run early with the same clean-up, and the parent then dies by
// that signal so that the shell sees the interruption.
#include "relay/relay.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "ipc/ipc.h"

sembuf g_lock_sembuf;
sembuf g_unlock_sembuf;
int g_sem_id;
int g_shm_id;
std::uint32_t* g_shm_addr;

namespace {

constexpr int kChildren = 3;
constexpr int kRunSeconds = 20;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the stop signals for the whole life of the parent, so that one
// that arrives during set-up stays pending until the parent waits for it,
// and returns in *watched those the parent acts on: the ones not ignored
// when the program started (nohup keeps its meaning). SIGTERM is blocked
// even when ignored, so that a child cannot lose the parent's SIGTERM
// before it restores the default action. sigaction and sigprocmask cannot
// fail with these arguments.
void BlockStopSignals(sigset_t* watched, sigset_t* start_mask) {
  sigset_t blocked;
  sigemptyset(&blocked);
  sigemptyset(watched);
  for (const int sig : kStopSignals) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaddset(watched, sig);
    sigaddset(&blocked, sig);
  }
  sigprocmask(SIG_BLOCK, &blocked, start_mask);
}

// In a new child: SIGTERM at its default action and unblocked whatever the
// parent inherited, and sent by the kernel if the parent dies, so that no
// child goes on printing without its parent.
void PrepareChild(pid_t parent, const sigset_t& start_mask) {
  std::signal(SIGTERM, SIG_DFL);
  sigset_t mask = start_mask;
  sigdelset(&mask, SIGTERM);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) raise(SIGTERM);  // the parent died before prctl
}

// Waits up to the given number of seconds for one of the watched signals;
// its number, or 0 once the time is up.
int AwaitStopSignal(const sigset_t& watched, int seconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::time_t deadline = now.tv_sec + seconds;
  const long deadline_ns = now.tv_nsec;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline - now.tv_sec, deadline_ns - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1000000000L;
      --left.tv_sec;
    }
    if (left.tv_sec < 0) return 0;
    const int sig = sigtimedwait(&watched, nullptr, &left);
    if (sig > 0) return sig;
    if (errno == EAGAIN) return 0;
  }
}

// Sends SIGTERM to each child created and waits for it, so that none is
// left running or unreaped when the objects go.
void StopChildren(const pid_t* children, int count) {
  for (int i = 0; i < count; ++i) kill(children[i], SIGTERM);
  for (int i = 0; i < count; ++i) {
    while (waitpid(children[i], nullptr, 0) == -1 && errno == EINTR) {
    }
  }
}

void RemoveObjectsOrExit() {
  if (RemoveSegment(g_shm_id) != 0) {
    std::fprintf(stderr,
                 "Impossivel remover o segmento de memoria compartilhada!\n");
    std::exit(1);
  }
  if (RemoveSemaphoreSet(g_sem_id) != 0) {
    std::fprintf(stderr, "Impossivel remover o semaforo!\n");
    std::exit(1);
  }
}

// The signal was taken by sigtimedwait and is no longer pending; sent again
// at its default action and unblocked, it ends the process at once.
[[noreturn]] void EndBySignal(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  kill(getpid(), sig);
  std::exit(1);  // not reached
}

}  // namespace

int main() {
  FillLockRecord(&g_lock_sembuf);
  FillUnlockRecord(&g_unlock_sembuf);

  sigset_t watched;
  sigset_t start_mask;
  BlockStopSignals(&watched, &start_mask);

  g_sem_id = GetSemaphoreSet();
  if (g_sem_id == -1) {
    std::fprintf(stderr,
                 "chamada a semget() falhou, impossivel criar o semaforo!");
    std::exit(1);
  }
  if (OperateSemaphore(g_sem_id, &g_unlock_sembuf) == -1) {
    std::fprintf(stderr,
                 "chamada semop() falhou, impossivel inicializar o semaforo!");
    std::exit(1);
  }
  g_shm_id = GetSegment();
  if (g_shm_id == -1) {
    std::fprintf(stderr,
                 "Impossivel criar o segmento de memoria compartilhada!\n");
    std::exit(1);
  }
  void* address = AttachSegment(g_shm_id);
  if (AttachFailed(address)) {
    std::fprintf(stderr,
                 "Impossivel associar o segmento de memoria compartilhada!\n");
    std::exit(1);
  }
  g_shm_addr = static_cast<std::uint32_t*>(address);
  *g_shm_addr = 0;

  const pid_t parent = getpid();
  pid_t children[kChildren];
  pid_t last = 1;
  int counter = 0;
  while (counter < kChildren && last != 0) {
    const int slot = counter;
    last = fork();
    children[slot] = last;
    ++counter;
    if (last == -1) {
      std::fprintf(stderr, "Impossivel criar o processo filho!\n");
      StopChildren(children, slot);
      RemoveObjectsOrExit();
      std::exit(1);
    }
  }

  if (last == 0) {
    PrepareChild(parent, start_mask);
    std::printf("Filho %i comecou ...\n", counter);
    // A child ends by SIGTERM and never flushes on its own; on a pipe or a
    // file the line would be lost.
    std::fflush(stdout);
    PrintAlphabet();
  }

  const int stop = AwaitStopSignal(watched, kRunSeconds);
  StopChildren(children, kChildren);
  RemoveObjectsOrExit();
  if (stop != 0) EndBySignal(stop);
  return 0;
}
