// The slow motion of a kept run: its frames, and the terminal they are
// drawn on.
#include "view/terminal/slow_motion.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iterator>

#include "ipc/signals.h"
#include "ipc/write.h"
#include "view/facts_words.h"
#include "view/model/window.h"
#include "view/palette.h"
#include "view/record/follow.h"
#include "view/terminal/columns.h"
#include "view/words.h"

namespace {

// When a turn began: its clock read, or its lock where no clock read was
// recorded.
double BegunAt(const RelayRun& run, std::size_t k) {
  const double begun = run.turns[k].begun;
  return begun != 0 ? begun : LockOf(run, k).wait_start;
}

std::string ChildLine(const Player& player, int child, double t) {
  const RelayRun& run = *player.run;
  const CursorStory& story = player.facts->story;
  const std::vector<int>& turns =
      player.turns_of[static_cast<std::size_t>(child)];
  const auto after = std::upper_bound(
      turns.begin(), turns.end(), t, [&run](double time, int k) {
        return time < BegunAt(run, static_cast<std::size_t>(k));
      });
  if (after == turns.begin()) return Say(_("%d has not begun"), child);
  const int index = *(after - 1);
  const Turn& turn = run.turns[static_cast<std::size_t>(index)];
  const LockTimes lock = LockOf(run, static_cast<std::size_t>(index));
  if (run.guarded && (lock.held_from == 0 || t < lock.held_from)) {
    return Say(_("%d is waiting for the lock"), child);
  }
  const TurnStory& told = story.turns[static_cast<std::size_t>(index)];
  const CursorSpans spans = SpansOf(run, static_cast<std::size_t>(index));
  std::vector<std::string> parts;
  const bool known = told.told == TurnStory::kTold;
  const bool read_told = ReadTold(run, story, index);
  if (!read_told) {
    parts.push_back(Say(_("%d: its cursor is not told by the records"), child));
  } else if (t >= spans.read_from.at) {
    parts.push_back(ReadWords(run, story, index));
  }
  // Its characters printed by now, newline left out.
  std::string chunk(TurnText(run, turn));
  if (!chunk.empty() && chunk.back() == '\n') chunk.pop_back();
  std::size_t done = 0;
  for (std::size_t at = player.first_byte[static_cast<std::size_t>(index)],
                   seen = 0;
       at < run.text.size() && seen < chunk.size(); ++at) {
    if (run.owner[at] != child) continue;
    ++seen;
    if (run.byte_at[at] <= t) done = seen;
  }
  if (chunk.empty()) {
    parts.emplace_back(_("prints nothing"));
  } else if (done == chunk.size()) {
    parts.push_back(Say(_("printed %s"), chunk.c_str()));
  } else if (done == 0) {
    parts.push_back(Say(_("about to print %s"), chunk.c_str()));
  } else {
    parts.push_back(Say(_("printing %s, then %s"),
                        chunk.substr(0, done).c_str(),
                        chunk.substr(done).c_str()));
  }
  if (read_told && !known) {
    parts.emplace_back(_("the run ended before it stored"));
  } else if (known) {
    // Between its last character and its store, it is about to store.
    // While a student predicts, the value is theirs to tell.
    const std::string value =
        player.predicting ? "?" : PositionName(told.stored);
    parts.push_back(t >= spans.store_to.at ? StoreWords(run, story, index)
                    : done == chunk.size()
                        ? Say(_("about to store %s"), value.c_str())
                        : Say(_("will store %s"), value.c_str()));
  }
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += "; ";
    line += part;
  }
  return line;
}

}  // namespace

Player MakePlayer(const RelayRun& run, const RunSummary& facts,
                  const std::string& program) {
  Player player;
  player.run = &run;
  player.facts = &facts;
  player.program = program;
  player.turns_of.resize(kChildren + 1);
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    player.turns_of[static_cast<std::size_t>(run.turns[k].child)].push_back(
        static_cast<int>(k));
  }
  player.first_byte.assign(run.turns.size(), run.text.size());
  const std::vector<int>& turn_of = facts.story.turn_of;
  for (std::size_t at = turn_of.size(); at-- > 0;) {
    if (turn_of[at] != kNoTurn) {
      player.first_byte[static_cast<std::size_t>(turn_of[at])] = at;
    }
  }
  player.seen = SeenCursors(run);
  player.line_begins.push_back(0);
  for (std::size_t at = 0; at < run.text.size(); ++at) {
    if (run.text[at] == '\n') player.line_begins.push_back(at + 1);
  }
  return player;
}

Frame FrameAt(Player* player, double t, const std::string& where) {
  const RelayRun& run = *player->run;
  Frame frame;
  frame.head = where;
  // A step back counts the bytes printed by then from the start again.
  if (t < player->shown_at) player->printed = 0;
  player->shown_at = t;
  while (player->printed < run.text.size() &&
         run.byte_at[player->printed] <= t) {
    ++player->printed;
  }
  const auto line = std::upper_bound(
      player->line_begins.begin(), player->line_begins.end(), player->printed);
  frame.line = static_cast<std::size_t>(line - player->line_begins.begin()) - 1;
  const std::size_t begin = player->line_begins[frame.line];
  frame.text = run.text.substr(begin, player->printed - begin);
  frame.owner.assign(run.owner.begin() + static_cast<long>(begin),
                     run.owner.begin() + static_cast<long>(player->printed));
  if (!frame.text.empty() && frame.text.back() == '\n') {
    frame.text.pop_back();
    frame.owner.pop_back();
  }
  const auto seen = std::upper_bound(
      player->seen.begin(), player->seen.end(), t,
      [](double time, const SeenCursor& s) { return time < s.at; });
  frame.cursor =
      !player->facts->story.recorded
          ? std::string(_("cursor: not recorded in this kept run"))
      : seen == player->seen.begin()
          ? std::string(_("cursor: not recorded yet"))
          : Say(_("cursor: %s (%u)"), PositionName((seen - 1)->cursor).c_str(),
                (seen - 1)->cursor);
  if (run.guarded) {
    std::string holders;
    unsigned long count = 0;
    for (int child = 1; child <= kChildren; ++child) {
      const std::vector<int>& turns =
          player->turns_of[static_cast<std::size_t>(child)];
      for (auto k = turns.rbegin(); k != turns.rend(); ++k) {
        const auto turn = static_cast<std::size_t>(*k);
        if (BegunAt(run, turn) > t) continue;
        const LockTimes lock = LockOf(run, turn);
        if (lock.held_from != 0 && lock.held_from <= t &&
            (lock.held_to == 0 || t < lock.held_to)) {
          holders += holders.empty() ? "" : ", ";
          holders += std::to_string(child);
          ++count;
        }
        break;
      }
    }
    frame.cursor += "   ";
    frame.cursor += holders.empty()
                        ? std::string(_("lock: free"))
                        : Say(ngettext("lock: held by child %s",
                                       "lock: held by children %s", count),
                              holders.c_str());
  }
  for (int child = 1; child <= kChildren; ++child) {
    frame.child.push_back(ChildLine(*player, child, t));
  }
  return frame;
}

std::vector<StepMoment> StepsFrom(const RelayRun& run, const RunSummary& facts,
                                  long line) {
  const double from =
      line > 0 && static_cast<std::size_t>(line) <= run.line_starts.size()
          ? run.line_starts[static_cast<std::size_t>(line - 1)]
          : 0;
  std::vector<StepMoment> moments;
  std::copy_if(facts.steps.begin(), facts.steps.end(),
               std::back_inserter(moments),
               [from](const StepMoment& step) { return step.at >= from; });
  return moments;
}

namespace {

volatile sig_atomic_t g_play_signal = 0;
// The pipe's end that a caught signal writes to, so that the wait for a
// key or a tick ends at once: a signal is never missed between the check
// and the wait.
int g_wake_fd = -1;

void NoteSignal(int sig) {
  g_play_signal = sig;
  const int saved = errno;
  if (g_wake_fd != -1) {
    const char byte = 0;
    (void)!write(g_wake_fd, &byte, 1);
  }
  errno = saved;
}

// Empties the wake-up pipe; it never blocks.
void Drain(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

// The signals that the play answers: those that end it, a stop, a
// continue and a change of the window's size.
sigset_t PlaySignals() {
  sigset_t set = EndSignals();
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

// Catches them, keeping what was there before in *before where given.
void CatchPlaySignals(struct sigaction* before = nullptr) {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  const sigset_t set = PlaySignals();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&set, sig) == 1) {
      sigaction(sig, &action, before != nullptr ? &before[sig] : nullptr);
    }
  }
}

// The terminal: keys one at a time and unseen while the play runs, and as
// it was once it ends or stops.
struct Screen {
  bool keys = false;  // standard input is the terminal the keys come from
  termios saved{};
  bool set = false;
  std::string error;
};

bool Put(Screen* screen, const std::string& bytes) {
  if (WriteAll(STDOUT_FILENO, bytes.data(), bytes.size()) == -1) {
    screen->error = std::strerror(errno);
    return false;
  }
  return true;
}

bool Enter(Screen* screen) {
  if (screen->keys) {
    termios raw = screen->saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == -1) {
      screen->error = std::strerror(errno);
      return false;
    }
    screen->set = true;
  }
  return Put(screen, "\033[?25l\033[2J");
}

void Leave(Screen* screen) {
  if (screen->set) tcsetattr(STDIN_FILENO, TCSANOW, &screen->saved);
  screen->set = false;
  WriteAll(STDOUT_FILENO, "\033[?25h", 6);
}

// A line cut to width columns, by characters.
std::string Fit(const std::string& line, std::size_t width) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if ((byte & 0xc0) == 0x80) continue;
    if (++columns > width) return line.substr(0, at);
  }
  return line;
}

// A line cut at spaces into lines of at most width columns, each after
// the first indented by two.
std::vector<std::string> Folded(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string rest = text;
  while (DisplayWidth(rest) > width) {
    const std::string fits = Fit(rest, width);
    std::size_t cut = fits.rfind(' ');
    if (cut == std::string::npos || cut <= 2) cut = fits.size();
    lines.push_back(rest.substr(0, cut));
    rest = "  " +
           rest.substr(cut + (cut < rest.size() && rest[cut] == ' ' ? 1 : 0));
  }
  lines.push_back(rest);
  return lines;
}

std::string Draw(const Frame& frame, const PlayOptions& options,
                 const std::string& keys) {
  // A terminal that gives no size (a pseudo-terminal no one sized) is
  // taken as the usual 80 columns.
  const std::size_t columns = TerminalColumns(STDOUT_FILENO);
  const std::size_t width =
      columns == 0 ? 80 : std::max<std::size_t>(columns, 20);
  std::string out = "\033[H";
  const auto line = [&](const std::string& text, int child) {
    const bool color = options.color && child != 0;
    if (color) out += options.colors[child];
    out += Fit(text, width);
    if (color) out += kAnsiReset;
    out += "\033[K\r\n";
  };
  line(frame.head, 0);
  line(frame.cursor, 0);
  // A child's line goes on, indented, on as many lines as it needs.
  for (std::size_t k = 0; k < frame.child.size(); ++k) {
    for (const std::string& part : Folded(frame.child[k], width)) {
      line(part, static_cast<int>(k + 1));
    }
  }
  const std::string label = Say(_("line %zu: "), frame.line + 1);
  std::string text = label;
  const std::size_t room = width > label.size() ? width - label.size() : 0;
  const std::size_t from =
      frame.text.size() > room ? frame.text.size() - room : 0;
  int on = 0;
  for (std::size_t k = from; k < frame.text.size(); ++k) {
    if (options.color && frame.owner[k] != on) {
      text += frame.owner[k] != 0 ? options.colors[frame.owner[k]] : kAnsiReset;
      on = frame.owner[k];
    }
    text += frame.text[k];
  }
  if (on != 0) text += kAnsiReset;
  out += text + "\033[K\r\n";
  for (const std::string& note : frame.notes) {
    for (const std::string& part : Folded(note, width)) line(part, 0);
  }
  out += Fit(keys, width) + "\033[K\r\n\033[J";
  return out;
}

// Where the play is: by steps, the turn's last store; else the moment
// the pace has reached, and whether it is paused.
struct PlayState {
  std::size_t step = 0;
  double start = 0;      // the run's time the play starts from
  double end = 0;        // and ends at
  double played = 0;     // the run's time shown
  double real_from = 0;  // when the play was at start, in real time
  bool paused = false;
  int escape = 0;  // how far into an arrow key's bytes: ESC, [
  // The predict mode: on, a question asked of the next step, the last
  // answer's words, and the tally.
  bool predicting = false;
  bool asking = false;
  std::string said;
  std::size_t right = 0;
  std::size_t asked = 0;
};

// A signal the play took: a stop (Ctrl-Z) gives the terminal back until
// fg, a continue takes it again, a change of size draws again; any other
// ends the play, its number in *end_signal. False where the terminal
// cannot be taken again.
bool AnswerSignal(int sig, Screen* screen, PlayState* play, int* end_signal) {
  if (sig == SIGTSTP) {
    Leave(screen);
    const double stopped = SecondsNow();
    signal(SIGTSTP, SIG_DFL);
    // Stopped here until fg.
    kill(getpid(), SIGTSTP);
    CatchPlaySignals();
    g_play_signal = 0;
    play->real_from += SecondsNow() - stopped;
    return Enter(screen);
  }
  if (sig == SIGCONT) return Enter(screen);
  if (sig != SIGWINCH) *end_signal = sig;
  return true;
}

// The play's head line: turns by their number in the run, as every view
// numbers them.
std::string PlayHead(const Player& player, const PlayOptions& options,
                     const std::vector<StepMoment>& moments,
                     const PlayState& play, double t) {
  const RelayRun& run = *player.run;
  return options.speed <= 0
             ? Say(_("%s, step %zu of %zu, turn %zu: %.6f s into the run"),
                   player.program.c_str(), play.step + 1, moments.size(),
                   moments[play.step].turn + 1, SecondsInRun(t, RunStart(run)))
             : Say(_("%s at %s: %.6f s into the run%s"), player.program.c_str(),
                   PaceWords(options.speed).c_str(),
                   SecondsInRun(t, RunStart(run)),
                   play.paused ? _(", paused") : "");
}

// Whether a key a student pressed is the value a child stored: the
// character the table prints at that place, or _ or a space for its space.
bool IsPredicted(char key, std::uint32_t value) {
  const std::string name = PositionName(value);
  if (name == "_") return key == '_' || key == ' ';
  return name.size() == 1 && name[0] == key;
}

// The answer c to the question of the next step, told and counted.
void Answer(const Player& player, const std::vector<StepMoment>& moments,
            char c, PlayState* play) {
  const std::size_t turn = moments[play->step + 1].turn;
  const CursorStory& story = player.facts->story;
  const bool right = IsPredicted(c, story.turns[turn].stored);
  ++play->asked;
  if (right) ++play->right;
  const std::string key = c == ' ' ? "_" : std::string(1, c);
  play->said = (right ? std::string(_("Right"))
                      : Say(_("Wrong (you said %s)"), key.c_str())) +
               ": " + StoreWords(*player.run, story, static_cast<int>(turn));
}

// Waits for a key, or a tick while playing, or a signal, and does what a
// key asks: kEnd once the play is to end (q, the last step, or standard
// input closed), kFailed where the wait fails.
enum class Waited { kGoOn, kEnd, kFailed };
Waited WaitForKey(int wake, Screen* screen, const PlayOptions& options,
                  const Player& player, const std::vector<StepMoment>& moments,
                  PlayState* play) {
  const std::size_t turns = moments.size();
  const bool stepping = options.speed <= 0;
  pollfd waits[2] = {{wake, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  constexpr int kTickMs = 40;
  const int ready = poll(waits, screen->keys ? 2 : 1,
                         stepping && screen->keys ? -1 : kTickMs);
  if (ready == -1 && errno != EINTR) {
    screen->error = std::strerror(errno);
    return Waited::kFailed;
  }
  Drain(wake);
  const pollfd& key = waits[1];
  if (ready <= 0 || !screen->keys || (key.revents & (POLLIN | POLLHUP)) == 0) {
    return Waited::kGoOn;
  }
  char c = 0;
  const ssize_t got = read(STDIN_FILENO, &c, 1);
  if (got == -1 && errno == EINTR) return Waited::kGoOn;
  if (got <= 0) return Waited::kEnd;
  // An arrow key comes as ESC [ and a letter: Right (C) steps on, Left
  // (D) back.
  const int escape = play->escape;
  play->escape = c == '\033' ? 1 : escape == 1 && c == '[' ? 2 : 0;
  if (play->escape != 0) return Waited::kGoOn;
  const bool forward =
      escape == 2 ? c == 'C' : c == ' ' || c == '\n' || c == '\r';
  const bool back = escape == 2 ? c == 'D' : c == 'b' || c == 'B';
  if (play->asking) {
    // A question is asked: a key of the table answers it, Enter shows the
    // store unanswered, an arrow leaves it and acts.
    if (escape != 2 && c != '\r' && c != '\n' && (c < ' ' || c > '~')) {
      return Waited::kGoOn;
    }
    play->asking = false;
    if (escape != 2 && c != '\r' && c != '\n') {
      Answer(player, moments, c, play);
      ++play->step;
      return Waited::kGoOn;
    }
    play->said.clear();
    if (escape != 2) {
      ++play->step;
      return Waited::kGoOn;
    }
  }
  if (escape != 2 && (c == 'q' || c == 'Q')) return Waited::kEnd;
  if (stepping && escape != 2 && (c == 'p' || c == 'P')) {
    play->predicting = !play->predicting;
    play->said.clear();
    return Waited::kGoOn;
  }
  // A question is asked of a store the records tell; a turn whose store
  // they do not is stepped to as it is.
  if (stepping && forward && play->predicting && play->step + 1 < turns &&
      player.facts->story.recorded &&
      player.facts->story.turns[moments[play->step + 1].turn].told ==
          TurnStory::kTold) {
    play->asking = true;
    return Waited::kGoOn;
  }
  if (stepping && forward) {
    if (++play->step == turns) return Waited::kEnd;
  } else if (stepping && back) {
    if (play->step > 0) --play->step;
  } else if (!stepping && escape != 2 && c == ' ') {
    play->paused = !play->paused;
    if (!play->paused) {
      play->real_from =
          SecondsNow() - (play->played - play->start) / options.speed;
    }
  }
  return Waited::kGoOn;
}

// The frame the play shows: by steps, the step's; while a question is
// asked of the next step, the moment right before its store, with the
// question; after an answer, its words; in the predict mode, the tally.
Frame PlayFrame(Player* player, const PlayOptions& options,
                const std::vector<StepMoment>& moments, const PlayState& play) {
  const bool stepping = options.speed <= 0;
  PlayState shown = play;
  if (play.asking) ++shown.step;
  const double at = stepping ? moments[shown.step].at : play.played;
  const double t = play.asking ? std::nextafter(at, 0.0) : at;
  Frame frame =
      FrameAt(player, t, PlayHead(*player, options, moments, shown, t));
  if (play.asking) {
    const Turn& turn = player->run->turns[moments[shown.step].turn];
    frame.notes.push_back(Say(_("Predict: what will child %d store in the "
                                "cursor? Its key answers; Enter shows it"),
                              turn.child));
  } else if (!play.said.empty()) {
    frame.notes.push_back(play.said);
  }
  if (play.predicting) {
    frame.notes.push_back(Say(_("right: %zu of %zu"), play.right, play.asked));
  }
  return frame;
}

}  // namespace

bool PlayRun(Player* player, const PlayOptions& options, std::string* error,
             int* end_signal) {
  *end_signal = 0;
  const RelayRun& run = *player->run;
  Screen screen;
  screen.keys =
      isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &screen.saved) == 0;
  int wake[2] = {-1, -1};
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == -1) {
    *error = std::strerror(errno);
    return false;
  }
  g_wake_fd = wake[1];
  const sigset_t signals = PlaySignals();
  struct sigaction actions[NSIG] = {};
  CatchPlaySignals(actions);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &signals, &before);
  const bool stepping = options.speed <= 0;
  const std::vector<StepMoment> moments =
      StepsFrom(run, *player->facts, options.line);
  const std::size_t turns = moments.size();
  PlayState play;
  play.start = turns > 0
                   ? std::min(moments.front().at,
                              options.line > 0
                                  ? run.line_starts[static_cast<std::size_t>(
                                        options.line - 1)]
                                  : RunStart(run))
                   : 0;
  play.end = turns > 0 ? moments.back().at : 0;
  play.played = play.start;
  play.real_from = SecondsNow();
  const std::string keys =
      stepping ? std::string(_("Space or Enter: the next turn; b or Left: "
                               "back; p: predict; q: end"))
               : std::string(_("Space: pause or go on; q: end"));
  const std::string predict_keys =
      _("Space or Enter: the next question; b or Left: back; p: predict no "
        "more; q: end");
  bool ok = Enter(&screen);
  while (ok && turns > 0) {
    if (const int sig = g_play_signal; sig != 0) {
      g_play_signal = 0;
      ok = AnswerSignal(sig, &screen, &play, end_signal);
      if (*end_signal != 0) break;
      if (sig != SIGWINCH) continue;
    }
    if (!stepping && !play.paused) {
      play.played =
          std::min(play.end, play.start + (SecondsNow() - play.real_from) *
                                              options.speed);
    }
    player->predicting = play.predicting;
    ok = Put(&screen, Draw(PlayFrame(player, options, moments, play), options,
                           play.predicting ? predict_keys : keys));
    if (!ok || (!stepping && play.played >= play.end)) break;
    const Waited waited =
        WaitForKey(wake[0], &screen, options, *player, moments, &play);
    ok = waited != Waited::kFailed;
    if (waited != Waited::kGoOn) break;
  }
  Leave(&screen);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&signals, sig) == 1) sigaction(sig, &actions[sig], nullptr);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  g_wake_fd = -1;
  close(wake[0]);
  close(wake[1]);
  if (!ok) *error = screen.error;
  return ok;
}
