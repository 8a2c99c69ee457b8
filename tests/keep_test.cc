// The kept form of a run: what is written is read back the same, in the
// current form and in the oldest one still read, and every kind of damage
// to a file is refused with its reason, never misread.
#include "view/kept/keep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "view/kept/form.h"

namespace {

Call MakeCall(Call::Kind kind, pid_t pid, int target, double start, double end,
              long result, std::string data = "") {
  Call call;
  call.kind = kind;
  call.pid = pid;
  call.target = target;
  call.start = start;
  call.end = end;
  call.result = result;
  call.data = std::move(data);
  return call;
}

double Ns(long long ns) { return static_cast<double>(ns) * 1e-9; }

// Readings as a relay's make them, and the values no relay makes but a
// file may hold all the same: times that are no count of nanoseconds, a
// clock far from the last one, pids and results at their limits.
std::vector<Reading> SampleReadings() {
  Call start = MakeCall(Call::kStart, 4242, 1, Ns(90000123456789), 0, 0);
  start.program_device = 0xfd01;
  start.program_inode = 1234567;
  Call child = MakeCall(Call::kStart, 4243, 4242, Ns(90000223456789), 0, 0);
  child.forked = true;
  std::vector<Reading> readings(3);
  readings[0].calls = {start, child};
  readings[1].calls = {
      MakeCall(Call::kWrite, 4243, 1, Ns(90000323456789), Ns(90000323459000),
               20, "Filho 1 comecou ...\n"),
      MakeCall(Call::kClock, 4243, 456789, Ns(90001323456789),
               Ns(90001323457000), 0),
      MakeCall(Call::kSemop, 4243, -1, Ns(90001323458000), Ns(90001323459000),
               0),
      MakeCall(Call::kWrite, 4243, 2, Ns(90001323460000), Ns(90001323461000), 1,
               "a"),
      // A clock read that no foretelling fits, and one before the last.
      MakeCall(Call::kClock, 4243, 3, Ns(90001323462000), Ns(90001323462500),
               0),
      MakeCall(Call::kClock, 4243, 999999, Ns(90001323463000),
               Ns(90001323463100), 0),
      // Microseconds that no clock gives.
      MakeCall(Call::kClock, 4243, 2000000, Ns(90001323464000),
               Ns(90001323464100), 0),
      MakeCall(Call::kClock, 4243, -5, Ns(90001323465000), Ns(90001323465100),
               0),
      // Times that are not the view's nanoseconds.
      MakeCall(Call::kWrite, 4243, 2, 1.0 / 3, -0.0, -1, "b"),
      MakeCall(Call::kWrite, 4243, 2, std::numeric_limits<double>::max(),
               std::numeric_limits<double>::infinity(), 0, ""),
  };
  readings[1].calls[8].error = 32;
  // Cursors at the edges of what a relay stores, the largest a file can
  // hold, and one read on one side of its call alone.
  readings[1].calls[1].cursor_before = 0;
  readings[1].calls[1].cursor_after = 68;
  readings[1].calls[3].cursor_before = 0xfffffffe;
  readings[1].calls[3].cursor_after = 65;
  readings[1].calls[4].cursor_after = 3;
  readings[1].bytes = "ab";
  readings[1].unfinished.calls = {
      MakeCall(Call::kWrite, 4244, 2, Ns(90001323470000), 0, 1, "c")};
  readings[1].unfinished.unknown = 3;
  readings[2].calls = {MakeCall(Call::kWrite, std::numeric_limits<pid_t>::max(),
                                std::numeric_limits<int>::min(), Ns(1), Ns(2),
                                std::numeric_limits<long>::max(), "z")};
  readings[2].unfinished.full = true;
  readings[2].final = true;
  return readings;
}

// The same, with the children's loads and stores of the cursor among the
// calls: numbers that go on by one, one passed over and taken later, and
// values at the edges of what a file can hold.
std::vector<Reading> SampleReadingsWithAccesses() {
  std::vector<Reading> readings = SampleReadings();
  const auto access = [](pid_t pid, long number, int kind, int value,
                         std::uint32_t before, std::uint32_t after) {
    Call call = MakeCall(Call::kCursor, pid, value, Ns(90001323466000 + number),
                         Ns(90001323466000 + number), number);
    call.error = kind;
    call.cursor_before = before;
    call.cursor_after = after;
    return call;
  };
  Reading accesses;
  accesses.calls = {
      access(4243, 0, kStoreAccess, 0, 7, 0),
      access(4243, 1, kLoadAccess, 0, 0, 0),
      access(4244, 3, kStoreAccess, 68, 0, 68),
      access(4243, 2, kStoreAccess, 2, 68, 2),
      access(4244, 0x7fffffff, kLoadAccess, -1, 0xfffffffe, 0xfffffffe),
  };
  readings.insert(readings.begin() + 2, accesses);
  return readings;
}

KeptEnd SampleEnd() {
  KeptEnd end;
  end.printed = true;
  end.relay_failed = true;
  end.keys_taken = true;
  end.seconds = 2.718281828;
  end.said = {"alphaview: one\n", "", "alphaview: two\n"};
  end.totals = {true, 3, 11, 2, 2, 0};
  return end;
}

const KeptHeader kHeader{kKeptVersion, "alpharace", "amd64",
                         "2026-12-24T12:00:00Z", 4242};

// A file of the current form, as the view writes it (its readings in
// groups of two, so that what one group leaves the next goes on from), or
// of a form before it: before the groups, before the accesses, before the
// cursor.
std::string CurrentFile(const std::vector<Reading>& readings,
                        const KeptEnd& end, int version = kKeptVersion) {
  KeptWriter writer;
  writer.coding.cursors = version >= kCursorKeptVersion;
  writer.coding.accesses = version >= kAccessKeptVersion;
  KeptHeader header = kHeader;
  header.version = version;
  std::string file = KeptHeaderBytes(header);
  std::string compressed;
  for (std::size_t k = 0; k < readings.size(); ++k) {
    if (version < kGroupKeptVersion) {
      EXPECT_TRUE(CompressKept(&writer,
                               KeptReadingBytes(readings[k], &writer.coding),
                               false, &compressed));
      file += compressed;
      continue;
    }
    writer.group.push_back(readings[k]);
    if (writer.group.size() == 2 || k + 1 == readings.size()) {
      EXPECT_TRUE(CompressKept(&writer,
                               KeptGroupBytes(writer.group, &writer.coding),
                               false, &compressed));
      file += compressed;
      writer.group.clear();
    }
  }
  EXPECT_TRUE(CompressKept(&writer, KeptEndBytes(end), true, &compressed));
  return file + compressed;
}

std::string OldFile(const std::vector<Reading>& readings, const KeptEnd& end) {
  KeptHeader header = kHeader;
  header.version = 1;
  std::string file = KeptHeaderBytes(header);
  for (const Reading& reading : readings) file += OldKeptReadingBytes(reading);
  return file + OldKeptEndBytes(end);
}

std::string Bits(double value) {
  std::string bits(sizeof value, '\0');
  std::memcpy(bits.data(), &value, sizeof value);
  return bits;
}

// Where the form keeps no cursor, every one reads back unknown.
void ExpectSameCall(const Call& got, const Call& want, bool cursors) {
  EXPECT_EQ(got.cursor_before, cursors ? want.cursor_before : kUnknownCursor);
  EXPECT_EQ(got.cursor_after, cursors ? want.cursor_after : kUnknownCursor);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.pid, want.pid);
  EXPECT_EQ(got.target, want.target);
  EXPECT_EQ(Bits(got.start), Bits(want.start));
  EXPECT_EQ(Bits(got.end), Bits(want.end));
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.error, want.error);
  EXPECT_EQ(got.data, want.data);
  if (want.kind == Call::kStart) {
    EXPECT_EQ(got.program_device, want.program_device);
    EXPECT_EQ(got.program_inode, want.program_inode);
    EXPECT_EQ(got.forked, want.forked);
  }
}

void ExpectSameReadings(const std::vector<Reading>& got,
                        const std::vector<Reading>& want, bool cursors) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("reading " + std::to_string(k));
    ASSERT_EQ(got[k].calls.size(), want[k].calls.size());
    for (std::size_t c = 0; c < want[k].calls.size(); ++c) {
      SCOPED_TRACE("call " + std::to_string(c));
      ExpectSameCall(got[k].calls[c], want[k].calls[c], cursors);
    }
    EXPECT_EQ(got[k].bytes, want[k].bytes);
    ASSERT_EQ(got[k].unfinished.calls.size(), want[k].unfinished.calls.size());
    for (std::size_t c = 0; c < want[k].unfinished.calls.size(); ++c) {
      ExpectSameCall(got[k].unfinished.calls[c], want[k].unfinished.calls[c],
                     cursors);
    }
    EXPECT_EQ(got[k].unfinished.unknown, want[k].unfinished.unknown);
    EXPECT_EQ(got[k].unfinished.full, want[k].unfinished.full);
    EXPECT_EQ(got[k].final, want[k].final);
  }
}

std::string Read(const std::string& file, KeptHeader* header,
                 std::vector<Reading>* readings, KeptEnd* end) {
  return ReadKept(file, header, end, [readings](const Reading& reading) {
    readings->push_back(reading);
  });
}

TEST(Kept, WhatIsWrittenIsReadBackInEitherForm) {
  const std::vector<Reading> readings = SampleReadings();
  const KeptEnd end = SampleEnd();
  const std::vector<Reading> with_accesses = SampleReadingsWithAccesses();
  const struct {
    const char* form;
    std::string file;
    int version;
    const std::vector<Reading>& readings;
  } cases[] = {
      {"current", CurrentFile(readings, end), kKeptVersion, readings},
      {"with the cursor's accesses", CurrentFile(with_accesses, end),
       kKeptVersion, with_accesses},
      {"before the groups", CurrentFile(with_accesses, end, 4), 4,
       with_accesses},
      {"before the accesses", CurrentFile(readings, end, 3), 3, readings},
      {"without the cursor", CurrentFile(readings, end, 2), 2, readings},
      {"oldest", OldFile(readings, end), kOldestKeptVersion, readings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    KeptHeader header;
    std::vector<Reading> got;
    KeptEnd got_end;
    ASSERT_EQ(Read(c.file, &header, &got, &got_end), "");
    EXPECT_EQ(header.version, c.version);
    EXPECT_EQ(header.program, kHeader.program);
    EXPECT_EQ(header.arch, kHeader.arch);
    EXPECT_EQ(header.started, kHeader.started);
    EXPECT_EQ(header.parent, kHeader.parent);
    ExpectSameReadings(got, c.readings, c.version >= kCursorKeptVersion);
    EXPECT_EQ(got_end.printed, end.printed);
    EXPECT_EQ(got_end.area_full, end.area_full);
    EXPECT_EQ(got_end.relay_failed, end.relay_failed);
    EXPECT_EQ(got_end.not_recorded, end.not_recorded);
    EXPECT_EQ(got_end.keys_taken, end.keys_taken);
    EXPECT_EQ(Bits(got_end.seconds), Bits(end.seconds));
    EXPECT_EQ(got_end.said, end.said);
    // The first form keeps no totals.
    EXPECT_EQ(got_end.totals.known, c.version > 1);
    if (c.version > 1) {
      EXPECT_EQ(got_end.totals.readings, end.totals.readings);
      EXPECT_EQ(got_end.totals.calls, end.totals.calls);
      EXPECT_EQ(got_end.totals.bytes, end.totals.bytes);
      EXPECT_EQ(got_end.totals.characters, end.totals.characters);
      EXPECT_EQ(got_end.totals.unrecorded, end.totals.unrecorded);
    }
  }
}

// A replay that does not show the run that was kept (readings lost,
// reordered or edited) says so, and so does one that the live rules would
// not have let pass as recorded in full.
TEST(Kept, AReplayOfAnotherRunIsSaidToBeOne) {
  const KeptTotals kept{true, 100, 5000, 900, 850, 0};
  const auto shown_with = [&kept](auto change) {
    KeptTotals shown = kept;
    change(&shown);
    return shown;
  };
  const struct {
    const char* what;
    KeptTotals kept;
    bool not_recorded;
    KeptTotals shown;
    const char* said;  // "" where they agree
  } cases[] = {
      {"the same run", kept, false, kept, ""},
      {"half its readings", kept, false,
       shown_with([](KeptTotals* t) { t->readings = 50; }),
       "it kept 100 readings, and shows 50"},
      {"a call dropped", kept, false,
       shown_with([](KeptTotals* t) { t->calls = 4999; }),
       "it kept 5000 calls, and shows 4999"},
      {"output added", kept, false,
       shown_with([](KeptTotals* t) { t->bytes = 901; }),
       "it kept 900 bytes of output, and shows 901"},
      {"reordered, so placed otherwise", kept, false,
       shown_with([](KeptTotals* t) {
         t->characters = 700;
         t->unrecorded = 150;
       }),
       "it kept 850 characters, and shows 700"},
      // No totals (the first form): the live rule alone.
      {"unrecorded bytes in a run said to be whole", KeptTotals{}, false,
       shown_with([](KeptTotals* t) { t->unrecorded = 3; }),
       "it shows 3 bytes that no record accounts for, yet says that it was "
       "recorded in full"},
      {"unrecorded bytes in a run said not to be whole", KeptTotals{}, true,
       shown_with([](KeptTotals* t) { t->unrecorded = 3; }), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeptEnd end;
    end.totals = c.kept;
    end.not_recorded = c.not_recorded;
    EXPECT_EQ(Contradiction(end, c.shown), c.said);
  }
}

// The first form's file of a real run, kept by the alphaview of that
// form: read, and the same once written again in the current form.
TEST(Kept, AFileOfTheOldestFormStillReads) {
  std::ifstream in(TEST_DATA "/alphaturn-v1.kept", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  KeptHeader header;
  std::vector<Reading> readings;
  KeptEnd end;
  ASSERT_EQ(Read(bytes.str(), &header, &readings, &end), "");
  EXPECT_EQ(header.version, 1);
  EXPECT_EQ(header.program, "alphaturn");
  ASSERT_FALSE(readings.empty());
  EXPECT_TRUE(readings.back().final);
  EXPECT_TRUE(end.printed);
  std::size_t writes = 0;
  for (const Reading& reading : readings) {
    for (const Call& call : reading.calls) writes += call.kind == Call::kWrite;
  }
  EXPECT_GT(writes, 64U);  // more than a line's characters

  std::vector<Reading> again;
  KeptEnd end_again;
  ASSERT_EQ(Read(CurrentFile(readings, end), &header, &again, &end_again), "");
  ExpectSameReadings(again, readings, true);
  EXPECT_EQ(end_again.said, end.said);
}

// Each kind of damage, made from a good file of the current form.
TEST(Kept, ADamagedFileIsRefusedWithItsReason) {
  const std::vector<Reading> readings = SampleReadings();
  const KeptEnd end = SampleEnd();
  const std::string good = CurrentFile(readings, end);
  const std::size_t body = good.find("\n\n") + 2;
  KeptWriter writer;
  // A reading part whose length says more than it holds, and one whose
  // length says less.
  const std::string part = KeptReadingBytes(readings[0], &writer.coding);
  std::string longer = part;
  longer[1] = static_cast<char>(part[1] + 5);
  std::string long_part;
  ASSERT_TRUE(CompressKept(&writer, longer, true, &long_part));
  std::string shorter = part;
  shorter[1] = static_cast<char>(part[1] - 1);
  KeptWriter fourth;
  std::string short_part;
  ASSERT_TRUE(CompressKept(&fourth, shorter, true, &short_part));
  KeptWriter other;
  std::string no_end;
  ASSERT_TRUE(CompressKept(&other, KeptReadingBytes(readings[0], &other.coding),
                           true, &no_end));
  // A group whose one reading says it has five calls, and which has none.
  std::string group_body = std::string("\x01\x00\x05\x00\x00\x00\x00", 7);
  for (int calls = 0; calls < 2; ++calls) {
    group_body += std::string(1 + kGroupFields * kCallKinds, '\0');
  }
  KeptWriter fifth;
  std::string short_group;
  ASSERT_TRUE(CompressKept(
      &fifth,
      "G" + std::string(1, static_cast<char>(group_body.size())) + group_body,
      true, &short_group));
  std::string huge;
  KeptWriter third;
  ASSERT_TRUE(CompressKept(&third, std::string("R\xff\xff\xff\xff\x0f", 6),
                           true, &huge));
  std::string flipped = good;
  flipped[body + (good.size() - body) / 2] ^= 0x40;
  const auto with_version = [&good](const char* version) {
    std::string file = good;
    const std::string current = "version " + std::to_string(kKeptVersion);
    return file.replace(file.find(current), current.size(), version);
  };
  const std::string newer =
      with_version(("version " + std::to_string(kKeptVersion + 1)).c_str());
  std::string long_header = good;
  long_header.insert(good.find("\n\n") + 1,
                     "started " + std::string(5000, '9') + "\n");

  const struct {
    const char* what;
    std::string file;
    const char* said;
  } cases[] = {
      {"empty", "", "is not a run kept by alphaview --save"},
      {"another kind", "<?xml version=\"1.0\"?>\n",
       "is not a run kept by alphaview --save"},
      // A cursor access, in a form from before the children told them.
      {"an access in form 3",
       CurrentFile(SampleReadingsWithAccesses(), SampleEnd(), 3),
       "is damaged: a part of it does not hold what its kind does"},
      {"a newer form", newer,
       "was kept by a newer alphaview (format 6; this one reads format 5)"},
      // A version in digits alone.
      {"a signed version", with_version("version +5"),
       "is not a run kept by alphaview --save"},
      {"a version with a leading zero", with_version("version 05"),
       "is not a run kept by alphaview --save"},
      {"a version after two spaces", with_version("version  5"),
       "is not a run kept by alphaview --save"},
      {"a header longer than any", long_header,
       "is not a run kept by alphaview --save: its header is damaged"},
      {"cut in its header", good.substr(0, 30), "is cut short"},
      {"cut at its body's start", good.substr(0, body), "is cut short"},
      {"cut in its body", good.substr(0, body + (good.size() - body) / 2),
       "is cut short"},
      {"cut a byte short", good.substr(0, good.size() - 1), "is cut short"},
      {"no end part", good.substr(0, body) + no_end, "is cut short"},
      {"bytes after the end", good + "more",
       "is damaged: it goes on after the end of the run"},
      {"a body that does not decompress", flipped,
       "is damaged: its body does not decompress"},
      {"a body of another kind", good.substr(0, body) + "not zstd at all",
       "is damaged: its body does not decompress"},
      {"a length past the end", good.substr(0, body) + long_part,
       "is cut short"},
      {"a length short of the part", good.substr(0, body) + short_part,
       "is damaged: a part of it does not hold what its kind does"},
      {"a group short of its readings' calls",
       good.substr(0, body) + short_group,
       "is damaged: a part of it does not hold what its kind does"},
      {"a part larger than a run makes", good.substr(0, body) + huge,
       "is damaged: a part of it is larger than any run makes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeptHeader header;
    std::vector<Reading> got;
    KeptEnd got_end;
    const std::string why = Read(c.file, &header, &got, &got_end);
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
  }
  // Cut anywhere: refused, never read as a whole run.
  for (std::size_t size = 0; size < good.size(); ++size) {
    KeptHeader header;
    KeptEnd got_end;
    ASSERT_NE(ReadKept(good.substr(0, size), &header, &got_end, nullptr), "")
        << "cut at " << size;
  }
}

}  // namespace
