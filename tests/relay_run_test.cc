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
  EXPECT_TRUE(std::regex_match(ipc, std::regex(pattern)))
      << file << " holds:\n" << ipc << "wanted:\n" << pattern;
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
  const bool ends = err.size() >= ending.size() &&
                    err.compare(err.size() - ending.size(), ending.size(),
                                ending) == 0;
  EXPECT_TRUE(ends) << "stderr does not end with \"" << ending << "\": ..."
                    << err.substr(err.size() > 300 ? err.size() - 300 : 0);
  return ends ? err.substr(0, err.size() - ending.size()) : err;
}

TEST(RelayRun, CompleteRunPrintsForTwentySecondsAndLeavesNothing) {
  if (const std::string why = Unavailable(Need::kNamespaces); !why.empty()) {
    GTEST_SKIP() << why;
  }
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
    scripts.push_back(ForProgram(
        std::string("start $PROG") + c.args +
            "\nsleep 3\n\"$FIXTURE\" show > during\nfinish",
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
    ExpectRelayText(run.Read("err"), cases[i].program.guarded, 10);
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
  if (const std::string why = Unavailable(Need::kSecondUser); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const struct {
    const char* what;
    const char* script;
    std::string err;   // stderr ends so; before it only the relay's output
    bool prints;       // whether the children ran and printed
    int status;
    std::string ipc;   // what stays, as a pattern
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
       "run as_user prlimit --nproc=1 -- $PROG",
       "Impossivel criar o processo filho!\n", false, 1, ""},
      {"the second child cannot be made",
       "run as_user prlimit --nproc=2 -- $PROG",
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
      ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
      EXPECT_EQ(run.Read("status"), std::to_string(c.status) + "\n");
      const std::string before = BeforeEnding(run.Read("err"), c.err);
      if (c.prints) {
        EXPECT_TRUE(AreStartLines(run.Read("out"), true));
        ExpectRelayText(before, p.guarded, 10);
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

}  // namespace
