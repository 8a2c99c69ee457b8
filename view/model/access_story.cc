// The cursor's story from the children's own loads and stores: the values
// that each turn read and stored, in the true order of every access, the
// lost updates among them, and the lost updates behind each broken cell.
#include "view/model/access_story.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/relay_text.h"
#include "view/huge_pages.h"
#include "view/words.h"

namespace {

// One access in the order of all of them, with what the story needs of
// its turn beside it.
struct Step {
  long number = 0;
  int turn = kNoTurn;        // kParentStore for the parent's
  std::uint32_t value = 0;   // loaded or stored
  std::uint32_t before = 0;  // what the cursor held right before it
  enum Which : std::uint8_t { kRead, kStore, kWrap } which = kRead;
  int child = 0;  // the turn's; 0 for the parent
};

// Where an access is kept: a turn's read, store or wrap (the turn's index
// times 4, plus which), or the parent's n-th store (kParentPlace + n). The
// accesses are ordered as these, 4 bytes each rather than a Step's 24: a
// million and a half of them in a 20-s race. A run has far fewer turns
// than 2^29; the memory they take would run out long before.
using AccessPlace = std::uint32_t;
constexpr AccessPlace kParentPlace = AccessPlace{1} << 31;
constexpr AccessPlace kNoPlace = ~AccessPlace{0};
using Places = std::vector<AccessPlace, HugePages<AccessPlace>>;

const Access& AccessAt(const RelayRun& run, AccessPlace place) {
  if (place >= kParentPlace) return run.parent_stores[place - kParentPlace];
  const Turn& turn = run.turns[place / 4];
  switch (place % 4) {
    case Step::kRead:
      return turn.read;
    case Step::kStore:
      return turn.store;
    default:
      return turn.wrap;
  }
}

Step StepAt(const RelayRun& run, AccessPlace place) {
  const Access& access = AccessAt(run, place);
  if (place >= kParentPlace) {
    return {access.number, kParentStore, access.value, access.before,
            Step::kStore};
  }
  const std::size_t k = place / 4;
  return {access.number,
          static_cast<int>(k),
          access.value,
          access.before,
          static_cast<Step::Which>(place % 4),
          run.turns[k].child};
}

// Calls add(access, place) for each recorded access, the parent's stores
// first, then each turn's in its order.
template <typename Add>
void ForEachAccess(const RelayRun& run, const Add& add) {
  for (std::size_t n = 0; n < run.parent_stores.size(); ++n) {
    add(run.parent_stores[n], kParentPlace + static_cast<AccessPlace>(n));
  }
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    const Turn& turn = run.turns[k];
    const auto at = static_cast<AccessPlace>(4 * k);
    if (turn.read.Recorded()) add(turn.read, at + Step::kRead);
    if (turn.store.Recorded()) add(turn.store, at + Step::kStore);
    if (turn.wrap.Recorded()) add(turn.wrap, at + Step::kWrap);
  }
}

Places SortedPlaces(const RelayRun& run, std::size_t count) {
  Places places;
  places.reserve(count);
  ForEachAccess(run, [&places](const Access& /*access*/, AccessPlace place) {
    places.push_back(place);
  });
  std::stable_sort(places.begin(), places.end(),
                   [&run](AccessPlace a, AccessPlace b) {
                     return AccessAt(run, a).number < AccessAt(run, b).number;
                   });
  return places;
}

// The accesses in the order of their numbers.
Places PlacesInOrder(const RelayRun& run) {
  // The numbers are the accesses' own, one each, from 0 with few gaps:
  // each access goes straight to its place, unless they are too sparse
  // for that (a file no view wrote) or two share a number, which only a
  // sort orders.
  std::size_t count = 0;
  long first = 0;
  long last = -1;
  ForEachAccess(run, [&](const Access& access, AccessPlace /*place*/) {
    ++count;
    first = std::min<long>(first, access.number);
    last = std::max<long>(last, access.number);
  });
  if (first < 0 || last < 0 ||
      static_cast<std::size_t>(last) >= 4 * count + 16) {
    return SortedPlaces(run, count);
  }
  Places placed(static_cast<std::size_t>(last) + 1, kNoPlace);
  bool shared = false;
  ForEachAccess(run, [&](const Access& access, AccessPlace place) {
    AccessPlace& at = placed[static_cast<std::size_t>(access.number)];
    if (at != kNoPlace) shared = true;
    at = place;
  });
  if (shared) return SortedPlaces(run, count);
  std::size_t kept = 0;
  for (const AccessPlace place : placed) {
    if (place != kNoPlace) placed[kept++] = place;
  }
  placed.resize(kept);
  return placed;
}

// The value the cursor holds, as made by one store: whose, and which
// turns read it.
struct Held {
  long made_by = -1;  // the store's number
  int maker = kNoTurn;
  std::uint32_t value = 0;
  int first_reader = kNoTurn;
  std::uint32_t taken_to = 0;  // the end of its readers' chunks
  int maker_child = 0;         // the child of the maker, a turn
  int first_reader_child = 0;  // and of the first reader
};

// A turn's read: the value, the store that made it, and the other
// child's turn that had read it too and not stored yet, if any.
void TellRead(const Step& step, int length, Held* held, TurnStory* told) {
  told->read = step.value;
  // An access's number, or a count below 0 of fewer stores than there
  // are accesses: 32 bits, as the accesses' numbers are.
  told->read_of = static_cast<std::int32_t>(held->made_by);
  told->read_maker = held->maker;
  if (held->first_reader == kNoTurn) {
    held->first_reader = step.turn;
    held->first_reader_child = step.child;
    // A value past the line's end read before its storer's 0: both end
    // the line.
    if (held->value > kLastPosition && held->maker >= 0 &&
        held->maker_child != step.child) {
      told->shared_with = held->maker;
      told->past_end = true;
    }
  } else if (held->first_reader_child != step.child) {
    told->shared_with = held->first_reader;
  }
  held->taken_to =
      std::max(held->taken_to, step.value + static_cast<std::uint32_t>(length));
}

// A turn's store of b + n, or of 0: the value already there, or over a
// value that another store made since its read (expected: the store
// whose value its last access left), unless it is the very value this
// turn's last access left and no one has read it since, when the store
// is what a clean turn would make.
void TellStore(const Step& step, long expected, const Held& held,
               TurnStory* told, CursorStory* story) {
  const bool wrap = step.which == Step::kWrap;
  if (!wrap) told->stored = step.value;
  const std::uint32_t over = held.value;
  const std::uint32_t left = wrap ? told->stored : told->read;
  const bool since = expected != held.made_by &&
                     (over != left || held.first_reader != kNoTurn);
  if (step.value == over) {
    (wrap ? told->wrap_same_value : told->same_value) = true;
    ++story->same_value;
  } else if (since && MovedBy(over, step.value) != 0) {
    (wrap ? told->stale_wrap : told->stale) = true;
    (wrap ? told->wrap_overwrote : told->overwrote) = over;
    (wrap ? told->wrap_undid : told->undid) = held.maker;
    (wrap ? told->wrap_overwrote_to : told->overwrote_to) = held.taken_to;
    ++(MovedBy(over, step.value) < 0 ? story->moved_back : story->moved_ahead);
  }
}

void TellEach(const RelayRun& run, CursorStory* story) {
  Held held;  // kNoTurn maker: nothing recorded stored it yet
  const auto hold = [&held](long made_by, int maker, std::uint32_t value,
                            int child) {
    held = Held{made_by, maker, value, kNoTurn, value, child, 0};
  };
  bool known = false;
  // The value each turn's next store should replace: what its read or its
  // store of b + n left, as a number of the store that made it.
  std::vector<long> expected(run.turns.size(), -2);
  // Each turn's chunk, read once, in the turns' order.
  std::vector<int> lengths(run.turns.size());
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    lengths[k] = run.turns[k].length;
  }
  long others = 0;  // another program's stores, numbered below 0
  for (const AccessPlace place : PlacesInOrder(run)) {
    const Step step = StepAt(run, place);
    if (known && step.before != held.value) {
      // A value that no access of the relay's left: another program's.
      story->others.push_back(
          {step.number, held.value, held.taken_to, step.before});
      hold(--others - 2, kOtherProgram, step.before, 0);
      ++story->other_stores;
    } else if (!known) {
      hold(-1, kNoTurn, step.before, 0);
      known = true;
    }
    if (step.turn == kParentStore) {
      if (step.value != held.value) {
        hold(step.number, kParentStore, step.value, 0);
      }
      continue;
    }
    const auto k = static_cast<std::size_t>(step.turn);
    if (step.which == Step::kRead) {
      TellRead(step, lengths[k], &held, &story->turns[k]);
    } else {
      TellStore(step, expected[k], held, &story->turns[k], story);
      if (step.value != held.value) {
        hold(step.number, step.turn, step.value, step.child);
      }
    }
    expected[k] = held.made_by;
  }
}

}  // namespace

long MovedBy(std::uint32_t overwrote, std::uint32_t stored) {
  if (overwrote > kLastPosition && (stored > kLastPosition || stored == 0)) {
    return 0;
  }
  return static_cast<long>(stored) - static_cast<long>(overwrote);
}

CursorStory TellAccessStory(const RelayRun& run, const CellsAsked& asked) {
  CursorStory story;
  story.recorded = true;
  story.turns.resize(run.turns.size());
  TellEach(run, &story);
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    TurnStory& told = story.turns[k];
    const Turn& turn = run.turns[k];
    if (!turn.read.Recorded()) continue;  // kNotRecorded
    told.wraps = turn.store.Recorded() && told.stored > kLastPosition;
    if (!turn.store.Recorded() || (told.wraps && !turn.wrap.Recorded())) {
      told.told = TurnStory::kCut;
      ++story.cut;
    } else if (told.stored !=
                   told.read + static_cast<std::uint32_t>(turn.length) ||
               ChunkOf(told.read, turn.length) != TurnPrinted(run, turn) ||
               told.wraps != TurnWraps(run, turn)) {
      told.told = TurnStory::kDisagrees;
      told.disagreement = TurnStory::kNotPrinted;
      if (story.disagreements++ == 0) {
        story.first_disagreement = static_cast<int>(k);
      }
    } else {
      told.told = TurnStory::kTold;
    }
    CountLostUpdates(told, turn.child, &story);
  }
  story.turn_of = TurnOfEachByte(run);
  story.places = PlaceEachByte(run, story, story.turn_of);
  AccessCells(run, story, 0, run.line_starts.size(),
              [&](const CellCause& cell) { TakeCell(cell, asked, &story); });
  return story;
}

namespace {

// A stale store, in the order of all accesses.
struct StaleStep {
  long number = 0;
  std::uint32_t over = 0;
  std::uint32_t over_to = 0;
  std::uint32_t value = 0;
  int turn = kNoTurn;
};

std::vector<StaleStep> StaleStepsOf(const RelayRun& run,
                                    const CursorStory& story) {
  // Room for them all at once: a race's are a quarter of a million, which
  // by doubling would be held twice as they grow.
  std::size_t count = story.others.size();
  for (const TurnStory& told : story.turns) {
    count += std::size_t{told.stale} + std::size_t{told.stale_wrap};
  }
  std::vector<StaleStep> stale;
  stale.reserve(count);
  for (std::size_t k = 0; k < story.turns.size(); ++k) {
    const TurnStory& told = story.turns[k];
    const Turn& own = run.turns[k];
    const int turn = static_cast<int>(k);
    if (told.stale) {
      stale.push_back({own.store.number, told.overwrote, told.overwrote_to,
                       told.stored, turn});
    }
    if (told.stale_wrap) {
      stale.push_back({own.wrap.number, told.wrap_overwrote,
                       told.wrap_overwrote_to, 0, turn});
    }
  }
  // Another program's, made just before the access that found it, and
  // numbered as that access.
  for (const CursorStory::OtherStore& other : story.others) {
    stale.push_back({other.found_at, other.overwrote, other.overwrote_to,
                     other.stored, kOtherProgram});
  }
  std::stable_sort(stale.begin(), stale.end(),
                   [](const StaleStep& a, const StaleStep& b) {
                     return a.number < b.number;
                   });
  return stale;
}

// The first of the entries, sorted by number, numbered after from: looked
// for from where the last look ended (*hint), as the cells come in the
// order of their lines and ask of accesses near the last ones.
template <typename Entry, typename Number>
std::size_t FirstAfter(const std::vector<Entry>& sorted, long from,
                       const Number& number, std::size_t* hint) {
  const std::size_t size = sorted.size();
  std::size_t low = 0;
  std::size_t high = size;
  std::size_t at = std::min(*hint, size);
  if (at < size && number(sorted[at]) <= from) {
    // Ahead: by steps that double, to a bound past from.
    low = at + 1;
    for (std::size_t step = 1; low < size && number(sorted[low]) <= from;
         step *= 2) {
      at = low;
      low = std::min(size, low + step);
    }
    high = low;
    low = at + 1;
  } else if (at > 0 && number(sorted[at - 1]) > from) {
    high = at - 1;
    for (std::size_t step = 1; high > 0 && number(sorted[high - 1]) > from;
         step *= 2) {
      at = high;
      high = high > step ? high - step : 0;
    }
    low = high;
    high = at;
  } else {
    *hint = at;
    return at;
  }
  const auto first = std::partition_point(
      sorted.begin() + static_cast<std::ptrdiff_t>(low),
      sorted.begin() + static_cast<std::ptrdiff_t>(high),
      [&](const Entry& entry) { return number(entry) <= from; });
  *hint = static_cast<std::size_t>(first - sorted.begin());
  return *hint;
}

// Calls visit with each stale store numbered after from and up to to.
template <typename Visit>
void StaleBetween(const std::vector<StaleStep>& stale, long from, long to,
                  std::size_t* hint, const Visit& visit) {
  for (std::size_t at = FirstAfter(
           stale, from, [](const StaleStep& s) { return s.number; }, hint);
       at < stale.size() && stale[at].number <= to; ++at) {
    visit(stale[at]);
  }
}

void AddCause(std::vector<int>* turns, int turn) {
  if (turn >= 0 &&
      std::find(turns->begin(), turns->end(), turn) == turns->end()) {
    turns->push_back(turn);
  }
}

void AddCause(CellCause* cell, int turn) {
  if (turn == kOtherProgram) cell->other_program = true;
  AddCause(&cell->turns, turn);
}

// The last access of a turn: its store of 0, else of b + n, else its read.
long LastAccess(const Turn& turn) {
  return turn.wrap.Recorded()    ? turn.wrap.number
         : turn.store.Recorded() ? turn.store.number
                                 : turn.read.number;
}

constexpr long kNever = -1;
// How far back along the values read a line's early end is looked for: a
// line's clean turns, one a position at the most, and as many again.
constexpr int kChainSteps = 2 * static_cast<int>(kLastPosition);
constexpr long kForever = std::numeric_limits<long>::max();

}  // namespace

namespace {

// What tracing a cell looks up: each turn's story, the stale stores in
// the order of all accesses, the turns that read each value by the store
// that made it (a value read twice is behind the cells of both readers),
// the turn that read each past-the-end value before its storer's 0, by
// that storer (both ended the line), and the stores of 0 after a
// newline, in the order of all accesses.
struct CellIndex {
  const RelayRun* run = nullptr;
  const CursorStory* story = nullptr;
  std::vector<StaleStep> stale;
  std::vector<std::pair<long, int>> readers;  // by value, in turns' order
  std::vector<int> past_end_readers;          // by storer; kNoTurn for none
  std::vector<std::pair<long, int>> wraps;
  // Where the last looks in stale and readers ended.
  mutable std::size_t stale_hint = 0;
  mutable std::size_t readers_hint = 0;
  const TurnStory& Told(int turn) const {
    return story->turns[static_cast<std::size_t>(turn)];
  }
  const Turn& TurnAt(int turn) const {
    return run->turns[static_cast<std::size_t>(turn)];
  }
};

CellIndex IndexCells(const RelayRun& run, const CursorStory& story) {
  CellIndex index;
  index.run = &run;
  index.story = &story;
  index.stale = StaleStepsOf(run, story);
  index.past_end_readers.assign(story.turns.size(), kNoTurn);
  for (std::size_t k = 0; k < story.turns.size(); ++k) {
    const TurnStory& told = story.turns[k];
    // The first that read past its end, for each storer.
    if (told.past_end && told.shared_with >= 0 &&
        index.past_end_readers[static_cast<std::size_t>(told.shared_with)] ==
            kNoTurn) {
      index.past_end_readers[static_cast<std::size_t>(told.shared_with)] =
          static_cast<int>(k);
    }
    if (told.shared_with != kNoTurn && !told.past_end) {
      index.readers.emplace_back(told.read_of, static_cast<int>(k));
    }
    if (run.turns[k].wrap.Recorded()) {
      index.wraps.emplace_back(run.turns[k].wrap.number, static_cast<int>(k));
    }
  }
  std::stable_sort(
      index.readers.begin(), index.readers.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(index.wraps.begin(), index.wraps.end());
  return index;
}

// Adds the readers of the value a turn read, where two or more read it.
// With ends, a line's end read twice counts too: what ended a line
// early, never what printed a character twice.
bool AddReaders(const CellIndex& index, std::vector<int>* turns, int turn,
                bool ends) {
  if (turn < 0) return false;
  const TurnStory& told = index.Told(turn);
  if (ends && told.past_end) {
    AddCause(turns, turn);
    AddCause(turns, told.shared_with);
    return true;
  }
  if (const int reader = index.past_end_readers[static_cast<std::size_t>(turn)];
      ends && reader != kNoTurn) {
    AddCause(turns, turn);
    AddCause(turns, reader);
    return true;
  }
  if (told.past_end || !index.TurnAt(turn).read.Recorded()) return false;
  // The value's readers: the one that read it first, then each that read
  // it after.
  const auto key = [](const std::pair<long, int>& r) { return r.first; };
  const auto from =
      index.readers.begin() +
      static_cast<std::ptrdiff_t>(FirstAfter(index.readers, told.read_of - 1,
                                             key, &index.readers_hint));
  auto to = from;
  while (to != index.readers.end() && to->first == told.read_of) ++to;
  if (from == to) return false;
  AddCause(turns, index.Told(from->second).shared_with);
  for (auto at = from; at != to; ++at) AddCause(turns, at->second);
  return true;
}

// What made a turn end a line where it did: back along the stores that
// made the values read, to the first lost update.
bool AddLineEnd(const CellIndex& index, CellCause* cell, int ender) {
  for (int at = ender, steps = 0; at >= 0 && steps < kChainSteps; ++steps) {
    if (AddReaders(index, &cell->turns, at, true)) return true;
    const TurnStory& told = index.Told(at);
    const int maker = told.read_maker;
    if (maker == kOtherProgram) cell->other_program = true;
    if (maker < 0) return maker == kOtherProgram;
    const TurnStory& made = index.Told(maker);
    const Turn& maker_turn = index.TurnAt(maker);
    if ((made.stale && maker_turn.store.number == told.read_of) ||
        (made.stale_wrap && maker_turn.wrap.number == told.read_of)) {
      AddCause(cell, maker);
      return true;
    }
    at = maker;
  }
  return false;
}

// A cell printed twice, between each two of its printers in the order
// they read: one value read by both (or by one of them and another), or
// a store that moved the cursor back over it in between, or a line that
// ended early in between, which the cursor began again from 0.
// by_read is room to sort its printers in.
void TraceTwice(const CellIndex& index, CellCause* cell, std::size_t p,
                std::vector<int>* printers_by_read) {
  std::vector<int>& by_read = *printers_by_read;
  by_read.assign(cell->printers.begin(), cell->printers.end());
  std::sort(by_read.begin(), by_read.end(), [&](int a, int b) {
    const long ra = a < 0 ? kNever : index.TurnAt(a).read.number;
    const long rb = b < 0 ? kNever : index.TurnAt(b).read.number;
    return ra < rb;
  });
  for (std::size_t k = 1; k < by_read.size(); ++k) {
    const int a = by_read[k - 1];
    const int b = by_read[k];
    if (a < 0 || b < 0) continue;
    const long read_a = index.TurnAt(a).read.number;
    const long read_b = index.TurnAt(b).read.number;
    // Both readers' values are named, where both were read twice.
    const bool a_shared = AddReaders(index, &cell->turns, a, false);
    const bool b_shared = AddReaders(index, &cell->turns, b, false);
    if (a_shared || b_shared) continue;
    const std::size_t causes = cell->turns.size();
    StaleBetween(index.stale, read_a, read_b, &index.stale_hint,
                 [&](const StaleStep& s) {
                   if (s.over_to > p && s.value <= p) AddCause(cell, s.turn);
                 });
    if (cell->turns.size() > causes || cell->other_program) continue;
    for (auto w = std::upper_bound(index.wraps.begin(), index.wraps.end(),
                                   std::pair<long, int>{read_a, kForever});
         w != index.wraps.end() && w->first < read_b; ++w) {
      AddLineEnd(index, cell, w->second);
    }
  }
}

// A cell skipped: a store that moved the cursor ahead over it in its
// line (the accesses from opened to closed), or the line's early end.
void TraceSkipped(const CellIndex& index, CellCause* cell, std::size_t p,
                  long opened, long closed, int ender) {
  StaleBetween(
      index.stale, opened, closed, &index.stale_hint, [&](const StaleStep& s) {
        if (s.over <= p && s.value > p && MovedBy(s.over, s.value) > 0) {
          AddCause(cell, s.turn);
        }
      });
  if (cell->turns.empty() && !cell->other_program && ender != kNoTurn) {
    AddLineEnd(index, cell, ender);
  }
}

}  // namespace

void AccessCells(const RelayRun& run, const CursorStory& story,
                 std::size_t first, std::size_t count,
                 const std::function<void(const CellCause&)>& visit) {
  const std::vector<int>& turn_of = story.turn_of;
  const CellIndex index = IndexCells(run, story);
  std::size_t begin = 0;
  // The last access of the turn that ended the line before.
  long opened = kNever;
  LinePrinters printers;
  CellCause cell;
  std::vector<int> by_read;
  for (std::size_t line = 0; begin < run.text.size(); ++line) {
    const std::size_t end = run.text.find('\n', begin);
    if (end == std::string::npos) break;  // unfinished
    const int ender = turn_of[end];
    const long closed =
        ender == kNoTurn ? kForever : LastAccess(index.TurnAt(ender));
    if (line >= first && line < first + count) {
      PrintersOf(story.places, turn_of, begin, end, &printers);
      for (std::size_t p = 0; p < kLineLength; ++p) {
        if (printers[p].size() == 1) continue;
        BrokenCell(line, p, printers[p], &cell);
        if (cell.twice) {
          TraceTwice(index, &cell, p, &by_read);
        } else {
          TraceSkipped(index, &cell, p, opened, closed, ender);
        }
        visit(cell);
      }
    }
    opened = closed;
    begin = end + 1;
  }
}
