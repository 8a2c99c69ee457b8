// alphaturn and alpharace as a user runs them, each case in its own IPC and
// PID namespace: complete runs, every failure with its message and what it
// leaves behind, and interruptions.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/namespace_case.h"
#include "tests/relay_output.h"

namespace {

const std::string kSet = "sem key=0x00001234 nsems=1 ";
const std::string kSegment = "shm key=0x00004321 ";

struct Program {
  const char* name;
  const char* var;
  bool guarded;
};
const Program kPrograms[] = {{"alphaturn", "$ALPHATURN", true},
                             {"alpharace", "$ALPHARACE", false}};

// Replaces each $PROG in a script with the program's variable.
std::string ForProgram(std::string script, const Program& program) {
  for (std::size_t at; (at = script.find("$PROG")) != std::string::npos;) {
    script.replace(at, 5, program.var);
  }
  return script;
}

void ExpectIpc(const CaseRun& run, const std::string& file,
               const std::string& pattern) {
  const std::string ipc = run.Read(file);
  EXPECT_TRUE(std::regex_match(ipc, std::regex(pattern))) << file << " holds:\n"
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
  for (const Case& c : cases) {
    scripts.push_back(
        ForProgram(std::string("start $PROG") + c.args +
                       "\nawait printing\n\"$FIXTURE\" show > during\nfinish",
                   c.program));
  }
  const std::vector<CaseRun> runs = RunCases(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].program.name) + cases[i].args);
    const CaseRun& run = runs[i];
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), "0\n");
    const int ms = std::stoi(run.Read("ms"));
    EXPECT_GE(ms, 20000);
    EXPECT_LE(ms, 25000);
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
  ForgetCases(runs);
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
  for (const Program& p : kPrograms) {
    for (const auto& c : kCases) scripts.push_back(ForProgram(c.script, p));
  }
  const std::vector<CaseRun> runs = RunCases(scripts);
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
  ForgetCases(runs);
}

TEST(RelayRun, AChildsFailedCallEndsThatChildWithItsMessage) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const std::string kClock =
      "Impossivel conseguir o tempo atual, terminando.\n";
  const std::string kLockFailed =
      "chamada semop() falhou, impossivel fechar o semaforo!";
  const std::string kUnlockFailed =
      "chamada semop() falhou, impossivel liberar o semaforo!";
  const std::string kSetNotRemoved = "Impossivel remover o semaforo!\n";
  const std::vector<std::string> scripts = {
      // 0, 1: no child can read the clock.
      "run traced -E LD_PRELOAD=$FAILLIB -E FAIL_CALL=gettimeofday $ALPHATURN",
      "run traced -E LD_PRELOAD=$FAILLIB -E FAIL_CALL=gettimeofday $ALPHARACE",
      // 2: the start-up unlock is the first, so a child's fourth unlock
      // fails, with the lock still taken.
      std::string("start traced -E LD_PRELOAD=$FAILLIB -E FAIL_CALL=unlock:5 "
                  "$ALPHATURN\nawait state_is 'value=0 waiting=2'\n"
                  "\"$FIXTURE\" state > during\nfinish"),
      // 3, 4: the set goes away under the running children.
      "start traced $ALPHATURN\nawait lines err 10\nipcrm -S 0x1234\nfinish",
      "start traced $ALPHARACE\nawait lines err 10\nipcrm -S 0x1234\nfinish",
  };
  const std::vector<CaseRun> runs = RunCases(scripts);
  for (const CaseRun& run : runs) {
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_TRUE(AreStartLines(run.Read("out"), true)) << run.dir;
    EXPECT_EQ(run.Read("ipc"), "") << run.dir;
    EXPECT_EQ(run.Read("procs"), "") << run.dir;
  }
  for (std::size_t i : {0u, 1u}) {
    SCOPED_TRACE(kPrograms[i].name + std::string(": the clock fails"));
    EXPECT_EQ(runs[i].Read("status"), "0\n");
    EXPECT_EQ(runs[i].Read("err"), kClock + kClock + kClock);
    EXPECT_EQ(ProcessEnds(runs[i].Read("trace")),
              (std::vector<std::string>{"exit0", "exit1", "exit1", "exit1"}));
  }
  {
    SCOPED_TRACE("alphaturn: one unlock fails");
    const CaseRun& run = runs[2];
    EXPECT_EQ(run.Read("status"), "0\n");
    // Nothing follows the message: the lock stays taken and the other two
    // children wait in their lock until the parent ends them.
    EXPECT_TRUE(IsWholeLines(BeforeEnding(run.Read("err"), kUnlockFailed), 0));
    EXPECT_EQ(run.Read("during"), "value=0 waiting=2\n");
    EXPECT_EQ(
        ProcessEnds(run.Read("trace")),
        (std::vector<std::string>{"SIGTERM", "SIGTERM", "exit0", "exit1"}));
  }
  {
    SCOPED_TRACE("alphaturn: the set is removed mid-run");
    const CaseRun& run = runs[3];
    EXPECT_EQ(run.Read("status"), "1\n");
    // Each child fails its next lock, or the holder its unlock, once; the
    // holder may finish its chunk after another child's message.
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
    EXPECT_TRUE(IsWholeLines(err, 10));
    EXPECT_EQ(locks + unlocks, 3);
    EXPECT_LE(unlocks, 1);
    EXPECT_EQ(ProcessEnds(run.Read("trace")),
              (std::vector<std::string>{"exit1", "exit1", "exit1", "exit1"}));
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
  ForgetCases(runs);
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
       "for i in $(seq 1800); do\n"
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
      {"a stopped child holds back the removal until it has ended",
       kPrograms[0],
       "start $PROG\nawait printing\n"
       "for p in /proc/[0-9]*; do\n"
       "  [ \"$(cut -d' ' -f4 $p/stat)\" = $PID ] && child=${p#/proc/}\n"
       "done\n"
       "kill -STOP $child\nawait shows nattch=2\n\"$FIXTURE\" show > held\n"
       "kill -CONT $child\nfinish",
       0, true, "", "held",
       // The waiting parent and the stopped child are still attached.
       kSet + "mode=600 uid=0 value=[01]\n" + kSegment +
           "size=4 mode=600 uid=0 nattch=2\n"},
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
  for (const auto& c : kCases) {
    scripts.push_back(ForProgram(c.script, c.program));
  }
  const std::vector<CaseRun> runs = RunCases(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(std::string(c.program.name) + ": " + c.what);
    const CaseRun& run = runs[i];
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), std::to_string(c.status) + "\n");
    if (run.Read("ms").find("no ms") == std::string::npos) {
      const int ms = std::stoi(run.Read("ms"));
      if (c.full_run) {
        EXPECT_GE(ms, 20000);
      } else {
        EXPECT_LT(ms, 15000);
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
  ForgetCases(runs);
}

}  // namespace
