// Every system call the programs make, failed in turn by strace's fault
// injection at its first few calls in each process: whatever fails, a run
// ends in bounded time, without a crash, with its parent last; a failure
// says so; an interruption (EINTR) is made again and never reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/namespace_case.h"
#include "tests/relay_output.h"
#include "tests/text_match.h"

namespace {

enum Programs { kTurn = 1, kRace = 2, kBench = 4, kRelays = kTurn | kRace };

struct Fault {
  const char* call;
  const char* error;
  std::vector<int> whens;  // which call in each process fails
  int programs;
};

// What each call can be made to do; EINTR only where the call can wait,
// the one place a real kernel gives it.
const Fault kFaults[] = {
    {"semget", "EACCES", {1}, kRelays | kBench},
    {"semtimedop", "EINTR", {1}, kRelays | kBench},
    {"semtimedop", "EINTR", {2, 3}, kTurn | kBench},
    {"semtimedop", "EIDRM", {1}, kRelays | kBench},
    {"semtimedop", "EIDRM", {2, 3}, kTurn | kBench},
    {"shmget", "ENOMEM", {1}, kRelays},
    {"shmat", "EACCES", {1}, kRelays},
    {"clone", "EAGAIN", {1, 2, 3}, kRelays},
    {"write", "EINTR", {1, 2, 3}, kRelays},
    {"write", "ENOSPC", {1, 2, 3}, kRelays},
    {"write", "EINTR", {1}, kBench},
    {"write", "ENOSPC", {1}, kBench},
    {"clock_nanosleep", "EINTR", {1, 2, 3}, kRelays},
    {"clock_nanosleep", "EINVAL", {1}, kRelays},
    {"rt_sigtimedwait", "EINTR", {1, 2}, kRelays},
    {"rt_sigtimedwait", "EINVAL", {1}, kRelays},
    {"wait4", "ECHILD", {1, 2}, kRelays},
    {"kill", "EPERM", {1, 2, 3}, kRelays},
    {"shmctl", "EINVAL", {1}, kRelays},
    {"semctl", "EPERM", {1}, kRelays | kBench},
};

struct Row {
  const char* program;
  const char* var;
  bool relay;
  bool guarded;
  const Fault* fault;
  int when;
  std::string Name() const {
    return std::string(program) + " " + fault->call + "=" + fault->error +
           " at call " + std::to_string(when);
  }
};

std::vector<Row> Rows() {
  const struct {
    Programs bit;
    const char* name;
    const char* var;
  } kPrograms[] = {{kTurn, "alphaturn", "$ALPHATURN"},
                   {kRace, "alpharace", "$ALPHARACE"},
                   {kBench, "semapharo", "$SEMAPHARO"}};
  std::vector<Row> rows;
  for (const auto& p : kPrograms) {
    for (const Fault& f : kFaults) {
      if ((f.programs & p.bit) == 0) continue;
      for (const int when : f.whens) {
        rows.push_back(
            {p.name, p.var, p.bit != kBench, p.bit == kTurn, &f, when});
      }
    }
  }
  return rows;
}

// The parent's execve comes first in the trace, so its pid is the first.
// Ends after it would be processes that outlived it.
::testing::AssertionResult ParentEndedLast(const std::string& trace) {
  const std::vector<std::string> lines = Lines(trace);
  if (lines.empty()) return ::testing::AssertionFailure() << "empty trace";
  const std::string parent = lines[0].substr(0, lines[0].find(' '));
  std::string last;
  for (const std::string& line : lines) {
    if (line.find("+++ ") != std::string::npos) last = line;
  }
  if (last.substr(0, last.find(' ')) == parent) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the parent " << parent << " did not end last: " << last;
}

// The most calls of `call` that one process of the trace began.
std::size_t MostCalls(const std::string& trace, const std::string& call) {
  std::map<std::string, std::size_t> by_pid;
  std::size_t most = 0;
  for (const std::string& line : Lines(trace)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::size_t name = line.find_first_not_of(' ', space);
    if (name == std::string::npos ||
        line.compare(name, call.size() + 1, call + "(") != 0) {
      continue;
    }
    most = std::max(most, ++by_pid[line.substr(0, space)]);
  }
  return most;
}

TEST(FaultSweep, EveryCallFailingEndsTheRunCleanly) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const std::vector<Row> rows = Rows();
  std::vector<std::string> scripts;
  for (const Row& row : rows) {
    const std::string call = row.fault->call;
    std::string script =
        std::string("start strace -f -q --seccomp-bpf -o \"$T/trace\" ") +
        "-e trace=execve," + call + " -e inject=" + call +
        ":error=" + row.fault->error + ":when=" + std::to_string(row.when) +
        " -E ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " + row.var + "\n";
    if (row.relay) {
      // Three lines, or the run's own end; then Ctrl-C to the relay's
      // parent, strace's child, if it is still there.
      script +=
          "end=$((SECONDS + HANG_SECONDS))\n"
          "until lines err 3 || ! alive $PID; do\n"
          "  [ $SECONDS -lt $end ] || { echo hung: no three lines >&2; "
          "exit 3; }\n  sleep 0.02\ndone\n"
          "relay=$(children_of $PID)\n"
          "[ -z \"$relay\" ] || kill -INT $relay\n";
    }
    scripts.push_back(script + "finish");
  }
  const CaseRuns runs = RunCases(scripts);
  const std::string kMessage =
      "Impossivel|chamada|Erro|Filho [123] terminou pelo sinal";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.Name());
    const CaseRun& run = runs[i];
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    const std::string trace = run.Read("trace");
    // The call that fails is made, unless the run ended before a later
    // one of them: a relay whose children all ended at once makes no
    // second wait for them.
    const std::size_t made = MostCalls(trace, row.fault->call);
    EXPECT_TRUE(made >= 1 || row.when > 1) << "the call was never made";
    if (made >= static_cast<std::size_t>(row.when)) {
      EXPECT_NE(trace.find("(INJECTED)"), std::string::npos)
          << "the fault was never injected";
    }
    const std::string status = run.Read("status");
    const std::string err = run.Read("err");
    const bool message = Finds(err, kMessage);
    // What happened, for a look at the whole sweep in the test's log.
    std::vector<std::string> first;
    Finds(err, "(Impossivel|chamada|Erro|Filho)[^\n]*", &first);
    std::cout << row.Name() << ": status " << status.substr(0, 3)
              << (first.empty() ? "" : ", \"" + first[0] + "\"") << "\n";
    EXPECT_TRUE(ParentEndedLast(trace));
    EXPECT_EQ(run.Read("procs"), "");
    if (std::string(row.fault->error) == "EINTR") {
      EXPECT_TRUE(status == "0\n" || (row.relay && status == "130\n"))
          << status;
      EXPECT_FALSE(message) << err;
      if (row.guarded) {
        EXPECT_TRUE(IsWholeLines(err, 0));
      }
    } else {
      EXPECT_TRUE(status == "0\n" || status == "1\n" ||
                  (row.relay && status == "130\n"))
          << status;
      if (status == "1\n") {
        EXPECT_TRUE(message) << err;
      }
    }
    if (status != "1\n") {
      EXPECT_EQ(run.Read("ipc"), "");
    }
  }
}

}  // namespace
