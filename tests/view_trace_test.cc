// alphaview's reading of strace's lines, the run it makes of them, and the
// picture: real lines one by one, then two recorded traces (the first 900
// lines of a real run of each relay program, in tests/data).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "relay/turn.h"
#include "view/palette.h"
#include "view/svg.h"
#include "view/trace.h"

namespace {

// The three kinds carry different halves of a call. An unfinished line has the arguments, with the
// blank before its marker dropped, but no result. A resumed line has the result and no arguments,
// so its args must come back empty. A resumed line can still hold no result, when the process died
// inside the call, and then returned is false.
TEST(TraceLine, ReadsWholeUnfinishedAndResumedCalls) {
  struct Case {
    const char* line;
    TraceLine::Kind kind;
    pid_t pid;
    const char* name;
    const char* args;
    bool returned;
    long result;
    double duration;
  };
  const Case cases[] = {
      {"8     1797925424.015276 write(2, \"a\", 1) = 1 <0.000228>",
       TraceLine::kWhole, 8, "write", "2, \"a\", 1", true, 1, 0.000228},
      {"10    1797925423.014766 write(1, \"Filho 3 comecou ...\\n\", 20 "
       "<unfinished ...>",
       TraceLine::kUnfinished, 10, "write", "1, \"Filho 3 comecou ...\\n\", 20",
       false, 0, 0},
      {"10    1797925423.014952 <... write resumed>) = 20 <0.000132>",
       TraceLine::kResumed, 10, "write", "", true, 20, 0.000132},
      {"7     1797925423.013442 semtimedop(0, [{sem_num=0, sem_op=1, "
       "sem_flg=0}], 1, NULL) = 0 <0.000066>",
       TraceLine::kWhole, 7, "semtimedop",
       "0, [{sem_num=0, sem_op=1, sem_flg=0}], 1, NULL", true, 0, 0.000066},
      {"9     1797926051.617021 <... semtimedop resumed>) = -1 EINTR "
       "(Interrupted system call) <0.000083>",
       TraceLine::kResumed, 9, "semtimedop", "", true, -1, 0.000083},
      // Parentheses and " = " inside a string are not the call's end.
      {"12    1.5 write(2, \"x) = 3 <1>\", 10) = 10 <0.000001>",
       TraceLine::kWhole, 12, "write", "2, \"x) = 3 <1>\", 10", true, 10,
       0.000001},
      // Killed inside the call: it never returns.
      {"9     1797926071.640154 <... semtimedop resumed> <unfinished ...>) = ?",
       TraceLine::kResumed, 9, "semtimedop", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<TraceLine> parsed = ParseTraceLine(c.line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->kind, c.kind);
    EXPECT_EQ(parsed->pid, c.pid);
    EXPECT_EQ(parsed->name, c.name);
    EXPECT_EQ(parsed->args, c.args);
    EXPECT_EQ(parsed->returned, c.returned);
    // A call that never returned has no result to compare, so the zero in those rows only fills
    // the field. The duration is compared for every row, so a line without one must parse as 0.
    if (c.returned) {
      EXPECT_EQ(parsed->result, c.result);
    }
    EXPECT_DOUBLE_EQ(parsed->duration, c.duration);
  }
  // None of these is a call: an exit notice, a signal notice, strace's own message, a line that
  // stops before its closing parenthesis and result, and an empty line. Each must yield no value,
  // not a half-filled TraceLine.
  for (const char* other : {
           "8     1797925424.1 +++ exited with 0 +++",
           "8     1797925424.1 --- SIGTERM {si_signo=SIGTERM} ---",
           "strace: Process 8 attached",
           "8     1797925424.1 write(2, \"a\", 1",  // cut off
           "",
       }) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(ParseTraceLine(other).has_value());
  }
}

TEST(TraceLine, DecodesTheStringsAsStracePrintsThem) {
  struct Case {
    const char* quoted;
    // A std::string and not a const char*, because one row decodes to bytes that begin with a NUL.
    // That row gives its length, 4, so the bytes 0, 1, 127 and 'A' are all compared.
    std::string bytes;
    const char* rest;
  };
  const Case cases[] = {
      {"\"a\", 1", "a", ", 1"},
      {"\" \", 1", " ", ", 1"},
      {"\"\\n\", 1", "\n", ", 1"},
      {"\"Filho 1 comecou ...\\n\", 20", "Filho 1 comecou ...\n", ", 20"},
      {"\"tab\\there \\\"quoted\\\" \\\\ end\"", "tab\there \"quoted\" \\ end",
       ""},
      {"\"\\0\\1\\177\\x41\"", std::string("\0\1\177A", 4), ""},
      {"\"\\303\\251\"...", "\xc3\xa9", "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    // The rest must start right after the closing quote, so a caller can go on with the next
    // argument. The three dots strace puts after a string it shortened are outside the quotes and
    // so stay in the rest.
    std::string_view rest;
    const std::optional<std::string> bytes = DecodeQuoted(c.quoted, &rest);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, c.bytes);
    EXPECT_EQ(rest, c.rest);
  }
  // Without an opening or a closing quote there is no string to return. Only the missing value is
  // checked here, not what the rest holds after a failure.
  std::string_view rest;
  EXPECT_FALSE(DecodeQuoted("\"never closed", &rest));
  EXPECT_FALSE(DecodeQuoted("no quote", &rest));
}

// The joiner keeps the unfinished half until the same process resumes, so one joiner must see all
// the lines in order. The call takes its name, arguments and start from the first line and its
// result from the second.
TEST(TraceLine, JoinsABlockedCallsTwoLines) {
  CallJoiner joiner;
  const auto join = [&](const char* text) {
    const std::optional<TraceLine> line = ParseTraceLine(text);
    EXPECT_TRUE(line.has_value()) << text;
    return JoinCall(&joiner, *line);
  };
  EXPECT_FALSE(
      join("9 100.000100 semtimedop(0, [{sem_num=0, sem_op=-1, "
           "sem_flg=0}], 1, NULL <unfinished ...>"));
  // Another process's whole call in between changes nothing of it.
  const std::optional<Call> other = join(
      "8 100.000200 write(2, \"a\", 1) = 1 "
      "<0.000010>");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->pid, 8);
  // A whole call's end is worked out as its start plus its duration: 100.0002 + 0.00001 =
  // 100.00021.
  EXPECT_DOUBLE_EQ(other->start, 100.0002);
  EXPECT_DOUBLE_EQ(other->end, 100.00021);
  const std::optional<Call> lock =
      join("9 100.000900 <... semtimedop resumed>) = 0 <0.000700>");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->pid, 9);
  EXPECT_EQ(lock->name, "semtimedop");
  EXPECT_EQ(lock->args, "0, [{sem_num=0, sem_op=-1, sem_flg=0}], 1, NULL");
  EXPECT_TRUE(lock->returned);
  EXPECT_EQ(lock->result, 0);
  // A joined call runs from the first line's time to the second line's time. The end is 100.0009,
  // when the resumed line was printed, and not start plus duration, which would give 100.0008.
  EXPECT_DOUBLE_EQ(lock->start, 100.0001);
  EXPECT_DOUBLE_EQ(lock->end, 100.0009);
  // The joined half must leave the joiner, or a later call of the same process could meet a stale
  // entry.
  EXPECT_TRUE(joiner.unfinished.empty());
}

// Feeds a recorded trace line by line through ParseTraceLine, JoinCall and AddCall, and returns
// the run that builds up. What each call showed is appended to shown, which is not cleared first,
// so a caller that reuses the vector also keeps the earlier run's entries.
RelayRun ReadRun(const std::string& name, bool guarded,
                 std::vector<Shown>* shown) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
  EXPECT_TRUE(in) << name;
  RelayRun run;
  // Set before the first call is added, because AddCall builds the turns as it goes and they are
  // read differently with and without the lock.
  run.guarded = guarded;
  CallJoiner joiner;
  for (std::string text; std::getline(in, text);) {
    const std::optional<TraceLine> line = ParseTraceLine(text);
    EXPECT_TRUE(line.has_value()) << text;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a bad line is reported
    // above and then skipped here before it is dereferenced.
    if (!line) continue;
    // An unfinished line yields no call yet, so calls are added in the order they return. One
    // still blocked where the recording stops is never added.
    if (const std::optional<Call> call = JoinCall(&joiner, *line)) {
      shown->push_back(AddCall(&run, *call));
    }
  }
  return run;
}

// Both recorded runs: the start lines name the three children, what is
// shown is what the relay printed, and every character has its child.
TEST(RelayRun, ReadsARecordedRunOfEachProgram) {
  for (const bool guarded : {true, false}) {
    const std::string name = guarded ? "alphaturn.trace" : "alpharace.trace";
    SCOPED_TRACE(name);
    std::vector<Shown> shown;
    const RelayRun run = ReadRun(name, guarded, &shown);
    std::string start_lines;
    std::string characters;
    for (const Shown& s : shown) {
      EXPECT_NE(s.kind, Shown::kMessage) << s.text;
      if (s.kind == Shown::kStartLine) start_lines += s.text;
      if (s.kind == Shown::kCharacters) {
        EXPECT_GE(s.child, 1);
        EXPECT_LE(s.child, 3);
        characters += s.text;
      }
    }
    // The total length and the three searches below work together. Each start line is 20 bytes, so
    // 60 bytes that contain all three leave no room for a repeated or a foreign line.
    EXPECT_EQ(start_lines.size(),
              3 * std::string("Filho 1 comecou ...\n").size());
    for (int n = 1; n <= kChildren; ++n) {
      EXPECT_NE(
          start_lines.find("Filho " + std::to_string(n) + " comecou ...\n"),
          std::string::npos);
      EXPECT_EQ(run.child[n].start_line,
                "Filho " + std::to_string(n) + " comecou ...\n");
      EXPECT_NE(run.child[n].pid, 0);
      EXPECT_NE(run.child[n].pid, run.parent);
      EXPECT_GT(run.child[n].characters, 0U) << n;
      EXPECT_GT(run.child[n].turns, 0U) << n;
    }
    EXPECT_EQ(characters, run.text);
    ASSERT_EQ(run.owner.size(), run.text.size());
    // Newlines are in run.text and have an owner, but no child's character count includes them, so
    // they are left out before the sums are compared.
    const std::size_t printed = static_cast<std::size_t>(std::count_if(
        run.text.begin(), run.text.end(), [](char c) { return c != '\n'; }));
    EXPECT_EQ(run.child[1].characters + run.child[2].characters +
                  run.child[3].characters,
              printed);
    for (const Turn& turn : run.turns) {
      EXPECT_LE(turn.text.size(), 4U) << turn.text;  // 3 and a newline
      EXPECT_LE(turn.start, turn.end);
    }
    if (guarded) {
      // A full line is the table's characters and a newline, 65 bytes, so four lines are the first
      // 260 bytes of the text.
      const std::string line(g_alphabet, kLineLength);
      EXPECT_EQ(run.text.substr(0, std::size_t{4} * 65),
                line + "\n" + line + "\n" + line + "\n" + line + "\n");
      // One holder at a time: a turn gets the lock only after the one
      // before it printed its last character.
      for (std::size_t k = 1; k < run.turns.size(); ++k) {
        // A turn that printed nothing has no last character for the next one to be held against.
        if (run.turns[k - 1].text.empty()) continue;
        EXPECT_GE(run.turns[k].wait_end, run.turns[k - 1].end) << k;
        EXPECT_LE(run.turns[k].wait_start, run.turns[k].wait_end);
      }
      for (int n = 1; n <= kChildren; ++n) {
        EXPECT_GT(run.child[n].waiting, 0) << n;
        EXPECT_GT(run.child[n].holding, 0) << n;
        // Waiting and holding are separate stretches of one child's time, so together they must
        // fit between its first and last moment. If a stretch were counted twice, the sum could
        // outgrow that span.
        EXPECT_LT(run.child[n].waiting + run.child[n].holding,
                  run.child[n].last - run.child[n].first + 1e-9);
      }
    } else {
      // Exact equality is right even for a sum of doubles: with no lock nothing is ever added to
      // these, so they stay at zero.
      EXPECT_EQ(
          run.child[1].waiting + run.child[2].waiting + run.child[3].waiting,
          0);
    }
  }
}

TEST(RelayRun, MessagesAndFailedWritesAreNotCharacters) {
  RelayRun run;
  CallJoiner joiner;
  // Each line given here is a whole call, so JoinCall returns it at once and the result can be
  // dereferenced. An unfinished line would not do.
  const auto add = [&](const char* text) {
    const std::optional<TraceLine> line = ParseTraceLine(text);
    EXPECT_TRUE(line.has_value()) << text;
    return AddCall(&run, *JoinCall(&joiner, *line));
  };
  // The first process seen becomes the parent. This call makes 7 the parent, so 8 is taken for a
  // child and the later "a" from 7 is not a relay character.
  add("7 1.0 semtimedop(0, [{sem_num=0, sem_op=1, sem_flg=0}], 1, NULL) = 0 "
      "<0.000001>");
  EXPECT_EQ(add("8 1.1 write(1, \"Filho 1 comecou ...\\n\", 20) = 20 "
                "<0.000001>")
                .kind,
            Shown::kStartLine);
  EXPECT_EQ(add("8 2.0 write(2, \"a\", 1) = -1 ENOSPC (No space left on "
                "device) <0.000001>")
                .kind,
            Shown::kNothing);
  // Same child and same descriptor as the relay's characters, so only the text itself can show
  // that this is a message.
  const Shown message =
      add("8 2.1 write(2, \"Impossivel escrever o alfabeto, terminando.\\n\", "
          "44) = 44 <0.000001>");
  EXPECT_EQ(message.kind, Shown::kMessage);
  EXPECT_EQ(message.text, "Impossivel escrever o alfabeto, terminando.\n");
  // The parent's texts are messages, even a lone table character.
  EXPECT_EQ(add("7 2.2 write(2, \"a\", 1) = 1 <0.000001>").kind,
            Shown::kMessage);
  // A write cut short shows what it wrote.
  EXPECT_EQ(add("7 2.3 write(2, \"Impossivel\", 10) = 4 <0.000001>").text,
            "Impo");
  // The failed "a", the message and the parent's "a" have all gone by, and none of them may reach
  // the text.
  EXPECT_EQ(run.text, "");
}

// Without the lock a turn is read off one child's characters: consecutive
// positions, three at most, a newline only after a turn begun at 'Z'.
TEST(RelayRun, ReadsTurnsWithoutTheLockOffTheCharacters) {
  RelayRun run;
  run.guarded = false;
  CallJoiner joiner;
  // bytes as strace prints them; size what the write wrote.
  const auto write = [&](pid_t pid, int fd, const std::string& bytes,
                         std::size_t size) {
    const std::string text = std::to_string(pid) + " 2.0 write(" +
                             std::to_string(fd) + ", \"" + bytes + "\", " +
                             std::to_string(size) +
                             ") = " + std::to_string(size) + " <0.000001>";
    const std::optional<TraceLine> line = ParseTraceLine(text);
    EXPECT_TRUE(line.has_value()) << text;
    AddCall(&run, *JoinCall(&joiner, *line));
  };
  // An empty write is enough to register 7 as the parent without adding anything to the text.
  write(7, 2, "", 0);  // the parent comes first
  write(8, 1, "Filho 1 comecou ...\\n", 20);
  write(9, 1, "Filho 2 comecou ...\\n", 20);
  for (const char* c : {"a", "b", "c", "d", "q", "r"}) write(8, 2, c, 1);
  write(9, 2, "b", 1);
  write(8, 2, "Z", 1);
  write(8, 2, "\\n", 1);
  write(9, 2, "\\n", 1);
  std::vector<std::string> turns;
  for (const Turn& turn : run.turns) {
    turns.push_back(std::to_string(turn.child) + ":" + turn.text);
  }
  // Child 1's "abc" is full at three, so "d" opens a turn; "q" does not follow "d", and "Z" does
  // not follow "r", so each opens another. The newline joins "Z", while child 2's newline after
  // "b" stands alone. Turns are listed in the order they began, so "2:b" comes before "1:Z\n".
  EXPECT_EQ(turns, (std::vector<std::string>{"1:abc", "1:d", "1:qr", "2:b",
                                             "1:Z\n", "2:\n"}));
  EXPECT_EQ(run.child[1].turns, 4U);
  // Seven are a, b, c, d, q, r and Z; the newline belongs to a turn but is not counted as a
  // character.
  EXPECT_EQ(run.child[1].characters, 7U);
  EXPECT_EQ(run.child[2].turns, 2U);
  EXPECT_EQ(run.child[2].characters, 1U);
  EXPECT_EQ(run.text, "abcdqrbZ\n\n");
}

// The mosaic of the recorded runs: whole lines have one printer a position;
// the unguarded lines print positions again and skip others.
TEST(Picture, MosaicShowsEachPositionsPrinters) {
  std::vector<Shown> shown;
  const RelayRun turn = ReadRun("alphaturn.trace", true, &shown);
  const std::vector<MosaicRow> whole = BuildMosaic(turn);
  ASSERT_EQ(whole.size(), 5U);  // four lines and the start of a fifth
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t p = 0; p < kLineLength; ++p) {
      ASSERT_EQ(whole[r][p].size(), 1U) << r << " " << p;
    }
  }
  // Position p in row 0 is also index p in owner, since the first line starts the text. Later rows
  // are shifted by the newlines before them: row 1 starts at index 65.
  for (std::size_t p = 0; p < kLineLength; ++p) {
    EXPECT_EQ(whole[0][p][0], turn.owner[p]);
  }

  const RelayRun race = ReadRun("alpharace.trace", false, &shown);
  const std::vector<MosaicRow> garbled = BuildMosaic(race, 3);
  ASSERT_EQ(garbled.size(), 3U);
  std::size_t twice = 0;
  std::size_t skipped = 0;
  std::size_t cells = 0;
  for (const MosaicRow& row : garbled) {
    for (const std::vector<int>& printers : row) {
      // The comparison adds 0 or 1, so this counts positions printed more than once, while cells
      // below counts every printer.
      twice += printers.size() > 1;
      skipped += printers.empty();
      cells += printers.size();
    }
  }
  EXPECT_GT(twice, 0U);
  EXPECT_GT(skipped, 0U);
  // The nested finds give the index of the third newline, which is the number of bytes before it.
  // For "ab\ncd\nef\n" that is 8, and less the two earlier newlines it leaves 6 characters.
  const std::size_t first_three =
      race.text.find('\n', race.text.find('\n', race.text.find('\n') + 1) + 1);
  EXPECT_EQ(cells, first_three - 2);  // every character but two newlines
}

TEST(Picture, TimelineHoldsAWindowOfTurns) {
  std::vector<Shown> shown;
  for (const bool guarded : {true, false}) {
    SCOPED_TRACE(guarded ? "alphaturn" : "alpharace");
    const RelayRun run = ReadRun(
        guarded ? "alphaturn.trace" : "alpharace.trace", guarded, &shown);
    const Timeline timeline = BuildTimeline(run, 30);
    ASSERT_EQ(timeline.turns.size(), 30U);
    EXPECT_LT(timeline.from, timeline.to);
    bool overlap = false;
    for (std::size_t k = 0; k < timeline.turns.size(); ++k) {
      const Turn& turn = timeline.turns[k];
      // Under the lock a turn begins with its wait, so the window must reach back to wait_start
      // and not just to the first character.
      EXPECT_GE(guarded ? turn.wait_start : turn.start, timeline.from);
      EXPECT_LE(turn.end, timeline.to);
      for (std::size_t j = 0; j < k; ++j) {
        const Turn& before = timeline.turns[j];
        // Two turns overlap when each starts before the other ends. The comparisons are strict, so
        // a turn that starts at the very moment another ends does not count, and turns without
        // text are left out.
        if (!turn.text.empty() && !before.text.empty() &&
            turn.start < before.end && before.start < turn.end) {
          overlap = true;
        }
      }
    }
    // Printing under the lock never overlaps; without it, it does.
    EXPECT_EQ(overlap, !guarded);
  }
}

// Tags open and close in order, and text holds no bare '<' or '&'.
::testing::AssertionResult IsWellFormed(const std::string& svg) {
  std::vector<std::string> open;
  // Starting at the svg tag skips the XML declaration, which ends in '?' and not '/', and would be
  // pushed as a tag that never closes.
  std::size_t i = svg.find("<svg");
  if (i == std::string::npos) return ::testing::AssertionFailure() << "no svg";
  while (i < svg.size()) {
    const std::size_t lt = svg.find('<', i);
    const std::size_t amp = svg.find('&', i);
    // When there is no '&' left, amp is npos, the largest value, and the test is false. This must
    // come before the break below, so that text after the last tag is looked at too.
    if (amp < lt && svg.compare(amp, 4, "&lt;") != 0 &&
        svg.compare(amp, 4, "&gt;") != 0 && svg.compare(amp, 5, "&amp;") != 0 &&
        svg.compare(amp, 6, "&quot;") != 0) {
      return ::testing::AssertionFailure() << "bare & at " << amp;
    }
    if (lt == std::string::npos) break;
    const std::size_t gt = svg.find('>', lt);
    if (gt == std::string::npos) return ::testing::AssertionFailure() << "cut";
    const std::string tag = svg.substr(lt + 1, gt - lt - 1);
    // A second '<' before the '>' means that a tag was not closed or that a '<' in an attribute
    // was not escaped.
    if (tag.find('<') != std::string::npos) {
      return ::testing::AssertionFailure() << "'<' inside " << tag;
    }
    const std::string name = tag.substr(0, tag.find_first_of(" />"));
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) {
        return ::testing::AssertionFailure() << "stray </" << tag.substr(1);
      }
      open.pop_back();
    } else if (tag.back() != '/') {
      open.push_back(name);
    }
    i = gt + 1;
  }
  if (!open.empty())
    return ::testing::AssertionFailure() << "unclosed " << open.back();
  return ::testing::AssertionSuccess();
}

TEST(Picture, SvgHoldsBothPanels) {
  std::vector<Shown> shown;
  for (const bool guarded : {true, false}) {
    const std::string program = guarded ? "alphaturn" : "alpharace";
    SCOPED_TRACE(program);
    const RelayRun run = ReadRun(program + ".trace", guarded, &shown);
    const std::string svg = RenderSvg(run, program);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix: nothing may come before the XML declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0U);
    EXPECT_TRUE(IsWellFormed(svg));
    EXPECT_NE(svg.find("<g id=\"mosaic\">"), std::string::npos);
    EXPECT_NE(svg.find("<g id=\"timeline\">"), std::string::npos);
    EXPECT_NE(svg.find(program + ": which child"), std::string::npos);
    for (int n = 1; n <= kChildren; ++n) {
      EXPECT_NE(svg.find(std::string("fill=\"") + kChildSvgColor[n] + "\""),
                std::string::npos);
    }
    // Only alphaturn waits for a lock.
    EXPECT_EQ(svg.find("fill=\"url(#wait") != std::string::npos, guarded);
  }
  // A name that is not plain text stays text.
  EXPECT_TRUE(IsWellFormed(RenderSvg(RelayRun{}, "<a&b>")));
}

TEST(Color, FollowsTheModeTheTerminalAndNoColor) {
  struct Case {
    // A null pointer stands for an unset variable and "" for one set to nothing. NO_COLOR counts
    // only when it is not empty, and an unset TERM does not turn color off.
    const char* no_color;
    const char* term;
    ColorMode mode;
    bool terminal;
    bool colored;
  };
  const Case cases[] = {
      {nullptr, "xterm", ColorMode::kAuto, true, true},
      {nullptr, "xterm", ColorMode::kAuto, false, false},  // a pipe
      {"1", "xterm", ColorMode::kAuto, true, false},
      {"", "xterm", ColorMode::kAuto, true, true},  // set but empty
      {nullptr, "dumb", ColorMode::kAuto, true, false},
      {nullptr, nullptr, ColorMode::kAuto, true, true},
      {"1", "dumb", ColorMode::kAlways, false, true},
      {nullptr, "xterm", ColorMode::kNever, true, false},
  };
  // An explicit mode wins over everything else: kAlways colors a pipe with NO_COLOR set and a dumb
  // terminal, and kNever leaves a good terminal plain. Only kAuto weighs the other three.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.mode) << " terminal=" << c.terminal
                 << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)")
                 << " TERM=" << (c.term ? c.term : "(unset)"));
    // The variables are passed in as arguments, so the cases do not depend on the environment the
    // tests run in.
    EXPECT_EQ(UseColor(c.mode, c.terminal, c.no_color, c.term), c.colored);
  }
}

}  // namespace
