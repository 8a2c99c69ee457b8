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
  std::string words = "a semaphore set at key " + Hex(kSemKey);
  char text[200];
  if (!set.readable) {
    words += " that this user may not use (the relay will fail)";
  } else if (!set.live) {
    std::snprintf(text, sizeof text,
                  " with value %d (the relay's unlock at its start lets %d %s "
                  "hold the lock at once)",
                  set.value, set.value + 1,
                  set.value + 1 == 1 ? "child" : "children");
    words += text;
  } else if (set.last_pid > 0) {
    std::snprintf(text, sizeof text, " (last used by process %d)",
                  static_cast<int>(set.last_pid));
    words += text;
  }
  return words;
}

std::string SegmentWords(const KeyObject& segment) {
  std::string words = "a segment at key " + Hex(kShmKey);
  if (segment.attached > 0) {
    words += " attached by " + std::to_string(segment.attached) +
             (segment.attached == 1 ? " process" : " processes");
  } else if (!segment.readable) {
    words += " that this user may not use";
  }
  return words;
}

std::string Both(const KeysFound& keys) {
  std::string words;
  if (keys.set.there) words += SetWords(keys.set);
  if (keys.set.there && keys.segment.there) words += " and ";
  if (keys.segment.there) words += SegmentWords(keys.segment);
  return words;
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
  if (keys.set.live || keys.segment.live) {
    return "alphaview: another run is using the relay's keys now: " +
           Both(keys) +
           "; this run and that one will share the lock and the cursor. To "
           "run apart from it: " +
           ApartLine(program) + "\n";
  }
  std::string line =
      "alphaview: already there, left by an earlier run: " + Both(keys) + "; ";
  if (AllRemovable(keys)) {
    line += std::string("remove ") + (two ? "them" : "it") +
            " with: " + RemoveLine(keys) + "\n";
  } else {
    line += "this user may not remove " + std::string(two ? "them" : "it") +
            ": only " + (two ? "their" : "its") + " owner (uid " +
            std::to_string(OwnerOf(keys)) +
            ") or root may, with: " + RemoveLine(keys) +
            "; to run apart from " + (two ? "them" : "it") + ": " +
            ApartLine(program) + "\n";
  }
  return line;
}

std::string LeftBehind(const KeysFound& keys, bool in_use_before) {
  if (!keys.set.there && !keys.segment.there) return "";
  if (in_use_before && (keys.set.live || keys.segment.live)) {
    return "alphaview: the other run's objects are still at the relay's "
           "keys, in use: " +
           Both(keys) + "\n";
  }
  std::string line =
      "alphaview: left behind at the relay's keys: " + Both(keys) + "; ";
  if (AllRemovable(keys)) {
    line += "remove with: " + RemoveLine(keys) + "\n";
  } else {
    line += "only their owner (uid " + std::to_string(OwnerOf(keys)) +
            ") or root may remove them, with: " + RemoveLine(keys) + "\n";
  }
  return line;
}

std::string EndWords(int wait_status, bool asked) {
  char text[128];
  if (WIFEXITED(wait_status)) {
    std::snprintf(text, sizeof text, "ended with status %d",
                  WEXITSTATUS(wait_status));
    return text;
  }
  const int sig = WTERMSIG(wait_status);
  const char* name = sigabbrev_np(sig);
  std::snprintf(text, sizeof text, "%s by SIG%s (status %d)",
                asked ? "ended" : "killed", name != nullptr ? name : "?",
                128 + sig);
  return text;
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
    char text[256];
    static const char* const kWhose[] = {"the view, and the relay with it",
                                         "the view alone; the relay ran on",
                                         "the relay alone"};
    std::snprintf(text, sizeof text, "stopped for %.1f s (%s)",
                  stop.to - stop.from, kWhose[stop.whose]);
    std::string line = text;
    if (run.guarded) {
      const double middle = (stop.from + stop.to) / 2;
      int holder = 0;
      for (const Turn& turn : run.turns) {
        if (turn.held_from != 0 && turn.held_from <= middle &&
            (turn.held_to == 0 || turn.held_to >= middle)) {
          holder = turn.child;
        }
      }
      line += holder != 0 ? "; child " + std::to_string(holder) +
                                " held the lock meanwhile"
                          : "; no child held the lock meanwhile";
    }
    lines.push_back(line);
  }
  return lines;
}

std::string Summary(const RelayRun& run, const char* const* colors,
                    bool area_full) {
  std::string report;
  char line[256];
  if (run.guarded) {
    std::snprintf(line, sizeof line, "%-5s  %5s  %10s  %9s  %9s\n", "child",
                  "turns", "characters", "waiting %", "holding %");
  } else {
    std::snprintf(line, sizeof line, "%-5s  %5s  %10s\n", "child", "turns",
                  "characters");
  }
  report += line;
  std::size_t characters = 0;
  for (int n = 1; n <= kChildren; ++n) {
    const ChildAccount& child = run.child[n];
    characters += child.characters;
    const double life = child.last - child.first;
    const double share = life > 0 ? 100 / life : 0;
    if (colors != nullptr) report += colors[n];
    std::snprintf(line, sizeof line, "%-5d", n);
    report += line;
    if (colors != nullptr) report += kAnsiReset;
    if (run.guarded) {
      std::snprintf(line, sizeof line, "  %5zu  %10zu  %9.1f  %9.1f\n",
                    child.turns, child.characters, child.waiting * share,
                    child.holding * share);
    } else {
      std::snprintf(line, sizeof line, "  %5zu  %10zu\n", child.turns,
                    child.characters);
    }
    report += line;
  }
  const RelaySummary summary = AnalyseRelay(run.text);
  std::snprintf(line, sizeof line,
                "lines: %zu, whole: %.1f %%, jumps back: %zu, forward: %zu\n",
                summary.lines, summary.whole_percent, summary.repeats,
                summary.skips);
  report += line;
  const double span = run.last_character - run.first_character;
  std::snprintf(line, sizeof line, "characters: %zu in %.2f s, %.0f a second\n",
                characters, span,
                span > 0 ? static_cast<double>(characters) / span : 0.0);
  report += line;
  if (characters == 0) {
    report +=
        "nothing printed yet: the children wait a second before their first "
        "character\n";
  }
  if (run.guarded) {
    // Only once a child has held it.
    if (const int most = CountHolders(run).most; most > 0) {
      std::snprintf(line, sizeof line, "lock: held by at most %d %s at once\n",
                    most, most == 1 ? "child" : "children");
      report += line;
    }
  }
  if (area_full) {
    report +=
        "recording: the record area filled up; the rest of the run is not "
        "shown\n";
  }
  return report;
}

// Why the run, or part of it, was not recorded.
std::string NotRecorded(const std::string& program, const RelayRun& run,
                        bool other_program) {
  char line[1024];
  if (!run.reached) {
    std::snprintf(line, sizeof line,
                  "alphaview: the recorder never reached %s, so nothing of "
                  "its run was recorded%s\n",
                  program.c_str(),
                  run.unrecorded > 0 ? "; what it printed is above" : "");
  } else if (other_program) {
    std::snprintf(line, sizeof line,
                  "alphaview: %s started another program, which the "
                  "recorder does not follow: name the relay program "
                  "itself\n",
                  program.c_str());
  } else {
    std::snprintf(line, sizeof line,
                  "alphaview: %s printed %zu %s that no record accounts for "
                  "(above): its loader or libc wrote past the recorder, or "
                  "it started another program, which the recorder does not "
                  "follow\n",
                  program.c_str(), run.unrecorded,
                  run.unrecorded == 1 ? "byte" : "bytes");
  }
  return line;
}

Verdict JudgeRun(const RelayRun& run, const std::string& program,
                 double seconds, const RunEnd& end, const std::string& summary,
                 const std::vector<std::string>& said) {
  Verdict verdict;
  const RelaySummary lines = AnalyseRelay(run.text);
  const int holders = run.guarded ? CountHolders(run).most : 0;
  std::vector<std::string> why;
  if (end.relay_failed) why.push_back("the relay failed");
  if (end.not_recorded) why.push_back("the run was not recorded in full");
  char text[128];
  if (run.guarded && lines.lines > 0 && lines.whole_lines < lines.lines) {
    std::snprintf(text, sizeof text, "only %.1f %% of its lines whole",
                  lines.whole_percent);
    why.push_back(text);
  }
  if (holders > 1) {
    why.push_back(std::to_string(holders) + " children held the lock at once");
  }
  if (end.keys_taken) {
    why.push_back("something was already at the relay's keys");
  }
  verdict.broken = !why.empty();
  std::snprintf(text, sizeof text, "%s, %.1f s: ", program.c_str(), seconds);
  verdict.headline = text;
  if (verdict.broken) {
    verdict.headline += "a BROKEN run: ";
    for (std::size_t k = 0; k < why.size(); ++k) {
      verdict.headline += (k > 0 ? "; " : "") + why[k];
    }
  } else if (run.guarded) {
    verdict.headline +=
        "a whole run: every line whole, the lock held by one child at a time";
  } else {
    verdict.headline +=
        "a run without the lock, which leaves no line whole by its nature";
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
