// The run's turns as CSV.
#include "view/table/csv.h"

#include <cinttypes>
#include <cstdio>

#include "view/model/cursor_story.h"

namespace {

// Writes the run's turns as CSV, a row for each in the order they began. TurnsCsv joins what the
// run recorded with what the cursor's story tells, writes the first twelve fields itself and
// leaves the rest to AddStore, once for the store and once for the wrap. What is not known becomes
// an empty field and never a missing one, so the fields stay under their headings; a change to the
// heading needs the same change in that order of writing.
constexpr char kHeading[] =
    "turn,child,told,read_s,read,read_access,read_from_access,read_from,"
    "read_lost,read_with,chunk,printed,store_s,stored,store_access,"
    "store_over,store_lost,store_moved,store_undid,wrap_s,wrap_access,"
    "wrap_over,wrap_lost,wrap_moved,wrap_undid\n";

std::string Number(long long value) { return std::to_string(value); }

// A time in seconds from the run's start, to the microsecond.
std::string Seconds(double at, double start) {
  // A time of 0 stands for one that was never set.
  if (at == 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", SecondsInRun(at, start));
  return text;
}

// A turn as its number in the run (from 1), or who else it was.
std::string Who(int turn) {
  // Indexes start at 0, so index 0 is written as 1. A negative value that is neither of the two
  // named below gives an empty field.
  if (turn >= 0) return Number(turn + 1);
  if (turn == kParentStore) return "parent";
  if (turn == kOtherProgram) return "other";
  return "";
}

// Quoted where a field holds what CSV gives a meaning to.
std::string Field(const std::string& text) {
  // A quote inside is doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A turn with something amiss says so, whatever the source of the story; only a turn told in full
// goes on to say whether it was inferred or recorded.
const char* Told(const CursorStory& story, const TurnStory& told) {
  switch (told.told) {
    case TurnStory::kNotRecorded:
      return "unrecorded";
    case TurnStory::kCut:
      return "cut";
    case TurnStory::kOpen:
      return "open";
    case TurnStory::kDisagrees:
      return "disagrees";
    case TurnStory::kTold:
      break;
  }
  return story.inferred ? "inferred" : "recorded";
}

// A store as the columns give it: where it is not known, empty.
struct StoreFields {
  bool known = false;
  double at = 0;
  long number = -1;  // -1 where the children did not number it
  std::uint32_t value = 0;
  std::uint32_t overwrote = 0;
  bool over_known = true;
  bool stale = false;
  bool same = false;
  int undid = kNoTurn;
};

// Its time, value (where with_value), number and the value it replaced,
// and the lost update it made, if any.
void AddStore(std::string* row, const StoreFields& store, double start,
              bool with_value) {
  // The comma goes before the field, so the row must already hold its first one.
  const auto add = [row](const std::string& field) {
    *row += ',';
    *row += field;
  };
  add(store.known ? Seconds(store.at, start) : "");
  // The wrap has no column for its value; adding a field for it would shift all that follow.
  if (with_value) add(store.known ? Number(store.value) : "");
  add(store.known && store.number >= 0 ? Number(store.number) : "");
  add(store.known && store.over_known ? Number(store.overwrote) : "");
  // Worked out in any case but written only for a stale store. Below, stale takes precedence over
  // same, and a negative move reads as back.
  const long moved = MovedBy(store.overwrote, store.value);
  add(store.stale ? (moved < 0 ? "back" : "ahead") : store.same ? "same" : "");
  add(store.stale ? Number(moved) : "");
  add(store.stale ? Who(store.undid) : "");
}

}  // namespace

std::string TurnsCsv(const RelayRun& run, const RunSummary& facts) {
  const CursorStory& story = facts.story;
  std::string csv = kHeading;
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    const Turn& turn = run.turns[k];
    const CursorSpans spans = SpansOf(run, k);
    // The story may cover fewer turns than the run has; the others get a default TurnStory.
    const TurnStory told =
        k < story.turns.size() ? story.turns[k] : TurnStory{};
    const bool read =
        told.told != TurnStory::kNotRecorded && told.told != TurnStory::kOpen;
    std::string row = Number(static_cast<long long>(k) + 1);
    row += ',' + Number(turn.child);
    row += ',' + std::string(Told(story, told));
    row += ',' + (read ? Seconds(spans.read_from.at, facts.start) : "");
    row += ',' + (read ? Number(told.read) : "");
    row += ',' + (turn.read.Recorded() ? Number(turn.read.number) : "");
    row += ',' + (told.read_of >= 0 ? Number(told.read_of) : "");
    row += ',' + (read ? Who(told.read_maker) : "");
    row += ',' + std::string(told.shared_with == kNoTurn ? ""
                             : told.past_end             ? "past_end"
                                                         : "two_readers");
    row += ',' + Who(told.shared_with);
    row += ',' + Number(turn.length);
    std::string printed(TurnText(run, turn));
    // Without its newline the text needs no quotes on that account, and a turn that printed only
    // the newline leaves the field empty.
    if (!printed.empty() && printed.back() == '\n') printed.pop_back();
    row += ',' + Field(printed);
    // A turn cut short counts as having stored only if its store was recorded.
    const bool stored = told.told == TurnStory::kTold ||
                        told.told == TurnStory::kDisagrees ||
                        (told.told == TurnStory::kCut && turn.store.Recorded());
    const bool inferred = story.inferred;
    StoreFields store;
    store.known = stored;
    store.at = inferred ? spans.store_to.at : turn.store.at;
    // An inferred story has no access numbers; -1 leaves the column empty.
    store.number = inferred ? -1 : turn.store.number;
    store.value = told.stored;
    store.overwrote = inferred ? told.overwrote : turn.store.before;
    // In an inferred story the replaced value is given only where the store was stale.
    store.over_known = !inferred || told.stale;
    store.stale = told.stale;
    store.same = told.same_value;
    store.undid = told.undid;
    // wrap.value stays 0, so AddStore measures the wrap's move from the value it replaced to 0.
    StoreFields wrap;
    wrap.known = stored && told.wraps && (inferred || turn.wrap.Recorded());
    wrap.at = inferred ? spans.wrap_to.at : turn.wrap.at;
    wrap.number = inferred ? -1 : turn.wrap.number;
    wrap.overwrote = inferred ? told.wrap_overwrote : turn.wrap.before;
    wrap.over_known = !inferred || told.stale_wrap;
    wrap.stale = told.stale_wrap;
    wrap.same = told.wrap_same_value;
    wrap.undid = told.wrap_undid;
    AddStore(&row, store, facts.start, true);
    AddStore(&row, wrap, facts.start, false);
    csv += row + '\n';
  }
  return csv;
}
