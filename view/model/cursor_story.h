// The cursor's story of a run: for each turn, the value it read and the
// values it stored, as the children told them (a run kept before they did
// is told from the printer's rule and the recorder's readings of the
// cursor, and said to be inferred); the lost updates among them (two
// children that read one value, a store over an advance that another child
// stored since its read); and which of them made each character that a
// line shows twice or not at all.
#ifndef VIEW_MODEL_CURSOR_STORY_H_
#define VIEW_MODEL_CURSOR_STORY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relay/facts.h"
#include "relay/turn.h"
#include "view/huge_pages.h"
#include "view/record/run.h"

inline constexpr int kNoTurn = -1;
// Who stored a value, where it was no turn: the relay's parent, which
// sets the cursor's first value, or another program at the same keys.
inline constexpr int kParentStore = -2;
inline constexpr int kOtherProgram = -3;

// A story is kept for each turn of a run: its fields are ordered to leave
// little room between them, the flags first.
struct TurnStory {
  enum Told : unsigned char {
    kNotRecorded,  // the records hold no cursor for it
    kCut,          // the run ended before it stored
    kOpen,         // its records leave the value it read open
    kTold,
    kDisagrees,  // its records contradict the printer's rule
  };
  Told told = kNotRecorded;
  bool wraps = false;  // it stores 0 too, after its newline
  // The value read is told by the cursor as seen after the store, less
  // the chunk's length (a space alone, or nothing printed).
  bool after_store = false;
  // A stale store of b + n, and one of 0 that undid an advance: what each
  // replaced, and who had stored that, are below.
  bool stale = false;
  bool stale_wrap = false;
  // Where it disagrees, what with (DisagreementWords says it).
  enum Disagreement : unsigned char {
    kAgrees,
    kNoValueGives,  // no value of the cursor gives what it printed
    kNotHeld,       // the value read was not the cursor's meanwhile
    kNotPrinted,    // its own read and store are not what it printed
  };
  Disagreement disagreement = kAgrees;
  // The two readers' other one stored the value read, past the line's end,
  // and was yet to store its 0: both end the line.
  bool past_end = false;
  // Stores of the value the cursor already held: no lost update.
  bool same_value = false;
  bool wrap_same_value = false;
  std::uint32_t read = 0;    // b: the position of its first character
  std::uint32_t stored = 0;  // b + n
  // Two readers: the other child's turn that had read the value it read
  // (or one it was still printing from) and had not stored yet.
  int shared_with = kNoTurn;
  // The stale stores': what its store of b + n (or of 0) replaced, as the
  // recorder saw it last, and the other child's turn that stored that.
  std::uint32_t overwrote = 0;
  int undid = kNoTurn;
  std::uint32_t wrap_overwrote = 0;
  int wrap_undid = kNoTurn;
  // From the children's own accesses (the turn's own hold their numbers):
  // the store whose value the read got (-1 where unknown), numbered as the
  // accesses are, and who made it: a turn, kParentStore or kOtherProgram.
  std::int32_t read_of = -1;
  int read_maker = kNoTurn;
  // The end of the positions that the overwritten value's readers had
  // taken by then: a store back prints again from its value to there, a
  // store ahead skips from there to its value.
  std::uint32_t overwrote_to = 0;
  std::uint32_t wrap_overwrote_to = 0;
};

// How far a store over another's value moved the cursor: the stored value
// less the one it replaced, below 0 back over positions to be printed
// again, above 0 ahead over positions skipped; 0 where it changes nothing
// of the line: the same value, or one past the line's end (or its 0) over
// another past it.
long MovedBy(std::uint32_t overwrote, std::uint32_t stored);

// What a mosaic cell shows twice or not at all, and the turns whose named
// reads and stores made it so; none where the story cannot tell.
struct CellCause {
  std::size_t line = 0;  // from 0
  std::size_t position = 0;
  bool twice = false;         // printed twice or more, else skipped
  std::vector<int> printers;  // the turns that printed it, in order
  std::vector<int> turns;
  bool other_program = false;  // a store of another program's made it so
};

// How many of a cell's turns its words name, in the picture and the page.
inline constexpr std::size_t kMostCauses = 4;

// A broken cell of the whole run, as the page draws it: the turns it
// names, at most kMostCauses of them.
struct CellFact {
  std::uint32_t line = 0;
  std::uint16_t position = 0;
  bool twice = false;
  bool other_program = false;
  std::uint8_t named = 0;
  std::array<int, kMostCauses> turns{};
};

// What the story keeps of the broken cells beside counting them all: the
// causes of those in `count` lines from `first` (from 0), and, where asked,
// every cell of the run as a CellFact.
struct CellsAsked {
  std::size_t first = 0;
  std::size_t count = 0;
  bool all = false;
};

struct CursorStory {
  bool recorded = false;  // the records hold the cursor
  bool inferred = false;  // and not the children's own accesses
  std::vector<TurnStory, HugePages<TurnStory>> turns;  // as run.turns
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
  // Stale stores that moved the cursor back and ahead, stores of the value
  // already there, turns the run's end cut before their store, and the
  // stores of another program at the same keys, seen as a value that no
  // access of the relay's left.
  std::size_t moved_back = 0;
  std::size_t moved_ahead = 0;
  std::size_t same_value = 0;
  std::size_t cut = 0;
  std::size_t other_stores = 0;
  // Those stores, each as the relay's next access found it: that access's
  // number, the value replaced and how far that value's readers had taken
  // it, and the value stored.
  struct OtherStore {
    long found_at = 0;
    std::uint32_t overwrote = 0;
    std::uint32_t overwrote_to = 0;
    std::uint32_t stored = 0;
  };
  std::vector<OtherStore> others;
  // For each byte of the run's text, the turn that printed it and its
  // place in the table (TurnOfEachByte, PlaceEachByte).
  std::vector<int> turn_of;
  std::vector<int> places;
  // The broken cells asked for, each found once with all the others.
  std::vector<CellCause> cells;
  std::vector<CellFact> all_cells;
};

CursorStory TellCursorStory(const RelayRun& run, const CellsAsked& asked = {});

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

// For each byte of the run's text, its position in the table, or -1 for a
// newline and what is no character of it: where the children told their
// reads, the position each turn printed at; else as the line's characters
// place it.
std::vector<int> PlaceEachByte(const RelayRun& run, const CursorStory& story,
                               const std::vector<int>& turn_of);

// The causes of the cells printed twice or skipped in `count` lines from
// `first` (from 0), found anew.
std::vector<CellCause> CellCauses(const RelayRun& run, const CursorStory& story,
                                  std::size_t first, std::size_t count);

// Counts a broken cell and keeps it where it was asked for.
void TakeCell(const CellCause& cell, const CellsAsked& asked,
              CursorStory* story);

// The turns that printed each position of the text from begin to end (a
// line), by the places of PlaceEachByte, into printers, each emptied
// first (one kept from line to line keeps its room: no line allocates);
// and a cell of that line that those printers printed twice or not at
// all, its causes still to find, made in *cell (one kept from cell to
// cell keeps its room as well).
using LinePrinters = std::array<std::vector<int>, kLineLength>;
void PrintersOf(const std::vector<int>& places, const std::vector<int>& turn_of,
                std::size_t begin, std::size_t end, LinePrinters* printers);
void BrokenCell(std::size_t line, std::size_t position,
                const std::vector<int>& printers, CellCause* cell);

// Adds a turn's lost updates to its child's counts, and a broken cell to
// the story's, as the summary counts them.
void CountLostUpdates(const TurnStory& told, int child, CursorStory* story);
void CountCell(const CellCause& cell, CursorStory* story);

// Whether a turn ended its line (its text ends in a newline), its
// characters without that newline, and what a turn that reads b prints with
// a chunk of n.
bool TurnWraps(const RelayRun& run, const Turn& turn);
std::string_view TurnPrinted(const RelayRun& run, const Turn& turn);
std::string ChunkOf(std::uint32_t b, int n);

// A cursor value as the picture names it: the table's character there
// ("_" for a space), or the number past the line's characters.
std::string PositionName(std::uint32_t value);

// Whether a turn's read is told: a whole turn's, or, where the children
// told their accesses, that of one the run's end cut before its store.
bool ReadTold(const RelayRun& run, const CursorStory& story, int turn);

// Whether a turn's read lost an update: it is told, and another child's
// turn read the same value and had not stored yet (or ended the line).
bool ReadLost(const RelayRun& run, const CursorStory& story, int turn);

// What a turn did with the cursor, in words: "1 read k", "3 read k, which
// child 1 was still printing from", "1 stored n", "3 stored m: undid child
// 1's advance". Empty where its story is not told.
std::string ReadWords(const RelayRun& run, const CursorStory& story, int turn);
std::string StoreWords(const RelayRun& run, const CursorStory& story, int turn);

#endif  // VIEW_MODEL_CURSOR_STORY_H_
