// The relay's keys, read from /proc/sysvipc as any user may.
#include "view/record/keys.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "ipc/ipc.h"
#include "view/words.h"

namespace {

// The row of /proc/sysvipc/NAME for key, its fields as numbers; empty if
// there is none. The columns are the kernel's: see proc(5).
std::vector<long long> SysvRow(const char* name, key_t key) {
  std::ifstream table(std::string("/proc/sysvipc/") + name);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<long long> row;
    // Extraction stops at the first field that is not a number or at the line's end, so a row
    // holds the leading numbers only. The heading gives none, and the permissions, printed in
    // octal, are read as if decimal; the callers leave that column alone.
    for (long long field = 0; fields >> field;) row.push_back(field);
    // The kernel prints keys as signed decimals, so a key with its top bit set still compares
    // equal to a key_t.
    if (!row.empty() && row[0] == key) return row;
  }
  // A table that cannot be opened ends here too, since reads from a failed stream stop the loop at
  // once: it looks the same as no object at the key.
  return {};
}

// Signal 0 delivers nothing and only tests that the process exists; EPERM means that it does,
// under another user. The check for a positive pid comes first because kill takes 0 and negative
// numbers as process groups.
bool Alive(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// Mirrors the kernel's rule for removal, by effective user: the owner, the creator or root. The
// object's owner and creator must be filled in before this is asked.
bool MayRemove(const KeyObject& object) {
  const uid_t me = geteuid();
  return me == 0 || me == object.owner || me == object.creator;
}

// The cast prints a negative key as its bit pattern, so -1 gives 0xffffffff. The longest text is
// 10 characters and the terminating null, which fits the buffer.
std::string Hex(key_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(key));
  return text;
}

// "a semaphore set at key 0x1234 …" and "a segment at key 0x4321 …".
std::string SetWords(const KeyObject& set) {
  const std::string key = Hex(kSemKey);
  // Tested first, because an unreadable set has -1 as its value, and the count of holders below
  // would come out as 0.
  if (!set.readable) {
    return Say(_("a semaphore set at key %s that this user may not use (the "
                 "relay will fail)"),
               key.c_str());
  }
  if (!set.live) {
    // The unlock adds one to the value that was left: a set left at 0 lets 1 child in, as a lock
    // should, while one left at 1 lets 2 in together. The same count picks the singular or plural
    // wording.
    const int holders = set.value + 1;
    return Say(ngettext("a semaphore set at key %s with value %d (the relay's "
                        "unlock at its start lets %d child hold the lock at "
                        "once)",
                        "a semaphore set at key %s with value %d (the relay's "
                        "unlock at its start lets %d children hold the lock "
                        "at once)",
                        static_cast<unsigned long>(holders)),
               key.c_str(), set.value, holders);
  }
  if (set.last_pid > 0) {
    return Say(_("a semaphore set at key %s (last used by process %d)"),
               key.c_str(), static_cast<int>(set.last_pid));
  }
  return Say(_("a semaphore set at key %s"), key.c_str());
}

std::string SegmentWords(const KeyObject& segment) {
  const std::string key = Hex(kShmKey);
  // The count of attached processes comes from the /proc table, which needs no permission on the
  // segment, so it is told even where the segment itself is unreadable.
  if (segment.attached > 0) {
    return Say(ngettext("a segment at key %s attached by %ld process",
                        "a segment at key %s attached by %ld processes",
                        static_cast<unsigned long>(segment.attached)),
               key.c_str(), segment.attached);
  }
  if (!segment.readable) {
    return Say(_("a segment at key %s that this user may not use"),
               key.c_str());
  }
  return Say(_("a segment at key %s"), key.c_str());
}

// At least one of the two objects must be there: with neither, this would describe a segment that
// does not exist. Its callers return before that.
std::string Both(const KeysFound& keys) {
  if (keys.set.there && keys.segment.there) {
    // TRANSLATORS: a semaphore set and a segment.
    return Say(_("%s and %s"), SetWords(keys.set).c_str(),
               SegmentWords(keys.segment).c_str());
  }
  return keys.set.there ? SetWords(keys.set) : SegmentWords(keys.segment);
}

// The capital options take keys rather than identifiers, so the command names the objects by the
// same keys that the messages show. With both present it reads "ipcrm -S KEY -M KEY".
std::string RemoveLine(const KeysFound& keys) {
  std::string line = "ipcrm";
  if (keys.set.there) line += " -S " + Hex(kSemKey);
  if (keys.segment.there) line += " -M " + Hex(kShmKey);
  return line;
}

// An absent object does not count against removal, so a lone segment is judged by its own owner
// and creator.
bool AllRemovable(const KeysFound& keys) {
  return (!keys.set.there || keys.set.removable) &&
         (!keys.segment.there || keys.segment.removable);
}

uid_t OwnerOf(const KeysFound& keys) {
  return keys.set.there ? keys.set.owner : keys.segment.owner;
}

// A new IPC namespace starts with no objects, so the same keys there lead to different ones. The
// user namespace, with the user mapped to root in it, is what lets an ordinary user create the IPC
// one.
std::string ApartLine(const std::string& program) {
  return "unshare --user --map-root-user --ipc alphaview " + program;
}

}  // namespace

// Takes a snapshot of both keys, which the functions below turn into messages. The table gives
// identifiers and owners to any user; semctl and shmctl then tell what this user may actually
// read. An object removed between the two steps makes those calls fail and is noted as there but
// unreadable.
KeysFound LookAtKeys() {
  KeysFound keys;
  // key semid perms nsems uid gid cuid cgid otime ctime
  if (const auto row = SysvRow("sem", kSemKey); row.size() >= 7) {
    KeyObject& set = keys.set;
    set.there = true;
    set.owner = static_cast<uid_t>(row[4]);
    set.creator = static_cast<uid_t>(row[6]);
    const int id = static_cast<int>(row[1]);
    // A semaphore's value is never negative, so -1 can only mean that the call failed.
    set.value = semctl(id, 0, GETVAL);
    set.readable = set.value != -1;
    if (set.readable) set.last_pid = semctl(id, 0, GETPID);
    // A semaphore set keeps no count of its users, so the set counts as in use while the last
    // process that operated on it still exists.
    set.live = Alive(set.last_pid);
    set.removable = MayRemove(set);
  }
  // key shmid perms size cpid lpid nattch uid gid cuid cgid ...
  if (const auto row = SysvRow("shm", kShmKey); row.size() >= 10) {
    KeyObject& segment = keys.segment;
    segment.there = true;
    segment.attached = static_cast<long>(row[6]);
    segment.owner = static_cast<uid_t>(row[7]);
    segment.creator = static_cast<uid_t>(row[9]);
    shmid_ds info{};
    // Only the call's success matters: IPC_STAT needs read permission on the segment, and the
    // details it fills in are not used.
    segment.readable = shmctl(static_cast<int>(row[1]), IPC_STAT, &info) == 0;
    segment.live = segment.attached > 0;
    segment.removable = MayRemove(segment);
  }
  return keys;
}

// Gives one line ending in a newline, or nothing where both keys are free. Objects in use are told
// apart from leftovers, because the advice differs: run elsewhere, or remove them.
std::string BeforeRunWarning(const KeysFound& keys,
                             const std::string& program) {
  if (!keys.set.there && !keys.segment.there) return "";
  const bool two = keys.set.there && keys.segment.there;
  const std::string both = Both(keys);
  const std::string remove = RemoveLine(keys);
  const std::string apart = ApartLine(program);
  // One object in use is enough to treat both as the other run's. No removal command is offered
  // here, as it would take the lock or the cursor from under that run.
  if (keys.set.live || keys.segment.live) {
    return "alphaview: " +
           Say(_("another run is using the relay's keys now: %s; this run "
                 "and that one will share the lock and the cursor. To run "
                 "apart from it: %s"),
               both.c_str(), apart.c_str()) +
           "\n";
  }
  std::string line = "alphaview: ";
  if (AllRemovable(keys)) {
    line += Say(two ? _("already there, left by an earlier run: %s; remove "
                        "them with: %s")
                    : _("already there, left by an earlier run: %s; remove it "
                        "with: %s"),
                both.c_str(), remove.c_str());
  } else {
    // Both wordings take the same four arguments in the same order, so the choice between them
    // changes only the grammar; a new wording must keep that order.
    line += Say(two ? _("already there, left by an earlier run: %s; this "
                        "user may not remove them: only their owner (uid %u) "
                        "or root may, with: %s; to run apart from them: %s")
                    : _("already there, left by an earlier run: %s; this "
                        "user may not remove it: only its owner (uid %u) or "
                        "root may, with: %s; to run apart from it: %s"),
                both.c_str(), static_cast<unsigned>(OwnerOf(keys)),
                remove.c_str(), apart.c_str());
  }
  return line + "\n";
}

// Tells the snapshot from before the run in the past tense, with the same test for use as the
// warning but without commands, since the moment to act on them has gone.
std::string FoundBeforeRun(const KeysFound& keys) {
  if (!keys.set.there && !keys.segment.there) return "";
  const std::string both = Both(keys);
  if (keys.set.live || keys.segment.live) {
    return "alphaview: " +
           Say(_("at its start, another run was using the relay's keys: %s"),
               both.c_str()) +
           "\n";
  }
  return "alphaview: " +
         Say(_("at its start, the relay's keys held what an earlier run left: "
               "%s"),
             both.c_str()) +
         "\n";
}

// Compares the snapshot after the run with the one before it, to tell another run's objects from
// leftovers.
std::string LeftBehind(const KeysFound& keys, const KeysFound& before) {
  const bool found = before.set.there || before.segment.there;
  if (!keys.set.there && !keys.segment.there) {
    // Silent where the keys were free before and after; the line appears only where something
    // found earlier has since gone.
    return found
               ? "alphaview: " +
                     std::string(_("nothing is left at the relay's keys now")) +
                     "\n"
               : "";
  }
  // Use at both moments marks the objects as the other run's, so no removal is suggested. If that
  // run has ended meanwhile, nothing is live now and its objects are reported below as left
  // behind.
  const bool in_use_before = before.set.live || before.segment.live;
  if (in_use_before && (keys.set.live || keys.segment.live)) {
    return "alphaview: " +
           Say(_("the other run's objects are still at the relay's keys, in "
                 "use: %s"),
               Both(keys).c_str()) +
           "\n";
  }
  const std::string both = Both(keys);
  const std::string remove = RemoveLine(keys);
  if (AllRemovable(keys)) {
    return "alphaview: " +
           Say(_("left behind at the relay's keys: %s; remove with: %s"),
               both.c_str(), remove.c_str()) +
           "\n";
  }
  return "alphaview: " +
         Say(_("left behind at the relay's keys: %s; only their owner (uid "
               "%u) or root may remove them, with: %s"),
             both.c_str(), static_cast<unsigned>(OwnerOf(keys)),
             remove.c_str()) +
         "\n";
}
