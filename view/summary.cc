// What alphaview says of a run in words.
#include "view/summary.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "analysis/relay_text.h"
#include "ipc/ipc.h"
#include "view/palette.h"
#include "view/words.h"

namespace {

// The row of /proc/sysvipc/NAME for key, its fields as numbers; empty if
// there is none. The columns are the kernel's: see proc(5).
std::vector<long long> SysvRow(const char* name, key_t key) {
  std::ifstream table(std::string("/proc/sysvipc/") + name);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<long long> row;
    for (long long field = 0; fields >> field;) row.push_back(field);
    if (!row.empty() && row[0] == key) return row;
  }
  return {};
}

bool Alive(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

bool MayRemove(const KeyObject& object) {
  const uid_t me = geteuid();
  return me == 0 || me == object.owner || me == object.creator;
}

std::string Hex(key_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(key));
  return text;
}

// "a semaphore set at key 0x1234 …" and "a segment at key 0x4321 …".
std::string SetWords(const KeyObject& set) {
  const std::string key = Hex(kSemKey);
  if (!set.readable) {
    return Say(_("a semaphore set at key %s that this user may not use (the "
                 "relay will fail)"),
               key.c_str());
  }
  if (!set.live) {
    const int holders = set.value + 1;
    return Say(ngettext("a semaphore set at key %s with value %d (the relay's "
                        "unlock at its start lets %d child hold the lock at "
                        "once)",
                        "a semaphore set at key %s with value %d (the relay's "
                        "unlock at its start lets %d children hold the lock "
                        "at once)",
                        static_cast<unsigned long>(holders)),
               key.c_str(), set.value, holders);
  }
  if (set.last_pid > 0) {
    return Say(_("a semaphore set at key %s (last used by process %d)"),
               key.c_str(), static_cast<int>(set.last_pid));
  }
  return Say(_("a semaphore set at key %s"), key.c_str());
}

std::string SegmentWords(const KeyObject& segment) {
  const std::string key = Hex(kShmKey);
  if (segment.attached > 0) {
    return Say(ngettext("a segment at key %s attached by %ld process",
                        "a segment at key %s attached by %ld processes",
                        static_cast<unsigned long>(segment.attached)),
               key.c_str(), segment.attached);
  }
  if (!segment.readable) {
    return Say(_("a segment at key %s that this user may not use"),
               key.c_str());
  }
  return Say(_("a segment at key %s"), key.c_str());
}

std::string Both(const KeysFound& keys) {
  if (keys.set.there && keys.segment.there) {
    // TRANSLATORS: a semaphore set and a segment.
    return Say(_("%s and %s"), SetWords(keys.set).c_str(),
               SegmentWords(keys.segment).c_str());
  }
  return keys.set.there ? SetWords(keys.set) : SegmentWords(keys.segment);
}

std::string RemoveLine(const KeysFound& keys) {
  std::string line = "ipcrm";
  if (keys.set.there) line += " -S " + Hex(kSemKey);
  if (keys.segment.there) line += " -M " + Hex(kShmKey);
  return line;
}

bool AllRemovable(const KeysFound& keys) {
  return (!keys.set.there || keys.set.removable) &&
         (!keys.segment.there || keys.segment.removable);
}

uid_t OwnerOf(const KeysFound& keys) {
  return keys.set.there ? keys.set.owner : keys.segment.owner;
}

std::string ApartLine(const std::string& program) {
  return "unshare --user --map-root-user --ipc alphaview " + program;
}

}  // namespace

KeysFound LookAtKeys() {
  KeysFound keys;
  // key semid perms nsems uid gid cuid cgid otime ctime
  if (const auto row = SysvRow("sem", kSemKey); row.size() >= 7) {
    KeyObject& set = keys.set;
    set.there = true;
    set.owner = static_cast<uid_t>(row[4]);
    set.creator = static_cast<uid_t>(row[6]);
    const int id = static_cast<int>(row[1]);
    set.value = semctl(id, 0, GETVAL);
    set.readable = set.value != -1;
    if (set.readable) set.last_pid = semctl(id, 0, GETPID);
    set.live = Alive(set.last_pid);
    set.removable = MayRemove(set);
  }
  // key shmid perms size cpid lpid nattch uid gid cuid cgid ...
  if (const auto row = SysvRow("shm", kShmKey); row.size() >= 10) {
    KeyObject& segment = keys.segment;
    segment.there = true;
    segment.attached = static_cast<long>(row[6]);
    segment.owner = static_cast<uid_t>(row[7]);
    segment.creator = static_cast<uid_t>(row[9]);
    shmid_ds info{};
    segment.readable = shmctl(static_cast<int>(row[1]), IPC_STAT, &info) == 0;
    segment.live = segment.attached > 0;
    segment.removable = MayRemove(segment);
  }
  return keys;
}

std::string BeforeRunWarning(const KeysFound& keys,
                             const std::string& program) {
  if (!keys.set.there && !keys.segment.there) return "";
  const bool two = keys.set.there && keys.segment.there;
  const std::string both = Both(keys);
  const std::string remove = RemoveLine(keys);
  const std::string apart = ApartLine(program);
  if (keys.set.live || keys.segment.live) {
    return "alphaview: " +
           Say(_("another run is using the relay's keys now: %s; this run "
                 "and that one will share the lock and the cursor. To run "
                 "apart from it: %s"),
               both.c_str(), apart.c_str()) +
           "\n";
  }
  std::string line = "alphaview: ";
  if (AllRemovable(keys)) {
    line += Say(two ? _("already there, left by an earlier run: %s; remove "
                        "them with: %s")
                    : _("already there, left by an earlier run: %s; remove it "
                        "with: %s"),
                both.c_str(), remove.c_str());
  } else {
    line += Say(two ? _("already there, left by an earlier run: %s; this "
                        "user may not remove them: only their owner (uid %u) "
                        "or root may, with: %s; to run apart from them: %s")
                    : _("already there, left by an earlier run: %s; this "
                        "user may not remove it: only its owner (uid %u) or "
                        "root may, with: %s; to run apart from it: %s"),
                both.c_str(), static_cast<unsigned>(OwnerOf(keys)),
                remove.c_str(), apart.c_str());
  }
  return line + "\n";
}

std::string LeftBehind(const KeysFound& keys, bool in_use_before) {
  if (!keys.set.there && !keys.segment.there) return "";
  if (in_use_before && (keys.set.live || keys.segment.live)) {
    return "alphaview: " +
           Say(_("the other run's objects are still at the relay's keys, in "
                 "use: %s"),
               Both(keys).c_str()) +
           "\n";
  }
  const std::string both = Both(keys);
  const std::string remove = RemoveLine(keys);
  if (AllRemovable(keys)) {
    return "alphaview: " +
           Say(_("left behind at the relay's keys: %s; remove with: %s"),
               both.c_str(), remove.c_str()) +
           "\n";
  }
  return "alphaview: " +
         Say(_("left behind at the relay's keys: %s; only their owner (uid "
               "%u) or root may remove them, with: %s"),
             both.c_str(), static_cast<unsigned>(OwnerOf(keys)),
             remove.c_str()) +
         "\n";
}

std::string EndWords(int wait_status, bool asked) {
  if (WIFEXITED(wait_status)) {
    return Say(_("ended with status %d"), WEXITSTATUS(wait_status));
  }
  const int sig = WTERMSIG(wait_status);
  const char* name = sigabbrev_np(sig);
  return Say(asked ? _("ended by SIG%s (status %d)")
                   : _("killed by SIG%s (status %d)"),
             name != nullptr ? name : "?", 128 + sig);
}

std::vector<Stop> MergeStops(const std::vector<Stop>& view,
                             const std::vector<Stop>& relay) {
  std::vector<Stop> stops;
  std::vector<bool> taken(relay.size(), false);
  for (Stop stop : view) {
    stop.whose = Stop::kView;
    for (std::size_t k = 0; k < relay.size(); ++k) {
      if (relay[k].from < stop.to && stop.from < relay[k].to) {
        stop.whose = Stop::kBoth;
        taken[k] = true;
      }
    }
    stops.push_back(stop);
  }
  for (std::size_t k = 0; k < relay.size(); ++k) {
    if (!taken[k]) stops.push_back({relay[k].from, relay[k].to, Stop::kRelay});
  }
  return stops;
}

std::vector<std::string> StopLines(const RelayRun& run,
                                   const std::vector<Stop>& stops) {
  std::vector<std::string> lines;
  for (const Stop& stop : stops) {
    static const char* const kWhose[] = {N_("the view, and the relay with it"),
                                         N_("the view alone; the relay ran on"),
                                         N_("the relay alone")};
    std::string line = Say(_("stopped for %.1f s (%s)"), stop.to - stop.from,
                           _(kWhose[stop.whose]));
    if (run.guarded) {
      const double middle = (stop.from + stop.to) / 2;
      int holder = 0;
      for (const Turn& turn : run.turns) {
        if (turn.held_from != 0 && turn.held_from <= middle &&
            (turn.held_to == 0 || turn.held_to >= middle)) {
          holder = turn.child;
        }
      }
      line += holder != 0
                  ? Say(_("; child %d held the lock meanwhile"), holder)
                  : std::string(_("; no child held the lock meanwhile"));
    }
    lines.push_back(line);
  }
  return lines;
}

std::string Summary(const RelayRun& run, const char* const* colors,
                    bool area_full) {
  // The table's columns, each as wide as its heading or its figures.
  const char* const headings[] = {_("child"), _("turns"), _("characters"),
                                  _("waiting %"), _("holding %")};
  const std::size_t least[] = {5, 5, 10, 9, 9};
  const std::size_t columns = run.guarded ? 5 : 3;
  std::size_t width[5] = {};
  std::string report;
  for (std::size_t k = 0; k < columns; ++k) {
    width[k] = std::max(least[k], DisplayWidth(headings[k]));
    const std::size_t pad = width[k] - DisplayWidth(headings[k]);
    if (k > 0) report += "  ";
    report += k == 0 ? headings[k] + std::string(pad, ' ')
                     : std::string(pad, ' ') + headings[k];
  }
  report += "\n";
  const auto cell = [&](std::size_t k, const std::string& figure) {
    return "  " +
           std::string(width[k] - std::min(width[k], figure.size()), ' ') +
           figure;
  };
  std::size_t characters = 0;
  for (int n = 1; n <= kChildren; ++n) {
    const ChildAccount& child = run.child[n];
    characters += child.characters;
    const double life = child.last - child.first;
    const double share = life > 0 ? 100 / life : 0;
    const std::string number = std::to_string(n);
    if (colors != nullptr) report += colors[n];
    report += number + std::string(width[0] - number.size(), ' ');
    if (colors != nullptr) report += kAnsiReset;
    report += cell(1, std::to_string(child.turns));
    report += cell(2, std::to_string(child.characters));
    if (run.guarded) {
      report += cell(3, Say("%.1f", child.waiting * share));
      report += cell(4, Say("%.1f", child.holding * share));
    }
    report += "\n";
  }
  const RelaySummary summary = AnalyseRelay(run.text);
  report += Say(_("lines: %zu, whole: %.1f %%, jumps back: %zu, forward: %zu"),
                summary.lines, summary.whole_percent, summary.repeats,
                summary.skips) +
            "\n";
  const double span = run.last_character - run.first_character;
  report += Say(_("characters: %zu in %.2f s, %.0f a second"), characters, span,
                span > 0 ? static_cast<double>(characters) / span : 0.0) +
            "\n";
  if (characters == 0) {
    report +=
        _("nothing printed yet: the children wait a second before their first "
          "character");
    report += "\n";
  }
  if (run.guarded) {
    // Only once a child has held it.
    if (const int most = CountHolders(run).most; most > 0) {
      report += Say(ngettext("lock: held by at most %d child at once",
                             "lock: held by at most %d children at once",
                             static_cast<unsigned long>(most)),
                    most) +
                "\n";
    }
  }
  if (area_full) {
    report +=
        _("recording: the record area filled up; the rest of the run is not "
          "shown");
    report += "\n";
  }
  return report;
}

std::string OverrunWords(const std::string& program) {
  return Say(_("%s made more processes or unfinished calls than a relay "
               "makes: the rest of its run was not recorded"),
             program.c_str());
}

// Why the run, or part of it, was not recorded.
std::string NotRecorded(const std::string& program, const RelayRun& run,
                        bool other_program) {
  std::string line = "alphaview: ";
  if (!run.reached) {
    line += Say(run.unrecorded > 0
                    ? _("the recorder never reached %s, so nothing of its run "
                        "was recorded; what it printed is above")
                    : _("the recorder never reached %s, so nothing of its run "
                        "was recorded"),
                program.c_str());
  } else if (other_program) {
    line += Say(_("%s started another program, which the recorder does not "
                  "follow: name the relay program itself"),
                program.c_str());
  } else {
    line += Say(ngettext("%s printed %zu byte that no record accounts for "
                         "(above): its loader or libc wrote past the "
                         "recorder, or it started another program, which the "
                         "recorder does not follow",
                         "%s printed %zu bytes that no record accounts for "
                         "(above): its loader or libc wrote past the "
                         "recorder, or it started another program, which the "
                         "recorder does not follow",
                         run.unrecorded),
                program.c_str(), run.unrecorded);
  }
  return line + "\n";
}

Verdict JudgeRun(const RelayRun& run, const std::string& program,
                 double seconds, const RunEnd& end, const std::string& summary,
                 const std::vector<std::string>& said) {
  Verdict verdict;
  const RelaySummary lines = AnalyseRelay(run.text);
  const int holders = run.guarded ? CountHolders(run).most : 0;
  std::vector<std::string> why;
  if (end.relay_failed) why.push_back(_("the relay failed"));
  if (end.not_recorded) why.push_back(_("the run was not recorded in full"));
  if (run.guarded && lines.lines > 0 && lines.whole_lines < lines.lines) {
    why.push_back(
        Say(_("only %.1f %% of its lines whole"), lines.whole_percent));
  }
  if (holders > 1) {
    why.push_back(Say(_("%d children held the lock at once"), holders));
  }
  if (end.keys_taken) {
    why.push_back(_("something was already at the relay's keys"));
  }
  verdict.broken = !why.empty();
  verdict.headline = Say("%s, %.1f s: ", program.c_str(), seconds);
  if (verdict.broken) {
    std::string reasons;
    for (std::size_t k = 0; k < why.size(); ++k) {
      reasons += (k > 0 ? "; " : "") + why[k];
    }
    verdict.headline += Say(_("a BROKEN run: %s"), reasons.c_str());
  } else if (run.guarded) {
    verdict.headline += _(
        "a whole run: every line whole, the lock held by one child at a time");
  } else {
    verdict.headline +=
        _("a run without the lock, which leaves no line whole by its nature");
  }
  std::istringstream summary_lines(summary);
  for (std::string line; std::getline(summary_lines, line);) {
    verdict.lines.push_back(line);
  }
  for (const std::string& line : said) {
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part);) {
      if (!part.empty()) verdict.lines.push_back(part);
    }
  }
  return verdict;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033') {
      // A colour: ESC [ ... m takes no room.
      const std::size_t m = text.find('m', i);
      if (m == std::string_view::npos) break;
      i = m;
      continue;
    }
    // A character's first byte; the bytes that follow it in UTF-8 start
    // with the bits 10.
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) ++width;
  }
  return width;
}

std::string SideBySide(const std::string& left, const std::string& right) {
  std::vector<std::string> columns[2];
  const std::string* texts[] = {&left, &right};
  for (int k = 0; k < 2; ++k) {
    std::istringstream lines(*texts[k]);
    for (std::string line; std::getline(lines, line);) {
      columns[k].push_back(line);
    }
  }
  std::size_t width = 0;
  for (const std::string& line : columns[0]) {
    width = std::max(width, DisplayWidth(line));
  }
  constexpr std::size_t kGap = 4;
  std::string text;
  for (std::size_t row = 0;
       row < std::max(columns[0].size(), columns[1].size()); ++row) {
    std::string line = row < columns[0].size() ? columns[0][row] : "";
    if (row < columns[1].size()) {
      line.append(width + kGap - DisplayWidth(line), ' ');
      line += columns[1][row];
    }
    text += line + "\n";
  }
  return text;
}
