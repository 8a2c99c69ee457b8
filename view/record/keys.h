// What is at the relay's keys, before a run and after it: a semaphore set
// or a segment, whose, in use or left over, and advice that can work for
// this user.
#ifndef VIEW_RECORD_KEYS_H_
#define VIEW_RECORD_KEYS_H_

#include <sys/types.h>

#include <string>

// A set or segment at one of the relay's keys, as /proc/sysvipc shows it
// to any user, with what this user may read of it.
struct KeyObject {
  bool there = false;
  uid_t owner = 0;
  uid_t creator = 0;
  bool removable = false;  // by this user
  bool readable = false;   // by this user
  int value = -1;          // a set's value, where readable
  pid_t last_pid = 0;      // the set's last operation's process, where known
  long attached = 0;       // a segment's attachments
  bool live = false;       // in use by a live process now
};

struct KeysFound {
  KeyObject set;
  KeyObject segment;
};

// Reads what is at the relay's keys, changing nothing.
KeysFound LookAtKeys();

// What the objects found before the run mean for it, with advice that can
// work: removing a leftover that this user may remove, running apart from
// one in use by a live run or not this user's. Empty if nothing is there.
std::string BeforeRunWarning(const KeysFound& keys, const std::string& program);

// What is still at the keys once the relay has ended, and how to remove it
// where this user may; where something was there before (before) and
// nothing is now, that nothing is left. Empty if nothing was there at all;
// where the objects were in use by another run before this one, only that
// they are still in use.
std::string LeftBehind(const KeysFound& keys, const KeysFound& before);

// What was at the keys before the run, as it is said after it: without
// the advice, which the run may have made void.
std::string FoundBeforeRun(const KeysFound& keys);

#endif  // VIEW_RECORD_KEYS_H_
