// Launches the case scripts under unshare(1), each in new IPC, PID and mount
// namespaces with its own /proc; as a user without root, inside a user
// namespace as well, where only the cases needing one uid can run.
#include "tests/namespace_case.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

extern char** environ;

namespace {

constexpr const char kPrelude[] = R"(set -u
set -m
cd "$T"
as_user() { setpriv --reuid="$CASE_UID" --regid="$CASE_UID" --clear-groups -- "$@"; }
traced() {
  strace -f -q -e trace=none -o "$T/trace" \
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
  echo $(( ($(date +%s%N) - START_NS) / 1000000 )) > "$T/ms"
  wait "$READER"
  "$FIXTURE" show > "$T/ipc"
  "$FIXTURE" procs > "$T/procs"
}
run() { start "$@"; finish; }
)";

// Bounds a case that hangs: killing unshare kills its namespace's init,
// and with it everything inside.
constexpr const char kCaseSeconds[] = "120";

bool IsRoot() { return geteuid() == 0; }

std::vector<std::string> UnshareCommand() {
  std::vector<std::string> argv = {"timeout", "-s", "KILL", kCaseSeconds,
                                   "unshare"};
  if (!IsRoot()) {
    argv.push_back("--user");
    argv.push_back("--map-root-user");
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
    for (const char* program :
         {ALPHATURN_PATH, ALPHARACE_PATH, SEMAPHARO_PATH}) {
      const fs::path from(program);
      fs::copy_file(from, dir / from.filename());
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
// uid's processes machine-wide, whatever the namespace.
int CaseUid(int index) {
  return 300000 + static_cast<int>(getpid() % 20000) * 32 + index;
}

std::vector<std::string> CaseEnvironment(const std::string& dir, int index) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
        entry.rfind("LD_PRELOAD=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("T=" + dir);
  const std::string& programs = ProgramFolder();
  env.push_back("ALPHATURN=" + programs + "/alphaturn");
  env.push_back("ALPHARACE=" + programs + "/alpharace");
  env.push_back("SEMAPHARO=" + programs + "/semapharo");
  env.push_back("FIXTURE=" FIXTURE_PATH);
  env.push_back("FAILLIB=" FAILLIB_PATH);
  env.push_back("CASE_UID=" + std::to_string(CaseUid(index)));
  // The sanitizer runtime must allow the test library ahead of it.
  env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return env;
}

}  // namespace

std::string CaseRun::Read(const std::string& name) const {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) return "(no " + name + ")";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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
  if (need == Need::kSecondUser && !IsRoot()) {
    return "needs root, to run a program as a second uid";
  }
  return "";
}

namespace {

bool CanRun(const std::string& script) {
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

std::vector<CaseRun> RunCases(const std::vector<std::string>& scripts) {
  std::vector<CaseRun> runs;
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
      ADD_FAILURE() << "mkdtemp failed";
      return runs;
    }
    std::ofstream(dir + "/script.sh") << kPrelude << scripts[i] << "\n";
    std::vector<std::string> argv = UnshareCommand();
    argv.push_back("bash");
    argv.push_back(dir + "/script.sh");
    pids.push_back(Spawn(argv, CaseEnvironment(dir, static_cast<int>(i)),
                         dir + "/script.log"));
    runs.push_back(CaseRun{dir, -1});
  }
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (!runs[i].left_out) {
      runs[i].script_status = pids[i] == -1 ? -1 : WaitFor(pids[i]);
    }
  }
  return runs;
}

void ForgetCases(const std::vector<CaseRun>& runs) {
  for (const CaseRun& run : runs) {
    if (run.left_out) continue;
    if (::testing::Test::HasFailure()) {
      std::cerr << "case folder kept: " << run.dir << "\n";
    } else {
      std::filesystem::remove_all(run.dir);
    }
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
