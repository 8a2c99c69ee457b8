// The page of a relay run: its facts packed as columns of numbers,
// compressed and written out as text for the page's script to read, the
// words of each language as JSON, and the page's own style and script.
#include "view/page/page.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <sstream>

#include "analysis/relay_text.h"
#include "view/facts_words.h"
#include "view/kept/varint.h"
#include "view/model/cursor_story.h"
#include "view/model/steps.h"
#include "view/model/window.h"
#include "view/page_assets.h"
#include "view/palette.h"
#include "view/terminal/shown_text.h"
#include "view/terminal/summary.h"
#include "view/words.h"

namespace {

// A string as JSON writes it; "<" as \u003c, so that no text ends the
// script element it is carried in.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A JSON object, built a member at a time.
struct JsonObject {
  std::string text;
  void Member(const std::string& name, const std::string& json) {
    text += text.empty() ? "{" : ",";
    text += Json(name) + ":" + json;
  }
  void Text(const std::string& name, const std::string& value) {
    Member(name, Json(value));
  }
  // The forms of a plural for 0, 1 and 2 or more, which are the forms the
  // page picks from: the catalog's rule tells which each count takes.
  void Plural(const std::string& name, const char* one, const char* many) {
    Member(name, "[" + Json(ngettext(one, many, 0)) + "," +
                     Json(ngettext(one, many, 1)) + "," +
                     Json(ngettext(one, many, 2)) + "]");
  }
  std::string Done() const { return text.empty() ? "{}" : text + "}"; }
};

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ",";
    out += Json(items[k]);
  }
  return out + "]";
}

// The words of the page's pictures: the mosaic, the timeline and its
// lost updates, in the language spoken now.
void AddPictureWords(JsonObject* words, bool guarded, bool accesses) {
  words->Text("legend", _("child %d"));
  words->Text("nothing", _("Nothing was printed: the children wait a second "
                           "before their first character"));
  words->Text("mosaic", _("Lines %zu to %zu, %s; stripes: printed twice or "
                          "more, outline: skipped"));
  words->Text("later", _("faded: printed after the moment shown"));
  words->Text("chosen", _("as asked"));
  words->Text("no_turns", _("No turns to show"));
  if (guarded) {
    words->Plural("timeline",
                  NP_("%zu turn over %.3g ms from %.3f s into the run, a box "
                      "from the lock's return to the unlock, after its wait "
                      "for the lock (hatched)",
                      "%zu turns over %.3g ms from %.3f s into the run, each a "
                      "box from the lock's return to the unlock, after its "
                      "wait for the lock (hatched)"));
  } else if (accesses) {
    words->Plural("timeline",
                  NP_("%zu turn over %.3g ms from %.3f s into the run, a box "
                      "from its read of the cursor to its store; without the "
                      "lock they overlap",
                      "%zu turns over %.3g ms from %.3f s into the run, each a "
                      "box from its read of the cursor to its store; without "
                      "the lock they overlap"));
  } else {
    words->Plural("timeline",
                  NP_("%zu turn over %.3g ms from %.3f s into the run, a box "
                      "from its first character to its last; without the lock "
                      "they overlap",
                      "%zu turns over %.3g ms from %.3f s into the run, each a "
                      "box from its first character to its last; without the "
                      "lock they overlap"));
  }
  words->Text("in_line", _("; they printed in line %zu, marked at the right "
                           "of the mosaic"));
  words->Text("in_lines", _("; they printed in lines %zu to %zu, marked at "
                            "the right of the mosaic"));
  words->Text("no_lost", _("Above each box, the value its turn read from the "
                           "cursor; under it, what it stored. No lost update "
                           "in these turns: each read what the one before "
                           "stored"));
  words->Plural(
      "lost", NP_("Above each box, the value its turn read from the cursor; "
                  "under it, what it stored. %zu lost update in these turns, "
                  "in red:",
                  "Above each box, the value its turn read from the cursor; "
                  "under it, what it stored. %zu lost updates in these turns, "
                  "in red:"));
}

// The words of a turn's read and store, a broken cell, a child at a
// moment, the cursor and the lock.
void AddTurnWords(JsonObject* words, bool guarded) {
  words->Text("read", _("%d read %s"));
  words->Text("read_shared",
              guarded ? _("%d read %s, which child %d had read too and had not "
                          "stored yet: both held the lock")
                      : _("%d read %s, which child %d had read too and had not "
                          "stored yet"));
  words->Text("read_past_end",
              _("%d read %s, past the line's end, which child %d had stored "
                "and not yet set back to %s"));
  words->Text("read_other", _("%d read %s, which another program had stored"));
  words->Text("stored", _("%d stored %s"));
  words->Text("over_child", _(" over child %d's %s"));
  words->Text("over_other", _(" over another program's %s"));
  words->Text("over", _(" over %s"));
  words->Text("moved_back", _(": moved the cursor back over %ld"));
  words->Text("moved_ahead", _(": moved the cursor ahead over %ld"));
  words->Text("already_there", _(", which the cursor already held"));
  words->Text("then_wrap", _(", then %s after its newline"));
  words->Text("and_more", _("and %zu more"));
  words->Text("twice", _("printed twice or more"));
  words->Text("skipped", _("skipped"));
  words->Text("no_cause", _(": no lost update recorded accounts for it"));
  words->Text("other_cause", _("a store of another program at the same keys"));
  words->Text("printed_by", _("line %zu, %c: printed by %s"));
  words->Text("not_begun", _("%d has not begun"));
  words->Text("waiting", _("%d is waiting for the lock"));
  words->Text("not_told", _("%d: its cursor is not told by the records"));
  words->Text("prints_nothing", _("prints nothing"));
  words->Text("printed", _("printed %s"));
  words->Text("about_to", _("about to print %s"));
  words->Text("printing", _("printing %s, then %s"));
  words->Text("will_store", _("will store %s"));
  words->Text("about_to_store", _("about to store %s"));
  words->Text("cut_store", _("the run ended before it stored"));
  words->Text("cursor_not_kept", _("cursor: not recorded in this kept run"));
  words->Text("cursor_not_yet", _("cursor: not recorded yet"));
  words->Text("cursor", _("cursor: %s (%u)"));
  words->Text("lock_free", _("lock: free"));
  words->Plural("lock_held",
                NP_("lock: held by child %s", "lock: held by children %s"));
  words->Text("ms", _("%g ms"));
  words->Text("decimal", Say("%.1f", 0.5).substr(1, 1));
}

// The page's own controls, what they say and what they tell a screen
// reader.
void AddControlWords(JsonObject* words) {
  // TRANSLATORS: the name of your language, in your language.
  words->Text("self", _("English"));
  words->Text("language", _("Language"));
  words->Text("play", _("Play"));
  words->Text("pause", _("Pause"));
  words->Text("back", _("Step back"));
  words->Text("forward", _("Step forward"));
  words->Text("speed", _("Speed"));
  words->Text("real_pace", _("real pace"));
  words->Text("fraction", _("1/%s of its pace"));
  words->Text("go_line", _("Line"));
  words->Text("go", _("Go"));
  words->Text("previous_lost", _("Previous lost update"));
  words->Text("next_lost", _("Next lost update"));
  words->Text("print", _("Print"));
  words->Text("at", _("%.6f s into the run, line %zu"));
  words->Text("at_end", _("the run's end, line %zu"));
  words->Text("moment_label", _("The moment shown, in the run"));
  words->Plural("lost_count", NP_("%zu lost update in the whole run",
                                  "%zu lost updates in the whole run"));
  words->Text("lost_at", _("lost update %zu of %zu"));
  words->Text("no_lost_count", _("no lost update in the whole run"));
  words->Text("overview_label", _("Every line of the run: Left and Right "
                                  "move the window a line, Page Up and "
                                  "Page Down a window"));
  words->Text("overview_value", _("lines %zu to %zu of %zu"));
  words->Text("mosaic_label", _("The window's lines, each position coloured "
                                "by the child that printed it: the arrow "
                                "keys tell each cell"));
  words->Text("timeline_label", _("The window's turns, a lane a child: Left "
                                  "and Right tell each turn"));
  words->Text("line_whole",
              _("line %zu: whole, most of it printed by child %d"));
  words->Text("line_broken",
              _("line %zu: not whole; printed twice or more: %s; skipped: "
                "%s"));
  words->Text("line_open", _("line %zu: the run ended in it"));
  words->Text("none", _("none"));
  words->Text("keys", _("Keys"));
  words->Text("keys_on", _("Single-key shortcuts: Space, +, -, N, P, G and L "
                           "(the arrows, Home, End, Page Up and Page Down "
                           "stay)"));
  words->Text(
      "keys_help",
      _("Space: play or pause. Right and Left: a turn forward or back. "
        "+ and -: faster or slower. Home and End: the run's start and end. "
        "Page Up and Page Down: the window a window back or forward. "
        "N and P: the next or previous lost update. G: go to a line. "
        "L: the next language. On the mosaic and the timeline, the arrow "
        "keys tell each cell and each turn."));
  words->Text("ready_lost", _("Ready: at the run's first lost update; Space "
                              "plays the run from here"));
  words->Text("ready_start", _("Ready: at the run's start; Space plays it"));
  words->Text("broken_page", _("This page could not read its run: %s"));
}

// The predict mode's words and its worksheet's.
void AddPredictWords(JsonObject* words) {
  words->Text("predict", _("Predict mode"));
  words->Text("predict_read",
              _("Turn %zu: what will child %d read from the cursor?"));
  words->Text("predict_store",
              _("Turn %zu: what will child %d store in the cursor?"));
  words->Text("answer_label", _("Your prediction (a character or its number)"));
  words->Text("check", _("Check"));
  words->Text("next_question", _("Next"));
  words->Text("predict_end", _("Stop predicting"));
  words->Text("will_read", _("%d is about to read the cursor"));
  words->Text("right", _("Right"));
  words->Text("wrong", _("Wrong (you said %s)"));
  words->Text("tally", _("right: %zu of %zu"));
  words->Plural("round_lost",
                NP_("%zu read or store to predict, up to lost update %zu",
                    "%zu reads and stores to predict, up to lost update %zu"));
  words->Plural("round_from",
                NP_("%zu read or store to predict, from the moment shown",
                    "%zu reads and stores to predict, from the moment shown"));
  words->Text("round_over", _("Round over: right, %zu of %zu"));
  words->Text("no_questions", _("No read or store to predict from here"));
  words->Text("worksheet", _("Print the worksheet"));
  words->Text("sheet_title_lost", _("%s: worksheet, up to lost update %zu"));
  words->Text("sheet_title_from", _("%s: worksheet, from %.6f s into the run"));
  words->Text("sheet_help",
              _("Before each read and each store below, predict the value "
                "the child will read from the cursor or store in it, and "
                "explain why. The run, as the round begins:"));
  words->Text("sheet_access", _("Read or store"));
  words->Text("sheet_predict", _("Predict"));
  words->Text("sheet_explain", _("Explain"));
  words->Text("answers", _("Answers"));
  words->Plural("sheet_lost",
                NP_("%zu lost update in the timeline's turns, as the round "
                    "begins:",
                    "%zu lost updates in the timeline's turns, as the round "
                    "begins:"));
  words->Text("sheet_no_lost",
              _("No lost update in the timeline's turns, as the round begins"));
}

// The words a page shows around its data, in the language spoken now.
void AddFixedWords(JsonObject* words, bool guarded, bool accesses) {
  AddPictureWords(words, guarded, accesses);
  AddTurnWords(words, guarded);
  AddControlWords(words);
  AddPredictWords(words);
}

void PutSigned(std::string* column, std::int64_t value) {
  PutVarint(column, Zigzag(value));
}

// A signed number that may be missing: 0 for none, else folded plus one.
void PutMaybe(std::string* column, bool known, std::int64_t value) {
  PutVarint(column, known ? Zigzag(value) + 1 : 0);
}

// The columns of the page's data, in the order the page reads them; their
// names travel with them.
struct Columns {
  std::vector<std::string> names;
  std::deque<std::string> data;  // never moved: Add hands out pointers
  std::string* Add(const char* name) {
    names.emplace_back(name);
    data.emplace_back();
    return &data.back();
  }
};

// Times as whole nanoseconds from the run's start, as the recorder took
// them: coarser ones would put a call's start and the one before it at one
// moment; an unknown time (0)
// as 0, any other as its difference from anchor, plus one.
struct Clock {
  double origin = 0;
  [[nodiscard]] std::int64_t Ticks(double t) const {
    return NanosecondsInRun(t, origin);
  }
};

void PutTime(std::string* column, const Clock& clock, double t,
             std::int64_t anchor) {
  PutMaybe(column, t != 0, t != 0 ? clock.Ticks(t) - anchor : 0);
}

// Another turn, as its distance back (or on) from this one; none as 0.
void PutTurn(std::string* column, int self, int other) {
  PutMaybe(column, other != kNoTurn, static_cast<std::int64_t>(self) - other);
}

// A turn's times, as the page reads them: wait, held_from, held_to, start,
// end, read_at, store_at, wrap_from, wrap_to, read_to, store_from; each
// from the one its base names (-1: the turn's clock read), in an order
// that puts each base first. The end of a read's span is told from its
// start, and the first character from the read: where the children told
// their accesses, the first two are one, and the last follow closely.
constexpr int kTimeBase[11] = {-1, 0, 1, 5, 3, -1, 10, 6, 7, 5, 4};
constexpr int kTimeOrder[11] = {0, 1, 2, 5, 3, 4, 9, 10, 6, 7, 8};
// The turns' ends come grouped by their chunk's length and whether they
// print a newline, which their time from the first character follows:
// each group's in the turns' order, the groups in the order of EndGroup.
constexpr int kEndTime = 4;
constexpr int kEndGroups = 8;
int EndGroup(const TurnStory& told) {
  const std::int64_t chunk = static_cast<std::int64_t>(told.stored) -
                             static_cast<std::int64_t>(told.read);
  return static_cast<int>(chunk >= 1 && chunk <= 3 ? chunk : 0) * 2 +
         (told.wraps ? 1 : 0);
}

// The turns: who, when, what each read and stored, and its lost updates.
// A turn's flags, a bit or more each: its child, how its story is told,
// its lost updates and what it read and stored over.
std::uint64_t TurnFlags(const RelayRun& run, const CursorStory& story,
                        std::size_t k, const Turn& turn,
                        const TurnStory& told) {
  const bool has_story = k < story.turns.size();
  const int self = static_cast<int>(k);
  // The child takes the flags' two lowest bits.
  // cppcheck-suppress knownConditionTrueFalse
  static_assert(kChildren <= 3,
                "the page keeps a turn's child in two bits of its flags: "
                "widen that field here and in view/page/run.mjs (Turn)");
  // The flags set most often come first: most turns' fit in a byte.
  return static_cast<std::uint64_t>(turn.child) |
         static_cast<std::uint64_t>(told.told) << 2 |
         static_cast<std::uint64_t>(has_story && ReadTold(run, story, self))
             << 5 |
         static_cast<std::uint64_t>(told.stale) << 6 |
         static_cast<std::uint64_t>(has_story && ReadLost(run, story, self))
             << 7 |
         static_cast<std::uint64_t>(told.same_value) << 8 |
         static_cast<std::uint64_t>(told.wraps) << 9 |
         static_cast<std::uint64_t>(told.stale_wrap) << 10 |
         static_cast<std::uint64_t>(told.past_end) << 11 |
         static_cast<std::uint64_t>(told.wrap_same_value) << 12 |
         static_cast<std::uint64_t>(told.read_maker == kOtherProgram) << 13 |
         static_cast<std::uint64_t>(told.undid == kOtherProgram) << 14 |
         static_cast<std::uint64_t>(told.wrap_undid == kOtherProgram) << 15;
}

// Which of a turn's moments begin and end its box in a timeline (each a
// TurnMoment, three bits), and which made its last store (none, the store
// or the wrap's): the page draws them as the terminal does, and does not
// choose again.
std::uint64_t TurnBox(const RelayRun& run, std::size_t k) {
  const TurnMoment stored = StoredByMoment(run, k);
  return static_cast<std::uint64_t>(TurnStartMoment(run, k)) |
         static_cast<std::uint64_t>(TurnEndMoment(run, k)) << 3 |
         static_cast<std::uint64_t>(stored == TurnMoment::kStore  ? 1
                                    : stored == TurnMoment::kWrap ? 2
                                                                  : 0)
             << 6;
}

// The turns' columns, in the order the page reads them.
struct TurnColumns {
  std::string* flags;
  std::string* box;
  std::string* begun;
  std::string* times[11];
  // The cursor as the recorder saw it at each end of the spans, as its
  // difference from the value it most often is there.
  std::string* cursors[6];
  std::string *read, *stored, *shared, *undid, *wrap_undid, *overwrote,
      *wrap_overwrote, *text_length, *text;
};

TurnColumns AddTurnColumns(Columns* columns) {
  return {columns->Add("flags"),
          columns->Add("box"),
          columns->Add("begun"),
          {columns->Add("wait"), columns->Add("held_from"),
           columns->Add("held_to"), columns->Add("start"), columns->Add("end"),
           columns->Add("read_at"), columns->Add("store_at"),
           columns->Add("wrap_from"), columns->Add("wrap_to"),
           columns->Add("read_to"), columns->Add("store_from")},
          {columns->Add("read_from_cursor"), columns->Add("read_to_cursor"),
           columns->Add("store_from_cursor"), columns->Add("store_to_cursor"),
           columns->Add("wrap_from_cursor"), columns->Add("wrap_to_cursor")},
          columns->Add("read"),
          columns->Add("stored"),
          columns->Add("shared"),
          columns->Add("undid"),
          columns->Add("wrap_undid"),
          columns->Add("overwrote"),
          columns->Add("wrap_overwrote"),
          columns->Add("text_length"),
          columns->Add("turn_text")};
}

// A turn's times, each from the moment it follows most closely, which is
// often the same one: what a turn's calls leave between them; and the
// cursor at its spans' ends.
void PutTurnMoments(const TurnColumns& c, const Turn& turn,
                    const LockTimes& lock, const CursorSpans& spans,
                    const TurnStory& told, const Clock& clock,
                    std::int64_t anchor, std::string* end) {
  const double at[11] = {
      lock.wait_start,   lock.held_from,     lock.held_to,
      turn.start,        turn.end,           spans.read_from.at,
      spans.store_to.at, spans.wrap_from.at, spans.wrap_to.at,
      spans.read_to.at,  spans.store_from.at};
  for (const int k : kTimeOrder) {
    const int base = kTimeBase[k];
    PutTime(k == kEndTime ? end : c.times[k], clock, at[k],
            base >= 0 && at[base] != 0 ? clock.Ticks(at[base]) : anchor);
  }
  const Moment* moments[6] = {&spans.read_from,  &spans.read_to,
                              &spans.store_from, &spans.store_to,
                              &spans.wrap_from,  &spans.wrap_to};
  // Each from the value it most often is: the read's, the read; before a
  // store, what it overwrote (the read, where it lost no update); after
  // it, the value stored.
  const std::uint32_t from[6] = {
      told.read,
      told.read,
      told.stale ? told.overwrote : told.read,
      told.stored,
      told.stale_wrap ? told.wrap_overwrote : told.stored,
      0};
  for (int k = 0; k < 6; ++k) {
    const Moment& moment = *moments[k];
    const bool seen = moment.at != 0 && moment.cursor != kUnknownCursor;
    PutMaybe(c.cursors[k], seen,
             static_cast<std::int64_t>(moment.cursor) -
                 static_cast<std::int64_t>(from[k]));
  }
}

// A turn's read (from what the turn before stored, which it most often
// read) and stores, and the turns they lost updates with; what a stale
// store overwrote, from what it stored.
void PutTurnStory(const TurnColumns& c, const TurnStory& told, int self,
                  std::uint32_t stored_before) {
  PutSigned(c.read, static_cast<std::int64_t>(told.read) -
                        static_cast<std::int64_t>(stored_before));
  PutSigned(c.stored, static_cast<std::int64_t>(told.stored) -
                          static_cast<std::int64_t>(told.read));
  PutTurn(c.shared, self, told.shared_with);
  // Another program, or no turn at all, as none.
  PutTurn(c.undid, self, told.stale && told.undid >= 0 ? told.undid : kNoTurn);
  PutTurn(c.wrap_undid, self,
          told.stale_wrap && told.wrap_undid >= 0 ? told.wrap_undid : kNoTurn);
  PutSigned(c.overwrote,
            static_cast<std::int64_t>(told.overwrote) -
                static_cast<std::int64_t>(told.stale ? told.stored : 0));
  PutVarint(c.wrap_overwrote, told.wrap_overwrote);
}

void AddTurns(Columns* columns, const RelayRun& run, const CursorStory& story,
              const std::vector<int>& turn_of, const Clock& clock) {
  std::vector<std::string> placed(run.turns.size());
  for (std::size_t at = 0; at < turn_of.size() && at < run.text.size(); ++at) {
    if (turn_of[at] != kNoTurn) {
      placed[static_cast<std::size_t>(turn_of[at])] += run.text[at];
    }
  }
  const TurnColumns c = AddTurnColumns(columns);
  const TurnStory untold{};
  std::int64_t anchor = 0;  // the last clock read
  // Each child's last moment of its last turn, which its next clock read
  // follows closely, where the turns of all three do not.
  std::optional<std::int64_t> child_last[kChildren + 1];
  std::uint32_t stored_before = 0;  // by the turn before
  std::string ends[kEndGroups];
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    const Turn& turn = run.turns[k];
    const TurnStory& told = k < story.turns.size() ? story.turns[k] : untold;
    PutVarint(c.flags, TurnFlags(run, story, k, turn, told));
    PutVarint(c.box, TurnBox(run, k));
    std::optional<std::int64_t>& last = child_last[turn.child];
    PutTime(c.begun, clock, turn.begun, last.value_or(anchor));
    if (turn.begun != 0) anchor = clock.Ticks(turn.begun);
    const CursorSpans spans = SpansOf(run, k);
    const LockTimes lock = LockOf(run, k);
    for (const double t :
         {lock.held_to, turn.end, spans.store_to.at, spans.wrap_to.at}) {
      if (t != 0 && (!last || clock.Ticks(t) > *last)) last = clock.Ticks(t);
    }
    PutTurnMoments(c, turn, lock, spans, told, clock, anchor,
                   &ends[EndGroup(told)]);
    PutTurnStory(c, told, static_cast<int>(k), stored_before);
    stored_before = told.stored;
    // Most turns' characters are the bytes placed as theirs; the others
    // are carried as they are.
    const std::string_view text = TurnText(run, turn);
    if (text == placed[k]) {
      PutVarint(c.text_length, 0);
    } else {
      PutVarint(c.text_length, text.size() + 1);
      *c.text += text;
    }
  }
  for (const std::string& group : ends) *c.times[kEndTime] += group;
}

// The bytes the relay printed of the table: each one, its printer, its
// place in the table, its write's start and its turn.
void AddBytes(Columns* columns, const RelayRun& run,
              const std::vector<int>& places, const std::vector<int>& turn_of,
              const Clock& clock) {
  // A byte placed in the table is the table's character there; only the
  // others (newlines, what is no character of the table) are carried.
  std::string* text = columns->Add("text");
  std::string* owner = columns->Add("owner");
  std::string* position = columns->Add("position");
  std::string* at = columns->Add("byte_at");
  // The bytes' times come grouped by whether the byte is its turn's first
  // and whether it is in the table: each group in the bytes' order.
  std::string at_by_group[4];
  std::string* turn = columns->Add("byte_turn");
  std::size_t begin = 0;
  std::int64_t last_at = 0;
  int last_turn = 0;
  constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
  std::vector<std::int64_t> turn_at(run.turns.size(), kNoTime);
  while (begin < run.text.size()) {
    std::size_t end = run.text.find('\n', begin);
    const bool ended = end != std::string::npos;
    if (!ended) end = run.text.size();
    for (std::size_t k = begin; k < end + (ended ? 1 : 0); ++k) {
      owner->push_back(static_cast<char>(run.owner[k]));
      const int place = k < end ? places[k] : -1;
      PutVarint(position,
                place < 0 ? 0 : static_cast<std::uint64_t>(place) + 1);
      if (place < 0) text->push_back(run.text[k]);
      const int of = k < turn_of.size() ? turn_of[k] : kNoTurn;
      PutMaybe(turn, of != kNoTurn, of - last_turn);
      if (of != kNoTurn) last_turn = of;
      // A turn's first byte from its first character's write, where it
      // has one; its others from the end of its last write, which they
      // lead up to (its end less its first character's time is their
      // gaps'); else from the byte before.
      const std::int64_t ticks =
          k < run.byte_at.size() ? clock.Ticks(run.byte_at[k]) : last_at;
      std::int64_t from = last_at;
      bool first = false;
      if (of != kNoTurn) {
        auto& turn_last = turn_at[static_cast<std::size_t>(of)];
        first = turn_last == kNoTime;
        const Turn& its = run.turns[static_cast<std::size_t>(of)];
        if (turn_last != kNoTime) {
          from = its.end != 0 ? clock.Ticks(its.end) : turn_last;
        } else if (its.start != 0) {
          from = clock.Ticks(its.start);
        }
        turn_last = ticks;
      }
      PutSigned(&at_by_group[(first ? 2 : 0) + (place < 0 ? 1 : 0)],
                ticks - from);
      last_at = ticks;
    }
    begin = end + 1;
  }
  for (const std::string& group : at_by_group) *at += group;
}

// Each line at a glance and its first write's start; the cursor as the
// recorder saw it; the broken cells' causes.
void AddLinesAndCursor(Columns* columns, const RelayRun& run,
                       const RunSummary& facts, const Clock& clock) {
  std::string* glance = columns->Add("line_glance");
  std::string* starts = columns->Add("line_start");
  for (const LineAtAGlance& line : facts.all_lines) {
    PutVarint(glance, static_cast<std::uint64_t>(line.broken) |
                          static_cast<std::uint64_t>(line.printer) << 1);
  }
  std::int64_t last = 0;
  for (const double start : run.line_starts) {
    PutSigned(starts, clock.Ticks(start) - last);
    last = clock.Ticks(start);
  }
  std::string* cause_line = columns->Add("cause_line");
  std::string* cause_place = columns->Add("cause_place");
  std::string* cause_turns = columns->Add("cause_turns");
  std::string* cause_turn = columns->Add("cause_turn");
  if (!facts.story.recorded) return;
  std::size_t last_line = 0;
  int last_first = 0;
  for (const CellFact& cause : facts.story.all_cells) {
    PutVarint(cause_line, cause.line - last_line);
    last_line = cause.line;
    PutVarint(cause_place, static_cast<std::uint64_t>(cause.position) << 2 |
                               (cause.other_program ? 2U : 0U) |
                               (cause.twice ? 1U : 0U));
    // As many as the words of a cell name.
    PutVarint(cause_turns, cause.named);
    int last_turn = last_first;
    for (std::size_t k = 0; k < cause.named; ++k) {
      PutSigned(cause_turn, cause.turns[k] - last_turn);
      last_turn = cause.turns[k];
      if (k == 0) last_first = last_turn;
    }
  }
}

// The steps a player stops at, as the turns whose last store each is,
// each from the one before: the script finds their moments in the turns'.
void AddSteps(Columns* columns, const std::vector<StepMoment>& steps) {
  std::string* turns = columns->Add("step_turn");
  std::int64_t last = 0;
  for (const StepMoment& step : steps) {
    PutSigned(turns, static_cast<std::int64_t>(step.turn) - last);
    last = static_cast<std::int64_t>(step.turn);
  }
}

// The columns, each its length then its bytes, compressed with raw
// deflate, which browsers undo themselves (DecompressionStream). Level 1,
// zlib's quickest: on a 20-s race's 16 MB of columns it took 116 ms, level
// 4 193 ms and level 6 451 ms, for data 6 % and 9 % smaller.
constexpr int kDeflateLevel = 1;

bool Packed(const Columns& columns, std::string* out) {
  z_stream stream{};
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -15, 9,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // Each piece goes in as it is, and what comes out through a small room:
  // the columns are not copied into one string, nor is room for the
  // largest output cleared that most of it never takes.
  unsigned char room[1 << 16];
  int result = Z_OK;
  const auto put = [&](std::string_view piece, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    do {
      stream.next_out = room;
      stream.avail_out = sizeof room;
      result = deflate(&stream, flush);
      out->append(reinterpret_cast<const char*>(room),
                  sizeof room - stream.avail_out);
    } while (stream.avail_out == 0 && result == Z_OK);
  };
  for (const std::string& column : columns.data) {
    std::string size;
    PutVarint(&size, column.size());
    put(size, Z_NO_FLUSH);
    put(column, Z_NO_FLUSH);
  }
  put("", Z_FINISH);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

// The data as text that a script element holds as it is: seven bits a
// character, most of them one byte of UTF-8, where base64 takes six. Seven
// bits that the HTML parser would change (NUL, CR) or take for a tag
// ('<') are told, with the seven after them, in one character of two
// bytes: 110sss1n 10nnnnnn, sss the unsafe one's index and n the next
// seven; sss 7 where the unsafe seven are the last, n then their index.
constexpr unsigned kUnsafe[] = {0, 13, 60};

void AddSevenBits(const std::string& bytes, std::string* out) {
  std::size_t at = 0;
  unsigned held = 0;
  int bits = 0;
  // The next seven bits, the last of them padded with 0s.
  const auto next = [&]() -> unsigned {
    if (bits < 7 && at < bytes.size()) {
      held = held << 8 | static_cast<unsigned char>(bytes[at++]);
      bits += 8;
    }
    const int shift = bits >= 7 ? bits - 7 : 0;
    const unsigned seven =
        (bits >= 7 ? held >> shift : held << (7 - bits)) & 127;
    bits = shift;
    held &= (1U << bits) - 1;
    return seven;
  };
  const std::size_t sevens = (bytes.size() * 8 + 6) / 7;
  out->reserve(out->size() + sevens + sevens / 32);
  for (std::size_t k = 0; k < sevens; ++k) {
    const unsigned seven = next();
    const unsigned* unsafe =
        std::find(std::begin(kUnsafe), std::end(kUnsafe), seven);
    if (unsafe == std::end(kUnsafe)) {
      *out += static_cast<char>(seven);
      continue;
    }
    const auto index = static_cast<unsigned>(unsafe - std::begin(kUnsafe));
    const bool last = k + 1 == sevens;
    if (!last) ++k;
    const unsigned code =
        (last ? 7 : index) << 8 | 0x80 | (last ? index : next());
    *out += static_cast<char>(0xc0 | code >> 6);
    *out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// A catalog's name as HTML names its language: pt-BR for pt_BR.
std::string HtmlLanguage(std::string code) {
  std::replace(code.begin(), code.end(), '_', '-');
  return code;
}

}  // namespace

std::vector<std::string> PageLanguages() {
  std::vector<std::string> languages = {"en"};
  std::istringstream catalogs(SYSVSEM_LANGUAGES);
  for (std::string name; catalogs >> name;) languages.push_back(name);
  return languages;
}

std::string WordsOfPage(const PicturedRun& pictured) {
  const RelayRun& run = *pictured.run;
  const RunSummary& facts = *pictured.facts;
  JsonObject words;
  words.Text("title", Say(_("%s: which child printed each character, and when"),
                          pictured.program.c_str()));
  words.Text("headline", pictured.verdict.headline);
  std::vector<std::string> said =
      SummaryLines(run, facts, nullptr, pictured.area_full);
  said.insert(said.end(), pictured.verdict.said.begin(),
              pictured.verdict.said.end());
  words.Member("said", JsonList(said));
  std::size_t broken = 0;
  for (const LineAtAGlance& line : facts.all_lines) broken += line.broken;
  const std::size_t finished = facts.lines.lines;
  words.Text("overview",
             finished < facts.all_lines.size()
                 ? Say(_("All %zu lines and the unfinished last one: who "
                         "printed most of each; under it, red: not whole "
                         "(%zu); boxed: the lines below"),
                       finished, broken)
                 : Say(_("All %zu lines: who printed most of each; under it, "
                         "red: not whole (%zu); boxed: the lines below"),
                       facts.all_lines.size(), broken));
  words.Text("why", WindowWords(facts.window));
  AddFixedWords(&words, run.guarded, run.accesses_recorded);
  return words.Done();
}

std::string RenderPage(const PicturedRun& pictured,
                       const std::vector<PageWords>& words, std::size_t shown) {
  const RelayRun& run = *pictured.run;
  const RunSummary& facts = *pictured.facts;
  Clock clock;
  clock.origin = facts.start;
  Columns columns;
  const std::vector<int>& turn_of = facts.story.turn_of;
  AddTurns(&columns, run, facts.story, turn_of, clock);
  AddBytes(&columns, run, facts.story.places, turn_of, clock);
  AddLinesAndCursor(&columns, run, facts, clock);
  AddSteps(&columns, facts.steps);
  JsonObject facts_json;
  facts_json.Member("guarded", run.guarded ? "true" : "false");
  facts_json.Member("broken", pictured.verdict.broken ? "true" : "false");
  facts_json.Member("recorded", facts.story.recorded ? "true" : "false");
  facts_json.Member("accesses", run.accesses_recorded ? "true" : "false");
  facts_json.Text("alphabet", std::string(g_alphabet, kLineLength));
  facts_json.Text("program", pictured.program);
  std::vector<std::string> colors(std::begin(kChildSvgColor),
                                  std::end(kChildSvgColor));
  facts_json.Member("colors", JsonList(colors));
  facts_json.Member("text_colors", JsonList({std::begin(kChildTextColor),
                                             std::end(kChildTextColor)}));
  facts_json.Member("inks",
                    JsonList({std::begin(kChildInk), std::end(kChildInk)}));
  facts_json.Member("columns", JsonList(columns.names));
  facts_json.Member("window_line", std::to_string(facts.window.first_line));
  facts_json.Member(
      "window_from",
      std::to_string(facts.window.from == 0 ? 0
                                            : clock.Ticks(facts.window.from)));
  std::vector<std::string> languages;
  for (const PageWords& each : words) {
    languages.push_back("{\"name\":" + Json(HtmlLanguage(each.code)) +
                        ",\"words\":" + each.json + "}");
  }
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"" + HtmlLanguage(words[shown].code) +
      "\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
      "img-src data:; connect-src data:\">\n<title>";
  html += ForSvg(Say(_("%s: which child printed each character, and when"),
                     pictured.program.c_str()));
  html += "</title>\n<style>\n";
  html += kPageStyle;
  html += "</style>\n</head>\n<body>\n";
  html += kPageBody;
  html += "<script type=\"application/json\" id=\"facts\">" +
          facts_json.Done() + "</script>\n";
  html += "<script type=\"application/json\" id=\"words\">{\"shown\":" +
          std::to_string(shown) + ",\"languages\":" + "[";
  for (std::size_t k = 0; k < languages.size(); ++k) {
    if (k > 0) html += ",";
    html += languages[k];
  }
  html +=
      "]}</script>\n<script type=\"application/octet-stream\" "
      "id=\"data\">";
  std::string packed;
  if (!Packed(columns, &packed)) return "";
  AddSevenBits(packed, &html);
  html += "</script>\n<script>\n";
  for (const char* part : kPageScript) html += part;
  html += "</script>\n</body>\n</html>\n";
  return html;
}
