// The cursor's story of a run: for each turn, the value it read and the
// values it stored, between which recorded moments, as the printer's rule
// and the recorder's readings of the cursor tell them; the lost updates
// among them (a turn that read a value another child was still printing
// from, a store that undid another child's advance); and which of them
// made each character that a line shows twice or not at all.
#ifndef VIEW_CURSOR_STORY_H_
#define VIEW_CURSOR_STORY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "relay/facts.h"
#include "relay/turn.h"
#include "view/run.h"

inline constexpr int kNoTurn = -1;

struct TurnStory {
  enum Told {
    kNotRecorded,  // the records hold no cursor for it
    kCut,          // the run ended before it stored
    kOpen,         // its records leave the value it read open
    kTold,
    kDisagrees,  // its records contradict the printer's rule
  };
  Told told = kNotRecorded;
  std::uint32_t read = 0;    // b: the position of its first character
  std::uint32_t stored = 0;  // b + n
  bool wraps = false;        // and then 0, after its newline
  // The value read is told by the cursor as seen after the store, less
  // the chunk's length (a space alone, or nothing printed).
  bool after_store = false;
  // Two readers: the other child's turn that had read the value it read
  // (or one it was still printing from) and had not stored yet.
  int shared_with = kNoTurn;
  // A stale store: what its store of b + n (or of 0) replaced, as the
  // recorder saw it last, and the other child's turn that stored that.
  bool stale = false;
  std::uint32_t overwrote = 0;
  int undid = kNoTurn;
  bool stale_wrap = false;  // the store of 0 undid an advance
  std::uint32_t wrap_overwrote = 0;
  int wrap_undid = kNoTurn;
  std::string why;  // where it disagrees, in words
};

// What a mosaic cell shows twice or not at all, and the turns whose named
// reads and stores made it so; none where the story cannot tell.
struct CellCause {
  std::size_t line = 0;  // from 0
  std::size_t position = 0;
  bool twice = false;         // printed twice or more, else skipped
  std::vector<int> printers;  // the turns that printed it, in order
  std::vector<int> turns;
};

// How many of a cell's turns its words name, in the picture and the page.
inline constexpr std::size_t kMostCauses = 4;

struct CursorStory {
  bool recorded = false;         // the records hold the cursor
  std::vector<TurnStory> turns;  // as run.turns
  std::array<std::size_t, kChildren + 1> two_readers{};
  std::array<std::size_t, kChildren + 1> stale_stores{};
  std::size_t open = 0;  // turns whose read the records leave open
  std::size_t disagreements = 0;
  int first_disagreement = kNoTurn;
  // The finished lines' cells printed twice or more, or skipped, and those
  // of them that no named read or store accounts for.
  std::size_t twice = 0;
  std::size_t skipped = 0;
  std::size_t unaccounted = 0;
};

CursorStory TellCursorStory(const RelayRun& run);

// The cursor as the recorder saw it at the ends of the turns' spans, in
// time order, and by which child's call.
struct SeenCursor {
  double at = 0;
  std::uint32_t cursor = 0;
  int child = 0;
};
std::vector<SeenCursor> SeenCursors(const RelayRun& run);

// For each byte of the run's text, the turn that printed it, or kNoTurn:
// a child's bytes come in the order of its turns' texts.
std::vector<int> TurnOfEachByte(const RelayRun& run);

// The causes of the cells printed twice or skipped in `count` lines from
// `first` (from 0).
std::vector<CellCause> CellCauses(const RelayRun& run, const CursorStory& story,
                                  std::size_t first, std::size_t count);

// A cursor value as the picture names it: the table's character there
// ("_" for a space), or the number past the line's characters.
std::string PositionName(std::uint32_t value);

// What a turn did with the cursor, in words: "1 read k", "3 read k, which
// child 1 was still printing from", "1 stored n", "3 stored m: undid child
// 1's advance". Empty where its story is not told.
std::string ReadWords(const RelayRun& run, const CursorStory& story, int turn);
std::string StoreWords(const RelayRun& run, const CursorStory& story, int turn);

#endif  // VIEW_CURSOR_STORY_H_
