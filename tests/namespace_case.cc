// Launches the case scripts under unshare(1), each in new IPC, PID and mount
// namespaces with its own /proc; as a user without root, inside a user
// namespace as well, which maps the user's subordinate uid and gid range
// where there is one, so that a case can run a program as a second uid.
#include "tests/namespace_case.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/text_match.h"

extern char** environ;

namespace {

constexpr const char kPrelude[] = R"sh(set -u
set -m
cd "$T"
as_user() { setpriv --reuid="$CASE_UID" --regid="$CASE_UID" --clear-groups -- "$@"; }
traced() {
  strace -f -q -e trace=none --seccomp-bpf -o "$T/trace" \
    -E ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" "$@"
}
start() {
  rm -f "$T/pipe"
  mkfifo "$T/pipe"
  cat "$T/pipe" > "$T/out" &
  READER=$!
  START_NS=$(date +%s%N)
  "$@" > "$T/pipe" 2> "$T/err" &
  PID=$!
}
finish() {
  wait "$PID"
  echo $? > "$T/status"
  local now
  now=$(date +%s%N)
  echo $(( (now - START_NS) / 1000000 )) > "$T/ms"
  wait "$READER"
  "$FIXTURE" settle
  "$FIXTURE" show > "$T/ipc"
  "$FIXTURE" procs > "$T/procs"
}
run() { start "$@"; finish; }
alive() {
  local state
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}
await() {
  local end=$((SECONDS + HANG_SECONDS))
  until "$@"; do
    if ! alive "$PID"; then
      echo "the program ended before: $*" >&2
      exit 3
    fi
    if [ "$SECONDS" -ge "$end" ]; then
      echo "hung: waited $HANG_SECONDS s for: $*" >&2
      exit 3
    fi
    sleep 0.02
  done
}
lines() { "$FIXTURE" has-lines "$T/$1" "$2" ${3:-}; }
newlines() { tr -cd '\n' < "$T/$1" | wc -c; }
children_of() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(cut -d' ' -f4 "$p/stat" 2>/dev/null)" = "$1" ] && echo "${p#/proc/}"
  done
}
stopped() {
  local p
  for p in "$@"; do [ "$(cut -d' ' -f3 "/proc/$p/stat")" = T ] || return 1; done
}
printing() { lines out 3 && lines err 1; }
state_is() { [ "$("$FIXTURE" state 2>/dev/null)" = "$1" ]; }
shows() { "$FIXTURE" show | grep -q -- "$1"; }
)sh";

// Bounds a case that hangs: killing unshare kills its namespace's init,
// and with it everything inside. Its waits each have HANG_SECONDS, and
// say which one hung; the script's whole gets a little more.
constexpr int kHangSeconds = HANG_SECONDS;
constexpr int kCaseSeconds = kHangSeconds + 30;

// What timeout(1) says, with --verbose, as it ends a case at its deadline.
constexpr const char kTimedOut[] = "timeout: sending signal KILL";

bool IsRoot() { return geteuid() == 0; }

bool OnPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + command).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

// The size of this user's first range in /etc/subuid or /etc/subgid ("NAME
// or UID:START:COUNT" lines), which unshare --map-auto maps; 0 if none.
long SubordinateCount(const char* file) {
  const passwd* user = getpwuid(getuid());
  const std::string uid = std::to_string(getuid());
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string owner;
    std::string start;
    std::string count;
    if (!std::getline(fields, owner, ':') ||
        !std::getline(fields, start, ':') || !std::getline(fields, count)) {
      continue;
    }
    if (owner == uid || (user != nullptr && owner == user->pw_name)) {
      return std::atol(count.c_str());
    }
  }
  return 0;
}

// Uids 1 to this one are mapped into a case's namespace beside root; 0
// when only root is.
long MappedUids() {
  static const long mapped = [] {
    if (IsRoot() || !OnPath("newuidmap") || !OnPath("newgidmap")) return 0L;
    return std::min(SubordinateCount("/etc/subuid"),
                    SubordinateCount("/etc/subgid")) -
           1;
  }();
  return mapped;
}

// Below this the uids of the cases are not taken: a range must leave room
// for them above it.
constexpr long kFirstCaseUid = 1000;
constexpr long kCaseSlot = 32;

std::vector<std::string> UnshareCommand() {
  std::vector<std::string> argv = {
      "timeout", "--verbose", "-s", "KILL", std::to_string(kCaseSeconds),
      "unshare"};
  if (!IsRoot()) {
    argv.push_back("--user");
    argv.push_back("--map-root-user");
    if (MappedUids() > 0) argv.push_back("--map-auto");
  }
  for (const char* flag :
       {"--ipc", "--pid", "--fork", "--mount-proc", "--kill-child"}) {
    argv.push_back(flag);
  }
  return argv;
}

pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& env,
            const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error =
      posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The emulator that runs the programs under test, or null where they run
// natively.
const char* Emulator() {
  const char* emulator = std::getenv("SYSVSEM_EMULATOR");
  return emulator != nullptr && emulator[0] != '\0' ? emulator : nullptr;
}

// A file of this build's, or of another build's where SYSVSEM_PROGRAMS
// names its folder: a port's, for another architecture.
std::string BuiltFile(const char* path) {
  const char* other = std::getenv("SYSVSEM_PROGRAMS");
  if (other == nullptr || other[0] == '\0') return path;
  return std::string(other) + "/" +
         std::filesystem::path(path).filename().string();
}

// The programs under test, copied into a folder every uid can reach: the
// build tree may lie below a private folder, out of reach of the second uid
// that some cases run a program as. The folder goes when the test ends.
struct ProgramCopies {
  std::string dir;
  ProgramCopies()
      : dir((std::filesystem::temp_directory_path() / "sysvsem-programs.XXXXXX")
                .string()) {
    if (mkdtemp(dir.data()) == nullptr) {
      dir.clear();
      return;
    }
    namespace fs = std::filesystem;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    for (const char* program : {ALPHATURN_PATH, ALPHARACE_PATH, SEMAPHARO_PATH,
                                ALPHAVIEW_PATH, RECORDER_PATH}) {
      const fs::path from(BuiltFile(program));
      fs::copy_file(from, dir / from.filename());
    }
    // alphaview's catalogs, which it finds beside it.
    const fs::path catalogs =
        fs::path(BuiltFile(ALPHAVIEW_PATH)).parent_path() / "locale";
    if (fs::is_directory(catalogs)) {
      fs::copy(catalogs, fs::path(dir) / "locale", fs::copy_options::recursive);
    }
  }
  ~ProgramCopies() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

const std::string& ProgramFolder() {
  static const ProgramCopies copies;
  return copies.dir;
}

// A uid that nothing else on the machine runs as: process limits count a
// uid's processes machine-wide, whatever the namespace. As root any uid
// will do; otherwise one of the mapped range, which only this user's
// namespaces use.
int CaseUid(int index) {
  const long first = IsRoot() ? 300000 : kFirstCaseUid;
  const long last = IsRoot() ? first + 20000 * kCaseSlot - 1 : MappedUids();
  const long slots = std::max(1L, (last - first + 1) / kCaseSlot);
  return static_cast<int>(first + getpid() % slots * kCaseSlot + index);
}

std::vector<std::string> CaseEnvironment(const std::string& dir, int index) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The terminal and the language are the cases' own, whatever the
    // developer's are.
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
        entry.rfind("LSAN_OPTIONS=", 0) == 0 ||
        entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("TERM=", 0) == 0 ||
        entry.rfind("COLORTERM=", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
        entry.rfind("LANGUAGE=", 0) == 0 || entry.rfind("LC_", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("T=" + dir);
  env.push_back("TERM=xterm");
  const std::string& programs = ProgramFolder();
  env.push_back("ALPHATURN=" + programs + "/alphaturn");
  env.push_back("ALPHARACE=" + programs + "/alpharace");
  env.push_back("SEMAPHARO=" + programs + "/semapharo");
  env.push_back("ALPHAVIEW=" + programs + "/alphaview");
  env.push_back("FIXTURE=" FIXTURE_PATH);
  env.push_back("FAILLIB=" + BuiltFile(FAILLIB_PATH));
  env.push_back("EXEC_RELAY=" + BuiltFile(EXEC_RELAY_PATH));
  env.push_back("UNRECORDED_RELAY=" + BuiltFile(UNRECORDED_RELAY_PATH));
  env.push_back("RECORDER=" + programs + "/" +
                std::filesystem::path(RECORDER_PATH).filename().string());
  env.push_back("CASE_UID=" + std::to_string(CaseUid(index)));
  env.push_back("LOCALES=" LOCALES_PATH);
  env.push_back("HANG_SECONDS=" + std::to_string(kHangSeconds));
  // The sanitizer runtime must allow the test library ahead of it, and
  // leaves out the leaks that are glibc's.
  env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  env.push_back("LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS);
  return env;
}

}  // namespace

std::string CaseRun::Read(const std::string& name) const {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) return "(no " + name + ")";
  std::ostringstream text;
  text << in.rdbuf();
  if (Emulator() == nullptr) return text.str();
  // qemu-user's own word on a program that dies by a signal that dumps
  // core, in the program's standard error: the emulator's, not the
  // program's.
  return ReplaceAll(
      text.str(),
      "qemu: uncaught target signal [0-9]+ \\([^)]*\\) - core dumped\n", "");
}

std::string Unavailable(Need need) {
  static const std::string namespaces = [] {
    std::vector<std::string> argv = UnshareCommand();
    argv.push_back("true");
    const pid_t pid =
        Spawn(argv, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "/dev/null");
    if (pid == -1 || WaitFor(pid) != 0) {
      return std::string(
          "cannot make private IPC and PID namespaces here (unshare failed)");
    }
    return std::string();
  }();
  if (!namespaces.empty()) return namespaces;
  if (need == Need::kSecondUser && !IsRoot() &&
      MappedUids() < kFirstCaseUid + kCaseSlot) {
    return "needs a second uid: run as root, or give this user a subordinate "
           "uid and gid range (usermod --add-subuids 100000-165535 "
           "--add-subgids 100000-165535 USER) and install "
           "newuidmap (Debian package uidmap)";
  }
  return "";
}

std::string EmulatorLimit(const std::string& script) {
  const char* emulator = Emulator();
  if (emulator == nullptr) return "";
  static const struct {
    const char* uses;
    const char* why;
  } kLimits[] = {
      {"traced ",
       "strace -f traces the emulator's own threads beside the program's "
       "processes"},
      {"--nproc=",
       "the emulator starts threads of its own, which the limit "
       "on processes counts"},
      {"unshare --pid",
       "the emulator cannot end by a signal as the first process of a PID "
       "namespace"},
  };
  for (const auto& limit : kLimits) {
    if (script.find(limit.uses) != std::string::npos) {
      return std::string("left out under ") + emulator + ": " + limit.why;
    }
  }
  return "";
}

namespace {

bool CanRun(const std::string& script) {
  if (const std::string why = EmulatorLimit(script); !why.empty()) {
    std::cout << "case " << why << ":\n" << script << "\n";
    return false;
  }
  if (script.find("as_user") == std::string::npos) return true;
  const std::string why = Unavailable(Need::kSecondUser);
  if (why.empty()) return true;
  if (std::getenv("CI") != nullptr) {
    ADD_FAILURE() << why;
  } else {
    std::cout << "case left out (" << why << "):\n" << script << "\n";
  }
  return false;
}

}  // namespace

std::string ProgramPath(const std::string& name) {
  return ProgramFolder() + "/" + name;
}

std::string FailLibPath() { return BuiltFile(FAILLIB_PATH); }

CaseRuns RunCases(const std::vector<std::string>& scripts) {
  return RunCases(scripts, {});
}

CaseRuns RunCases(const std::vector<std::string>& scripts,
                  const std::vector<std::vector<std::string>>& envs) {
  CaseRuns runs;
  std::vector<pid_t> pids;
  const std::filesystem::path root = std::filesystem::temp_directory_path();
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (!CanRun(scripts[i])) {
      pids.push_back(-1);
      runs.push_back(CaseRun{"", -1, true});
      continue;
    }
    std::string dir = (root / "sysvsem-case.XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
      ADD_FAILURE() << "no folder for a case: mkdtemp: " << std::strerror(errno)
                    << "\n"
                    << scripts[i];
      pids.push_back(-1);
      runs.push_back(CaseRun{"", -1});
      continue;
    }
    std::ofstream(dir + "/script.sh") << kPrelude << scripts[i] << "\n";
    std::vector<std::string> argv = UnshareCommand();
    // Each signal at its default action, as a terminal's shell starts a
    // program: unshare before util-linux 2.38 (Debian 11's) leaves SIGINT
    // and SIGTERM ignored in what it starts.
    argv.push_back("env");
    argv.push_back("--default-signal");
    argv.push_back("bash");
    argv.push_back(dir + "/script.sh");
    std::vector<std::string> env = CaseEnvironment(dir, static_cast<int>(i));
    if (i < envs.size()) env.insert(env.end(), envs[i].begin(), envs[i].end());
    pids.push_back(Spawn(argv, env, dir + "/script.log"));
    runs.push_back(CaseRun{dir, -1});
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (runs[i].left_out) continue;
    runs[i].script_status = pids[i] == -1 ? -1 : WaitFor(pids[i]);
    const std::string log = runs[i].Read("script.log");
    if (runs[i].script_status == 128 + SIGKILL &&
        log.find(kTimedOut) != std::string::npos) {
      ADD_FAILURE() << "hung: the case passed its deadline of " << kCaseSeconds
                    << " s; its script:\n"
                    << scripts[i] << "\n---- its log\n"
                    << log;
    }
  }
  return runs;
}

namespace {

// At most the first and the last `keep` bytes of text, the cut said.
std::string Ends(const std::string& text, std::size_t keep) {
  if (text.size() <= 2 * keep) return text;
  return text.substr(0, keep) + "\n[... " +
         std::to_string(text.size() - 2 * keep) + " bytes left out ...]\n" +
         text.substr(text.size() - keep);
}

// Everything a case left that tells why it failed, for a run that cannot be
// made again: the script as written, its log, the timings, the files the
// checks compared, and how strace saw each process end.
void ReportCase(const CaseRun& run) {
  std::ostringstream report;
  report << "==== case " << run.dir << ": script status " << run.script_status
         << "\n";
  std::string script = run.Read("script.sh");
  if (script.rfind(kPrelude, 0) == 0) script.erase(0, sizeof kPrelude - 1);
  report << "---- script\n" << script;
  for (const char* name :
       {"script.log", "status", "ms", "ipc", "procs", "out", "err"}) {
    const std::string text = Ends(run.Read(name), 600);
    report << "---- " << name << "\n" << text;
    if (!text.empty() && text.back() != '\n')
      report << "\n[no newline at the end]\n";
  }
  std::string ends;
  for (const std::string& line : Lines(run.Read("trace"))) {
    if (line.find("+++ ") != std::string::npos) ends += line + "\n";
  }
  if (!ends.empty()) report << "---- the processes' ends in trace\n" << ends;
  report << "---- files:";
  for (const auto& entry : std::filesystem::directory_iterator(run.dir)) {
    report << " " << entry.path().filename().string();
    if (entry.is_regular_file()) report << " (" << entry.file_size() << ")";
  }
  std::cerr << report.str() << "\n==== case folder kept: " << run.dir << "\n";
}

}  // namespace

// A folder that cannot be read or removed is said, not thrown: this runs
// as a test ends, also when an ASSERT ends it.
CaseRuns::~CaseRuns() {
  for (const CaseRun& run : *this) {
    if (run.left_out || run.dir.empty()) continue;
    try {
      if (::testing::Test::HasFailure()) {
        ReportCase(run);
      } else {
        std::filesystem::remove_all(run.dir);
      }
    } catch (const std::exception& e) {
      std::cerr << "case folder " << run.dir << ": " << e.what() << "\n";
    }
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
