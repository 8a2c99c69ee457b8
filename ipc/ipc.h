// The System V objects that alphaturn, alpharace and semapharo meet through:
// their keys, sizes and permission bits, the lock and unlock records, and thin
// wrappers that return the platform's result unchanged. Nothing here exits or
// prints; the caller tests each result where it is made.
#ifndef IPC_IPC_H_
#define IPC_IPC_H_

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

inline constexpr key_t kSemKey = 0x1234;
inline constexpr key_t kShmKey = 0x4321;
inline constexpr int kSemCount = 1;
inline constexpr std::size_t kShmSize = 4;

// Owner only: with group or world bits another local user's run would join
// these objects, unlock the semaphore once more and remove them at its end.
inline constexpr int kIpcPerms = 0600;
inline constexpr int kGetFlags = IPC_CREAT | kIpcPerms;

// The records carry no SEM_UNDO and no IPC_NOWAIT: a lock waits as long as it
// must, and a process that dies holding it leaves it taken.
inline void FillLockRecord(sembuf* record) {
  record->sem_num = 0;
  record->sem_op = -1;
  record->sem_flg = 0;
}

inline void FillUnlockRecord(sembuf* record) {
  record->sem_num = 0;
  record->sem_op = 1;
  record->sem_flg = 0;
}

// Gets the set, creating it if needed; the set identifier or -1.
inline int GetSemaphoreSet() { return semget(kSemKey, kSemCount, kGetFlags); }

// The set and the segment as they are, without creating them: the
// identifier, or -1 (ENOENT where there is none).
inline int FindSemaphoreSet() { return semget(kSemKey, 0, 0); }
inline int FindSegment() { return shmget(kShmKey, 0, 0); }

// The value of the set's semaphore, or -1.
inline int SemaphoreValue(int sem_id) { return semctl(sem_id, 0, GETVAL); }

// One lock or unlock, whichever record is given; 0 or -1. A wait that a
// stop and continue (Ctrl-Z, fg) or a signal cut short fails with EINTR
// even without a handler; that is no failure, and the operation is made
// again.
inline int OperateSemaphore(int sem_id, sembuf* record) {
  int result;
  do {
    result = semop(sem_id, record, 1);
  } while (result == -1 && errno == EINTR);
  return result;
}

// Gets the segment, creating it if needed; the segment identifier or -1.
inline int GetSegment() { return shmget(kShmKey, kShmSize, kGetFlags); }

// Attaches the segment where the system chooses, for reading and writing;
// the address, or reinterpret_cast<void*>(-1) on failure.
inline void* AttachSegment(int shm_id) { return shmat(shm_id, nullptr, 0); }

inline bool AttachFailed(const void* address) {
  return address ==
         reinterpret_cast<void*>(-1);  // NOLINT(performance-no-int-to-ptr)
}

// 0 on success; anything else is a failure.
inline int RemoveSegment(int shm_id) {
  return shmctl(shm_id, IPC_RMID, nullptr);
}

// 0 on success; anything else is a failure.
inline int RemoveSemaphoreSet(int sem_id) {
  return semctl(sem_id, 0, IPC_RMID, 0);
}

#endif  // IPC_IPC_H_
