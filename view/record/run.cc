// The relay's calls read as a run: start lines, characters, turns and the
// lock's waits and holds.
#include "view/record/run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "analysis/relay_text.h"
#include "relay/turn.h"

namespace {

// Asked of every byte the relay prints: a table of them all, made once.
bool InTable(char c) {
  static const std::array<bool, 256> kInTable = [] {
    std::array<bool, 256> in{};
    for (const char* at = g_alphabet; *at != '\0'; ++at) {
      in[static_cast<unsigned char>(*at)] = true;
    }
    return in;
  }();
  return kInTable[static_cast<unsigned char>(c)];
}

Turn* OpenTurnOf(RunReader* reader, int child) {
  const int open = reader->open_turn[child] - 1;
  return open < 0 ? nullptr
                  : &reader->run.turns[static_cast<std::size_t>(open)];
}

// A turn begins where its child reads the clock.
Turn* OpenTurn(RunReader* reader, int child) {
  reader->open_turn[child] = static_cast<int>(reader->run.turns.size()) + 1;
  ++reader->run.child[child].turns;
  Turn turn;
  turn.child = static_cast<std::uint8_t>(child);  // 1 to kChildren
  reader->run.turns.push_back(turn);
  if (!reader->run.accesses_recorded) reader->run.read_spans.emplace_back();
  return &reader->run.turns.back();
}

// The spans from the readings of a child's open turn, or null where its
// spans are its accesses'.
CursorSpans* ReadSpansOf(RunReader* reader, int child) {
  const int open = reader->open_turn[child] - 1;
  std::vector<CursorSpans>& spans = reader->run.read_spans;
  return open < 0 || static_cast<std::size_t>(open) >= spans.size()
             ? nullptr
             : &spans[static_cast<std::size_t>(open)];
}

Shown AddWrite(RunReader* reader, const Call& call, int child) {
  RelayRun& run = reader->run;
  Shown shown;
  if (call.result <= 0) return shown;
  const std::string written =
      call.data.substr(0, static_cast<std::size_t>(call.result));
  if (call.target == 2) {
    UnplacedWrite write;
    write.child = child;
    write.turn = child != 0 ? reader->open_turn[child] - 1 : -1;
    write.bytes = written;
    write.start = call.start;
    write.end = call.end;
    reader->unplaced[call.pid].push_back(std::move(write));
    return shown;
  }
  shown.text = written;
  shown.child = child;
  const int starting =
      call.target == 1 && child == 0 ? StartLineChild(written) : 0;
  if (starting != 0 && run.child[starting].pid == 0) {
    shown.child = starting;
    run.child[starting].pid = call.pid;
    run.child[starting].start_line = written;
    shown.kind = Shown::kStartLine;
    return shown;
  }
  shown.kind = Shown::kMessage;
  return shown;
}

void AddSemaphoreCall(RunReader* reader, const Call& call, int child) {
  if (child == 0) return;
  ChildAccount& account = reader->run.child[child];
  // A lock cut short by a signal is waiting all the same, and made again.
  if (call.target < 0) account.waiting += call.end - call.start;
  std::vector<LockTimes>& locks = reader->run.locks;
  const auto lock_of = [&](int turn) {
    const auto k = static_cast<std::size_t>(turn);
    if (locks.size() <= k) locks.resize(k + 1);
    return &locks[k];
  };
  int open = reader->open_turn[child] - 1;
  if (call.target < 0) {
    // A lock with no clock read before it (none recorded) opens a turn.
    if (open < 0 || lock_of(open)->held_to != 0) {
      OpenTurn(reader, child);
      open = reader->open_turn[child] - 1;
    }
    LockTimes* lock = lock_of(open);
    if (lock->wait_start == 0) lock->wait_start = call.start;
    if (call.result == 0) lock->held_from = call.end;
    return;
  }
  if (call.result == 0 && call.target > 0 && open >= 0) {
    LockTimes* lock = lock_of(open);
    if (lock->held_from != 0 && lock->held_to == 0) {
      lock->held_to = call.start;
      account.holding += lock->held_to - lock->held_from;
    }
  }
}

void AddClock(RunReader* reader, const Call& call, int child) {
  if (child == 0 || call.result != 0) return;
  Turn* turn = OpenTurn(reader, child);
  turn->begun = call.end;
  turn->length = static_cast<std::uint8_t>(ChunkLength(call.target));
}

// A character or a newline that a child writes in a turn.
bool IsTurnWrite(const Call& call) {
  return call.kind == Call::kWrite && call.target == 2 && call.result == 1 &&
         call.data.size() == 1 &&
         (call.data[0] == '\n' || InTable(call.data[0]));
}

// Ends the span that is open at a call's start.
void CloseSpan(CursorSpans* spans, const Moment& at) {
  switch (spans->open) {
    case CursorSpans::kRead:
      // Nothing printed: read and stored with no call between.
      spans->read_to = at;
      spans->store_from = spans->read_from;
      spans->store_to = at;
      break;
    case CursorSpans::kStore:
      spans->store_to = at;
      break;
    case CursorSpans::kWrap:
      spans->wrap_to = at;
      break;
    case CursorSpans::kNone:
      break;
  }
  spans->open = CursorSpans::kNone;
}

// A child's call, in its open turn's spans: the cursor is read after the
// clock (or the lock) returns and before the first character, its next
// value stored after the last character, 0 after the newline.
void NoteSpans(CursorSpans* spans, const Call& call) {
  const Moment start{call.start, call.cursor_before};
  const Moment end{call.end, call.cursor_after};
  if (!IsTurnWrite(call)) {
    CloseSpan(spans, start);
    return;
  }
  if (call.data[0] != '\n') {
    if (spans->open == CursorSpans::kRead) spans->read_to = start;
    spans->store_from = end;
    spans->open = CursorSpans::kStore;
    return;
  }
  CloseSpan(spans, start);
  spans->wrap_from = end;
  spans->open = CursorSpans::kWrap;
}

void OpenReadSpan(CursorSpans* spans, const Call& call) {
  spans->read_from = Moment{call.end, call.cursor_after};
  spans->open = CursorSpans::kRead;
}

// A child's load or store of the cursor, in its open turn: the load is its
// read, its first store that of b + n, a second one that of 0. Its spans
// are the accesses' own moments.
void AddAccess(RunReader* reader, const Call& call, int child) {
  RelayRun& run = reader->run;
  // A number no run comes near, as records made to seem one could hold,
  // is no access of the relay's.
  if (call.result < INT32_MIN || call.result > INT32_MAX) {
    ++run.accesses_outside_turns;
    return;
  }
  Access access;
  access.number = static_cast<std::int32_t>(call.result);
  access.at = call.start;
  access.value = static_cast<std::uint32_t>(call.target);
  access.before = call.cursor_before;
  access.after = call.cursor_after;
  if (child == 0) {
    if (call.pid == run.parent && call.error == kStoreAccess) {
      run.parent_stores.push_back(access);
    } else {
      ++run.accesses_outside_turns;
    }
    return;
  }
  Turn* turn = OpenTurnOf(reader, child);
  if (turn == nullptr) {
    ++run.accesses_outside_turns;
    return;
  }
  if (call.error == kLoadAccess && !turn->read.Recorded()) {
    turn->read = access;
  } else if (call.error == kStoreAccess && turn->read.Recorded() &&
             !turn->store.Recorded()) {
    turn->store = access;
  } else if (call.error == kStoreAccess && turn->store.Recorded() &&
             !turn->wrap.Recorded()) {
    turn->wrap = access;
  } else {
    ++run.accesses_outside_turns;
  }
}

void AddStart(RunReader* reader, const Call& call) {
  RelayRun& run = reader->run;
  if (call.pid != run.parent || call.forked || run.reached) return;
  run.reached = true;
  run.program_device = call.program_device;
  run.program_inode = call.program_inode;
}

// A write found in its place: a child's character goes into the run's text
// and the child's turn; anything else is a message.
Shown Place(RunReader* reader, const UnplacedWrite& write) {
  RelayRun& run = reader->run;
  Shown shown;
  shown.child = write.child;
  shown.text = write.bytes;
  const bool character = write.child != 0 && write.bytes.size() == 1 &&
                         (write.bytes[0] == '\n' || InTable(write.bytes[0]));
  if (!character) {
    shown.kind = Shown::kMessage;
    return shown;
  }
  const char c = write.bytes[0];
  Turn* turn = write.turn >= 0
                   ? &run.turns[static_cast<std::size_t>(write.turn)]
                   : nullptr;
  // A turn's characters and their place are counted in 16 and 32 bits:
  // no relay's turn comes near, but records made to seem one could.
  if (turn != nullptr && (turn->text_length == UINT16_MAX ||
                          run.turn_text[turn->child].size() >= UINT32_MAX)) {
    turn = nullptr;
  }
  if (turn != nullptr) {
    // A child is one process, whose writes are placed in the order it
    // made them, in its turns' order: each turn's characters follow the
    // last one's.
    std::string& chars = run.turn_text[turn->child];
    if (turn->text_length == 0) {
      turn->start = write.start;
      turn->text_at = static_cast<std::uint32_t>(chars.size());
    }
    chars += c;
    ++turn->text_length;
    turn->end = write.end;
  }
  if (run.text.empty() || run.text.back() == '\n') {
    run.line_starts.push_back(write.start);
  }
  run.text += c;
  run.owner.push_back(static_cast<std::uint8_t>(write.child));
  run.byte_at.push_back(write.start);
  if (c != '\n') {
    ++run.child[write.child].characters;
    if (run.first_character == 0 || write.start < run.first_character) {
      run.first_character = write.start;
    }
    run.last_character = std::max(run.last_character, write.end);
  }
  shown.kind = Shown::kCharacters;
  return shown;
}

// Whether every write of that process recorded so far has been placed, so
// that its next one is still to come.
bool AllPlaced(const RunReader& reader, pid_t pid) {
  const auto writes = reader.unplaced.find(pid);
  return writes == reader.unplaced.end() || writes->second.empty();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

int StartLineChild(const std::string& text) {
  for (int n = 1; n <= kChildren; ++n) {
    if (text == StartLine(n)) return n;
  }
  return 0;
}

CursorSpans SpansOf(const RelayRun& run, std::size_t k) {
  CursorSpans spans =
      k < run.read_spans.size() ? run.read_spans[k] : CursorSpans{};
  const Turn& turn = run.turns[k];
  const auto told = [](const Access& access, Moment* from, Moment* to) {
    if (!access.Recorded()) return;
    *from = Moment{access.at, access.before};
    *to = Moment{access.at, access.after};
  };
  told(turn.read, &spans.read_from, &spans.read_to);
  told(turn.store, &spans.store_from, &spans.store_to);
  told(turn.wrap, &spans.wrap_from, &spans.wrap_to);
  return spans;
}

double MomentOf(const RelayRun& run, std::size_t k, TurnMoment moment) {
  const Turn& turn = run.turns[k];
  // A recorded access's moment is its span's; only the others need the
  // spans that the recorder's readings gave.
  const auto span = [&](const Access& access, Moment CursorSpans::*end) {
    if (access.Recorded()) return access.at;
    return k < run.read_spans.size() ? (run.read_spans[k].*end).at : 0.0;
  };
  switch (moment) {
    case TurnMoment::kHeldFrom:
      return LockOf(run, k).held_from;
    case TurnMoment::kHeldTo:
      return LockOf(run, k).held_to;
    case TurnMoment::kStart:
      return turn.start;
    case TurnMoment::kEnd:
      return turn.end;
    case TurnMoment::kRead:
      return span(turn.read, &CursorSpans::read_from);
    case TurnMoment::kStore:
      return span(turn.store, &CursorSpans::store_to);
    case TurnMoment::kWrap:
      return span(turn.wrap, &CursorSpans::wrap_to);
    case TurnMoment::kNone:
      break;
  }
  return 0;
}

std::size_t CharactersOf(const RelayRun& run) {
  std::size_t characters = 0;
  for (int n = 1; n <= kChildren; ++n) characters += run.child[n].characters;
  return characters;
}

int ChildOf(const RelayRun& run, pid_t pid) {
  for (int n = 1; n <= kChildren; ++n) {
    if (run.child[n].pid == pid) return n;
  }
  return 0;
}

Shown AddCall(RunReader* reader, const Call& call) {
  RelayRun& run = reader->run;
  if (std::find(reader->processes.begin(), reader->processes.end(), call.pid) ==
      reader->processes.end()) {
    if (reader->processes.size() >= kMostProcesses) {
      reader->overrun = true;
      return Shown{};
    }
    reader->processes.push_back(call.pid);
  }
  if (call.cursor_before != kUnknownCursor ||
      call.cursor_after != kUnknownCursor) {
    run.cursor_seen = true;
  }
  const int child = call.pid == run.parent ? 0 : ChildOf(run, call.pid);
  if (call.kind == Call::kCursor) {
    run.accesses_recorded = true;
    AddAccess(reader, call, child);
    if (child != 0) {
      ChildAccount& account = run.child[child];
      if (account.first == 0) account.first = call.start;
      account.last = call.end;
    }
    return Shown{};
  }
  // Where the children tell their accesses, the spans are theirs.
  CursorSpans* was_open = child != 0 && !run.accesses_recorded
                              ? ReadSpansOf(reader, child)
                              : nullptr;
  if (was_open != nullptr && call.kind != Call::kStart) {
    NoteSpans(was_open, call);
  }
  Shown shown;
  switch (call.kind) {
    case Call::kWrite:
      shown = AddWrite(reader, call, child);
      break;
    case Call::kSemop:
      AddSemaphoreCall(reader, call, child);
      // Under the lock, the cursor is read once it is taken.
      if (CursorSpans* spans = child != 0 && !run.accesses_recorded
                                   ? ReadSpansOf(reader, child)
                                   : nullptr;
          spans != nullptr && call.target < 0 && call.result == 0) {
        OpenReadSpan(spans, call);
      }
      break;
    case Call::kClock:
      AddClock(reader, call, child);
      if (child != 0 && call.result == 0 && !run.accesses_recorded) {
        OpenReadSpan(ReadSpansOf(reader, child), call);
      }
      break;
    case Call::kStart:
      AddStart(reader, call);
      return shown;
    case Call::kCursor:
      break;
  }
  if (child != 0 && shown.kind != Shown::kStartLine) {
    ChildAccount& account = run.child[child];
    if (account.first == 0) account.first = call.start;
    account.last = call.end;
  }
  return shown;
}

namespace {

// How far past a byte that more than one process's next write could be
// the choice must still hold, and how many choices the search may try.
constexpr std::size_t kLookahead = 48;
constexpr int kSearchBudget = 4000;

// Each process's writes not yet placed, seen from a point of the search:
// the next write of each is kept at hand, as the search looks at them all
// at every byte it tries.
struct Heads {
  std::vector<std::deque<UnplacedWrite>*> queues;
  std::vector<std::size_t> next;           // the next write of each, an index
  std::vector<const UnplacedWrite*> head;  // that write, or null
  const UnplacedWrite* Head(std::size_t q) const { return head[q]; }
  void Add(std::deque<UnplacedWrite>* writes) {
    queues.push_back(writes);
    next.push_back(0);
    head.push_back(nullptr);
    Refresh(queues.size() - 1);
  }
  void Refresh(std::size_t q) {
    head[q] = next[q] < queues[q]->size() ? &(*queues[q])[next[q]] : nullptr;
  }
  void Step(std::size_t q, int by) {
    next[q] = static_cast<std::size_t>(static_cast<long>(next[q]) + by);
    Refresh(q);
  }
};

// Processes, by their index among the heads: no more of them than the
// reader takes in, and kept on the stack, as the search asks for them at
// every byte.
struct Found {
  std::size_t count = 0;
  std::size_t q[kMostProcesses];
  const std::size_t* begin() const { return q; }
  const std::size_t* end() const { return q + count; }
  bool empty() const { return count == 0; }
};

// The processes whose next write the bytes start with, best first: the
// one that began first, among those that no other's next write ended
// before.
// *could_grow says whether a next write is longer than the bytes and
// begins with all of them.
Found Candidates(const Heads& heads, std::string_view bytes, bool strict,
                 bool* could_grow) {
  Found found;
  *could_grow = false;
  for (std::size_t q = 0; q < heads.queues.size(); ++q) {
    const UnplacedWrite* head = heads.Head(q);
    if (head == nullptr) continue;
    if (StartsWith(bytes, head->bytes)) {
      found.q[found.count++] = q;
    } else if (StartsWith(head->bytes, bytes)) {
      *could_grow = true;
    }
  }
  if (found.count == 0) return found;
  // The two earliest ends among the next writes: a write is late where
  // another's ended before it began.
  std::size_t first_q = heads.queues.size();
  double first_end = 0;
  double second_end = 0;
  bool second = false;
  for (std::size_t q = 0; q < heads.queues.size(); ++q) {
    const UnplacedWrite* head = heads.Head(q);
    if (head == nullptr) continue;
    if (first_q == heads.queues.size() || head->end < first_end) {
      second_end = first_end;
      second = first_q != heads.queues.size();
      first_end = head->end;
      first_q = q;
    } else if (!second || head->end < second_end) {
      second_end = head->end;
      second = true;
    }
  }
  const auto late = [&](std::size_t q) {
    const double start = heads.Head(q)->start;
    return q != first_q ? first_end < start : second && second_end < start;
  };
  // A write that another process's next one ended before it began cannot
  // be first. Unless strict, if every one seems so (an earlier choice
  // between equal bytes went the other way), they are all kept.
  Found in_time;
  for (const std::size_t q : found) {
    if (!late(q)) in_time.q[in_time.count++] = q;
  }
  if (strict || !in_time.empty()) found = in_time;
  std::sort(found.q, found.q + found.count, [&](std::size_t a, std::size_t b) {
    return heads.Head(a)->start < heads.Head(b)->start;
  });
  return found;
}

// The search's way through the bytes after a head: at each byte where a
// choice was made, the choices and the one taken. A head chosen after
// another is most often the next byte of the way the last search found,
// and what the search from it would try up to that way's end is what the
// last one tried: the search goes on from there, with the tries counted
// as the search from the new head would have counted them, so that it
// ends, and runs out of tries, where that one would.
struct Level {
  Found found;            // the choices at the byte, best first
  std::size_t at = 0;     // the byte, in the output
  std::size_t taken = 0;  // the choice taken, an index into found
  long spent = 0;         // the tries spent once the byte's own was
};
struct Way {
  std::deque<Level> levels;  // levels[0] is the head's own
  bool kept = false;         // whether it stands for the next head
  bool grew = false;         // whether it ended at bytes a write may grow
  std::size_t end_at = 0;    // the byte it ended at
  long spent = 0;            // the tries spent by its end
  long base = 0;             // the tries spent before its head
};

bool SameChoices(const Found& a, const Found& b) {
  return a.count == b.count && std::equal(a.begin(), a.end(), b.begin());
}

void StepAlong(Heads* heads, const std::deque<Level>& levels, int by) {
  for (const Level& level : levels) heads->Step(level.found.q[level.taken], by);
}

// Goes on with the search whose choices so far are way's levels, the heads
// stepped along them, at the byte at, with spent tries spent (counted from
// way->base): whether the bytes from there to goal can be made by the
// processes' next writes, in some order. A choice at a byte that two writes
// could be is kept only where the bytes after it can still be made. Where
// the known bytes or writes run out first, or the search runs out of
// tries, it may. False when no choice at the head goes on; the heads are
// stepped back either way.
bool GoOn(Heads* heads, std::string_view output, std::size_t goal, Way* way,
          std::size_t at, long spent) {
  std::deque<Level>& levels = way->levels;
  for (;;) {
    bool goes_on = false;
    way->kept = true;
    way->grew = false;
    if (at >= goal || at >= output.size()) {
      goes_on = true;
    } else if (++spent - way->base > kSearchBudget) {
      goes_on = true;
      way->kept = false;
    } else {
      bool could_grow = false;
      const Found found =
          Candidates(*heads, output.substr(at), true, &could_grow);
      if (!found.empty()) {
        levels.push_back(Level{found, at, 0, spent});
        at += heads->Head(found.q[0])->bytes.size();
        heads->Step(found.q[0], 1);
        continue;
      }
      goes_on = could_grow;
      way->grew = could_grow;
    }
    if (goes_on) {
      way->end_at = at;
      way->spent = spent;
      StepAlong(heads, levels, -1);
      return true;
    }
    // Back to the last byte with a choice left to try.
    for (;;) {
      Level& level = levels.back();
      heads->Step(level.found.q[level.taken], -1);
      if (++level.taken < level.found.count) break;
      levels.pop_back();
      if (levels.empty()) {
        way->kept = false;
        return false;
      }
    }
    const Level& level = levels.back();
    const std::size_t q = level.found.q[level.taken];
    at = level.at + heads->Head(q)->bytes.size();
    heads->Step(q, 1);
  }
}

// The way from the next head on: the byte after the head's choice is the
// next head, where no try is spent.
void StepWay(Way* way) {
  if (!way->kept || way->levels.size() < 2) {
    way->kept = false;
    way->levels.clear();
    return;
  }
  way->levels.pop_front();
  way->base = way->levels.front().spent;
}

}  // namespace

namespace {

// Each byte is weighed against every unfinished call: no more of them
// than a relay leaves. Beyond them, the run is overrun.
const Unfinished& Bounded(RunReader* reader, const Unfinished& all,
                          Unfinished* bounded) {
  if (all.calls.size() <= kMostUnfinished) return all;
  reader->overrun = true;
  bounded->unknown = all.unknown;
  bounded->full = all.full;
  bounded->calls.assign(all.calls.begin(), all.calls.begin() + kMostUnfinished);
  return *bounded;
}

// The process whose next write is the head of the bytes (the output from
// at), or null. Where two writes could be the head, the first whose bytes
// after it can still be made; while the relay runs, *undecided until
// enough bytes after it are there to tell. way is the last search's, and
// is left as this one's.
std::deque<UnplacedWrite>* ChooseHead(Heads* heads, std::string_view output,
                                      std::size_t at, bool final,
                                      bool* could_grow, bool* undecided,
                                      Way* way) {
  const Found found = Candidates(*heads, output.substr(at), false, could_grow);
  *undecided = false;
  const bool known = way->kept && !way->levels.empty() &&
                     way->levels.front().at == at &&
                     SameChoices(way->levels.front().found, found);
  if (!known) {
    way->kept = false;
    way->levels.clear();
  }
  if (found.empty()) return nullptr;
  if (found.count == 1) {
    StepWay(way);
    return heads->queues[found.q[0]];
  }
  *undecided = !final && output.size() - at < kLookahead;
  const std::size_t goal = at + kLookahead;
  bool goes_on = false;
  if (known && way->grew) {
    goes_on = true;
  } else if (known) {
    StepAlong(heads, way->levels, 1);
    goes_on = GoOn(heads, output, goal, way, way->end_at, way->spent);
  } else {
    way->base = 0;
    way->levels.push_back(Level{found, at, 0, 0});
    const std::size_t q = found.q[0];
    const std::size_t next = at + heads->Head(q)->bytes.size();
    heads->Step(q, 1);
    goes_on = GoOn(heads, output, goal, way, next, 0);
  }
  if (!goes_on) {
    way->levels.clear();
    return heads->queues[found.q[0]];
  }
  const Level& head = way->levels.front();
  std::deque<UnplacedWrite>* chosen = heads->queues[head.found.q[head.taken]];
  StepWay(way);
  return chosen;
}

// Whether a write not yet finished, or a record not yet begun, may be the
// head: then the bytes wait for it.
bool MayStillCome(const RunReader& reader, const Unfinished& unfinished,
                  const std::deque<UnplacedWrite>* best, bool could_grow,
                  bool undecided) {
  bool may_come =
      (unfinished.unknown > 0 && !unfinished.full) || could_grow || undecided;
  for (const Call& call : unfinished.calls) {
    if (call.kind != Call::kWrite || call.target != 2) continue;
    if (AllPlaced(reader, call.pid) &&
        (best == nullptr || call.start < best->front().end)) {
      may_come = true;
    }
  }
  return may_come;
}

// The first write cut off by its process's death that is not placed yet,
// or null: a process killed in its write wrote its bytes all the same.
const Call* FirstCutWrite(const RunReader& reader, const Unfinished& unfinished,
                          const std::vector<pid_t>& cut_taken) {
  const Call* cut = nullptr;
  for (const Call& call : unfinished.calls) {
    if (call.kind == Call::kWrite && call.target == 2 && call.result > 0 &&
        std::find(cut_taken.begin(), cut_taken.end(), call.pid) ==
            cut_taken.end() &&
        AllPlaced(reader, call.pid) &&
        (cut == nullptr || call.start < cut->start)) {
      cut = &call;
    }
  }
  return cut;
}

// A cut write with the bytes it wrote: the count it asked for.
UnplacedWrite CutWriteOf(const RunReader& reader, const Call& cut,
                         std::string_view head) {
  UnplacedWrite write;
  write.child = ChildOf(reader.run, cut.pid);
  write.turn = write.child != 0 ? reader.open_turn[write.child] - 1 : -1;
  write.bytes =
      std::string(head.substr(0, static_cast<std::size_t>(cut.result)));
  write.start = cut.start;
  write.end = cut.start;
  return write;
}

}  // namespace

void PlaceOutput(RunReader* reader, std::string_view bytes,
                 const Unfinished& all_unfinished, bool final,
                 std::vector<Shown>* shown) {
  Unfinished bounded;
  const Unfinished& unfinished = Bounded(reader, all_unfinished, &bounded);
  std::string& output = reader->output;
  output.append(bytes);
  std::vector<pid_t> cut_taken;  // processes whose cut write is placed
  Shown unrecorded;              // bytes no record made, as one message
  unrecorded.kind = Shown::kMessage;
  const auto say_unrecorded = [&] {
    if (unrecorded.text.empty()) return;
    reader->run.unrecorded += unrecorded.text.size();
    shown->push_back(unrecorded);
    unrecorded.text.clear();
  };
  const auto place = [&](const UnplacedWrite& write) {
    say_unrecorded();
    reader->output_at += write.bytes.size();
    shown->push_back(Place(reader, write));
  };
  Heads heads;
  for (auto& [pid, writes] : reader->unplaced) heads.Add(&writes);
  Way way;
  while (reader->output_at < output.size()) {
    const std::string_view head =
        std::string_view(output).substr(reader->output_at);
    bool could_grow = false;
    bool undecided = false;
    std::deque<UnplacedWrite>* best =
        ChooseHead(&heads, output, reader->output_at, final, &could_grow,
                   &undecided, &way);
    if (!final &&
        MayStillCome(*reader, unfinished, best, could_grow, undecided)) {
      break;
    }
    if (best != nullptr) {
      const UnplacedWrite write = std::move(best->front());
      best->pop_front();
      for (std::size_t q = 0; q < heads.queues.size(); ++q) heads.Refresh(q);
      place(write);
      continue;
    }
    if (final) {
      if (const Call* cut = FirstCutWrite(*reader, unfinished, cut_taken);
          cut != nullptr) {
        cut_taken.push_back(cut->pid);
        place(CutWriteOf(*reader, *cut, head));
        continue;
      }
    }
    if (unfinished.full) break;
    // Nothing recorded makes this byte: the loader's or libc's own words.
    unrecorded.text += head[0];
    ++reader->output_at;
  }
  say_unrecorded();
  // Placed bytes are kept no longer than needed.
  if (reader->output_at > (1U << 16)) {
    output.erase(0, reader->output_at);
    reader->output_at = 0;
  }
}
