// semapharo: times 500 lock-then-unlock pairs on the shared semaphore set
// and reports the mean and the largest time of one pair, in seconds. Only
// the two operations and their tests lie between the two clock readings.
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>

#include "ipc/ipc.h"

namespace {
constexpr int kPairs = 500;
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

  const int sem_id = GetSemaphoreSet();
  if (sem_id == -1) {
    std::perror("\n Erro na requisicao de criacao do semapharo - semget \n");
    std::fprintf(stderr, "Erro na requisicao de criacao do semapharo - semget");
    std::exit(1);
  }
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

  if (RemoveSemaphoreSet(sem_id) != 0) {
    std::fprintf(stderr, "Impossivel remover o semaforo!\n");
    std::exit(1);
  }
  std::printf("\n\n===== Tempos para Abrir e Fechar Semafaros ======\n\n");
  std::printf("\tO tempo medio : %.12f s\n",
              total / static_cast<double>(kPairs));
  std::printf("\tO tempo maximo: %.12f s\n\n", static_cast<double>(maximum));
  return 0;
}
