// alphaturn and alpharace as a user runs them, each case in its own IPC and
// PID namespace: complete runs, every failure with its message and what it
// leaves behind, and interruptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <string>
#include <vector>

#include "tests/namespace_case.h"
#include "tests/relay_output.h"
#include "tests/text_match.h"

namespace {

const std::string kSet = "sem key=0x00001234 nsems=1 ";
const std::string kSegment = "shm key=0x00004321 ";

struct Program {
  const char* name;
  bool guarded;
};
const Program kPrograms[] = {{"alphaturn", true}, {"alpharace", false}};

// The environment of a case that runs the program as $PROG.
std::vector<std::string> ProgramEnvironment(const Program& program) {
  return {"PROG=" + ProgramPath(program.name)};
}

// A relay that runs to its end lasts its 20 seconds; one that ended
// sooner was ended by what the case did, however slow the machine.
constexpr int kRunMs = 20000;

::testing::AssertionResult EndedBeforeItsTime(const CaseRun& run) {
  const std::string ms = run.Read("ms");
  if (ms.find("no ms") != std::string::npos) {
    return ::testing::AssertionFailure() << "no run time";
  }
  if (std::stoi(ms) < kRunMs) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "ran its whole " << kRunMs << " ms (" << ms.substr(0, ms.size() - 1)
         << " ms), not ended by the case";
}

void ExpectIpc(const CaseRun& run, const std::string& file,
               const std::string& pattern) {
  const std::string ipc = run.Read(file);
  EXPECT_TRUE(MatchesWhole(ipc, pattern)) << file << " holds:\n"
                                          << ipc << "wanted:\n"
                                          << pattern;
}

void ExpectRelayText(const std::string& text, bool guarded,
                     std::size_t min_lines) {
  if (guarded) {
    EXPECT_TRUE(IsWholeLines(text, min_lines));
  } else {
    EXPECT_TRUE(IsGarbled(text));
  }
}

// Splits stderr into what came before an expected ending, and checks that
// it ends so.
std::string BeforeEnding(const std::string& err, const std::string& ending) {
  const bool ends =
      err.size() >= ending.size() &&
      err.compare(err.size() - ending.size(), ending.size(), ending) == 0;
  EXPECT_TRUE(ends) << "stderr does not end with \"" << ending << "\": ..."
                    << err.substr(err.size() > 300 ? err.size() - 300 : 0);
  return ends ? err.substr(0, err.size() - ending.size()) : err;
}

TEST(RelayRun, CompleteRunPrintsForTwentySecondsAndLeavesNothing) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  struct Case {
    Program program;
    const char* args;
  };
  std::vector<Case> cases;
  for (const Program& p : kPrograms) {
    cases.push_back({p, ""});
    cases.push_back({p, " -v --help 7 ''"});  // arguments change nothing
  }
  std::vector<std::string> scripts;
  std::vector<std::vector<std::string>> envs;
  for (const Case& c : cases) {
    scripts.push_back(std::string("start $PROG") + c.args +
                      "\nawait printing\n\"$FIXTURE\" show > during\nfinish");
    envs.push_back(ProgramEnvironment(c.program));
  }
  const CaseRuns runs = RunCases(scripts, envs);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].program.name) + cases[i].args);
    const CaseRun& run = runs[i];
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), "0\n");
    const int ms = std::stoi(run.Read("ms"));
    EXPECT_GE(ms, kRunMs);
    EXPECT_TRUE(AreStartLines(run.Read("out"), true));
    ExpectRelayText(run.Read("err"), cases[i].program.guarded, 1);
    // The parent and its three children are attached.
    ExpectIpc(run, "during",
              kSet + "mode=600 uid=0 value=" +
                  (cases[i].program.guarded ? "[01]" : "1") + "\n" + kSegment +
                  "size=4 mode=600 uid=0 nattch=4\n");
    EXPECT_EQ(run.Read("ipc"), "");
    EXPECT_EQ(run.Read("procs"), "");
  }
}

TEST(RelayRun, EachFailureWritesItsMessageAndLeavesWhatWasMade) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  // Under the sanitizers the leak check at exit needs a process of its own,
  // which the process limit does not allow.
  const std::string kNoLeakCheck =
      "export ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"\n";
  const struct {
    const char* what;
    std::string script;
    std::string err;  // stderr ends so; before it only the relay's output
    bool prints;      // whether the children ran and printed
    int status;
    std::string ipc;  // what stays, as a pattern
  } kCases[] = {
      {"another user's set refuses the get",
       "\"$FIXTURE\" sem 0 600\nrun as_user $PROG",
       "chamada a semget() falhou, impossivel criar o semaforo!", false, 1,
       kSet + "mode=600 uid=0 value=0\n"},
      {"a set at its largest value refuses the start-up unlock",
       "\"$FIXTURE\" sem 32767 600\nrun $PROG",
       "chamada semop() falhou, impossivel inicializar o semaforo!", false, 1,
       kSet + "mode=600 uid=0 value=32767\n"},
      {"a smaller segment at the key refuses the get",
       "\"$FIXTURE\" shm 2 600\nrun $PROG",
       "Impossivel criar o segmento de memoria compartilhada!\n", false, 1,
       kSet + "mode=600 uid=0 value=1\n" + kSegment +
           "size=2 mode=600 uid=0 nattch=0\n"},
      {"a segment larger than the address space refuses the attach",
       "\"$FIXTURE\" shm 1125899906842624 600 noreserve\nrun $PROG",
       "Impossivel associar o segmento de memoria compartilhada!\n", false, 1,
       kSet + "mode=600 uid=0 value=1\n" + kSegment +
           "size=1125899906842624 mode=600 uid=0 nattch=0\n"},
      {"no child can be made",
       kNoLeakCheck + "run as_user prlimit --nproc=1 -- $PROG",
       "Impossivel criar o processo filho!\n", false, 1, ""},
      {"the second child cannot be made",
       kNoLeakCheck + "run as_user prlimit --nproc=2 -- $PROG",
       "Impossivel criar o processo filho!\n", false, 1, ""},
      {"another user's segment refuses its removal",
       "\"$FIXTURE\" sem 0 666\n\"$FIXTURE\" shm 4 666\nrun as_user $PROG",
       "Impossivel remover o segmento de memoria compartilhada!\n", true, 1,
       kSet + "mode=666 uid=0 value=[01]\n" + kSegment +
           "size=4 mode=666 uid=0 nattch=0\n"},
      {"another user's set refuses its removal",
       "\"$FIXTURE\" sem 0 666\nrun as_user $PROG",
       "Impossivel remover o semaforo!\n", true, 1,
       kSet + "mode=666 uid=0 value=[01]\n"},
  };
  std::vector<std::string> scripts;
  std::vector<std::vector<std::string>> envs;
  for (const Program& p : kPrograms) {
    for (const auto& c : kCases) {
      scripts.push_back(c.script);
      envs.push_back(ProgramEnvironment(p));
    }
  }
  const CaseRuns runs = RunCases(scripts, envs);
  std::size_t i = 0;
  for (const Program& p : kPrograms) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      const CaseRun& run = runs[i++];
      if (run.left_out) continue;
      ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
      EXPECT_EQ(run.Read("status"), std::to_string(c.status) + "\n");
      const std::string before = BeforeEnding(run.Read("err"), c.err);
      if (c.prints) {
        EXPECT_TRUE(AreStartLines(run.Read("out"), true));
        ExpectRelayText(before, p.guarded, 1);
      } else {
        EXPECT_EQ(before, "");
        // A child made before a failed fork may have announced itself.
        EXPECT_TRUE(AreStartLines(run.Read("out"), false));
        EXPECT_EQ(run.Read("out").find("Filho 2"), std::string::npos);
      }
      ExpectIpc(run, "ipc", c.ipc);
      EXPECT_EQ(run.Read("procs"), "");
    }
  }
}

// The sorted ends of a run whose parent exited 1 once a child had exited 1
// with its message: the parent and that child, and each other child either
// the same way or by the parent's SIGTERM.
::testing::AssertionResult EndedAfterAChildFailed(const std::string& trace) {
  const std::vector<std::string> ends = ProcessEnds(trace);
  const auto failed = std::count(ends.begin(), ends.end(), "exit1");
  const auto termed = std::count(ends.begin(), ends.end(), "SIGTERM");
  if (ends.size() == 4 && failed >= 2 && failed + termed == 4) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "ends: " << ::testing::PrintToString(ends);
}

// Text made only of copies of message, at least one.
bool OnlyCopiesOf(const std::string& text, const std::string& message) {
  if (text.empty() || text.size() % message.size() != 0) return false;
  for (std::size_t at = 0; at < text.size(); at += message.size()) {
    if (text.compare(at, message.size(), message) != 0) return false;
  }
  return true;
}

TEST(RelayRun, AChildsFailedCallEndsTheRunWithItsMessage) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  // Every case here reads the children's ends off strace.
  if (const std::string why = EmulatorLimit("traced "); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string kClock =
      "Impossivel conseguir o tempo atual, terminando.\n";
  const std::string kLockFailed =
      "chamada semop() falhou, impossivel fechar o semaforo!";
  const std::string kUnlockFailed =
      "chamada semop() falhou, impossivel liberar o semaforo!";
  const std::string kSetNotRemoved = "Impossivel remover o semaforo!\n";
  // The first child to fail ends the others, and on a loaded machine a
  // child's first second can pass before another has printed its start
  // line: each child's first clock reading waits until all three are out.
  const std::string kFailing =
      "start traced -E LD_PRELOAD=$FAILLIB -E HOLD_CALL=gettimeofday:$T/go ";
  const std::string kStarted = "\nawait lines out 3\ntouch go\nfinish";
  const std::string kRemoved =
      "\nawait printing\nawait lines err 2\nipcrm -S 0x1234\nfinish";
  const std::vector<std::string> scripts = {
      // 0, 1: no child can read the clock.
      kFailing + "-E FAIL_CALL=gettimeofday $ALPHATURN" + kStarted,
      kFailing + "-E FAIL_CALL=gettimeofday $ALPHARACE" + kStarted,
      // 2: the start-up unlock is the first, so a child's fourth unlock
      // fails, with the lock still taken.
      kFailing + "-E FAIL_CALL=unlock:5 $ALPHATURN" + kStarted,
      // 3, 4: the set goes away under the running children.
      "start traced $ALPHATURN" + kRemoved,
      "start traced $ALPHARACE" + kRemoved,
  };
  const CaseRuns runs = RunCases(scripts);
  for (const CaseRun& run : runs) {
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_TRUE(AreStartLines(run.Read("out"), true)) << run.dir;
    EXPECT_EQ(run.Read("ipc"), "") << run.dir;
    EXPECT_EQ(run.Read("procs"), "") << run.dir;
  }
  for (std::size_t i : {0u, 1u, 2u, 3u}) {
    // The parent ends the run as soon as the first child has failed.
    EXPECT_EQ(runs[i].Read("status"), "1\n") << runs[i].dir;
    EXPECT_TRUE(EndedBeforeItsTime(runs[i])) << runs[i].dir;
    EXPECT_TRUE(EndedAfterAChildFailed(runs[i].Read("trace"))) << runs[i].dir;
  }
  for (std::size_t i : {0u, 1u}) {
    SCOPED_TRACE(kPrograms[i].name + std::string(": the clock fails"));
    EXPECT_TRUE(OnlyCopiesOf(runs[i].Read("err"), kClock))
        << runs[i].Read("err");
  }
  {
    SCOPED_TRACE("alphaturn: one unlock fails");
    const CaseRun& run = runs[2];
    // Nothing follows the message: the lock stays taken, the other two
    // children wait in their lock, and the parent ends them.
    EXPECT_TRUE(IsWholeLines(BeforeEnding(run.Read("err"), kUnlockFailed), 0));
    EXPECT_EQ(
        ProcessEnds(run.Read("trace")),
        (std::vector<std::string>{"SIGTERM", "SIGTERM", "exit1", "exit1"}));
  }
  {
    SCOPED_TRACE("alphaturn: the set is removed mid-run");
    const CaseRun& run = runs[3];
    // A child fails its next lock, or the holder its unlock, and so may the
    // others before the parent ends them; the holder may finish its chunk
    // after another child's message.
    std::string err = BeforeEnding(run.Read("err"), kSetNotRemoved);
    const auto take = [&err](const std::string& message) {
      int found = 0;
      for (std::size_t at; (at = err.find(message)) != std::string::npos;) {
        err.erase(at, message.size());
        ++found;
      }
      return found;
    };
    const int locks = take(kLockFailed);
    const int unlocks = take(kUnlockFailed);
    EXPECT_TRUE(IsWholeLines(err, 2));
    EXPECT_GE(locks + unlocks, 1);
    EXPECT_LE(locks + unlocks, 3);
    EXPECT_LE(unlocks, 1);
  }
  {
    SCOPED_TRACE("alpharace: the set is removed mid-run");
    const CaseRun& run = runs[4];
    EXPECT_EQ(run.Read("status"), "1\n");
    EXPECT_TRUE(IsGarbled(BeforeEnding(run.Read("err"), kSetNotRemoved)));
    EXPECT_EQ(
        ProcessEnds(run.Read("trace")),
        (std::vector<std::string>{"SIGTERM", "SIGTERM", "SIGTERM", "exit1"}));
  }
}

// A child that ends before the parent ends it ends the run within moments:
// the parent stops the others, removes both objects and says how it went.
TEST(RelayRun, AChildsEndEndsTheRun) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const std::string kStartLineLost =
      "Impossivel escrever a linha de inicio, terminando.\n";
  const struct {
    const char* what;
    const char* script;
    bool lock_only;  // for alphaturn alone
    int status;
    std::string err;  // a pattern, after what the relay printed
    const char* out;  // a pattern
  } kCases[] = {
      {"SIGKILL on a child",
       "start $PROG\nawait printing\n"
       "kill -KILL $(children_of $PID | head -1)\nfinish",
       false, 1, "Filho [123] terminou pelo sinal SIGKILL!\n",
       "(Filho [123] comecou \\.\\.\\.\n){3}"},
      {"SIGKILL on the child that holds the lock",
       // All three stopped, the one that took the lock last holds it.
       "start $PROG\nawait printing\nkids=$(children_of $PID)\n"
       "until\n  kill -STOP $kids\n  await stopped $kids\n"
       "  holder=$(\"$FIXTURE\" holder)\ndo\n  kill -CONT $kids\ndone\n"
       "mark\nkill -KILL $holder\nkill -CONT $kids\nfinish",
       true, 1, "Filho [123] terminou pelo sinal SIGKILL!\n",
       "(Filho [123] comecou \\.\\.\\.\n){3}"},
      {"the reader of both streams goes (2>&1 | head -5)",
       "start bash -c '\"$0\" 2>&1 | head -5; exit ${PIPESTATUS[0]}' $PROG\n"
       "finish",
       false, 141, "", "([^\n]*\n){5}"},
      {"standard error on a full device",
       "start bash -c 'exec \"$0\" 2>/dev/full' $PROG\nfinish", false, 1, "",
       "(Filho [123] comecou \\.\\.\\.\n){1,3}"},
      {"standard error closed",
       "start bash -c 'exec \"$0\" 2>&-' $PROG\nfinish", false, 1, "",
       "(Filho [123] comecou \\.\\.\\.\n){1,3}"},
      {"standard error at its file size limit",
       "start bash -c 'exec prlimit --fsize=1 \"$0\" 2>\"$T/big\"' $PROG\n"
       "finish",
       false, 1, "", "(Filho [123] comecou \\.\\.\\.\n){1,3}"},
      {"standard output on a full device",
       "start bash -c 'exec \"$0\" >/dev/full' $PROG\nfinish", false, 1,
       "(" + kStartLineLost + "){1,3}", ""},
  };
  std::vector<std::string> scripts;
  std::vector<std::vector<std::string>> envs;
  for (const Program& p : kPrograms) {
    for (const auto& c : kCases) {
      if (!p.guarded && c.lock_only) continue;
      scripts.push_back(c.script);
      envs.push_back(ProgramEnvironment(p));
    }
  }
  const CaseRuns runs = RunCases(scripts, envs);
  std::size_t i = 0;
  for (const Program& p : kPrograms) {
    for (const auto& c : kCases) {
      if (!p.guarded && c.lock_only) continue;
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      const CaseRun& run = runs[i++];
      ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
      EXPECT_EQ(run.Read("status"), std::to_string(c.status) + "\n");
      // Ended by the event, before the run's own end.
      EXPECT_TRUE(EndedBeforeItsTime(run));
      // The relay's characters, then the parent's message if any.
      const std::string err = run.Read("err");
      const std::size_t relay_end =
          std::min(err.find("Filho"), err.find("Impossivel"));
      const std::string printed = err.substr(0, relay_end);
      EXPECT_EQ(printed.find_first_not_of(kLine + "\n"), std::string::npos)
          << printed;
      const std::string said =
          relay_end == std::string::npos ? "" : err.substr(relay_end);
      EXPECT_TRUE(MatchesWhole(said, c.err)) << said;
      const std::string out = run.Read("out");
      EXPECT_TRUE(MatchesWhole(out, c.out)) << out;
      EXPECT_EQ(run.Read("ipc"), "");
      EXPECT_EQ(run.Read("procs"), "");
    }
  }
}

// Ctrl-Z and fg, over and over, while two children wait for the lock: a
// wait cut short is made again, and the run goes on as if nothing happened.
// The stops go to the relay's four processes one by one, as a terminal
// sends them, from a shell that does not watch for stops itself.
TEST(RelayRun, StopAndContinueChangeNothing) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const CaseRuns runs = RunCases({
      "start bash -c '\"$0\"; exit $?' $ALPHATURN\nawait printing\n"
      "relay=$(children_of $PID)\nall=\"$relay $(children_of $relay)\"\n"
      "for round in 1 2 3; do\n"
      "  kill -TSTP $all\n  await stopped $all\n"
      "  n=$(newlines err)\n  kill -CONT $all\n"
      "done\n"
      "await lines err $((n + 1))\nfinish",
  });
  const CaseRun& run = runs[0];
  ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
  EXPECT_EQ(run.Read("status"), "0\n");
  EXPECT_GE(std::stoi(run.Read("ms")), kRunMs);
  EXPECT_TRUE(AreStartLines(run.Read("out"), true));
  EXPECT_TRUE(IsWholeLines(run.Read("err"), 2));
  EXPECT_EQ(run.Read("ipc"), "");
  EXPECT_EQ(run.Read("procs"), "");
}

TEST(RelayRun, InterruptionsCleanUpAndEndTheParentByTheSignal) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const std::string kBoth = kSet + "mode=600 uid=0 value=[01]\n" + kSegment +
                            "size=4 mode=600 uid=0 nattch=0\n";
  const struct {
    const char* what;
    Program program;
    const char* script;
    int status;
    bool full_run;     // lasts the 20 seconds
    std::string ipc;   // what stays, as a pattern
    const char* look;  // a file the script wrote mid-run, or null
    std::string seen;  // what it holds, as a pattern
  } kCases[] = {
      {"Ctrl-C to the process group", kPrograms[0],
       "start $PROG\nawait printing\nkill -INT -- -$PID\nfinish", 130, false,
       "", nullptr, ""},
      {"Ctrl-C to the process group", kPrograms[1],
       "start $PROG\nawait printing\nkill -INT -- -$PID\nfinish", 130, false,
       "", nullptr, ""},
      {"SIGTERM to the parent alone", kPrograms[0],
       "start $PROG\nawait printing\nkill -TERM $PID\nfinish", 143, false, "",
       nullptr, ""},
      {"SIGHUP to the parent alone", kPrograms[0],
       "start $PROG\nawait printing\nkill -HUP $PID\nfinish", 129, false, "",
       nullptr, ""},
      {"SIGTERM during the set-up is held until the children exist",
       kPrograms[0],
       // Held in its shmget until the signal has been sent.
       "start env LD_PRELOAD=$FAILLIB HOLD_CALL=shmget:$T/go $PROG\n"
       "await shows '^sem '\nkill -TERM $PID\ntouch go\nfinish",
       143, false, "", nullptr, ""},
      {"SIGHUP ignored at the start (nohup) changes nothing", kPrograms[0],
       "start nohup $PROG\nawait printing\nkill -HUP $PID\nfinish", 0, true, "",
       nullptr, ""},
      {"kill -9 of the parent leaves no child running", kPrograms[0],
       "start $PROG\nawait printing\nkill -KILL $PID\nwait $PID\necho $? > "
       "status\n"
       "wait $READER\n"
       "for i in $(seq $((HANG_SECONDS * 20))); do\n"
       "  \"$FIXTURE\" procs > all\n  grep -qv ' Z ' all || break\n"
       "  sleep 0.05\ndone\n"
       "grep -v ' Z ' all > procs\n\"$FIXTURE\" show > ipc",
       137, false, kBoth, nullptr, ""},
      {"SIGTERM ignored at the start leaves the parent running", kPrograms[0],
       "start env --ignore-signal=TERM $PROG\nawait printing\nkill -TERM "
       "$PID\nfinish",
       0, true, "", nullptr, ""},
      {"SIGTERM blocked at the start still ends the run", kPrograms[0],
       "start env --block-signal=TERM $PROG\nawait printing\nkill -TERM "
       "$PID\nfinish",
       143, false, "", nullptr, ""},
      {"a child stopped and left so still ends with the run", kPrograms[0],
       "start $PROG\nawait printing\n"
       "child=$(children_of $PID | head -1)\nkill -STOP $child\nfinish",
       0, true, "", nullptr, ""},
      {"SIGUSR1 ignored at the start changes nothing", kPrograms[0],
       "start env --ignore-signal=USR1 $PROG\nawait printing\n"
       "kill -USR1 $PID\nfinish",
       0, true, "", nullptr, ""},
      {"SIGTERM to a relay that is the first process of its PID namespace",
       kPrograms[0],
       "start unshare --pid --fork env --default-signal $PROG\nawait printing\n"
       "kill -TERM $(children_of $PID)\nfinish",
       143, false, "", nullptr, ""},
      {"a new set reads 1 once set up", kPrograms[0],
       // The children are held before their first turn.
       "start env LD_PRELOAD=$FAILLIB HOLD_CALL=gettimeofday:$T/go $PROG\n"
       "await shows '^shm '\n\"$FIXTURE\" state > early\n"
       "kill -TERM $PID\nfinish",
       143, false, "", "early", "value=1 waiting=0\n"},
      {"a leftover set at 1 reads 2 once set up", kPrograms[0],
       "\"$FIXTURE\" sem 1 600\n"
       "start env LD_PRELOAD=$FAILLIB HOLD_CALL=gettimeofday:$T/go $PROG\n"
       "await shows '^shm '\n\"$FIXTURE\" state > early\n"
       "kill -TERM $PID\nfinish",
       143, false, "", "early", "value=2 waiting=0\n"},
  };
  std::vector<std::string> scripts;
  std::vector<std::vector<std::string>> envs;
  for (const auto& c : kCases) {
    scripts.push_back(c.script);
    envs.push_back(ProgramEnvironment(c.program));
  }
  // Every other signal whose default action ends a process does the same.
  const struct {
    const char* name;
    int number;
  } kOtherSignals[] = {{"QUIT", SIGQUIT}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
                       {"PIPE", SIGPIPE}, {"ALRM", SIGALRM}, {"XCPU", SIGXCPU}};
  for (const auto& sig : kOtherSignals) {
    scripts.push_back(std::string("ulimit -c 0\nstart $ALPHATURN\n"
                                  "await printing\nkill -") +
                      sig.name + " $PID\nfinish");
  }
  const CaseRuns runs = RunCases(scripts, envs);
  for (std::size_t i = std::size(kCases); i < runs.size(); ++i) {
    const auto& sig = kOtherSignals[i - std::size(kCases)];
    SCOPED_TRACE(std::string("alphaturn: SIG") + sig.name + " to the parent");
    const CaseRun& run = runs[i];
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), std::to_string(128 + sig.number) + "\n");
    EXPECT_TRUE(EndedBeforeItsTime(run));
    EXPECT_TRUE(IsWholeLines(run.Read("err"), 0));
    EXPECT_EQ(run.Read("ipc"), "");
    EXPECT_EQ(run.Read("procs"), "");
  }
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(std::string(c.program.name) + ": " + c.what);
    const CaseRun& run = runs[i];
    if (run.left_out) continue;
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), std::to_string(c.status) + "\n");
    if (run.Read("ms").find("no ms") == std::string::npos) {
      if (c.full_run) {
        EXPECT_GE(std::stoi(run.Read("ms")), kRunMs);
      } else {
        // Ended by what the case did, before the run's own end.
        EXPECT_TRUE(EndedBeforeItsTime(run));
      }
    }
    EXPECT_TRUE(AreStartLines(run.Read("out"), c.full_run));
    if (c.program.guarded) {
      EXPECT_TRUE(IsWholeLines(run.Read("err"), 0));
    }
    ExpectIpc(run, "ipc", c.ipc);
    EXPECT_EQ(run.Read("procs"), "");
    if (c.look != nullptr) ExpectIpc(run, c.look, c.seen);
  }
}

}  // namespace
