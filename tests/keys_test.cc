// What the view says of the relay's keys after a run, from what was there
// before it and what is there now: objects built here, no kernel's.
#include "view/record/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a semaphore set alone: the segment keeps its defaults, so no expected text for a leftover
// mentions one. The owner is not set either, and the text for another user's leftover reads uid 0.
KeysFound Leftover(bool removable) {
  KeysFound keys;
  keys.set.there = true;
  keys.set.readable = true;
  // The expected texts derive from this 1: the relay's unlock at its start adds one, 1 + 1 = 2,
  // hence "lets 2 children hold the lock at once".
  keys.set.value = 1;
  // Chooses the ending of the advice: true gives "remove with: ipcrm -S 0x1234", false says that
  // only the owner or root may do so.
  keys.set.removable = removable;
  return keys;
}

KeysFound InUse() {
  // Value 1 and removable stay set from the leftover, yet the texts expected for this state give
  // neither the value nor a removal command: being live must outweigh both.
  KeysFound keys = Leftover(true);
  keys.set.live = true;
  keys.set.last_pid = 42;
  keys.segment.there = true;
  keys.segment.attached = 4;
  keys.segment.live = true;
  return keys;
}

TEST(Keys, WhatIsSaidAfterTheRunHoldsAfterIt) {
  // Rows that start or end with empty keys rely on a default KeysFound having neither object
  // there.
  const KeysFound nothing;
  const struct {
    const char* what;
    KeysFound before;
    KeysFound now;
    std::string found;  // what was there at the start, as said after
    std::string left;   // what is there now
  } cases[] = {
      {"nothing, ever", nothing, nothing, "", ""},
      {"a leftover that the relay removed", Leftover(true), nothing,
       "alphaview: at its start, the relay's keys held what an earlier run "
       "left: a semaphore set at key 0x1234 with value 1 (the relay's unlock "
       "at its start lets 2 children hold the lock at once)\n",
       "alphaview: nothing is left at the relay's keys now\n"},
      {"a leftover still there", Leftover(true), Leftover(true),
       "alphaview: at its start, the relay's keys held what an earlier run "
       "left: a semaphore set at key 0x1234 with value 1 (the relay's unlock "
       "at its start lets 2 children hold the lock at once)\n",
       "alphaview: left behind at the relay's keys: a semaphore set at key "
       "0x1234 with value 1 (the relay's unlock at its start lets 2 children "
       "hold the lock at once); remove with: ipcrm -S 0x1234\n"},
      {"another user's leftover", Leftover(false), Leftover(false),
       "alphaview: at its start, the relay's keys held what an earlier run "
       "left: a semaphore set at key 0x1234 with value 1 (the relay's unlock "
       "at its start lets 2 children hold the lock at once)\n",
       "alphaview: left behind at the relay's keys: a semaphore set at key "
       "0x1234 with value 1 (the relay's unlock at its start lets 2 children "
       "hold the lock at once); only their owner (uid 0) or root may remove "
       "them, with: ipcrm -S 0x1234\n"},
      {"another run, still on", InUse(), InUse(),
       "alphaview: at its start, another run was using the relay's keys: a "
       "semaphore set at key 0x1234 (last used by process 42) and a segment "
       "at key 0x4321 attached by 4 processes\n",
       "alphaview: the other run's objects are still at the relay's keys, in "
       "use: a semaphore set at key 0x1234 (last used by process 42) and a "
       "segment at key 0x4321 attached by 4 processes\n"},
      {"left by this run alone", nothing, Leftover(true), "",
       "alphaview: left behind at the relay's keys: a semaphore set at key "
       "0x1234 with value 1 (the relay's unlock at its start lets 2 children "
       "hold the lock at once); remove with: ipcrm -S 0x1234\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FoundBeforeRun(c.before), c.found);
    // The state now goes first, the reverse of the table's order. The earlier state matters too:
    // with nothing there now, the text is empty if nothing was there before, but says "nothing is
    // left" after a leftover.
    EXPECT_EQ(LeftBehind(c.now, c.before), c.left);
    // Nothing said after the run advises a removal that the run made void.
    if (!c.now.set.there && !c.now.segment.there) {
      EXPECT_EQ(c.left.find("ipcrm"), std::string::npos);
    }
    // Holds for every row, even where the leftover is still there: a command to remove it belongs
    // only in the text on what is there now.
    EXPECT_EQ(c.found.find("ipcrm"), std::string::npos);
  }
}

}  // namespace
