// The cursor's story of a run: each turn's read and store as the children
// told them, the lost updates named and counted once, the broken cells
// traced to them; and, for a run kept before the children told them, the
// story inferred from the calls, and records that contradict the rule.
#include "view/model/cursor_story.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/run_events.h"
#include "view/facts_words.h"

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

// A turn as the children's accesses tell it.
struct Told {
  int child;
  TurnStory::Told told;
  std::uint32_t read = 0;
  std::uint32_t stored = 0;
  int shared_with = 0;  // the child that read the value first, 0 for none
  int undid = 0;        // the child whose store it replaced; -1 another
                        // program's; 0 for none
  long moved = 0;       // and how far: below 0 back, above 0 ahead
  bool same_value = false;
  bool past_end = false;
};

// Child n's turn from its clock read of a chunk of length to its store of
// value, printing chars, with a newline and a store of 0 where value is
// past the line's end.
std::vector<Event> Turn(int n, int length, const std::string& chars,
                        std::uint32_t value) {
  std::vector<Event> events = {Clock(n, length), Loads(n)};
  for (const char c : chars) events.push_back(Prints(n, std::string(1, c)));
  events.push_back(Stores(n, value));
  if (value > kLastPosition) {
    events.push_back(Prints(n, "\n"));
    events.push_back(Stores(n, 0));
  }
  return events;
}

std::vector<Event> Joined(const std::vector<std::vector<Event>>& parts) {
  std::vector<Event> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Interleavings scripted access by access, whose story is known exactly.
TEST(CursorStory, TheChildrenTellTheirReadsAndStores) {
  const struct {
    const char* what;
    bool guarded;
    std::vector<Event> events;
    std::vector<Told> turns;
    std::size_t other_stores = 0;
  } cases[] = {
      {"a clean hand-off",
       false,
       Joined({{ParentStores(0)}, Turn(1, 2, "ab", 2), Turn(2, 1, "c", 3)}),
       {{1, TurnStory::kTold, 0, 2}, {2, TurnStory::kTold, 2, 3}}},
      {"two readers, the second storing the value already there",
       false,
       {ParentStores(0), Clock(1, 1), Clock(2, 1), Loads(1), Loads(2),
        Prints(1, "a"), Prints(2, "a"), Stores(1, 1), Stores(2, 1)},
       {{1, TurnStory::kTold, 0, 1},
        {2, TurnStory::kTold, 0, 1, 1, 0, 0, true}}},
      {"a store back over an advance stored since its read",
       false,
       Joined({{ParentStores(0), Clock(1, 3), Clock(2, 1), Loads(1), Loads(2),
                Prints(2, "a"), Stores(2, 1)},
               Turn(3, 3, "bcd", 4),
               {Prints(1, "a"), Prints(1, "b"), Prints(1, "c"), Stores(1, 3)},
               Turn(2, 1, "d", 4)}),
       {{1, TurnStory::kTold, 0, 3, 0, 3, -1},
        {2, TurnStory::kTold, 0, 1, 1},
        {3, TurnStory::kTold, 1, 4},
        {2, TurnStory::kTold, 3, 4}}},
      {"a store ahead over an advance stored since its read",
       false,
       Joined({{ParentStores(0), Clock(1, 3), Clock(2, 1), Loads(1), Loads(2),
                Prints(2, "a"), Stores(2, 1)},
               Turn(3, 1, "b", 2),
               {Prints(1, "a"), Prints(1, "b"), Prints(1, "c"), Stores(1, 3)}}),
       {{1, TurnStory::kTold, 0, 3, 0, 3, 1},
        {2, TurnStory::kTold, 0, 1, 1},
        {3, TurnStory::kTold, 1, 2}}},
      // Child 2 reads child 1's 66 before its 0: both end the line. Its
      // store of 67 over 66 moves nothing of the line, and child 1's 0
      // finds the 0 already there.
      {"a value past the line's end, read before its storer's 0",
       false,
       {ParentStores(64), Clock(1, 2), Loads(1), Stores(1, 66), Clock(2, 1),
        Loads(2), Stores(2, 67), Prints(2, "\n"), Stores(2, 0), Prints(1, "\n"),
        Stores(1, 0)},
       {{1, TurnStory::kTold, 64, 66},
        {2, TurnStory::kTold, 66, 67, 1, 0, 0, false, true}}},
      {"another program's stores, over which and from which the children "
       "store",
       false,
       Joined({{ParentStores(0), Clock(1, 1), Loads(1), Prints(1, "a"),
                OtherProgramStores(5), Stores(1, 1), OtherProgramStores(7)},
               Turn(2, 1, "h", 8)}),
       {{1, TurnStory::kTold, 0, 1, 0, -1, -4}, {2, TurnStory::kTold, 7, 8}},
       2},
      {"a turn the run ended before its store",
       false,
       {ParentStores(0), Clock(1, 2), Loads(1), Prints(1, "a")},
       {{1, TurnStory::kCut, 0}}},
      {"a leftover set: two children in the lock read one value",
       true,
       {ParentStores(0), Clock(1, 1), Clock(2, 1), Semop(1, -1), Semop(2, -1),
        Loads(1), Loads(2), Prints(1, "a"), Prints(2, "a"), Stores(1, 1),
        Stores(2, 1), Semop(1, 1), Semop(2, 1)},
       {{1, TurnStory::kTold, 0, 1},
        {2, TurnStory::kTold, 0, 1, 1, 0, 0, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Event> events = {Starts(1), Starts(2), Starts(3)};
    events.insert(events.end(), c.events.begin(), c.events.end());
    const RelayRun run = ReadEvents(events, c.guarded).reader.run;
    const CursorStory story = TellCursorStory(run);
    EXPECT_TRUE(story.recorded);
    EXPECT_FALSE(story.inferred);
    ASSERT_EQ(story.turns.size(), c.turns.size());
    std::size_t readers = 0;
    std::size_t stale = 0;
    std::size_t same = 0;
    for (std::size_t k = 0; k < c.turns.size(); ++k) {
      SCOPED_TRACE("turn " + std::to_string(k));
      const Told& want = c.turns[k];
      const TurnStory& told = story.turns[k];
      EXPECT_EQ(run.turns[k].child, want.child);
      ASSERT_EQ(told.told, want.told)
          << DisagreementWords(run, run.turns[k], told);
      EXPECT_EQ(told.read, want.read);
      if (want.told != TurnStory::kTold) continue;
      EXPECT_EQ(told.stored, want.stored);
      EXPECT_EQ(ChildOfTurn(run, told.shared_with), want.shared_with);
      EXPECT_EQ(told.past_end, want.past_end);
      EXPECT_EQ(told.stale, want.undid != 0);
      EXPECT_EQ(told.undid == kOtherProgram ? -1 : ChildOfTurn(run, told.undid),
                want.undid);
      if (told.stale) {
        EXPECT_EQ(MovedBy(told.overwrote, told.stored), want.moved);
      }
      EXPECT_EQ(told.same_value, want.same_value);
      readers += want.shared_with != 0 ? 1 : 0;
      stale += want.undid != 0 ? 1 : 0;
      same += want.same_value ? 1 : 0;
    }
    std::size_t told_readers = 0;
    std::size_t told_stale = 0;
    for (int n = 1; n <= kChildren; ++n) {
      told_readers += story.two_readers[static_cast<std::size_t>(n)];
      told_stale += story.stale_stores[static_cast<std::size_t>(n)];
    }
    EXPECT_EQ(told_readers, readers);
    EXPECT_EQ(told_stale, stale);
    EXPECT_EQ(story.moved_back + story.moved_ahead, stale);
    EXPECT_GE(story.same_value, same);
    EXPECT_EQ(story.other_stores, c.other_stores);
    EXPECT_EQ(story.disagreements, 0U);
  }
}

// A kept run from before the children told their accesses: the story
// inferred from the cursor as the recorder read it around the calls.
TEST(CursorStory, EachTurnsReadAndStoreAndTheLostUpdates) {
  // Each event is a call of 1 µs, 1 µs after the one before; the cursor
  // as the recorder read it on either side. A failed clock read ends a
  // child's last turn without opening another.
  const struct {
    const char* what;
    bool guarded;
    std::vector<Event> events;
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
    ASSERT_EQ(story.turns.size(), c.turns.size());
    EXPECT_EQ(story.recorded, c.turns[0].told != TurnStory::kNotRecorded);
    EXPECT_EQ(story.inferred, story.recorded);
    std::size_t disagreements = 0;
    for (std::size_t k = 0; k < c.turns.size(); ++k) {
      SCOPED_TRACE("turn " + std::to_string(k));
      const Want& want = c.turns[k];
      const TurnStory& told = story.turns[k];
      EXPECT_EQ(run.turns[k].child, want.child);
      ASSERT_EQ(told.told, want.told)
          << DisagreementWords(run, run.turns[k], told);
      if (want.told == TurnStory::kDisagrees) {
        ++disagreements;
        EXPECT_NE(DisagreementWords(run, run.turns[k], told), "");
        continue;
      }
      if (want.told != TurnStory::kTold) continue;
      EXPECT_EQ(told.read, want.read);
      EXPECT_EQ(told.stored, want.stored);
      EXPECT_EQ(told.wraps, want.wraps);
      EXPECT_EQ(ChildOfTurn(run, told.shared_with), want.shared_with);
      EXPECT_EQ(told.stale, want.undid != 0);
      EXPECT_EQ(ChildOfTurn(run, told.undid), want.undid);
    }
    EXPECT_EQ(story.disagreements, disagreements);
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

TEST(CursorStory, WordsNameTheValuesTheChildrenAndHowFar) {
  const struct {
    const char* what;
    bool guarded;
    std::vector<Event> events;
    int turn;
    const char* read;
    const char* stored;
  } cases[] = {
      {"a store back", false,
       Joined({{ParentStores(0), Clock(1, 3), Clock(2, 1), Loads(1), Loads(2),
                Prints(2, "a"), Stores(2, 1)},
               Turn(3, 3, "bcd", 4),
               {Prints(1, "a"), Prints(1, "b"), Prints(1, "c"), Stores(1, 3)}}),
       0, "1 read a",
       "1 stored d over child 3's e: moved the cursor back over 1"},
      {"the second of two readers",
       false,
       {ParentStores(0), Clock(1, 1), Clock(2, 1), Loads(1), Loads(2),
        Prints(1, "a"), Prints(2, "a"), Stores(1, 1), Stores(2, 1)},
       1,
       "2 read a, which child 1 had read too and had not stored yet",
       "2 stored b, which the cursor already held"},
      {"two readers under the lock",
       true,
       {ParentStores(0), Clock(1, 1), Clock(2, 2), Semop(1, -1), Semop(2, -1),
        Loads(1), Loads(2), Prints(1, "a"), Prints(2, "a"), Prints(2, "b"),
        Stores(2, 2), Stores(1, 1), Semop(1, 1), Semop(2, 1)},
       0,
       "1 read a",
       "1 stored b over child 2's c: moved the cursor back over 1"},
      {"a value past the line's end",
       false,
       {ParentStores(64), Clock(1, 2), Loads(1), Stores(1, 66), Clock(2, 1),
        Loads(2), Stores(2, 67), Prints(2, "\n"), Stores(2, 0), Prints(1, "\n"),
        Stores(1, 0)},
       1,
       "2 read 66, past the line's end, which child 1 had stored and not "
       "yet set back to a",
       "2 stored 67, then a after its newline"},
      {"another program's store",
       false,
       {ParentStores(0), Clock(1, 1), Loads(1), Prints(1, "a"),
        OtherProgramStores(5), Stores(1, 1), OtherProgramStores(7), Clock(2, 1),
        Loads(2), Prints(2, "h"), Stores(2, 8)},
       0,
       "1 read a",
       "1 stored b over another program's f: moved the cursor back over 4"},
      {"a read of another program's value",
       false,
       {ParentStores(0), OtherProgramStores(7), Clock(2, 1), Loads(2),
        Prints(2, "h"), Stores(2, 8)},
       0,
       "2 read h, which another program had stored",
       "2 stored i"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Event> events = {Starts(1), Starts(2), Starts(3)};
    events.insert(events.end(), c.events.begin(), c.events.end());
    const RelayRun run = ReadEvents(events, c.guarded).reader.run;
    const CursorStory story = TellCursorStory(run);
    EXPECT_EQ(ReadWords(run, story, c.turn), c.read);
    EXPECT_EQ(StoreWords(run, story, c.turn), c.stored);
  }
  EXPECT_EQ(PositionName(26), "_");
  EXPECT_EQ(PositionName(66), "66");
}

// Clean turns of child n from position `from` on, a chunk of length each,
// up to the turn that reaches `to` (by default the line's end).
std::vector<Event> CleanTurns(int n, std::uint32_t from, int length,
                              std::uint32_t to = kLastPosition + 1) {
  std::vector<Event> events;
  for (std::uint32_t p = from; p < to;
       p += static_cast<std::uint32_t>(length)) {
    std::string chars;
    for (std::uint32_t k = p;
         k < p + static_cast<std::uint32_t>(length) && k < kLineLength; ++k) {
      chars += g_alphabet[k];
    }
    const std::vector<Event> turn =
        Turn(n, length, chars, p + static_cast<std::uint32_t>(length));
    events.insert(events.end(), turn.begin(), turn.end());
  }
  return events;
}

// A whole line but for four cells printed twice: two readers of k, whose
// first reader's turn prints l and m again, and a store back that prints n
// again; then a line with a store ahead, whose skipped cells are that
// store's.
std::vector<Event> LinesBrokenAlongTheAccesses() {
  return Joined({
      {Starts(1), Starts(2), Starts(3), ParentStores(0)},
      Turn(1, 2, "ab", 2),
      Turn(1, 2, "cd", 4),
      Turn(1, 2, "ef", 6),
      Turn(1, 2, "gh", 8),
      Turn(1, 2, "ij", 10),
      // Children 2 and 3 read 10 (k); 3 stores 11, child 1 prints l m n
      // and stores 14; 2 prints k l m and stores 13 over it.
      {Clock(2, 3), Clock(3, 1), Loads(2), Loads(3), Prints(3, "k"),
       Stores(3, 11)},
      Turn(1, 3, "lmn", 14),
      {Prints(2, "k"), Prints(2, "l"), Prints(2, "m"), Stores(2, 13)},
      Turn(3, 1, "n", 14),
      CleanTurns(1, 14, 2),
      // A whole line, but for child 2's A and B, which it printed in the
      // next one after a second reader of A (child 3) went on: its store
      // of 40 over child 3's 3 there skips 3 to 37.
      CleanTurns(1, 0, 2, 38),
      {Clock(2, 2), Clock(3, 1), Loads(2), Loads(3), Prints(3, "A"),
       Stores(3, 39)},
      CleanTurns(1, 39, 3),
      Turn(1, 2, "ab", 2),
      Turn(3, 1, "c", 3),
      {Prints(2, "A"), Prints(2, "B"), Stores(2, 40)},
      CleanTurns(1, 40, 2),
  });
}

TEST(CursorStory, BrokenCellsAreTracedAlongTheAccesses) {
  RelayRun run = ReadEvents(LinesBrokenAlongTheAccesses(), false).reader.run;
  const CursorStory story = TellCursorStory(run);
  ASSERT_EQ(story.disagreements, 0U);
  const std::vector<CellCause> cells = CellCauses(run, story, 0, 3);
  const auto turn_of = [&run](int child, std::uint32_t read) {
    for (std::size_t k = 0; k < run.turns.size(); ++k) {
      if (run.turns[k].child == child && run.turns[k].read.Recorded() &&
          run.turns[k].read.value == read) {
        return static_cast<int>(k);
      }
    }
    return kNoTurn;
  };
  const int reader2 = turn_of(2, 10);
  const int reader3 = turn_of(3, 10);
  const struct {
    std::size_t line, position;
    bool twice;
    std::vector<int> causes;
  } want[] = {
      {0, 10, true, {reader2, reader3}},
      {0, 11, true, {reader2, reader3}},
      {0, 12, true, {reader2, reader3}},
      {0, 13, true, {reader2}},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(std::to_string(w.line) + ":" + std::to_string(w.position));
    const auto cell =
        std::find_if(cells.begin(), cells.end(), [&](const CellCause& c) {
          return c.line == w.line && c.position == w.position;
        });
    ASSERT_NE(cell, cells.end());
    EXPECT_EQ(cell->twice, w.twice);
    std::vector<int> causes = cell->turns;
    std::sort(causes.begin(), causes.end());
    std::vector<int> wanted = w.causes;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(causes, wanted);
  }
  std::size_t line0 = 0;
  std::size_t skipped = 0;
  const int ahead = turn_of(2, 38);
  for (const CellCause& cell : cells) {
    SCOPED_TRACE(std::to_string(cell.line) + ":" +
                 std::to_string(cell.position));
    EXPECT_NE(cell.line, 1U);  // whole
    line0 += cell.line == 0 ? 1 : 0;
    if (cell.line != 2) continue;
    EXPECT_FALSE(cell.twice);
    ++skipped;
    EXPECT_GE(cell.position, 3U);
    EXPECT_LT(cell.position, 38U);
    EXPECT_EQ(cell.turns, std::vector<int>{ahead});
  }
  EXPECT_EQ(line0, 4U);
  EXPECT_EQ(skipped, 35U);
  EXPECT_EQ(story.unaccounted, 0U);
  EXPECT_EQ(story.twice, 4U);
  EXPECT_EQ(story.skipped, 35U);
  EXPECT_TRUE(story.turns[static_cast<std::size_t>(ahead)].stale);
  EXPECT_EQ(MovedBy(story.turns[static_cast<std::size_t>(ahead)].overwrote, 40),
            37);
}

// The accesses' numbers give only their order: numbered apart, with gaps
// or far from 0, a run's accesses tell the same story as numbered 0, 1, 2.
TEST(CursorStory, OnlyTheOrderOfTheAccessNumbersCounts) {
  const RelayRun run =
      ReadEvents(LinesBrokenAlongTheAccesses(), false).reader.run;
  const CursorStory told = TellCursorStory(run);
  ASSERT_GT(told.stale_stores[2], 0U);
  ASSERT_GT(told.two_readers[2] + told.two_readers[3], 0U);
  const struct {
    const char* what;
    std::int32_t times, plus;
  } cases[] = {
      {"every other number left out", 2, 0},
      {"far apart", 1000, 0},
      {"from far past 0", 1, 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RelayRun renumbered = run;
    const auto renumber = [&c](Access* access) {
      if (access->Recorded())
        access->number = access->number * c.times + c.plus;
    };
    for (Access& store : renumbered.parent_stores) renumber(&store);
    for (auto& turn : renumbered.turns) {
      renumber(&turn.read);
      renumber(&turn.store);
      renumber(&turn.wrap);
    }
    const CursorStory again = TellCursorStory(renumbered);
    ASSERT_EQ(again.turns.size(), told.turns.size());
    // What a turn's story tells, and the run's counts, but the numbers.
    const auto facts = [](const TurnStory& t) {
      return std::tuple{t.told,  t.read,       t.stored,     t.shared_with,
                        t.undid, t.wrap_undid, t.read_maker, t.overwrote};
    };
    for (std::size_t k = 0; k < told.turns.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(facts(again.turns[k]), facts(told.turns[k]));
    }
    const auto counts = [](const CursorStory& story) {
      return std::tuple{story.two_readers, story.stale_stores, story.twice,
                        story.skipped, story.unaccounted};
    };
    EXPECT_EQ(counts(again), counts(told));
  }
}

}  // namespace
