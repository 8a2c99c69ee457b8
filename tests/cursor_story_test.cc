// The cursor's story of a run: each turn's read and store told from its
// records, the lost updates named, and records that contradict the rule.
#include "view/cursor_story.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_events.h"

namespace {

// Builds runs from hand-written events, has TellCursorStory work out what each turn read and
// stored, and compares that with the Want rows of a table. ReadEvents first turns the events into
// a RelayRun; the story refers to turns by their index in that run, so the two must be used as a
// pair, and ChildOfTurn turns such an index into a child's number. The later tests take runs with
// two readers of one value further, to the causes of broken cells and to the words shown for a
// turn.
struct Want {
  int child;
  TurnStory::Told told;
  // From here on the fields are compared for kTold turns alone; rows with another mark leave them
  // at their defaults. The stored value is the value read plus the turn's chunk size, before any
  // reset to 0: reading 63 with a chunk of 3 stores 66.
  std::uint32_t read = 0;
  std::uint32_t stored = 0;
  // Set where the stored value passes 65, so that the turn also prints the newline and puts the
  // cursor back to 0: 64 + 1 = 65 does not wrap, 65 + 1 = 66 does.
  bool wraps = false;
  int shared_with = 0;  // the child it read after, 0 for none
  int undid = 0;        // the child whose advance its store undid
};

// Turns are indexed from 0 and children numbered from 1, which leaves 0 free to mean no child. The
// index must belong to this run.
int ChildOfTurn(const RelayRun& run, int turn) {
  return turn == kNoTurn ? 0 : run.turns[static_cast<std::size_t>(turn)].child;
}

// In the stale row both children read 0. Child 2 stores 0 + 1 = 1, then child 1 stores 0 + 2 = 2
// from its older read, so child 2 shares with child 1 and child 1 undid child 2.
TEST(CursorStory, EachTurnsReadAndStoreAndTheLostUpdates) {
  // Each event is a call of 1 µs, 1 µs after the one before; the cursor
  // as the recorder read it on either side. A failed clock read ends a
  // child's last turn without opening another.
  const struct {
    const char* what;
    // With the lock, a turn's read is the cursor as it stands once the semop of -1 is through, not
    // at the clock reading: in the locked row child 2 sees 0 at its clock reading but reads 1.
    bool guarded;
    std::vector<Event> events;
    // In the order the turns opened, since entry k is compared with run.turns[k].
    std::vector<Want> turns;
  } cases[] = {
      {"a clean handoff",
       false,
       {Starts(1), Starts(2), Seeing(Clock(1, 2), 0), Seeing(Prints(1, "a"), 0),
        Seeing(Prints(1, "b"), 0), Seeing(Clock(1, -1), 2),
        Seeing(Clock(2, 1), 2), Seeing(Prints(2, "c"), 2),
        Seeing(Clock(2, -1), 3)},
       {{1, TurnStory::kTold, 0, 2}, {2, TurnStory::kTold, 2, 3}}},
      {"two readers of one value",
       false,
       {Starts(1), Starts(2), Seeing(Clock(1, 1), 0), Seeing(Clock(2, 1), 0),
        Seeing(Prints(1, "a"), 0), Seeing(Prints(2, "a"), 0),
        Seeing(Clock(1, -1), 1), Seeing(Clock(2, -1), 1)},
       {{1, TurnStory::kTold, 0, 1}, {2, TurnStory::kTold, 0, 1, false, 1}}},
      {"a stale store: child 1 stores 2 over child 2's 1",
       false,
       {Starts(1), Starts(2), Seeing(Clock(1, 2), 0), Seeing(Clock(2, 1), 0),
        Seeing(Prints(1, "a"), 0), Seeing(Prints(2, "a"), 0),
        Seeing(Clock(2, -1), 1), Seeing(Prints(1, "b"), 1),
        Seeing(Clock(1, -1), 2)},
       {{1, TurnStory::kTold, 0, 2, false, 0, 2},
        {2, TurnStory::kTold, 0, 1, false, 1}}},
      {"nothing printed at 64, then a line's end from 65",
       false,
       {Starts(1), Starts(2), Seeing(Clock(1, 1), 64), Seeing(Clock(1, -1), 65),
        Seeing(Clock(2, 1), 65), Seeing(Prints(2, "\n"), 66),
        Seeing(Clock(2, -1), 0)},
       {{1, TurnStory::kTold, 64, 65}, {2, TurnStory::kTold, 65, 66, true}}},
      {"a space alone, at 26 and at 37",
       false,
       {Starts(1), Starts(2), Seeing(Clock(1, 1), 26),
        Seeing(Prints(1, " "), 26), Seeing(Clock(1, -1), 27),
        Seeing(Clock(2, 1), 37), Seeing(Prints(2, " "), 37),
        Seeing(Clock(2, -1), 38)},
       {{1, TurnStory::kTold, 26, 27}, {2, TurnStory::kTold, 37, 38}}},
      {"a line's last character, its newline and the store of 0",
       false,
       {Starts(1), Seeing(Clock(1, 3), 63), Seeing(Prints(1, "Z"), 63),
        Seeing(Prints(1, "\n"), 66), Seeing(Clock(1, -1), 0)},
       {{1, TurnStory::kTold, 63, 66, true}}},
      // Child 2 reads child 1's 67, stored before its 0, and stores 70:
      // a line ended twice, and a value past 68.
      {"a read of another's value past the line's end",
       false,
       {Starts(1), Starts(2), Seeing(Clock(1, 3), 64),
        Seeing(Prints(1, "\n"), 67), Seeing(Clock(2, 3), 67),
        Seeing(Prints(2, "\n"), 70), Seeing(Clock(1, -1), 0),
        Seeing(Clock(2, -1), 0)},
       {{1, TurnStory::kTold, 64, 67, true},
        {2, TurnStory::kTold, 67, 70, true, 1}}},
      {"under the lock, one child after the other",
       true,
       {Starts(1), Starts(2), Seeing(Clock(1, 1), 0), Seeing(Clock(2, 2), 0),
        Seeing(Semop(1, -1), 0), Seeing(Prints(1, "a"), 0),
        Seeing(Semop(1, 1), 1), Seeing(Semop(2, -1), 1),
        Seeing(Prints(2, "b"), 1), Seeing(Prints(2, "c"), 1),
        Seeing(Semop(2, 1), 3)},
       {{1, TurnStory::kTold, 0, 1}, {2, TurnStory::kTold, 1, 3}}},
      {"a character the cursor read gives no chunk of",
       false,
       {Starts(1), Seeing(Clock(1, 1), 5), Seeing(Prints(1, "a"), 5),
        Seeing(Clock(1, -1), 1)},
       {{1, TurnStory::kDisagrees}}},
      {"a line's end with no newline after it",
       false,
       {Starts(1), Seeing(Clock(1, 3), 63), Seeing(Prints(1, "Z"), 63),
        Seeing(Clock(1, -1), 66)},
       {{1, TurnStory::kDisagrees}}},
      {"a turn the run ended in",
       false,
       {Starts(1), Seeing(Clock(1, 2), 0), Seeing(Prints(1, "a"), 0)},
       {{1, TurnStory::kCut}}},
      {"a run kept without the cursor",
       false,
       {Starts(1), Clock(1, 1), Prints(1, "a"), Clock(1, -1)},
       {{1, TurnStory::kNotRecorded}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RelayRun run = ReadEvents(c.events, c.guarded).reader.run;
    const CursorStory story = TellCursorStory(run);
    // Ends the test on a mismatch, because the loop below indexes both vectors with the same k.
    ASSERT_EQ(story.turns.size(), c.turns.size());
    // The first turn speaks for the whole row, so a row needs at least one turn and cannot mix
    // kNotRecorded with other marks.
    EXPECT_EQ(story.recorded, c.turns[0].told != TurnStory::kNotRecorded);
    std::size_t disagreements = 0;
    for (std::size_t k = 0; k < c.turns.size(); ++k) {
      SCOPED_TRACE("turn " + std::to_string(k));
      const Want& want = c.turns[k];
      const TurnStory& told = story.turns[k];
      EXPECT_EQ(run.turns[k].child, want.child);
      ASSERT_EQ(told.told, want.told) << told.why;
      // A turn whose records contradict the rule has to say why, and its values are not compared.
      // Position 5 holds f, for example, so an a printed from there is a contradiction.
      if (want.told == TurnStory::kDisagrees) {
        ++disagreements;
        EXPECT_NE(told.why, "");
        continue;
      }
      // For kCut and kNotRecorded the mark is all that is expected, so there are no values to
      // compare.
      if (want.told != TurnStory::kTold) continue;
      EXPECT_EQ(told.read, want.read);
      EXPECT_EQ(told.stored, want.stored);
      EXPECT_EQ(told.wraps, want.wraps);
      EXPECT_EQ(ChildOfTurn(run, told.shared_with), want.shared_with);
      EXPECT_EQ(told.stale, want.undid != 0);
      EXPECT_EQ(ChildOfTurn(run, told.undid), want.undid);
    }
    EXPECT_EQ(story.disagreements, disagreements);
    // The story counts per child, with child n at index n, while the table marks single turns.
    // Both are summed, so these checks hold the totals and not which child a count is booked to.
    std::size_t readers = 0;
    std::size_t stale = 0;
    for (int n = 1; n <= kChildren; ++n) {
      readers += story.two_readers[static_cast<std::size_t>(n)];
      stale += story.stale_stores[static_cast<std::size_t>(n)];
    }
    std::size_t want_readers = 0;
    std::size_t want_stale = 0;
    for (const Want& want : c.turns) {
      want_readers += want.shared_with != 0 ? 1 : 0;
      want_stale += want.undid != 0 ? 1 : 0;
    }
    EXPECT_EQ(readers, want_readers);
    EXPECT_EQ(stale, want_stale);
  }
}

// A finished line's cells printed twice or skipped, and the turns that
// made them so. Two readers of 63 print Z twice, and the first one's
// store of 66 ends the line; the run's first turn read 63, so that
// nothing recorded skipped 0 to 62, and none is named for them.
TEST(CursorStory, BrokenCellsAreTracedToTheirTurns) {
  // Turn 0 is child 1 with a chunk of 3, turn 1 is child 2 with a chunk of 1. Turn 1 stores 63 + 1
  // = 64 first; turn 0 then stores 63 + 3 = 66 over it, which is why 64 is the value overwrote
  // must hold.
  const RelayRun run =
      ReadEvents({Starts(1), Starts(2), Seeing(Clock(1, 3), 63),
                  Seeing(Clock(2, 1), 63), Seeing(Prints(1, "Z"), 63),
                  Seeing(Prints(2, "Z"), 63), Seeing(Clock(2, -1), 64),
                  Seeing(Prints(1, "\n"), 66), Seeing(Clock(1, -1), 0)},
                 false)
          .reader.run;
  const CursorStory story = TellCursorStory(run);
  ASSERT_EQ(story.disagreements, 0U);
  EXPECT_TRUE(story.turns[0].stale);
  EXPECT_EQ(story.turns[0].overwrote, 64U);
  const std::vector<CellCause> cells = CellCauses(run, story, 0, 1);
  // One cell was printed twice and the other 63 were skipped, so every position of the line has an
  // entry.
  ASSERT_EQ(cells.size(), kLineLength);
  for (const CellCause& cell : cells) {
    SCOPED_TRACE(cell.position);
    EXPECT_EQ(cell.twice, cell.position == 63);
    if (cell.twice) {
      // Both lists hold turn indices, not child numbers, and their order counts. The printers
      // stand in the order of printing: turn 0 printed its Z before turn 1 did.
      EXPECT_EQ(cell.printers, (std::vector<int>{0, 1}));
      EXPECT_EQ(cell.turns, (std::vector<int>{1, 0}));
    } else {
      EXPECT_TRUE(cell.turns.empty());
    }
  }
  EXPECT_EQ(story.twice, 1U);
  EXPECT_EQ(story.skipped, 63U);
  // Equal to the skipped count, as no skipped cell has a turn to name; the doubled Z has its turns
  // and adds nothing here.
  EXPECT_EQ(story.unaccounted, 63U);
}

TEST(CursorStory, WordsNameTheValuesAndTheChildren) {
  // Positions 0, 1 and 2 are a, b and c. Both children read 0; child 2 stores 1, and child 1,
  // still printing, then stores 2 over it. The wording therefore has to cover a shared read and an
  // undone advance in one run.
  const RelayRun run =
      ReadEvents({Starts(1), Starts(2), Seeing(Clock(1, 2), 0),
                  Seeing(Clock(2, 1), 0), Seeing(Prints(1, "a"), 0),
                  Seeing(Prints(2, "a"), 0), Seeing(Clock(2, -1), 1),
                  Seeing(Prints(1, "b"), 1), Seeing(Clock(1, -1), 2)},
                 false)
          .reader.run;
  const CursorStory story = TellCursorStory(run);
  EXPECT_EQ(ReadWords(run, story, 0), "1 read a");
  EXPECT_EQ(StoreWords(run, story, 0), "1 stored c: undid child 2's advance");
  EXPECT_EQ(ReadWords(run, story, 1),
            "2 read a, which child 1 was still printing from");
  EXPECT_EQ(StoreWords(run, story, 1), "2 stored b");
  // A bare space would be lost in a sentence, so position 26 shows as an underscore. The line's
  // last character is at 63, so 66 has none to show and goes by its number.
  EXPECT_EQ(PositionName(26), "_");
  EXPECT_EQ(PositionName(66), "66");
}

}  // namespace
