// semapharo as a user runs it, each case in its own IPC and PID namespace:
// the report, its single-precision arithmetic through a scripted clock,
// every failure with what stays behind, and a run during a relay run.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/namespace_case.h"
#include "tests/relay_output.h"
#include "tests/text_match.h"

namespace {

const std::string kSet = "sem key=0x00001234 nsems=1 ";

// The report, with the two figures as groups.
const std::string kReport =
    "\n\n===== Tempos para Abrir e Fechar Semafaros ======\n\n"
    "\tO tempo medio : (-?[0-9]+\\.[0-9]{12}) s\n"
    "\tO tempo maximo: (-?[0-9]+\\.[0-9]{12}) s\n\n";

std::string Report(const std::string& mean, const std::string& maximum) {
  return "\n\n===== Tempos para Abrir e Fechar Semafaros ======\n\n"
         "\tO tempo medio : " +
         mean +
         " s\n"
         "\tO tempo maximo: " +
         maximum + " s\n\n";
}

// How many lines of an strace log begin with the call's name.
int Calls(const std::string& log, const std::string& name) {
  int n = 0;
  for (const std::string& line : Lines(log))
    n += line.rfind(name + "(", 0) == 0;
  return n;
}

TEST(Semapharo, ReportsMeanAndMaximumOf500Pairs) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const std::vector<std::string> scripts = {
      "run $SEMAPHARO",
      "run $SEMAPHARO -n 10 --help",  // arguments change nothing
      "run strace -q -o \"$T/calls\" -e trace=semget,semop,semtimedop,semctl "
      "-E ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" $SEMAPHARO",
  };
  const CaseRuns runs = RunCases(scripts);
  for (const CaseRun& run : runs) {
    SCOPED_TRACE(run.dir);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), "0\n");
    EXPECT_EQ(run.Read("err"), "");
    const std::string out = run.Read("out");
    std::vector<std::string> figures;
    ASSERT_TRUE(MatchesWhole(out, kReport, &figures)) << out;
    const double mean = std::stod(figures[1]);
    const double maximum = std::stod(figures[2]);
    EXPECT_GE(mean, 0.0);
    // The mean is summed in single precision, as the program's figures
    // are: where every pair took the same microsecond, 500 rounded sums
    // may put it a little above the maximum, by at most 500 float steps.
    EXPECT_LE(mean, maximum * (1 + 500.0 / (1 << 24)));
    EXPECT_EQ(run.Read("ipc"), "");
    EXPECT_EQ(run.Read("procs"), "");
  }
  const std::string calls = runs[2].Read("calls");
  EXPECT_EQ(Calls(calls, "semget"), 1);
  EXPECT_NE(calls.find("semget(0x1234, 1, IPC_CREAT|0600)"), std::string::npos)
      << calls.substr(0, 500);
  // One start-up unlock and 500 pairs; glibc's semop enters the kernel as
  // semtimedop.
  EXPECT_EQ(Calls(calls, "semop") + Calls(calls, "semtimedop"), 1001);
  EXPECT_EQ(Calls(calls, "semctl"), 1);
  EXPECT_NE(calls.find("IPC_RMID"), std::string::npos);
}

// A clock script of 500 (t0, t1) pairs, with the first pairs given and
// the rest repeating the last.
struct Pair {
  long long s0, us0, s1, us1;
};
std::string ClockScript(const std::vector<Pair>& given) {
  std::ostringstream text;
  for (int i = 0; i < 500; ++i) {
    const Pair& p = given[std::min<std::size_t>(static_cast<std::size_t>(i),
                                                given.size() - 1)];
    text << p.s0 << " " << p.us0 << "\n" << p.s1 << " " << p.us1 << "\n";
  }
  return text.str();
}

TEST(Semapharo, FiguresFollowSinglePrecisionArithmetic) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  // The figures were worked out apart from the program, by rounding each
  // step to single precision as the report defines it.
  const struct {
    const char* what;
    std::vector<Pair> pairs;
    const char* mean;
    const char* maximum;
  } kCases[] = {
      {"every pair inside one microsecond",
       {{5, 10, 5, 10}},
       "0.000000000000",
       "0.000000000000"},
      {"one pair across a second boundary, the rest none",
       {{100, 999999, 101, 1}, {101, 1, 101, 1}},
       "0.000000004000",
       "0.000002000000"},
      {"every pair a step backwards: a negative mean, maximum 0",
       {{7, 500, 7, 499}},
       "-0.000001000002",
       "0.000000000000"},
      {"a step backwards lowers the total, not the maximum",
       {{7, 500, 7, 480}, {7, 500, 7, 503}},
       "0.000002954014",
       "0.000003000000"},
      {"pairs tying the maximum keep it",
       {{1, 0, 1, 4}, {1, 0, 1, 2}, {1, 0, 1, 4}},
       "0.000003996009",
       "0.000004000000"},
      {"a microsecond each: single precision drifts off 0.000001",
       {{1, 0, 1, 1}},
       "0.000001000002",
       "0.000001000000"},
      {"small pairs after a whole second vanish in the total",
       {{9, 0, 10, 0}, {10, 0, 10, 1}},
       "0.002000951767",
       "1.000000000000"},
  };
  std::vector<std::string> scripts;
  for (const auto& c : kCases) {
    scripts.push_back("cat > clock <<'END'\n" + ClockScript(c.pairs) +
                      "END\n"
                      "run env LD_PRELOAD=$FAILLIB CLOCK_SCRIPT=\"$T/clock\" "
                      "$SEMAPHARO");
  }
  const CaseRuns runs = RunCases(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCases[i].what);
    const CaseRun& run = runs[i];
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    // Reading the clock more than 1000 times would abort the run.
    EXPECT_EQ(run.Read("status"), "0\n");
    EXPECT_EQ(run.Read("err"), "");
    EXPECT_EQ(run.Read("out"), Report(kCases[i].mean, kCases[i].maximum));
  }
}

TEST(Semapharo, EachFailureWritesItsTextsAndLeavesTheSet) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const struct {
    const char* what;
    const char* script;
    std::string out;
    std::string err;
    std::string ipc;
  } kCases[] = {
      {"another user's set refuses the get",
       "\"$FIXTURE\" sem 0 600\nrun as_user $SEMAPHARO", "",
       "\n Erro na requisicao de criacao do semapharo - semget \n"
       ": Permission denied\n"
       "Erro na requisicao de criacao do semapharo - semget",
       kSet + "mode=600 uid=0 value=0\n"},
      {"a set at its largest value refuses the start-up unlock",
       "\"$FIXTURE\" sem 32767 600\nrun $SEMAPHARO", "",
       "\n Erro ao usar o semapharo na chamada semop\n"
       ": Numerical result out of range\n",
       kSet + "mode=600 uid=0 value=32767\n"},
      {"the first lock fails",
       "run env LD_PRELOAD=$FAILLIB FAIL_CALL=lock:1 $SEMAPHARO",
       "\nImpossivel fechar semafaro\n",
       "\nImpossivel fechar semafaro\n: Invalid argument\n",
       kSet + "mode=600 uid=0 value=1\n"},
      {"a lock deep in the loop fails",
       "run env LD_PRELOAD=$FAILLIB FAIL_CALL=lock:300 $SEMAPHARO",
       "\nImpossivel fechar semafaro\n",
       "\nImpossivel fechar semafaro\n: Invalid argument\n",
       kSet + "mode=600 uid=0 value=1\n"},
      {"an unlock fails, leaving the set taken",
       "run env LD_PRELOAD=$FAILLIB FAIL_CALL=unlock:2 $SEMAPHARO",
       "\nImpossivel abrir semafaro\n",
       "\nImpossivel abrir semafaro\n: Invalid argument\n",
       kSet + "mode=600 uid=0 value=0\n"},
      {"the report cannot be written; the set is removed all the same",
       "run bash -c 'exec \"$0\" > /dev/full' $SEMAPHARO", "",
       "\nImpossivel escrever o relatorio\n: No space left on device\n", ""},
      {"another user's set refuses its removal, and no report follows",
       "\"$FIXTURE\" sem 0 666\nrun as_user $SEMAPHARO", "",
       "Impossivel remover o semaforo!\n", kSet + "mode=666 uid=0 value=1\n"},
  };
  std::vector<std::string> scripts;
  for (const auto& c : kCases) scripts.push_back(c.script);
  const CaseRuns runs = RunCases(scripts);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCases[i].what);
    const CaseRun& run = runs[i];
    if (run.left_out) continue;
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), "1\n");
    EXPECT_EQ(run.Read("out"), kCases[i].out);
    EXPECT_EQ(run.Read("err"), kCases[i].err);
    EXPECT_EQ(run.Read("ipc"), kCases[i].ipc);
  }
}

// A signal that would end it, even as the first process of a PID
// namespace, removes the set first. The benchmark is held at its first
// clock reading, with the set made and unlocked.
TEST(Semapharo, ASignalRemovesTheSetFirst) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const struct {
    const char* what;
    const char* script;
    int status;
  } kCases[] = {
      {"Ctrl-C", "start $HELD\nawait shows '^sem '\nkill -INT -- -$PID\nfinish",
       130},
      {"SIGTERM to the first process of a PID namespace",
       "start unshare --pid --fork env --default-signal $HELD\nawait shows "
       "'^sem '\n"
       "kill -TERM $(children_of $PID)\nfinish",
       143},
      {"SIGHUP", "start $HELD\nawait shows '^sem '\nkill -HUP $PID\nfinish",
       129},
  };
  // $HELD: semapharo held before its first clock reading until the case
  // makes the file go in its folder.
  const std::vector<std::string> held = {
      "HELD=env LD_PRELOAD=" + FailLibPath() + " HOLD_CALL=gettimeofday:go " +
      ProgramPath("semapharo")};
  std::vector<std::string> scripts;
  std::vector<std::vector<std::string>> envs;
  for (const auto& c : kCases) {
    scripts.push_back(c.script);
    envs.push_back(held);
  }
  const CaseRuns runs = RunCases(scripts, envs);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCases[i].what);
    const CaseRun& run = runs[i];
    if (run.left_out) continue;
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), std::to_string(kCases[i].status) + "\n");
    EXPECT_EQ(run.Read("out"), "");
    EXPECT_EQ(run.Read("err"), "");
    EXPECT_EQ(run.Read("ipc"), "");
    EXPECT_EQ(run.Read("procs"), "");
  }
}

// The benchmark and the relay meet on one set: the benchmark's start-up
// unlock lets two relay children hold the lock at once, and its removal
// takes the set away from them and from the relay parent.
TEST(Semapharo, DuringARelayRunSharesAndRemovesItsSet) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const CaseRuns runs = RunCases({
      "start $ALPHATURN\nawait lines err 10\n"
      // Held between its start-up unlock and its first pair until two
      // holders have garbled a line.
      "env LD_PRELOAD=$FAILLIB HOLD_CALL=gettimeofday:$T/go $SEMAPHARO "
      "> bench.out 2> bench.err &\n"
      "BENCH=$!\nawait lines err 1 garbled\ntouch go\n"
      "wait $BENCH\necho $? > bench.status\nfinish",
  });
  const CaseRun& run = runs[0];
  ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
  EXPECT_EQ(run.Read("bench.status"), "0\n");
  EXPECT_TRUE(MatchesWhole(run.Read("bench.out"), kReport));
  EXPECT_EQ(run.Read("bench.err"), "");

  EXPECT_EQ(run.Read("status"), "1\n");
  std::string err = run.Read("err");
  const std::string kSetNotRemoved = "Impossivel remover o semaforo!\n";
  ASSERT_GE(err.size(), kSetNotRemoved.size());
  EXPECT_EQ(err.substr(err.size() - kSetNotRemoved.size()), kSetNotRemoved);
  // Whole lines until the benchmark started; then lines that two holders
  // garbled; then the children's failed lock or unlock.
  const std::size_t garbled = [&err] {
    std::size_t begin = 0;
    for (std::size_t end; (end = err.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
      if (err.compare(begin, end - begin, kLine) != 0) return begin;
    }
    return std::string::npos;
  }();
  ASSERT_NE(garbled, std::string::npos) << "no line came out garbled";
  EXPECT_TRUE(IsWholeLines(err.substr(0, garbled), 10));
  int failures = 0;
  for (std::size_t at = 0;
       (at = err.find("chamada semop() falhou", at)) != std::string::npos;
       ++at) {
    ++failures;
  }
  // The first child to fail ends the run; the others may fail before the
  // parent ends them.
  EXPECT_GE(failures, 1);
  EXPECT_LE(failures, 3);
  EXPECT_EQ(run.Read("ipc"), "");
  EXPECT_EQ(run.Read("procs"), "");
}

}  // namespace
