// Each turn's read and store of the cursor, told from what it printed, its
// chunk's length and the recorder's readings of the cursor around its
// calls; the lost updates; and the turns behind each broken cell.
#include "view/model/cursor_story.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "analysis/relay_text.h"
#include "view/model/access_story.h"
#include "view/words.h"

namespace {

// The most a cursor is taken to hold. A turn that reads a value past the
// line's end (another's b + n, before its 0) stores more past it, and so
// on: such chains are short, but have no bound of their own.
constexpr std::uint32_t kHighest = 1U << 16;

bool Seen(const Moment& moment) {
  return moment.at != 0 && moment.cursor != kUnknownCursor;
}

// The value a turn read, where its records tell it: its first
// character's position; for a space alone, or for nothing printed, the
// one the recorder saw around the read (or, after the store, that
// value's successor).
bool ReadValue(const RelayRun& run, const Turn& turn, const CursorSpans& spans,
               std::uint32_t* b, bool* after_store) {
  const std::string_view chars = TurnPrinted(run, turn);
  const auto n = static_cast<std::uint32_t>(turn.length);
  // Seen before the read; the next call, where nothing was printed, is
  // after the store as well.
  const Moment before_store = chars.empty() ? Moment{} : spans.read_to;
  const auto pick = [&](std::uint32_t low, std::uint32_t high) {
    for (const Moment& at : {spans.read_from, before_store}) {
      if (Seen(at) && at.cursor >= low && at.cursor <= high) {
        *b = at.cursor;
        return true;
      }
    }
    for (const Moment& at : {spans.store_from, spans.store_to}) {
      if (Seen(at) && at.cursor >= low + n && at.cursor - n <= high) {
        *b = at.cursor - n;
        *after_store = true;
        return true;
      }
    }
    return false;
  };
  if (!chars.empty()) {
    if (chars[0] != ' ') {
      *b = static_cast<std::uint32_t>(std::strchr(g_alphabet, chars[0]) -
                                      g_alphabet);
      return true;
    }
    if (chars.size() > 1) {
      *b = chars[1] == 'A' ? 37 : 26;
      return true;
    }
    return pick(26, 26) || pick(37, 37);
  }
  // Nothing printed and no newline: 64, the one value whose chunk of 1
  // stays within the line.
  if (!TurnWraps(run, turn)) {
    *b = kLineLength;
    return true;
  }
  return pick(std::max(kLineLength, kLastPosition + 1 - n), kHighest);
}

// A store of a turn: of b + n after its last character, or of 0 after
// its newline, somewhere between from and to.
struct Store {
  double from = 0;
  double to = 0;
  std::uint32_t value = 0;
  int turn = kNoTurn;
  bool wrap = false;
};

std::vector<Store> StoresOf(const RelayRun& run, const CursorStory& story) {
  std::vector<Store> stores;
  for (std::size_t k = 0; k < story.turns.size(); ++k) {
    const TurnStory& told = story.turns[k];
    if (told.told != TurnStory::kTold) continue;
    const CursorSpans spans = SpansOf(run, k);
    const int turn = static_cast<int>(k);
    stores.push_back(
        {spans.store_from.at, spans.store_to.at, told.stored, turn, false});
    if (told.wraps) {
      stores.push_back({spans.wrap_from.at, spans.wrap_to.at, 0, turn, true});
    }
  }
  std::sort(stores.begin(), stores.end(),
            [](const Store& a, const Store& b) { return a.from < b.from; });
  return stores;
}

// The longest span a store lies in, so that a search for those that
// overlap a time can stop.
double LongestStore(const std::vector<Store>& stores) {
  double longest = 0;
  for (const Store& store : stores) {
    longest = std::max(longest, store.to - store.from);
  }
  return longest;
}

// Calls visit with each store that may have been made between from and to,
// latest first, until it returns true.
template <typename Visit>
void StoresAround(const std::vector<Store>& stores, double longest, double from,
                  double to, const Visit& visit) {
  auto at = std::upper_bound(
      stores.begin(), stores.end(), to,
      [](double time, const Store& store) { return time < store.from; });
  while (at != stores.begin()) {
    --at;
    if (at->from < from - longest) break;
    if (at->to >= from && visit(*at)) return;
  }
}

// Whether another child's turn stored value between from and to.
bool StoredBetween(const RelayRun& run, const std::vector<Store>& stores,
                   double longest, double from, double to, std::uint32_t value,
                   int child) {
  bool found = false;
  StoresAround(stores, longest, from, to, [&](const Store& store) {
    found = store.value == value &&
            run.turns[static_cast<std::size_t>(store.turn)].child != child;
    return found;
  });
  return found;
}

// The other child's turn whose store of value came last by `at`.
int StorerOf(const RelayRun& run, const std::vector<Store>& stores,
             double longest, double at, std::uint32_t value, int child) {
  int storer = kNoTurn;
  StoresAround(stores, longest, 0, at, [&](const Store& store) {
    if (store.value != value ||
        run.turns[static_cast<std::size_t>(store.turn)].child == child) {
      return false;
    }
    storer = store.turn;
    return true;
  });
  return storer;
}

void TellTurn(const RelayRun& run, const Turn& turn, const CursorSpans& spans,
              TurnStory* told) {
  if (!Seen(spans.read_from) || turn.length == 0) return;
  if (spans.open != CursorSpans::kNone || spans.store_to.at == 0 ||
      (TurnWraps(run, turn) && spans.wrap_to.at == 0)) {
    told->told = TurnStory::kCut;
    return;
  }
  if (!ReadValue(run, turn, spans, &told->read, &told->after_store)) {
    told->told = TurnStory::kOpen;
    return;
  }
  told->stored = told->read + static_cast<std::uint32_t>(turn.length);
  told->wraps = told->stored > kLastPosition;
  const std::string chunk = ChunkOf(told->read, turn.length);
  told->told = TurnStory::kTold;
  if (chunk != TurnPrinted(run, turn) || told->wraps != TurnWraps(run, turn)) {
    told->told = TurnStory::kDisagrees;
    told->disagreement = TurnStory::kNoValueGives;
  }
}

// Two readers: the turns in the order they read, each against the
// latest of each other child's turns, which may still be printing.
void FindTwoReaders(const RelayRun& run, CursorStory* story) {
  // Each child's told turns, in the order they read.
  std::vector<int> by_child[kChildren + 1];
  for (std::size_t k = 0; k < story->turns.size(); ++k) {
    if (story->turns[k].told == TurnStory::kTold) {
      by_child[run.turns[k].child].push_back(static_cast<int>(k));
    }
  }
  const auto read_at = [&run](int k) {
    return SpansOf(run, static_cast<std::size_t>(k)).read_from.at;
  };
  for (std::size_t k = 0; k < story->turns.size(); ++k) {
    TurnStory& told = story->turns[k];
    if (told.told != TurnStory::kTold) continue;
    const Turn& turn = run.turns[k];
    const CursorSpans spans = SpansOf(run, k);
    for (int other = 1; other <= kChildren; ++other) {
      if (other == turn.child) continue;
      const std::vector<int>& turns = by_child[other];
      // The other child's last turn that may have read before this one,
      // and the one before it, which may still have been printing.
      auto after = std::upper_bound(
          turns.begin(), turns.end(), spans.read_to.at,
          [&](double time, int u) { return time < read_at(u); });
      for (int back = 0; back < 2 && after != turns.begin(); ++back) {
        const int u = *--after;
        const TurnStory& before = story->turns[static_cast<std::size_t>(u)];
        const CursorSpans first = SpansOf(run, static_cast<std::size_t>(u));
        // It read first, and this one read while it printed from there.
        const bool printing_it = (first.read_from.at < spans.read_from.at ||
                                  (first.read_from.at == spans.read_from.at &&
                                   u < static_cast<int>(k))) &&
                                 told.read >= before.read &&
                                 told.read < before.stored &&
                                 spans.read_from.at < first.store_to.at;
        // Or this one read its value past the line's end, stored before
        // its 0.
        const bool ending_it = before.wraps && told.read == before.stored &&
                               first.store_from.at <= spans.read_to.at &&
                               spans.read_from.at < first.wrap_to.at;
        if (!printing_it && !ending_it) continue;
        // The one that read the very same value, else the first found.
        if (told.shared_with == kNoTurn ||
            (before.read == told.read &&
             story->turns[static_cast<std::size_t>(told.shared_with)].read !=
                 told.read)) {
          told.shared_with = u;
        }
      }
    }
  }
}

// What the cursor held last before `to`, as seen after `from` by another
// child's call, or as seen at from. A reading of the turn's own value
// tells nothing: it may have been made a moment after the store, as the
// recorder reads the clock and the cursor one after the other.
Moment LastSeenBefore(const std::vector<SeenCursor>& seen, const Moment& from,
                      double to, int child, std::uint32_t own) {
  auto at = std::lower_bound(
      seen.begin(), seen.end(), to,
      [](const SeenCursor& s, double time) { return s.at < time; });
  while (at != seen.begin()) {
    --at;
    if (at->at <= from.at) break;
    if (at->child != child && at->cursor != own) {
      return Moment{at->at, at->cursor};
    }
  }
  return from;
}

// Stale stores, where the cursor was changed by another child between the
// read and the store: b + n is stored after the last character's pause,
// right before the child's next call, so what it replaced is what the
// recorder saw last before that call; 0 is stored right after the
// newline.
void FindStaleStores(const RelayRun& run, const std::vector<Store>& stores,
                     double longest, CursorStory* story) {
  const std::vector<SeenCursor> seen_cursors = SeenCursors(run);
  for (std::size_t k = 0; k < story->turns.size(); ++k) {
    TurnStory& told = story->turns[k];
    const Turn& turn = run.turns[k];
    if (told.told != TurnStory::kTold) continue;
    const CursorSpans spans = SpansOf(run, k);
    Moment last = LastSeenBefore(seen_cursors, spans.store_from,
                                 spans.store_to.at, turn.child, told.stored);
    // Another child's store made after this one's read and before its
    // next call: where it came after that reading, or is the very value
    // read there, it is what this store replaced. A store of b + n is
    // made at the end of its span, after the pause; one of 0 at its start,
    // right after the newline.
    int storer = kNoTurn;
    Moment made_last;
    StoresAround(stores, longest, spans.read_to.at, spans.store_to.at,
                 [&](const Store& store) {
                   const double made = store.wrap ? store.from : store.to;
                   const Turn& other =
                       run.turns[static_cast<std::size_t>(store.turn)];
                   if (other.child != turn.child && made > spans.read_to.at &&
                       made <= spans.store_to.at && made >= made_last.at &&
                       store.value != told.stored) {
                     made_last = Moment{made, store.value};
                     storer = store.turn;
                   }
                   return false;
                 });
    if (storer != kNoTurn &&
        (made_last.at >= last.at || made_last.cursor == last.cursor)) {
      last = made_last;
    } else {
      storer = kNoTurn;
    }
    const double latest = last.at;
    const std::uint32_t seen = last.cursor;
    // A store of the value it read, made after its read, is a stale store
    // all the same: the cursor went on and came back (a line's end, say).
    const bool came_back =
        storer != kNoTurn && seen == told.read && latest > spans.read_to.at;
    // With nothing printed, the read and the store have no call between.
    if (!TurnPrinted(run, turn).empty() && Seen(last) &&
        (seen != told.read || came_back) && seen != told.stored) {
      told.stale = true;
      told.overwrote = seen;
      told.undid = storer != kNoTurn ? storer
                                     : StorerOf(run, stores, longest, last.at,
                                                seen, turn.child);
    }
    const std::uint32_t wrap_seen = spans.wrap_from.cursor;
    if (told.wraps && Seen(spans.wrap_from) && wrap_seen != told.stored &&
        wrap_seen != 0) {
      told.stale_wrap = true;
      told.wrap_overwrote = wrap_seen;
      told.wrap_undid = StorerOf(run, stores, longest, spans.wrap_from.at,
                                 wrap_seen, turn.child);
    }
  }
}

// The stale stores, sorted by when they may have begun.
struct StaleStore {
  double from = 0;
  double to = 0;
  std::uint32_t overwrote = 0;
  std::uint32_t value = 0;
  int turn = kNoTurn;
};

std::vector<StaleStore> StaleStoresOf(const RelayRun& run,
                                      const CursorStory& story) {
  std::vector<StaleStore> stale;
  for (std::size_t k = 0; k < story.turns.size(); ++k) {
    const TurnStory& told = story.turns[k];
    const CursorSpans spans = SpansOf(run, k);
    const int turn = static_cast<int>(k);
    if (told.stale) {
      stale.push_back({spans.store_from.at, spans.store_to.at, told.overwrote,
                       told.stored, turn});
    }
    if (told.stale_wrap) {
      stale.push_back(
          {spans.wrap_from.at, spans.wrap_to.at, told.wrap_overwrote, 0, turn});
    }
  }
  std::sort(
      stale.begin(), stale.end(),
      [](const StaleStore& a, const StaleStore& b) { return a.from < b.from; });
  return stale;
}

void AddCause(std::vector<int>* turns, int turn) {
  if (turn != kNoTurn &&
      std::find(turns->begin(), turns->end(), turn) == turns->end()) {
    turns->push_back(turn);
  }
}

// The stale stores, and the longest of them, which bounds how far back a
// store that overlaps a moment may have begun.
struct StaleIndex {
  std::vector<StaleStore> stale;
  double longest = 0;
};

// The line a cell is in: when the line before ended (its newline's turn's
// store), when this one did, the turn whose newline ended it, and the one
// that ended the line before.
struct InferredLine {
  double opened = 0;
  double closed = 0;
  int ender = kNoTurn;
  int before = kNoTurn;
};

// The named reads and stores that account for one broken cell: a cell
// printed twice by a turn that read while another was still printing
// from there, or after a stale store moved the cursor back to it or
// before; a cell skipped by a stale store that moved the cursor over it.
void TraceInferred(const RelayRun& run, const CursorStory& story,
                   const StaleIndex& index, const InferredLine& line,
                   std::size_t p, CellCause* cell) {
  const std::vector<StaleStore>& stale = index.stale;
  const auto spans_of = [&run](int turn) {
    return SpansOf(run, static_cast<std::size_t>(turn));
  };
  const auto told_of = [&](int turn) -> const TurnStory& {
    return story.turns[static_cast<std::size_t>(turn)];
  };
  for (const int turn : cell->printers) {
    if (turn == kNoTurn) continue;
    const int shared = told_of(turn).shared_with;
    if (shared != kNoTurn) {
      AddCause(&cell->turns, turn);
      AddCause(&cell->turns, shared);
    }
  }
  const auto upto = std::upper_bound(
      stale.begin(), stale.end(), line.closed,
      [](double time, const StaleStore& s) { return time < s.from; });
  for (auto at = upto; at != stale.begin();) {
    --at;
    if (at->from < line.opened - index.longest) break;
    if (at->to < line.opened) continue;
    const bool moved_back = cell->twice && at->value <= p;
    // Over it from before it, or from past the line's end, where the
    // line's 0 was to follow.
    const bool moved_over =
        !cell->twice && (at->overwrote <= p || at->overwrote > kLastPosition) &&
        at->value > p;
    if (moved_back || moved_over) AddCause(&cell->turns, at->turn);
  }
  // A printer that read before the line began: the line before ended
  // while it printed, when a stale store moved the cursor over the value
  // it read. So for the turn whose newline ended this line with
  // positions left: a second reader of the last value of the line.
  const std::vector<int> leaked =
      cell->twice ? cell->printers : std::vector<int>{line.ender};
  // A line ended by a second reader of its last value, or by one that
  // read it before the other stored 0.
  const auto second_reader = [&](int a, int b) {
    return a != kNoTurn && b != kNoTurn && told_of(a).shared_with == b;
  };
  if (!cell->twice && (second_reader(line.ender, line.before) ||
                       second_reader(line.before, line.ender))) {
    AddCause(&cell->turns, line.ender);
    AddCause(&cell->turns, line.before);
  }
  for (const int turn : leaked) {
    if (turn == kNoTurn) continue;
    // A cell printed twice: by one that read in this line too, if a stale
    // store moved the cursor over its value, and the line went round
    // while it printed.
    const double read = spans_of(turn).read_from.at;
    const bool before_line = read < line.opened;
    if (!before_line && !cell->twice) continue;
    const TurnStory& told = told_of(turn);
    if (before_line && told.shared_with != kNoTurn) {
      AddCause(&cell->turns, turn);
      AddCause(&cell->turns, told.shared_with);
    }
    const std::uint32_t b = told.read;
    for (auto at = upto; at != stale.begin();) {
      --at;
      if (at->from < read - index.longest) break;
      if (at->to >= read && (at->from <= line.opened || !before_line) &&
          at->overwrote <= b && at->value > b) {
        AddCause(&cell->turns, at->turn);
      }
    }
  }
}

// The broken cells of lines first to first + count - 1 (the unfinished last
// one left out), each with the named reads and stores that account for it.
void BrokenCells(const RelayRun& run, const CursorStory& story,
                 std::size_t first, std::size_t count,
                 const std::function<void(const CellCause&)>& visit) {
  if (!story.recorded) return;
  const std::vector<int>& turn_of = story.turn_of;
  StaleIndex index;
  index.stale = StaleStoresOf(run, story);
  for (const StaleStore& store : index.stale) {
    index.longest = std::max(index.longest, store.to - store.from);
  }
  const auto spans_of = [&run](int turn) {
    return SpansOf(run, static_cast<std::size_t>(turn));
  };
  std::size_t begin = 0;
  InferredLine at;
  LinePrinters printers;
  CellCause cell;
  for (std::size_t line = 0; begin < run.text.size(); ++line) {
    const std::size_t end = run.text.find('\n', begin);
    if (end == std::string::npos) break;  // unfinished
    at.ender = turn_of[end];
    at.closed = at.ender == kNoTurn ? run.last_character
                                    : spans_of(at.ender).wrap_to.at;
    if (line >= first && line < first + count) {
      PrintersOf(story.places, turn_of, begin, end, &printers);
      for (std::size_t p = 0; p < kLineLength; ++p) {
        if (printers[p].size() == 1) continue;
        BrokenCell(line, p, printers[p], &cell);
        TraceInferred(run, story, index, at, p, &cell);
        visit(cell);
      }
    }
    at.opened =
        at.ender == kNoTurn ? at.closed : spans_of(at.ender).store_from.at;
    at.before = at.ender;
    begin = end + 1;
  }
}

}  // namespace

std::vector<int> TurnOfEachByte(const RelayRun& run) {
  // Each child's turns, and how many bytes each printed, side by side.
  std::vector<std::pair<int, std::size_t>> turns_of[kChildren + 1];
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    const Turn& turn = run.turns[k];
    turns_of[turn.child].emplace_back(static_cast<int>(k), turn.text_length);
  }
  std::size_t next[kChildren + 1] = {};
  std::size_t used[kChildren + 1] = {};  // of the next turn's text
  std::vector<int> turn_of(run.text.size(), kNoTurn);
  for (std::size_t at = 0; at < run.text.size(); ++at) {
    const int child = run.owner[at];
    const auto& turns = turns_of[child];
    while (next[child] < turns.size() &&
           used[child] >= turns[next[child]].second) {
      ++next[child];
      used[child] = 0;
    }
    if (next[child] == turns.size()) continue;  // printed in no turn
    turn_of[at] = turns[next[child]].first;
    ++used[child];
  }
  return turn_of;
}

std::vector<int> PlaceEachByte(const RelayRun& run, const CursorStory& story,
                               const std::vector<int>& turn_of) {
  // Each turn's k-th character is at its read plus k.
  std::vector<int> exact(run.text.size(), -1);
  if (run.accesses_recorded) {
    std::vector<std::uint32_t> printed(run.turns.size(), 0);
    for (std::size_t k = 0; k < run.text.size(); ++k) {
      const int turn = turn_of[k];
      if (turn < 0 || run.text[k] == '\n') continue;
      const auto t = static_cast<std::size_t>(turn);
      if (run.turns[t].read.Recorded()) {
        exact[k] = static_cast<int>(story.turns[t].read + printed[t]);
      }
      ++printed[t];
    }
  }
  std::vector<int> places(run.text.size(), -1);
  std::size_t begin = 0;
  while (begin < run.text.size()) {
    std::size_t end = run.text.find('\n', begin);
    if (end == std::string::npos) end = run.text.size();
    // A line is placed by its turns' reads only where each gives the very
    // character there.
    bool told = run.accesses_recorded;
    for (std::size_t k = begin; k < end && told; ++k) {
      told = exact[k] >= 0 && exact[k] < static_cast<int>(kLineLength) &&
             g_alphabet[exact[k]] == run.text[k];
    }
    const std::vector<int> placed =
        told ? std::vector<int>(
                   exact.begin() + static_cast<std::ptrdiff_t>(begin),
                   exact.begin() + static_cast<std::ptrdiff_t>(end))
             : PlaceLine(std::string_view(run.text).substr(begin, end - begin));
    std::copy(placed.begin(), placed.end(),
              places.begin() + static_cast<std::ptrdiff_t>(begin));
    begin = end + 1;
  }
  return places;
}

std::vector<SeenCursor> SeenCursors(const RelayRun& run) {
  std::vector<SeenCursor> seen;
  if (run.accesses_recorded) {
    // What each access left, in the order of the accesses.
    std::vector<std::pair<long, SeenCursor>> left;
    for (const Turn& turn : run.turns) {
      for (const Access* access : {&turn.read, &turn.store, &turn.wrap}) {
        if (access->Recorded()) {
          left.push_back(
              {access->number, {access->at, access->after, turn.child}});
        }
      }
    }
    std::sort(left.begin(), left.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [number, cursor] : left) seen.push_back(cursor);
    // Times read in the recorder's lock stand in the accesses' order.
    if (!std::is_sorted(seen.begin(), seen.end(),
                        [](const SeenCursor& a, const SeenCursor& b) {
                          return a.at < b.at;
                        })) {
      std::stable_sort(
          seen.begin(), seen.end(),
          [](const SeenCursor& a, const SeenCursor& b) { return a.at < b.at; });
    }
    return seen;
  }
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    const Turn& turn = run.turns[k];
    const CursorSpans spans = SpansOf(run, k);
    for (const Moment* moment :
         {&spans.read_from, &spans.read_to, &spans.store_from, &spans.store_to,
          &spans.wrap_from, &spans.wrap_to}) {
      if (Seen(*moment)) {
        seen.push_back({moment->at, moment->cursor, turn.child});
      }
    }
  }
  std::stable_sort(
      seen.begin(), seen.end(),
      [](const SeenCursor& a, const SeenCursor& b) { return a.at < b.at; });
  return seen;
}

CursorStory TellCursorStory(const RelayRun& run, const CellsAsked& asked) {
  if (run.accesses_recorded) return TellAccessStory(run, asked);
  CursorStory story;
  story.recorded = run.cursor_seen;
  story.inferred = story.recorded;
  story.turns.resize(run.turns.size());
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    TellTurn(run, run.turns[k], SpansOf(run, k), &story.turns[k]);
  }
  const std::vector<Store> stores = StoresOf(run, story);
  const double longest = LongestStore(stores);
  // A value read must be one the cursor held while it was read: seen
  // there by the recorder, or stored meanwhile by another child.
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    TurnStory& told = story.turns[k];
    const Turn& turn = run.turns[k];
    const CursorSpans spans = SpansOf(run, k);
    if (told.told != TurnStory::kTold) continue;
    const bool seen =
        (Seen(spans.read_from) && spans.read_from.cursor == told.read) ||
        (Seen(spans.read_to) && spans.read_to.cursor == told.read);
    if (!seen && !StoredBetween(run, stores, longest, spans.read_from.at,
                                spans.read_to.at, told.read, turn.child)) {
      // A value told from what the cursor held after the store, which
      // another child may have stored: the records leave it open.
      if (told.after_store) {
        told.told = TurnStory::kOpen;
        continue;
      }
      told.told = TurnStory::kDisagrees;
      told.disagreement = TurnStory::kNotHeld;
    }
  }
  FindTwoReaders(run, &story);
  FindStaleStores(run, stores, longest, &story);
  for (std::size_t k = 0; k < story.turns.size(); ++k) {
    const TurnStory& told = story.turns[k];
    if (told.told == TurnStory::kOpen) ++story.open;
    if (told.told == TurnStory::kDisagrees) {
      if (story.disagreements++ == 0) {
        story.first_disagreement = static_cast<int>(k);
      }
    }
    CountLostUpdates(told, run.turns[k].child, &story);
  }
  story.turn_of = TurnOfEachByte(run);
  story.places = PlaceEachByte(run, story, story.turn_of);
  BrokenCells(run, story, 0, run.line_starts.size(),
              [&](const CellCause& cell) { TakeCell(cell, asked, &story); });
  return story;
}

void TakeCell(const CellCause& cell, const CellsAsked& asked,
              CursorStory* story) {
  CountCell(cell, story);
  if (cell.line >= asked.first && cell.line - asked.first < asked.count) {
    story->cells.push_back(cell);
  }
  if (asked.all) {
    CellFact fact;
    fact.line = static_cast<std::uint32_t>(cell.line);
    fact.position = static_cast<std::uint16_t>(cell.position);
    fact.twice = cell.twice;
    fact.other_program = cell.other_program;
    fact.named =
        static_cast<std::uint8_t>(std::min(cell.turns.size(), kMostCauses));
    std::copy_n(cell.turns.begin(), fact.named, fact.turns.begin());
    story->all_cells.push_back(fact);
  }
}

std::vector<CellCause> CellCauses(const RelayRun& run, const CursorStory& story,
                                  std::size_t first, std::size_t count) {
  std::vector<CellCause> cells;
  const auto keep = [&cells](const CellCause& cell) { cells.push_back(cell); };
  if (run.accesses_recorded) {
    AccessCells(run, story, first, count, keep);
  } else {
    BrokenCells(run, story, first, count, keep);
  }
  return cells;
}

void PrintersOf(const std::vector<int>& places, const std::vector<int>& turn_of,
                std::size_t begin, std::size_t end, LinePrinters* printers) {
  for (std::vector<int>& each : *printers) each.clear();
  for (std::size_t k = begin; k < end; ++k) {
    if (places[k] >= 0) {
      (*printers)[static_cast<std::size_t>(places[k])].push_back(turn_of[k]);
    }
  }
}

void BrokenCell(std::size_t line, std::size_t position,
                const std::vector<int>& printers, CellCause* cell) {
  cell->line = line;
  cell->position = position;
  cell->twice = !printers.empty();
  cell->printers.assign(printers.begin(), printers.end());
  cell->turns.clear();
  cell->other_program = false;
}

void CountLostUpdates(const TurnStory& told, int child, CursorStory* story) {
  const auto at = static_cast<std::size_t>(child);
  if (told.shared_with != kNoTurn) ++story->two_readers[at];
  story->stale_stores[at] +=
      (told.stale ? 1U : 0U) + (told.stale_wrap ? 1U : 0U);
}

void CountCell(const CellCause& cell, CursorStory* story) {
  ++(cell.twice ? story->twice : story->skipped);
  if (cell.turns.empty() && !cell.other_program) ++story->unaccounted;
}

bool TurnWraps(const RelayRun& run, const Turn& turn) {
  const std::string_view text = TurnText(run, turn);
  return !text.empty() && text.back() == '\n';
}

std::string_view TurnPrinted(const RelayRun& run, const Turn& turn) {
  std::string_view text = TurnText(run, turn);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

std::string ChunkOf(std::uint32_t b, int n) {
  std::string chunk;
  for (int k = 0; k < n; ++k) {
    const std::uint32_t p = b + static_cast<std::uint32_t>(k);
    if (p < kLineLength) chunk += g_alphabet[p];
  }
  return chunk;
}

std::string PositionName(std::uint32_t value) {
  if (value < kLineLength) {
    return g_alphabet[value] == ' ' ? "_" : std::string(1, g_alphabet[value]);
  }
  return std::to_string(value);
}

bool ReadTold(const RelayRun& run, const CursorStory& story, int turn) {
  const auto k = static_cast<std::size_t>(turn);
  const TurnStory& told = story.turns[k];
  return told.told == TurnStory::kTold ||
         (told.told == TurnStory::kCut && run.turns[k].read.Recorded());
}

bool ReadLost(const RelayRun& run, const CursorStory& story, int turn) {
  return story.turns[static_cast<std::size_t>(turn)].shared_with != kNoTurn &&
         ReadTold(run, story, turn);
}

std::string ReadWords(const RelayRun& run, const CursorStory& story, int turn) {
  const TurnStory& told = story.turns[static_cast<std::size_t>(turn)];
  if (!ReadTold(run, story, turn)) return "";
  const int child = run.turns[static_cast<std::size_t>(turn)].child;
  const std::string value = PositionName(told.read);
  if (told.shared_with == kNoTurn) {
    return told.read_maker == kOtherProgram
               ? Say(_("%d read %s, which another program had stored"), child,
                     value.c_str())
               : Say(_("%d read %s"), child, value.c_str());
  }
  const int other = run.turns[static_cast<std::size_t>(told.shared_with)].child;
  if (told.past_end) {
    return Say(_("%d read %s, past the line's end, which child %d had stored "
                 "and not yet set back to %s"),
               child, value.c_str(), other, PositionName(0).c_str());
  }
  // Under the lock, only where the semaphore let two children hold it.
  return run.guarded
             ? Say(_("%d read %s, which child %d had read too and had not "
                     "stored yet: both held the lock"),
                   child, value.c_str(), other)
             : Say(_("%d read %s, which child %d had read too and had not "
                     "stored yet"),
                   child, value.c_str(), other);
}

namespace {

// What a store replaced, and how far it moved the cursor.
std::string OverWords(const RelayRun& run, int by, std::uint32_t overwrote,
                      std::uint32_t stored) {
  const std::string value = PositionName(overwrote);
  std::string words =
      by >= 0
          ? Say(_(" over child %d's %s"),
                run.turns[static_cast<std::size_t>(by)].child, value.c_str())
      : by == kOtherProgram
          ? Say(_(" over another program's %s"), value.c_str())
          : Say(_(" over %s"), value.c_str());
  const long moved = MovedBy(overwrote, stored);
  if (moved < 0) words += Say(_(": moved the cursor back over %ld"), -moved);
  if (moved > 0) words += Say(_(": moved the cursor ahead over %ld"), moved);
  return words;
}

}  // namespace

std::string StoreWords(const RelayRun& run, const CursorStory& story,
                       int turn) {
  const TurnStory& told = story.turns[static_cast<std::size_t>(turn)];
  // A turn cut before its store of 0 tells its store of b + n all the same.
  const bool whole = told.told == TurnStory::kTold;
  if (!whole && !(told.told == TurnStory::kCut &&
                  run.turns[static_cast<std::size_t>(turn)].store.Recorded())) {
    return "";
  }
  const int child = run.turns[static_cast<std::size_t>(turn)].child;
  const char* const kAlreadyThere = _(", which the cursor already held");
  std::string words =
      Say(_("%d stored %s"), child, PositionName(told.stored).c_str());
  if (told.stale) {
    words += OverWords(run, told.undid, told.overwrote, told.stored);
  } else if (told.same_value) {
    words += kAlreadyThere;
  }
  if (told.wraps && whole) {
    words += Say(_(", then %s after its newline"), PositionName(0).c_str());
    if (told.stale_wrap) {
      words += OverWords(run, told.wrap_undid, told.wrap_overwrote, 0);
    } else if (told.wrap_same_value) {
      words += kAlreadyThere;
    }
  }
  return words;
}
