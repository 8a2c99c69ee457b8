// strace's lines read back as calls, and the calls as a relay run.
#include "view/trace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "relay/turn.h"

namespace {

// The mark keeps its leading space, so cutting its length off the end of a line leaves no stray
// blank in the arguments.
constexpr std::string_view kUnfinished = " <unfinished ...>";

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix compares unequal
  // instead of failing.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size is tested first because the subtraction below would wrap around on a shorter text.
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

// Reads the digits (and one dot if dot is set) at the front of *text.
std::string_view TakeNumber(std::string_view* text, bool dot) {
  // No sign is taken. Where the text starts with no digit the result is empty and *text stays as
  // it was, which the callers test for. The result is a view into the caller's characters, not a
  // copy.
  std::size_t n = 0;
  bool seen_dot = false;
  while (n < text->size()) {
    const char c = (*text)[n];
    if (c == '.' && dot && !seen_dot) {
      seen_dot = true;
    } else if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      break;
    }
    ++n;
  }
  std::string_view number = text->substr(0, n);
  text->remove_prefix(n);
  return number;
}

// The index of the parenthesis that closes a call's arguments, skipping
// strings and what nests in brackets and braces; npos if the text has none.
std::size_t FindClosing(std::string_view text) {
  // The text must start just after the opening parenthesis, so the first closer met at depth 0
  // ends the call. Brackets are only counted, not matched by kind.
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::string_view rest;
      if (!DecodeQuoted(text.substr(i), &rest)) return std::string_view::npos;
      // Lands on the string's closing quote, so that the loop's ++i moves to the character after
      // it. In "a)", 1) the rest has 4 of the 8 characters, so i becomes 3 and the parenthesis
      // inside the string is never looked at.
      i = text.size() - rest.size() - 1;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return c == ')' ? i : std::string_view::npos;
      --depth;
    }
  }
  return std::string_view::npos;
}

// " = RESULT <DURATION>" after a call's closing parenthesis.
bool ParseOutcome(std::string_view text, TraceLine* line) {
  // For " = 1 <0.000012>" the result is 1 and the duration 0.000012.
  if (!StartsWith(text, " = ")) return false;
  text.remove_prefix(3);
  // A process that ended inside the call: no result, perhaps no duration.
  if (text == "?") return true;
  // Searched from the back, since the duration comes last and an error's name and message may
  // stand between it and the result.
  const std::size_t open = text.rfind(" <");
  if (open == std::string_view::npos || !EndsWith(text, ">")) return false;
  const std::string duration(text.substr(open + 2, text.size() - open - 3));
  char* end = nullptr;
  line->duration = std::strtod(duration.c_str(), &end);
  if (end == duration.c_str() || *end != '\0') return false;
  const std::string result(text.substr(0, open));
  // The call gave no number: its duration is kept, but returned is left unset.
  if (StartsWith(result, "?")) return true;
  // Base 0 reads both decimal results and addresses in 0x form. Parsing stops at the first other
  // character, so the error name after a -1 does no harm.
  line->result = std::strtol(result.c_str(), &end, 0);
  if (end == result.c_str()) return false;
  line->returned = true;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The table position a child's character stands at, reading on from the
// position of its last one.
int PositionAfter(char c, int last) {
  // The next position is tried first, so a character that stands more than once in the table is
  // placed in sequence; only when that fails does its first occurrence count. A last position of
  // -1 makes the next one 0, the start of a line.
  const int next = last + 1;
  if (next >= 0 && next < static_cast<int>(kLineLength) &&
      g_alphabet[next] == c) {
    return next;
  }
  const char* found = std::strchr(g_alphabet, c);
  return found == nullptr ? -1 : static_cast<int>(found - g_alphabet);
}

bool InTable(char c) {
  // strchr also finds the terminator, so a zero byte has to be ruled out by itself.
  return c != '\0' && std::strchr(g_alphabet, c) != nullptr;
}

// The number of the child whose start line this is, or 0.
int StartLineChild(const std::string& text) {
  // Both fields must be read, so a line that stops after the word is refused. The width of 15
  // leaves room in tail for the terminator.
  int n = 0;
  char tail[16] = {};
  if (std::sscanf(text.c_str(), "Filho %d comecou %15s", &n, tail) != 2 ||
      n < 1 || n > kChildren) {
    return 0;
  }
  return n;
}

void OpenTurn(RelayRun* run, ChildAccount* account, int child) {
  // An index, not a pointer, because later turns may move the vector's storage. It is taken before
  // the push_back, when the size is the new turn's place.
  account->open_turn = static_cast<int>(run->turns.size());
  ++account->turns;
  Turn turn;
  turn.child = child;
  run->turns.push_back(turn);
}

// Where the lock marks no turns, a child's turn is read off its
// characters: consecutive positions, three at most, and the newline only
// after a turn that began at the line's last character.
void InferTurn(RelayRun* run, ChildAccount* account, int child, char c) {
  // Valid only until OpenTurn is called, since that may move the turns; everything read through it
  // is read before.
  const Turn* open =
      account->open_turn >= 0
          ? &run->turns[static_cast<std::size_t>(account->open_turn)]
          : nullptr;
  if (c == '\n') {
    if (open == nullptr ||
        open->text != std::string_view(&g_alphabet[kLineLength - 1], 1)) {
      OpenTurn(run, account, child);
    }
    // The next character is expected at position 0 again.
    account->last_position = -1;
    return;
  }
  const int position = PositionAfter(c, account->last_position);
  // With the last position at 4 and two characters in the turn, one at position 5 joins it and the
  // next, at 6, opens another. A turn that holds a newline is finished, even though position 0
  // follows -1.
  const bool goes_on = open != nullptr && open->text.size() < 3 &&
                       open->text.find('\n') == std::string::npos &&
                       position == account->last_position + 1;
  if (!goes_on) OpenTurn(run, account, child);
  account->last_position = position;
}

Shown AddWrite(RelayRun* run, const Call& call, int child) {
  Shown shown;
  std::string_view args = call.args;
  const std::string_view fd = TakeNumber(&args, false);
  if (fd.empty() || !StartsWith(args, ", ")) return shown;
  args.remove_prefix(2);
  std::string_view rest;
  const std::optional<std::string> data = DecodeQuoted(args, &rest);
  if (!data || !call.returned || call.result <= 0) return shown;
  // A short write took only the first bytes, so only those count as written.
  const std::string written =
      data->substr(0, static_cast<std::size_t>(call.result));
  shown.text = written;
  shown.child = child;
  // Child 0 stands for the parent and also for a process not yet tied to a number; this line is
  // what ties the pid to its child, and ChildOf finds it from then on.
  const int starting = fd == "1" && child == 0 ? StartLineChild(written) : 0;
  if (starting != 0) {
    shown.child = starting;
    run->child[shown.child].pid = call.pid;
    run->child[shown.child].start_line = written;
    shown.kind = Shown::kStartLine;
    return shown;
  }
  if (fd == "2" && child != 0 && written.size() == 1 &&
      (written[0] == '\n' || InTable(written[0]))) {
    const char c = written[0];
    ChildAccount* account = &run->child[child];
    // Under the lock the turn in progress goes on.
    if (!run->guarded || account->open_turn < 0) {
      // Also reached under the lock when no turn is open. It opens a turn whenever there is none,
      // so the index below is never negative.
      InferTurn(run, account, child, c);
    }
    Turn& turn = run->turns[static_cast<std::size_t>(account->open_turn)];
    if (turn.text.empty()) turn.start = call.start;
    turn.text += c;
    turn.end = call.end;
    // The text and its owners grow together: owner[i] printed text[i], newlines included, though
    // newlines are left out of the character counts and times.
    run->text += c;
    run->owner.push_back(child);
    if (c != '\n') {
      ++account->characters;
      if (run->first_character == 0) run->first_character = call.start;
      run->last_character = call.end;
    }
    shown.kind = Shown::kCharacters;
    return shown;
  }
  shown.kind = Shown::kMessage;
  return shown;
}

void AddSemaphoreCall(RelayRun* run, const Call& call, int child) {
  if (child == 0 || !call.returned) return;
  // Only the first operation in the arguments is read: negative takes the lock, positive releases
  // it.
  const std::size_t at = call.args.find("sem_op=");
  if (at == std::string::npos) return;
  const long op = std::strtol(call.args.c_str() + at + 7, nullptr, 10);
  ChildAccount* account = &run->child[child];
  // A lock cut short by a signal is waiting all the same, and made again.
  if (op < 0) account->waiting += call.end - call.start;
  // A failed call changes neither the lock nor the turns.
  if (call.result != 0) return;
  if (op < 0) {
    account->locked_at = call.end;
    OpenTurn(run, account, child);
    Turn& turn = run->turns[static_cast<std::size_t>(account->open_turn)];
    turn.wait_start = call.start;
    turn.wait_end = call.end;
  } else if (op > 0 && account->locked_at != 0) {
    // Held from the lock's return to the unlock's return: a lock from 10.0 to 10.3 and an unlock
    // ending at 10.5 add 0.3 to waiting and 0.2 to holding.
    account->holding += call.end - account->locked_at;
    // Zero means not held, so a second release in a row adds nothing.
    account->locked_at = 0;
    account->open_turn = -1;
  }
}

}  // namespace

std::optional<std::string> DecodeQuoted(std::string_view text,
                                        std::string_view* rest) {
  // *rest is written only on success; on nullopt the caller must not use it.
  if (!StartsWith(text, "\"")) return std::nullopt;
  std::string bytes;
  std::size_t i = 1;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == '"') {
      *rest = text.substr(i);
      return bytes;
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (i == text.size()) return std::nullopt;
    const char e = text[i++];
    switch (e) {
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'v':
        bytes += '\v';
        break;
      case 'f':
        bytes += '\f';
        break;
      case 'a':
        bytes += '\a';
        break;
      case 'b':
        bytes += '\b';
        break;
      case 'x': {
        int value = 0;
        int digits = 0;
        // Two digits at most, so a hex digit after them stays a character of its own.
        while (digits < 2 && i < text.size() && HexValue(text[i]) >= 0) {
          value = value * 16 + HexValue(text[i++]);
          ++digits;
        }
        if (digits == 0) return std::nullopt;
        bytes += static_cast<char>(value);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          int value = e - '0';
          // Three digits at most: \101 is 65, while \0012 is the byte 1 followed by the character
          // 2.
          for (int digits = 1; digits < 3 && i < text.size() &&
                               text[i] >= '0' && text[i] <= '7';
               ++digits) {
            value = value * 8 + (text[i++] - '0');
          }
          bytes += static_cast<char>(value);
        } else {
          bytes += e;  // \" and \\ and the like stand for themselves
        }
    }
  }
  // The closing quote never came.
  return std::nullopt;
}

// Reads a pid, a time, then a call that is whole, cut off or resumed, as in: 100 5.25 write(2,
// "a", 1) = 1 <0.000010>. Anything else gives nullopt.
std::optional<TraceLine> ParseTraceLine(std::string_view text) {
  TraceLine line;
  const std::string pid(TakeNumber(&text, false));
  if (pid.empty() || !StartsWith(text, " ")) return std::nullopt;
  line.pid = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
  while (StartsWith(text, " ")) text.remove_prefix(1);
  const std::string time(TakeNumber(&text, true));
  if (time.empty() || !StartsWith(text, " ")) return std::nullopt;
  line.time = std::strtod(time.c_str(), nullptr);
  text.remove_prefix(1);

  if (StartsWith(text, "<... ")) {
    text.remove_prefix(5);
    const std::size_t end = text.find(" resumed>");
    if (end == std::string_view::npos) return std::nullopt;
    line.kind = TraceLine::kResumed;
    line.name = std::string(text.substr(0, end));
    text.remove_prefix(end + 9);
    // A process that ended inside the call: "resumed> <unfinished ...>) = ?"
    if (StartsWith(text, kUnfinished)) text.remove_prefix(kUnfinished.size());
  } else {
    std::size_t n = 0;
    while (n < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[n])) != 0 ||
            text[n] == '_')) {
      ++n;
    }
    // Turns away lines that hold no call, such as strace's notes of signals and exits, which start
    // with punctuation.
    if (n == 0 || n == text.size() || text[n] != '(') return std::nullopt;
    line.name = std::string(text.substr(0, n));
    text.remove_prefix(n + 1);
  }

  const std::size_t close = FindClosing(text);
  if (close == std::string_view::npos) {
    // Only a call's first half may lack its closing parenthesis, and then it must end in the mark.
    if (line.kind != TraceLine::kWhole || !EndsWith(text, kUnfinished)) {
      return std::nullopt;
    }
    line.kind = TraceLine::kUnfinished;
    line.args = std::string(text.substr(0, text.size() - kUnfinished.size()));
    return line;
  }
  line.args = std::string(text.substr(0, close));
  if (!ParseOutcome(text.substr(close + 1), &line)) return std::nullopt;
  return line;
}

std::optional<Call> JoinCall(CallJoiner* joiner, const TraceLine& line) {
  Call call;
  call.pid = line.pid;
  call.name = line.name;
  call.returned = line.returned;
  call.result = line.result;
  switch (line.kind) {
    case TraceLine::kUnfinished:
      // One call is kept for each pid, as a process is inside one call at a time; a later one
      // replaces it.
      joiner->unfinished[line.pid] = line;
      return std::nullopt;
    case TraceLine::kWhole:
      call.args = line.args;
      call.start = line.time;
      // A whole line carries the time the call began, a resumed one the time it came back, so the
      // end is computed here and the start below.
      call.end = line.time + line.duration;
      return call;
    case TraceLine::kResumed:
      break;
  }
  const auto started = joiner->unfinished.find(line.pid);
  if (started == joiner->unfinished.end() ||
      started->second.name != line.name) {
    // Without a matching first half, the start is reckoned back from the duration, and the
    // arguments are only those of the second half.
    call.args = line.args;
    call.start = line.time - line.duration;
  } else {
    // The two halves make up the full arguments: begun at 10.0 and resumed at 10.4, the call runs
    // from 10.0 to 10.4.
    call.args = started->second.args + line.args;
    call.start = started->second.time;
    joiner->unfinished.erase(started);
  }
  call.end = line.time;
  return call;
}

int ChildOf(const RelayRun& run, pid_t pid) {
  for (int n = 1; n <= kChildren; ++n) {
    if (run.child[n].pid == pid) return n;
  }
  return 0;
}

Shown AddCall(RelayRun* run, const Call& call) {
  // The first call seen names the parent, so calls must be added in trace order.
  if (run->parent == 0) run->parent = call.pid;
  const int child = call.pid == run->parent ? 0 : ChildOf(*run, call.pid);
  Shown shown;
  if (call.name == "write") {
    shown = AddWrite(run, call, child);
  } else if (call.name == "semtimedop") {
    AddSemaphoreCall(run, call, child);
  }
  // The child was looked up before AddWrite could tie its pid, so its start line and what came
  // before it stay out of first and last.
  if (child != 0 && shown.kind != Shown::kStartLine) {
    ChildAccount* account = &run->child[child];
    if (account->first == 0) account->first = call.start;
    account->last = call.end;
  }
  return shown;
}
