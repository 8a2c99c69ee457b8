// The relay driver, main of alphaturn and alpharace: sets up the semaphore
// set and the shared cursor, forks three printing children, lets them print
// for 20 seconds, ends them and removes both objects. A signal that would
// end the parent (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, SIGPIPE, ...) ends the
// run early with the same clean-up, and the parent then dies by that signal
// so that the shell sees it. So does a child that ends on its own: the run
// cannot go on without it.
#include "relay/relay.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ipc/ipc.h"
#include "ipc/signal_name.h"
#include "ipc/signals.h"
#include "ipc/write.h"
#include "relay/cursor.h"

sembuf g_lock_sembuf;
sembuf g_unlock_sembuf;
int g_sem_id;
int g_shm_id;
std::uint32_t* g_shm_addr;

namespace {

constexpr int kRunSeconds = 20;
// How long the children have to end after SIGTERM, and then after SIGKILL.
constexpr int kGraceSeconds = 5;

// Blocks the end signals and SIGCHLD for the whole life of the parent, so
// that one that arrives during set-up stays pending until the parent waits
// for it, and returns in *watched those the parent acts on: SIGCHLD, and
// the end signals not ignored when the program started (nohup keeps its
// meaning). SIGTERM is blocked even when ignored, so that a child cannot
// lose the parent's SIGTERM before it restores the default action. SIGCHLD
// is set to its default: ignored, it would reap the children unseen.
// sigaction and sigprocmask cannot fail with these arguments.
void BlockSignals(sigset_t* watched, sigset_t* start_mask) {
  sigset_t blocked = EndSignals();
  sigaddset(&blocked, SIGCHLD);
  sigemptyset(watched);
  sigaddset(watched, SIGCHLD);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGCHLD || sigismember(&blocked, sig) != 1) continue;
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaddset(watched, sig);
  }
  std::signal(SIGCHLD, SIG_DFL);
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

timespec SecondsFromNow(int seconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  now.tv_sec += seconds;
  return now;
}

// Waits until the deadline for one of the signals in set; its number, or 0
// once the time is up. A stop and continue cuts the wait short (EINTR):
// it goes on to the same deadline.
int AwaitSignal(const sigset_t& set, const timespec& deadline) {
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1000000000L;
      --left.tv_sec;
    }
    if (left.tv_sec < 0) return 0;
    const int sig = sigtimedwait(&set, nullptr, &left);
    if (sig > 0) return sig;
    if (errno == EAGAIN) return 0;
  }
}

// The end signal among those watched that is pending, taken; 0 if none.
int TakePendingEndSignal(sigset_t watched) {
  sigdelset(&watched, SIGCHLD);
  const timespec now{0, 0};
  const int sig = sigtimedwait(&watched, nullptr, &now);
  return sig > 0 ? sig : 0;
}

// The children of the run, by slot: status holds how each one ended once
// it is no longer running.
struct Children {
  pid_t pid[kChildren];
  bool running[kChildren];
  int status[kChildren];
  int count;  // created so far
};

// Collects every child that has ended, without waiting; how many did. A
// wait that fails is tried again on the next round.
int ReapEnded(Children* children) {
  int ended = 0;
  for (int i = 0; i < children->count; ++i) {
    if (!children->running[i]) continue;
    if (waitpid(children->pid[i], &children->status[i], WNOHANG) <= 0) {
      continue;
    }
    children->running[i] = false;
    ++ended;
  }
  return ended;
}

bool AnyRunning(const Children& children) {
  for (int i = 0; i < children.count; ++i) {
    if (children.running[i]) return true;
  }
  return false;
}

// Reaps the children as they end, until none runs or the deadline passes.
void AwaitChildren(Children* children, const timespec& deadline) {
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  for (;;) {
    ReapEnded(children);
    if (!AnyRunning(*children) || AwaitSignal(chld, deadline) == 0) return;
  }
}

// Sends sig to each child still running; a child it cannot reach is
// reported, and left out of the waits when give_up is set.
void SignalChildren(Children* children, int sig, bool give_up, bool* failed) {
  for (int i = 0; i < children->count; ++i) {
    if (!children->running[i]) continue;
    if (kill(children->pid[i], sig) == -1) {
      std::fprintf(stderr, "Impossivel terminar o processo filho!\n");
      *failed = true;
      if (give_up) children->running[i] = false;
    }
  }
}

// Ends every child still running and waits for it, so that none is left
// running or unreaped when the objects go. SIGCONT after SIGTERM makes a
// stopped child act on it; one still there after the grace time gets
// SIGKILL. One that no signal reaches is not waited for without end: the
// kernel sends it SIGTERM once the parent is gone.
void EndChildren(Children* children, bool* failed) {
  SignalChildren(children, SIGTERM, false, failed);
  SignalChildren(children, SIGCONT, false, failed);
  AwaitChildren(children, SecondsFromNow(kGraceSeconds));
  SignalChildren(children, SIGKILL, true, failed);
  AwaitChildren(children, SecondsFromNow(kGraceSeconds));
  if (AnyRunning(*children)) {
    std::fprintf(stderr, "Impossivel esperar pelo processo filho!\n");
    *failed = true;
  }
}

// Says how a child that ended on its own ended, where its own message did
// not: death by a signal other than SIGPIPE.
void ReportChildEnd(int slot, int status) {
  if (!WIFSIGNALED(status) || WTERMSIG(status) == SIGPIPE) return;
  const int sig = WTERMSIG(status);
  if (const char* name = SignalName(sig)) {
    std::fprintf(stderr, "Filho %i terminou pelo sinal SIG%s!\n", slot + 1,
                 name);
  } else {
    std::fprintf(stderr, "Filho %i terminou pelo sinal %i!\n", slot + 1, sig);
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

// A new child's whole life: its start line, then the printer.
[[noreturn]] void RunChild(int number, pid_t parent,
                           const sigset_t& start_mask) {
  PrepareChild(parent, start_mask);
  char line[32];
  const int size = std::snprintf(line, sizeof line, kStartLineFormat, number);
  // Written at once: a child ends by SIGTERM and never flushes stdio.
  if (WriteAll(STDOUT_FILENO, line, static_cast<std::size_t>(size)) == -1) {
    std::fprintf(stderr,
                 "Impossivel escrever a linha de inicio, terminando.\n");
    std::exit(1);
  }
  PrintAlphabet();
}

}  // namespace

int main() {
  FillLockRecord(&g_lock_sembuf);
  FillUnlockRecord(&g_unlock_sembuf);

  sigset_t watched;
  sigset_t start_mask;
  BlockSignals(&watched, &start_mask);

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
  StoreCursor(g_shm_addr, 0);

  const pid_t parent = getpid();
  Children children{};
  bool failed = false;
  for (int slot = 0; slot < kChildren; ++slot) {
    const pid_t pid = fork();
    if (pid == 0) RunChild(slot + 1, parent, start_mask);
    if (pid == -1) {
      std::fprintf(stderr, "Impossivel criar o processo filho!\n");
      EndChildren(&children, &failed);
      RemoveObjectsOrExit();
      std::exit(1);
    }
    children.pid[slot] = pid;
    children.running[slot] = true;
    children.count = slot + 1;
  }

  // The run ends at the deadline, on a signal to the parent, or when a
  // child ends; a child that is only stopped or continued does not count.
  const timespec deadline = SecondsFromNow(kRunSeconds);
  int end_signal = 0;
  bool ended_early[kChildren] = {};
  for (;;) {
    const int sig = AwaitSignal(watched, deadline);
    if (sig != SIGCHLD) {
      end_signal = sig;
      break;
    }
    if (ReapEnded(&children) == 0) continue;
    for (int i = 0; i < kChildren; ++i) ended_early[i] = !children.running[i];
    // A signal to the parent that came with it decides, as when a Ctrl-C
    // ends the children too.
    end_signal = TakePendingEndSignal(watched);
    break;
  }
  EndChildren(&children, &failed);
  if (end_signal == 0) {
    bool all_by_pipe = true;
    bool any = false;
    for (int i = 0; i < kChildren; ++i) {
      if (!ended_early[i]) continue;
      any = true;
      ReportChildEnd(i, children.status[i]);
      all_by_pipe = all_by_pipe && WIFSIGNALED(children.status[i]) &&
                    WTERMSIG(children.status[i]) == SIGPIPE;
    }
    // Their reader is gone, as under "| head": the parent goes quietly the
    // same way, as any filter in a pipe does.
    if (any && all_by_pipe) {
      end_signal = SIGPIPE;
    } else if (any) {
      failed = true;
    }
  }
  RemoveObjectsOrExit();
  if (end_signal != 0) DieBySignal(end_signal);
  return failed ? 1 : 0;
}
