// The recorder in a real process: record_probe run with it preloaded, its
// calls read back record by record, and without an area, nothing recorded.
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
#include "view/records.h"

namespace {

struct Probe {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<Call> calls;
  bool full = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the probe with the recorder preloaded, and with an area of that
// many records if asked.
Probe RunProbe(bool with_area, std::uint32_t capacity = kAreaCapacity) {
  Probe probe;
  const int fd = memfd_create("probe-records", 0);
  EXPECT_NE(fd, -1);
  const std::size_t bytes = AreaBytes(capacity);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  void* memory =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  EXPECT_NE(memory, MAP_FAILED);
  auto* area = static_cast<AreaHeader*>(memory);
  StartArea(area, capacity);

  char dir[] = "/tmp/recorder-test.XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out";
  const std::string err = std::string(dir) + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env = {
      std::string("LD_PRELOAD=") + RECORDER_PATH,
      // A sanitized probe: the test preloads the recorder alone.
      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  if (with_area) {
    env.push_back(std::string(kRecordFdVariable) + "=" + std::to_string(fd));
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(PROBE_PATH), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, PROBE_PATH, &actions, nullptr, argv, envp.data()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  probe.status = status;
  probe.out = ReadFile(out);
  probe.err = ReadFile(err);
  unlink(out.c_str());
  unlink(err.c_str());
  rmdir(dir);
  RecordReader reader;
  ReadCalls(area, &reader, &probe.calls);
  EXPECT_TRUE(reader.pending.empty());
  probe.full = AreaFull(area);
  munmap(memory, bytes);
  close(fd);
  return probe;
}

TEST(Recorder, RecordsEachCallOfEachProcessInOrder) {
  const Probe probe = RunProbe(true);
  ASSERT_EQ(probe.status, 0) << probe.err;
  // What the probe wrote reached its files as without the recorder.
  EXPECT_EQ(probe.out, "parent\nchild\n" + std::string(100, 'c'));
  EXPECT_EQ(probe.err, "message 7\n");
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
      {false, Call::kWrite, -1, "x", -1, EBADF},
      {false, Call::kSemop, -1, "", -1, EINVAL},
      {true, Call::kWrite, 1, "child\n", 6, 0},
      {true, Call::kWrite, 1, std::string(100, 'c'), 100, 0},
      {false, Call::kWrite, 2, "message 7\n", 10, 0},
  };
  ASSERT_EQ(probe.calls.size(), std::size(expected));
  const pid_t parent = probe.calls[0].pid;
  const pid_t child = probe.calls[3].pid;
  EXPECT_NE(parent, child);
  double last[2] = {0, 0};
  for (std::size_t k = 0; k < probe.calls.size(); ++k) {
    SCOPED_TRACE(k);
    const Call& call = probe.calls[k];
    const Expected& e = expected[k];
    EXPECT_EQ(call.pid, e.child ? child : parent);
    EXPECT_EQ(call.kind, e.kind);
    EXPECT_EQ(call.target, e.target);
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

// Four slots, shared by both processes: the first four calls fit, the
// child's long write (three slots) does not, and from then on nothing is
// recorded, while the probe runs as it does without the recorder.
TEST(Recorder, AFullAreaEndsTheRecordingAndChangesNothing) {
  const Probe probe = RunProbe(true, 4);
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, "parent\nchild\n" + std::string(100, 'c'));
  EXPECT_EQ(probe.err, "message 7\n");
  EXPECT_TRUE(probe.full);
  ASSERT_EQ(probe.calls.size(), 4U);
  EXPECT_EQ(probe.calls[0].data, "parent\n");
  EXPECT_EQ(probe.calls[2].kind, Call::kSemop);
  EXPECT_EQ(probe.calls[3].data, "child\n");
}

TEST(Recorder, WithoutAnAreaRecordsNothingAndChangesNothing) {
  const Probe probe = RunProbe(false);
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, "parent\nchild\n" + std::string(100, 'c'));
  EXPECT_EQ(probe.err, "message 7\n");
  EXPECT_TRUE(probe.calls.empty());
  EXPECT_FALSE(probe.full);
}

}  // namespace
