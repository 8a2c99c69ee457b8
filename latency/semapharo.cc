// semapharo: times 500 lock-then-unlock pairs on the shared semaphore set
// and reports the mean and the largest time of one pair, in seconds. Only
// the two operations and their tests lie between the two clock readings.
// A signal that would end it removes the set first.
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "ipc/ipc.h"
#include "ipc/signals.h"
#include "ipc/write.h"

namespace {

constexpr int kPairs = 500;

// The set a signal handler removes; -1 while there is none to remove.
volatile sig_atomic_t g_sem_id = -1;

// Removes the set, then dies by the signal, or where the kernel will not
// let it (the first process of a PID namespace) exits as a shell shows it.
void EndBySignal(int sig) {
  if (g_sem_id != -1 && RemoveSemaphoreSet(g_sem_id) != 0) {
    static const char kText[] = "Impossivel remover o semaforo!\n";
    WriteAll(STDERR_FILENO, kText, sizeof kText - 1);
  }
  DieBySignal(sig);
}

// Each end signal not ignored at the start (nohup keeps its meaning) runs
// EndBySignal, with the others held meanwhile. sigaction cannot fail with
// these arguments.
void CatchEndSignals(const sigset_t& ends) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ends, sig) != 1) continue;
    struct sigaction action {};
    sigaction(sig, nullptr, &action);
    if (action.sa_handler == SIG_IGN) continue;
    action.sa_handler = EndBySignal;
    action.sa_mask = ends;
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

int main() {
  // Single precision throughout, as the report has always shown it.
  float maximum = 0;
  float total = 0;
  int i = 0;
  sembuf unlock_record;
  sembuf lock_record;
  FillUnlockRecord(&unlock_record);
  FillLockRecord(&lock_record);

  // Held from before the set exists until the handler knows it, and again
  // over its removal, so that a signal never leaves it or removes it twice.
  const sigset_t ends = EndSignals();
  sigset_t start_mask;
  sigprocmask(SIG_BLOCK, &ends, &start_mask);
  CatchEndSignals(ends);
  const int sem_id = GetSemaphoreSet();
  if (sem_id == -1) {
    std::perror("\n Erro na requisicao de criacao do semapharo - semget \n");
    std::fprintf(stderr, "Erro na requisicao de criacao do semapharo - semget");
    std::exit(1);
  }
  g_sem_id = sem_id;
  sigprocmask(SIG_SETMASK, &start_mask, nullptr);
  if (OperateSemaphore(sem_id, &unlock_record) == -1) {
    std::perror("\n Erro ao usar o semapharo na chamada semop\n");
    std::exit(1);
  }

  for (i = 0; i < kPairs; ++i) {
    timeval t0;
    timeval t1;
    gettimeofday(&t0, nullptr);
    if (OperateSemaphore(sem_id, &lock_record) == -1) {
      std::perror("\nImpossivel fechar semafaro\n");
      std::printf("\nImpossivel fechar semafaro\n");
      std::exit(1);
    }
    if (OperateSemaphore(sem_id, &unlock_record) == -1) {
      std::perror("\nImpossivel abrir semafaro\n");
      std::printf("\nImpossivel abrir semafaro\n");
      std::exit(1);
    }
    gettimeofday(&t1, nullptr);
    float elapsed = static_cast<float>(t1.tv_sec - t0.tv_sec);
    elapsed = static_cast<float>(
        static_cast<double>(t1.tv_usec - t0.tv_usec) / 1000000.0 + elapsed);
    total = total + elapsed;
    if (elapsed > maximum) maximum = elapsed;
  }

  sigprocmask(SIG_BLOCK, &ends, nullptr);
  const int removed = RemoveSemaphoreSet(sem_id);
  g_sem_id = -1;
  sigprocmask(SIG_SETMASK, &start_mask, nullptr);
  if (removed != 0) {
    std::fprintf(stderr, "Impossivel remover o semaforo!\n");
    std::exit(1);
  }
  char report[512];
  const int size = std::snprintf(
      report, sizeof report,
      "\n\n===== Tempos para Abrir e Fechar Semafaros ======\n\n"
      "\tO tempo medio : %.12f s\n"
      "\tO tempo maximo: %.12f s\n\n",
      total / static_cast<double>(kPairs), static_cast<double>(maximum));
  // Written in one go and checked: a report that cannot be written (a full
  // disk, a closed output) is a failure, not a quiet success.
  if (WriteAll(STDOUT_FILENO, report, static_cast<std::size_t>(size)) == -1) {
    std::perror("\nImpossivel escrever o relatorio\n");
    std::exit(1);
  }
  return 0;
}
