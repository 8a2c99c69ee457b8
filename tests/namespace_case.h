// Runs test scripts each in a fresh private IPC and PID namespace, so that
// no case sees the machine's objects or another case's, and nothing a case
// starts outlives it. Scripts run all at once and leave their findings as
// files in their own folder ($T), which the test then reads.
#ifndef TESTS_NAMESPACE_CASE_H_
#define TESTS_NAMESPACE_CASE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// What a script may count on, beside bash and $T:
//   $ALPHATURN $ALPHARACE $SEMAPHARO $ALPHAVIEW  the programs under test,
//              side by side in one folder: this build's, or those of the
//              build that SYSVSEM_PROGRAMS names
//   $FIXTURE   the ipc_fixture tool     $FAILLIB  the LD_PRELOAD library
//   $LOCALES   a LOCPATH folder with pt_BR.UTF-8; the cases start with no
//              LANG, LANGUAGE or LC_* of their own
//   as_user CMD...  runs CMD as $CASE_UID, a uid no other case uses
//   start CMD...    starts CMD in its own process group ($PID), with its
//                   standard output through a pipe into out and its
//                   standard error into err
//   finish          waits for it; writes status (128 + N for signal N),
//                   ms (its run time, from start to its end), ipc (what the
//                   namespace still holds, in ipc_fixture show lines) and
//                   procs (live processes, once any that is in the middle
//                   of its exit has ended)
//   run CMD...      start, then finish
//   traced CMD...   strace -f of CMD into trace, for the children's ends;
//                   the calls themselves run untraced, at full speed
//   await TEST...   runs TEST every 20 ms until it succeeds; ends the script
//                   with status 3 once the started program has ended first,
//                   or after $HANG_SECONDS, a bound that only a hang reaches,
//                   saying "hung"
//   $HANG_SECONDS   the one deadline of every wait; the script as a whole
//                   is ended a little after it, and the test says "hung"
//   lines F N [garbled]  F holds N finished lines (not the alphabet's)
//   newlines F      how many newlines F holds
//   printing        all three start lines are out and one alphabet line
//   children_of PID the pids of PID's children, a line each
//   stopped PIDS    every one of them is stopped
//   state_is TEXT   the set's "value=V waiting=W" is TEXT
//   shows PATTERN   a line of ipc_fixture show matches PATTERN
struct CaseRun {
  std::string dir;
  // A file the case left; under an emulator, without the emulator's own
  // notes on a program that died by a signal.
  int script_status = -1;
  bool left_out = false;  // not run here: see RunCases
  std::string Read(const std::string& name) const;
};

enum class Need { kNamespaces, kSecondUser };

// Empty when the cases that need it can run here; otherwise why not.
std::string Unavailable(Need need);

// Skips the current test when what it needs is missing; under CI (CI set in
// the environment), where nothing may be skipped, fails it instead.
#define SKIP_UNLESS_AVAILABLE(need)                                \
  do {                                                             \
    if (const std::string why = Unavailable(need); !why.empty()) { \
      if (std::getenv("CI") != nullptr) FAIL() << why;             \
      GTEST_SKIP() << why;                                         \
    }                                                              \
  } while (false)

// The runs of one table of cases, in the order of its scripts. When they
// go, at the end of the test or at an ASSERT that ends it, so do the cases'
// folders; if the test has failed by then, each case is reported on the
// test's log instead (its script, its log, its timings and the files the
// checks read) and its folder kept, so that one failed run tells why.
struct CaseRuns : std::vector<CaseRun> {
  CaseRuns() = default;
  CaseRuns(CaseRuns&&) = default;
  CaseRuns(const CaseRuns&) = delete;
  CaseRuns& operator=(const CaseRuns&) = delete;
  ~CaseRuns();
};

// A script that runs a program as a second uid (as_user) cannot run without
// root: it is left out, says so on the test log, and under CI fails the test
// instead. Where the programs are another architecture's, run by an
// emulator (SYSVSEM_EMULATOR names it), a script that cannot hold there is
// left out too, and the log says why.
// A case that could not start (no folder for it) is a failed run with
// script_status -1; the others run all the same.
CaseRuns RunCases(const std::vector<std::string>& scripts);

// The same, each script with environment entries (NAME=VALUE) of its own.
CaseRuns RunCases(const std::vector<std::string>& scripts,
                  const std::vector<std::vector<std::string>>& envs);

// Why the script cannot hold where the programs run under an emulator; empty
// where it can, or where they run natively.
std::string EmulatorLimit(const std::string& script);

// A program under test, as $ALPHATURN and the like name it in a script,
// and the test library that $FAILLIB names.
std::string ProgramPath(const std::string& name);
std::string FailLibPath();

std::vector<std::string> Lines(const std::string& text);

#endif  // TESTS_NAMESPACE_CASE_H_
