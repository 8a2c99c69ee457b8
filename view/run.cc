// The relay's calls read as a run: start lines, characters, turns and the
// lock's waits and holds.
#include "view/run.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "analysis/relay_text.h"
#include "relay/turn.h"

namespace {

bool InTable(char c) {
  return c != '\0' && std::strchr(g_alphabet, c) != nullptr;
}

Turn* OpenTurn(RunReader* reader, int child) {
  reader->progress[child].open_turn =
      static_cast<int>(reader->run.turns.size());
  ++reader->run.child[child].turns;
  Turn turn;
  turn.child = child;
  reader->run.turns.push_back(turn);
  return &reader->run.turns.back();
}

Turn* OpenTurnOf(RunReader* reader, int child) {
  const int open = reader->progress[child].open_turn;
  return open < 0 ? nullptr
                  : &reader->run.turns[static_cast<std::size_t>(open)];
}

// Where the lock marks no turns, a child's turn is read off its
// characters: consecutive positions, three at most, and the newline only
// after a turn that began at the line's last character.
void InferTurn(RunReader* reader, int child, char c) {
  RunReader::Progress& progress = reader->progress[child];
  const Turn* open = OpenTurnOf(reader, child);
  if (c == '\n') {
    if (open == nullptr ||
        open->text != std::string_view(&g_alphabet[kLineLength - 1], 1)) {
      OpenTurn(reader, child);
    }
    progress.last_position = -1;
    return;
  }
  const int position = PlaceCharacter(c, progress.last_position + 1);
  const bool goes_on = open != nullptr && open->text.size() < 3 &&
                       open->text.find('\n') == std::string::npos &&
                       position == progress.last_position + 1;
  if (!goes_on) OpenTurn(reader, child);
  progress.last_position = position;
}

Shown AddWrite(RunReader* reader, const Call& call, int child) {
  RelayRun& run = reader->run;
  Shown shown;
  if (call.result <= 0) return shown;
  const std::string written =
      call.data.substr(0, static_cast<std::size_t>(call.result));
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
  if (call.target == 2 && child != 0 && written.size() == 1 &&
      (written[0] == '\n' || InTable(written[0]))) {
    const char c = written[0];
    // Under the lock the turn in progress goes on.
    if (!run.guarded || reader->progress[child].open_turn < 0) {
      InferTurn(reader, child, c);
    }
    Turn* turn = OpenTurnOf(reader, child);
    if (turn->text.empty()) turn->start = call.start;
    turn->text += c;
    turn->end = call.end;
    run.text += c;
    run.owner.push_back(child);
    if (c != '\n') {
      ++run.child[child].characters;
      if (run.first_character == 0) run.first_character = call.start;
      run.last_character = call.end;
    }
    shown.kind = Shown::kCharacters;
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
  if (call.result != 0) return;
  if (call.target < 0) {
    Turn* turn = OpenTurn(reader, child);
    turn->wait_start = call.start;
    turn->held_from = call.end;
    return;
  }
  Turn* turn = OpenTurnOf(reader, child);
  if (call.target > 0 && turn != nullptr && turn->held_from != 0) {
    turn->held_to = call.start;
    account.holding += turn->held_to - turn->held_from;
    reader->progress[child].open_turn = -1;
  }
}

}  // namespace

int StartLineChild(const std::string& text) {
  for (int n = 1; n <= kChildren; ++n) {
    if (text == StartLine(n)) return n;
  }
  return 0;
}

int ChildOf(const RelayRun& run, pid_t pid) {
  for (int n = 1; n <= kChildren; ++n) {
    if (run.child[n].pid == pid) return n;
  }
  return 0;
}

Shown AddCall(RunReader* reader, const Call& call) {
  RelayRun& run = reader->run;
  const int child = call.pid == run.parent ? 0 : ChildOf(run, call.pid);
  Shown shown;
  if (call.kind == Call::kWrite) {
    shown = AddWrite(reader, call, child);
  } else {
    AddSemaphoreCall(reader, call, child);
  }
  if (child != 0 && shown.kind != Shown::kStartLine) {
    ChildAccount& account = run.child[child];
    if (account.first == 0) account.first = call.start;
    account.last = call.end;
  }
  return shown;
}

int MostHolders(const RelayRun& run) {
  // Each hold as +1 at its start and -1 at its end; a hold still open at
  // the end of the run lasts to its child's last call. At equal times the
  // end comes first: one child's unlock starts before the next one's lock
  // returns.
  std::vector<std::pair<double, int>> steps;
  for (const Turn& turn : run.turns) {
    if (turn.held_from == 0) continue;
    const double to =
        turn.held_to != 0 ? turn.held_to : run.child[turn.child].last;
    steps.emplace_back(turn.held_from, 1);
    steps.emplace_back(std::max(to, turn.held_from), -1);
  }
  std::sort(steps.begin(), steps.end());
  int holders = 0;
  int most = 0;
  for (const auto& step : steps) {
    holders += step.second;
    most = std::max(most, holders);
  }
  return most;
}
