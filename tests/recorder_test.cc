// The recorder in a real process: record_probe run with it preloaded, its
// calls read back record by record; the order of three processes' bytes
// on one standard error; without an area, nothing recorded; and what the
// recorder leaves a process: its descriptors, environment and calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recorder/record.h"
#include "view/record/records.h"
#include "view/record/run.h"

namespace {

struct ProbeRun {
  std::vector<std::string> argv = {PROBE_PATH};
  bool with_area = true;
  std::uint32_t capacity = kAreaCapacity;
  const char* variable = nullptr;  // the variable's value, if not the area's
  bool recorder_by_fd = false;     // named to the loader as alphaview does
  std::string preload_after;       // entries after the recorder's
  std::string input;               // standard input
};

struct Probe {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<Call> calls;
  bool full = false;
  int area_fd = -1;  // the descriptors it was given
  int recorder_fd = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the probe (or another program) with the recorder preloaded, its
// standard error appended to a file as alphaview's is.
Probe RunProbe(const ProbeRun& how) {
  Probe probe;
  const int fd = memfd_create("probe-records", 0);
  EXPECT_GT(fd, 2);
  const std::size_t bytes = AreaBytes(how.capacity);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  void* memory =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  EXPECT_NE(memory, MAP_FAILED);
  auto* area = static_cast<AreaHeader*>(memory);
  StartArea(area, how.capacity);
  const int recorder = open(RECORDER_PATH, O_RDONLY);
  EXPECT_GT(recorder, 2);
  probe.area_fd = fd;
  probe.recorder_fd = recorder;

  char dir[] = "/tmp/recorder-test.XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in";
  const std::string out = std::string(dir) + "/out";
  const std::string err = std::string(dir) + "/err";
  std::ofstream(in) << how.input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(
      &actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  std::string preload = how.recorder_by_fd
                            ? "/proc/self/fd/" + std::to_string(recorder)
                            : std::string(RECORDER_PATH);
  if (!how.preload_after.empty()) preload += ":" + how.preload_after;
  std::vector<std::string> env = {
      "LD_PRELOAD=" + preload,
      // A sanitized probe: the test preloads the recorder alone.
      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  if (how.with_area) {
    env.push_back(
        std::string(kRecordFdVariable) + "=" +
        (how.variable != nullptr ? how.variable : std::to_string(fd)));
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  std::vector<std::string> args = how.argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()),
      0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  probe.status = status;
  probe.out = ReadFile(out);
  probe.err = ReadFile(err);
  for (const std::string& file : {in, out, err}) unlink(file.c_str());
  rmdir(dir);
  RecordReader reader;
  reader.capacity = how.capacity;
  ReadCalls(area, &reader, &probe.calls);
  EXPECT_TRUE(reader.pending.empty());
  probe.full = AreaFull(area);
  munmap(memory, bytes);
  close(fd);
  close(recorder);
  return probe;
}

// The calls other than the starts, which say only that a process began.
std::vector<Call> WithoutStarts(const std::vector<Call>& calls) {
  std::vector<Call> kept;
  for (const Call& call : calls) {
    if (call.kind != Call::kStart) kept.push_back(call);
  }
  return kept;
}

TEST(Recorder, RecordsEachCallOfEachProcessInOrder) {
  const Probe probe = RunProbe({});
  ASSERT_EQ(probe.status, 0) << probe.err;
  // What the probe wrote reached its files as without the recorder.
  EXPECT_EQ(probe.out, "parent\nchild\n" + std::string(100, 'c'));
  EXPECT_EQ(probe.err, "message 7\n");
  // The program's start first, and the child's at its fork.
  ASSERT_GE(probe.calls.size(), 1U);
  EXPECT_EQ(probe.calls[0].kind, Call::kStart);
  EXPECT_FALSE(probe.calls[0].forked);
  EXPECT_NE(probe.calls[0].program_inode, 0U);
  struct Expected {
    bool child;
    Call::Kind kind;
    int target;
    std::string data;
    long result;
    int error;
  };
  const Expected expected[] = {
      {false, Call::kWrite, 1, "parent\n", 7, 0},
      {false, Call::kWrite, -1, "", -1, EBADF},  // no bytes taken, none kept
      {false, Call::kSemop, -1, "", -1, EINVAL},
      {false, Call::kClock, -2, "", 0, 0},  // its microseconds: any
      {true, Call::kStart, 0, "", 0, 0},
      {true, Call::kWrite, 1, "child\n", 6, 0},
      {true, Call::kWrite, 1, std::string(100, 'c'), 100, 0},
      {false, Call::kWrite, 2, "message 7\n", 10, 0},
  };
  const std::vector<Call> calls(probe.calls.begin() + 1, probe.calls.end());
  ASSERT_EQ(calls.size(), std::size(expected));
  const pid_t parent = probe.calls[0].pid;
  const pid_t child = calls[4].pid;
  EXPECT_NE(parent, child);
  EXPECT_TRUE(calls[4].forked);
  EXPECT_EQ(calls[4].target, parent);  // its parent
  double last[2] = {0, 0};
  for (std::size_t k = 0; k < calls.size(); ++k) {
    SCOPED_TRACE(k);
    const Call& call = calls[k];
    const Expected& e = expected[k];
    EXPECT_EQ(call.pid, e.child ? child : parent);
    EXPECT_EQ(call.kind, e.kind);
    if (e.kind == Call::kClock) {
      EXPECT_GE(call.target, 0);
      EXPECT_LT(call.target, 1000000);
    } else if (e.kind != Call::kStart) {
      EXPECT_EQ(call.target, e.target);
    }
    if (e.kind == Call::kStart) continue;
    EXPECT_EQ(call.data, e.data);
    EXPECT_EQ(call.result, e.result);
    EXPECT_EQ(call.error, e.error);
    // Each process's times rise: start, end, then the next call's start.
    EXPECT_GT(call.start, 0);
    EXPECT_LE(call.start, call.end);
    EXPECT_LE(last[e.child], call.start);
    last[e.child] = call.end;
  }
}

// Seven slots, shared by both processes: the first seven records fit, the
// child's long write (three slots) does not, and from then on nothing is
// recorded, while the probe runs as it does without the recorder.
TEST(Recorder, AFullAreaEndsTheRecordingAndChangesNothing) {
  ProbeRun how;
  how.capacity = 7;
  const Probe probe = RunProbe(how);
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, "parent\nchild\n" + std::string(100, 'c'));
  EXPECT_EQ(probe.err, "message 7\n");
  EXPECT_TRUE(probe.full);
  const std::vector<Call> calls = WithoutStarts(probe.calls);
  ASSERT_EQ(calls.size(), 5U);
  EXPECT_EQ(calls[0].data, "parent\n");
  EXPECT_EQ(calls[3].kind, Call::kClock);
  EXPECT_EQ(calls[4].data, "child\n");
}

// Three processes write their own letter to one standard error at once,
// with no pause: every byte is given to its writer, in the file's order.
TEST(Recorder, TheViewPlacesEachByteWhereItReachedTheFile) {
  ProbeRun how;
  how.argv = {PROBE_PATH, "order", "20000"};
  const Probe probe = RunProbe(how);
  ASSERT_EQ(probe.status, 0) << probe.err;
  ASSERT_EQ(probe.err.size(), 60000U);
  RunReader reader;
  reader.run.guarded = false;
  reader.run.parent = probe.calls.at(0).pid;
  for (const Call& call : probe.calls) AddCall(&reader, call);
  std::vector<Shown> shown;
  PlaceOutput(&reader, probe.err, Unfinished{}, true, &shown);
  const RelayRun& run = reader.run;
  EXPECT_EQ(run.unrecorded, 0U);
  ASSERT_EQ(run.owner.size(), probe.err.size());
  EXPECT_EQ(run.text, probe.err);
  std::size_t wrong = 0;
  for (std::size_t k = 0; k < probe.err.size(); ++k) {
    wrong += run.owner[k] != probe.err[k] - 'a' + 1;
  }
  EXPECT_EQ(wrong, 0U);
  // Beside it, how far the order in which the writes began (the records'
  // order) is from the file's: said, not asserted.
  std::string began;
  for (const Call& call : probe.calls) {
    if (call.kind == Call::kWrite && call.target == 2) began += call.data;
  }
  std::size_t apart = 0;
  for (std::size_t k = 0; k < began.size() && k < probe.err.size(); ++k) {
    apart += began[k] != probe.err[k];
  }
  std::printf(
      "positions where the order the writes began differs from the "
      "file's: %zu of %zu\n",
      apart, probe.err.size());
  for (int n = 1; n <= kChildren; ++n) {
    EXPECT_EQ(run.child[n].turns, 20000U) << n;
    EXPECT_EQ(run.child[n].characters, 20000U) << n;
  }
}

TEST(Recorder, WithoutAnAreaRecordsNothingAndChangesNothing) {
  ProbeRun how;
  how.with_area = false;
  const Probe probe = RunProbe(how);
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, "parent\nchild\n" + std::string(100, 'c'));
  EXPECT_EQ(probe.err, "message 7\n");
  EXPECT_TRUE(probe.calls.empty());
  EXPECT_FALSE(probe.full);
}

// The recorder touches nothing that is not its own: a descriptor that the
// variable names and that is no area stays open; a call whose memory
// cannot be read fails as without it; what a recorded process would pass
// on holds neither the variable nor the recorder's preload entry, and the
// area's and the recorder's descriptors are closed.
TEST(Recorder, TouchesNothingThatIsNotItsOwn) {
  struct Case {
    const char* what;
    ProbeRun how;
    std::string out;
    bool recorded;
  };
  ProbeRun foreign;
  foreign.argv = {"/bin/cat"};
  foreign.variable = "0";
  foreign.input = "hi\n";
  ProbeRun bad;
  bad.argv = {PROBE_PATH, "bad-buffers"};
  ProbeRun environment;
  environment.argv = {PROBE_PATH, "environment"};
  environment.recorder_by_fd = true;
  environment.preload_after = "libm.so.6";
  ProbeRun by_hand = environment;
  by_hand.with_area = false;
  const Case cases[] = {
      {"a foreign descriptor named by the variable", foreign, "hi\n", false},
      {"memory the call cannot read", bad, "survived\n", true},
      {"the environment and descriptors", environment,
       "variable=(unset)\npreload=libm.so.6\nfds=0 1 2 ", true},
      // Preloaded by hand, without the variable: nothing is taken away.
      {"no area", by_hand, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Probe probe = RunProbe(c.how);
    EXPECT_EQ(probe.status, 0) << probe.err;
    if (!c.out.empty()) {
      EXPECT_EQ(probe.out.substr(0, c.out.size()), c.out);
    }
    // Whatever else the test's own process leaves open, not these.
    if (const std::size_t at = probe.out.find("fds=");
        at != std::string::npos) {
      const std::string fds = probe.out.substr(at + 3);
      const auto listed = [&](int fd) {
        return fds.find(" " + std::to_string(fd) + " ") != std::string::npos;
      };
      EXPECT_EQ(listed(probe.area_fd), !c.how.with_area);
      EXPECT_EQ(listed(probe.recorder_fd), !c.how.with_area);
    }
    EXPECT_EQ(!probe.calls.empty(), c.recorded);
    if (!c.how.with_area) {
      EXPECT_NE(probe.out.find("preload=/proc/self/fd/"), std::string::npos)
          << probe.out;
    }
    for (const Call& call : probe.calls) {
      if (call.kind == Call::kWrite && call.result == -1) {
        EXPECT_EQ(call.error, EFAULT);
        EXPECT_EQ(call.data, "");
      }
    }
  }
}

}  // namespace
