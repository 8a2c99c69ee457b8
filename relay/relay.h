// What the relay driver sets up before it forks and its children's printer
// reads: each child gets these as part of its copy of the parent's memory.
#ifndef RELAY_RELAY_H_
#define RELAY_RELAY_H_

#include <sys/sem.h>

#include <cstdint>

#include "relay/facts.h"

extern sembuf g_lock_sembuf;
extern sembuf g_unlock_sembuf;
extern int g_sem_id;
extern int g_shm_id;
extern std::uint32_t* g_shm_addr;  // the cursor, in the attached segment

// A child's whole life: prints chunks at the shared cursor until it is
// killed, or exits with status 1 when a call fails.
[[noreturn]] void PrintAlphabet();

#endif  // RELAY_RELAY_H_
