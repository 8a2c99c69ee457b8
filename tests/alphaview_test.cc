// alphaview as a user runs it, each case in its own IPC and PID namespace:
// short views of both relay programs, the colour rules on a pipe, the ways
// a view ends (every signal to the view alone among them), the objects it
// finds at the start, bad input, and a relay failure passed through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/relay_text.h"
#include "tests/namespace_case.h"
#include "tests/relay_output.h"
#include "tests/text_match.h"
#include "view/palette.h"

namespace {

// The text without its colour codes, and the colours it used, in order of
// their first use within each line.
std::string WithoutColor(const std::string& text,
                         std::vector<std::set<std::string>>* line_colors) {
  std::string plain;
  if (line_colors != nullptr) line_colors->assign(1, {});
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033' && text.compare(i, 2, "\033[") == 0) {
      const std::size_t m = text.find('m', i);
      const std::string code = text.substr(i, m - i + 1);
      if (line_colors != nullptr && code != "\033[0m") {
        line_colors->back().insert(code);
      }
      i = m;
      continue;
    }
    plain += text[i];
    if (text[i] == '\n' && line_colors != nullptr) line_colors->emplace_back();
  }
  return plain;
}

// The summary's figures: each child's characters, and the run's.
struct Summary {
  std::vector<long> child_characters;
  long characters = -1;
  bool has_lock_columns = false;
  int most_holders = -1;  // from "lock: held by at most N ..."
};

Summary ReadSummary(const std::string& err) {
  Summary summary;
  bool in_table = false;
  for (const std::string& line : Lines(WithoutColor(err, nullptr))) {
    if (line.rfind("child  turns  characters", 0) == 0) {
      in_table = true;
      summary.has_lock_columns = line.find("waiting %") != std::string::npos &&
                                 line.find("holding %") != std::string::npos;
      continue;
    }
    std::istringstream fields(line);
    if (in_table && line.size() > 0 && line[0] >= '1' && line[0] <= '3') {
      long child = 0;
      long turns = 0;
      long characters = 0;
      fields >> child >> turns >> characters;
      summary.child_characters.push_back(characters);
      continue;
    }
    in_table = false;
    if (line.rfind("characters: ", 0) == 0) {
      summary.characters = std::stol(line.substr(12));
    }
    if (line.rfind("lock: held by at most ", 0) == 0) {
      summary.most_holders = std::stoi(line.substr(22));
    }
  }
  return summary;
}

// A script that starts a view, waits until it has shown all three start
// lines and two lines of the relay, then ends it as a user would.
// With each_child, also until each child's colour has come on a character
// of its own, not only on its start line: a child that was slow to start
// may not have printed yet when the others have printed lines.
std::string SeenThen(const std::string& view, const std::string& end,
                     bool each_child = false) {
  std::string seen =
      "seen() { [ \"$(grep -c comecou out)\" -ge 3 ] && "
      "[ \"$(newlines out)\" -ge 5 ]";
  if (each_child) {
    // The cases' terminal (TERM=xterm) takes the 16 basic colours.
    for (const char* code : {"91", "94", "96"}) {
      seen += std::string(" && grep -qaP '\\x1b\\[") + code +
              "m(?!Filho [123] comecou)' out";
    }
  }
  return seen + "; }\nstart " + view + "\nawait seen\n" + end + "\nfinish";
}

// A relay's lines as the view showed them, without the children's start
// lines, which each come when its child starts: that may be after another
// child's first characters.
std::string WithoutStartLines(std::string relay, std::string* start_lines) {
  for (int n = 1; n <= 3; ++n) {
    const std::string line = "Filho " + std::to_string(n) + " comecou ...\n";
    const std::size_t at = relay.find(line);
    if (at == std::string::npos) continue;
    *start_lines += line;
    relay.erase(at, line.size());
  }
  return relay;
}

// Runs each case's script at once, each in its namespace.
template <typename Case, std::size_t N>
CaseRuns RunTable(const Case (&cases)[N]) {
  std::vector<std::string> scripts;
  for (const Case& c : cases) scripts.push_back(c.script);
  return RunCases(scripts);
}

// However a view ended: no kernel object, no process left.
void ExpectNothingLeft(const CaseRun& run) {
  EXPECT_EQ(run.Read("ipc"), "");
  EXPECT_EQ(run.Read("procs"), "");
}

// A view of each program: coloured by child, exactly what the relay
// printed once the colour is gone, a summary whose children's characters
// add up, a picture, and nothing left behind.
TEST(Alphaview, ShowsEachCharactersChild) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  struct Case {
    std::string script;
    bool guarded;
    const char* verdict;  // the picture's, for a run ended as asked
  };
  // Ended by Ctrl-C once two lines are out, which a view passes on to the
  // relay; the summary comes all the same.
  const Case cases[] = {
      {SeenThen("$ALPHAVIEW --color=always --svg=\"$T/svg\" alphaturn",
                "kill -INT $PID", true),
       true, "a correct run: every line whole"},
      {SeenThen("$ALPHAVIEW --color --svg \"$T/svg\" $ALPHARACE",
                "kill -INT $PID", true),
       false, "a run without the lock"},
  };
  const CaseRuns runs = RunTable(cases);
  // Whether the timeline names a lost update.
  const auto svg_named = [](const std::string& svg) {
    const std::string said = PictureText(svg);
    return said.find(" in these turns, in red:") != std::string::npos &&
           said.find("No lost update in these turns") == std::string::npos;
  };
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), "130\n");
    ExpectNothingLeft(run);
    std::vector<std::set<std::string>> colors;
    const std::string out = WithoutColor(run.Read("out"), &colors);
    std::string start_lines;
    std::string relay = WithoutStartLines(out, &start_lines);
    EXPECT_TRUE(AreStartLines(start_lines, true)) << out.substr(0, 200);
    // The view ends its output with a newline, after the relay's last line,
    // which the relay's end cut short.
    ASSERT_FALSE(relay.empty());
    EXPECT_EQ(relay.back(), '\n');
    relay.pop_back();
    if (cases[k].guarded) {
      EXPECT_TRUE(IsWholeLines(relay, 2));
    } else {
      EXPECT_TRUE(IsGarbled(relay));
    }
    std::set<std::string> all;
    std::size_t mixed = 0;
    for (std::size_t line = 0; line < colors.size(); ++line) {
      all.insert(colors[line].begin(), colors[line].end());
      mixed += colors[line].size() > 1;
    }
    EXPECT_EQ(all, (std::set<std::string>{kChildAnsi16[1], kChildAnsi16[2],
                                          kChildAnsi16[3]}));
    EXPECT_GT(mixed, 0U);  // the children's chunks mix within lines

    const std::string err = run.Read("err");
    const Summary summary = ReadSummary(err);
    ASSERT_EQ(summary.child_characters.size(), 3U) << err;
    long sum = 0;
    for (const long n : summary.child_characters) {
      EXPECT_GT(n, 0) << err;
      sum += n;
    }
    const long printed =
        static_cast<long>(relay.size()) -
        static_cast<long>(std::count(relay.begin(), relay.end(), '\n'));
    EXPECT_EQ(sum, printed) << err;
    EXPECT_EQ(summary.characters, printed) << err;
    EXPECT_EQ(summary.has_lock_columns, cases[k].guarded) << err;
    EXPECT_EQ(summary.most_holders, cases[k].guarded ? 1 : -1) << err;
    // The cursor's story: none lost under the lock; without it, a line
    // that is not whole has lost updates behind it, which the summary
    // counts. The picture marks each turn's read and store; under the
    // lock it names no lost update.
    EXPECT_EQ(err.find("cursor: no lost update: each turn read what the one "
                       "before it stored") != std::string::npos,
              cases[k].guarded)
        << err;
    EXPECT_EQ(err.find(" lost updates: ") != std::string::npos,
              !cases[k].guarded)
        << err;
    const std::string picture_said = PictureText(run.Read("svg"));
    EXPECT_NE(picture_said.find("Above each box, the value its turn read"),
              std::string::npos);
    if (cases[k].guarded) {
      EXPECT_FALSE(svg_named(run.Read("svg")));
    }
    // The summary comes on lines of its own, each child's number in its
    // colour.
    EXPECT_NE(err.find("\n\033[91m1    \033[0m"), std::string::npos) << err;
    EXPECT_EQ(run.Read("out").back(), '\n');
    const std::string svg = run.Read("svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0U) << svg.substr(0, 100);
    EXPECT_NE(svg.find("<g id=\"mosaic\">"), std::string::npos);
    EXPECT_NE(svg.find("<g id=\"timeline\">"), std::string::npos);
    EXPECT_NE(svg.find(cases[k].verdict), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  }
}

// Ways a view ends: colour rules on its pipe, a signal to it, its reader
// gone. Each leaves nothing behind.
TEST(Alphaview, EndsAsAsked) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  struct Case {
    std::string script;
    const char* status;
    int colored;  // 1 or 0; -1 where the output may be too short to tell
    int summary;  // 1 or 0; kIfPrinted at a deadline, which may come
                  // before the relay has printed anything on a busy machine
  };
  constexpr int kIfPrinted = -1;
  const Case cases[] = {
      {"run $ALPHAVIEW --seconds=1.5 alphaturn", "0\n", -1, kIfPrinted},
      // Started with SIGINT ignored, as a script's background job is, which
      // the relay inherits: the deadline still ends it, by another signal,
      // or by SIGINT given back its default.
      {"trap '' INT\nrun $ALPHAVIEW --seconds=1.5 alphaturn", "0\n", -1,
       kIfPrinted},
      {"trap '' INT TERM HUP\nrun $ALPHAVIEW --seconds=1.5 alpharace", "0\n",
       -1, kIfPrinted},
      // The deadline before the first character, as on a machine too busy
      // to run the children in time: held at their first clock read, they
      // print nothing, whenever they announced themselves.
      {"run env LD_PRELOAD=$FAILLIB HOLD_CALL=gettimeofday:$T/never "
       "$ALPHAVIEW --seconds=1.5 alphaturn",
       "0\n", -1, kIfPrinted},
      {SeenThen("$ALPHAVIEW alphaturn", "kill -INT $PID"), "130\n", 0, true},
      // Ctrl-C during the first of two programs ends the view there: the
      // second never starts.
      {SeenThen("$ALPHAVIEW alphaturn alpharace", "kill -INT $PID"), "130\n", 0,
       true},
      {"export NO_COLOR=1\n" +
           SeenThen("$ALPHAVIEW --color=always", "kill -INT $PID"),
       "130\n", 1, true},
      {SeenThen("$ALPHAVIEW --color=never alpharace", "kill -TERM $PID"),
       "143\n", 0, true},
      {SeenThen("$ALPHAVIEW --color=auto alphaturn", "kill -HUP $PID"), "129\n",
       0, true},
      // Every other signal that would end a program, sent to the view
      // alone: the relay is ended the same way, and the view dies by it.
      {SeenThen("$ALPHAVIEW alphaturn", "kill -QUIT $PID"), "131\n", 0, true},
      {SeenThen("$ALPHAVIEW alpharace", "kill -USR1 $PID"), "138\n", 0, true},
      {SeenThen("$ALPHAVIEW alphaturn", "kill -PIPE $PID"), "141\n", 0, true},
      // One ignored at the start stays ignored.
      {"trap '' USR2\n" +
           SeenThen("$ALPHAVIEW alphaturn", "kill -USR2 $PID; kill -INT $PID"),
       "130\n", 0, true},
      // Killed, the view says nothing; the relay ends and cleans up.
      {"seen() { [ \"$(grep -c comecou out)\" -ge 3 ]; }\n"
       "start $ALPHAVIEW alphaturn\nawait seen\nkill -KILL $PID\n"
       "wait $PID; echo $? > status; wait $READER\n"
       "gone() { [ -z \"$(\"$FIXTURE\" procs)$(\"$FIXTURE\" show)\" ]; }\n"
       "PID=$$; await gone\n"
       "\"$FIXTURE\" show > ipc; \"$FIXTURE\" procs > procs\n"
       "echo $(( ($(date +%s%N) - START_NS) / 1000000 )) > ms",
       "137\n", 0, 0},
      // The reader is gone: the view ends at once, quietly, as a filter.
      {"run bash -c '\"$0\" alphaturn | head -5; exit ${PIPESTATUS[0]}' "
       "$ALPHAVIEW",
       "141\n", 0, 0},
  };
  const CaseRuns runs = RunTable(cases);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    const std::string err = run.Read("err");
    EXPECT_EQ(run.Read("status"), cases[k].status) << err;
    ExpectNothingLeft(run);
    // The relay was ended by the signal or the deadline, not by its own
    // end after 20 s: the view says how it ended, and a relay ends by a
    // signal only before its time. Killed, the view says nothing: the
    // relay was gone before 20 s from the view's start. Under "| head" the
    // status tells.
    if (cases[k].script.find("-KILL") != std::string::npos) {
      EXPECT_LT(std::stol(run.Read("ms")), 20000) << "the relay ran its time";
    } else if (cases[k].script.find("| head") == std::string::npos) {
      EXPECT_TRUE(err.find(" ended by SIG") != std::string::npos ||
                  err.find(" ended as asked by --seconds (SIG") !=
                      std::string::npos)
          << err;
    }
    // The summary, where there is one, comes after all the lines.
    const std::string out = run.Read("out");
    if (cases[k].colored != -1) {
      EXPECT_EQ(out.find('\033') != std::string::npos, cases[k].colored == 1);
    }
    int summary = cases[k].summary;
    if (summary == kIfPrinted) {
      // Ended by the deadline, whatever the relay had printed by then: with
      // its summary, or said to have printed nothing.
      EXPECT_NE(err.find(" ended as asked by --seconds (SIG"),
                std::string::npos)
          << err;
      summary = err.find(" before it printed anything") == std::string::npos;
    }
    const Summary read = ReadSummary(err);
    EXPECT_EQ(read.characters >= 0, summary == 1) << err;
    if (cases[k].script.find("HOLD_CALL") != std::string::npos) {
      EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 3) << out;
      if (summary == 1) {
        EXPECT_EQ(read.characters, 0) << err;
        EXPECT_NE(err.find("nothing printed yet"), std::string::npos) << err;
      }
    }
    // The summary, where there is one, comes after all the lines.
    if (summary == 1 && !out.empty()) {
      EXPECT_EQ(out.back(), '\n');
    }
    if (summary == 0 && cases[k].summary == 0) {
      EXPECT_EQ(err, "");
    }
    if (cases[k].script.find("| head") != std::string::npos) {
      EXPECT_EQ(Lines(out).size(), 5U);
    }
  }
}

TEST(Alphaview, RefusesBadInputAndReportsFailures) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  // The picture, if there is one, is a picture from its first byte to its
  // last: nothing else was written into it.
  const std::string picture_whole =
      "[ ! -s \"$T/s.svg\" ] || { [ \"$(head -c 5 \"$T/s.svg\")\" = '<?xml' ] "
      "&& [ \"$(tail -c 7 \"$T/s.svg\")\" = '</svg>' ]; } || exit 6";
  struct Case {
    std::string script;
    const char* status;
    const char* message;  // found in standard error; "" for none, null
                          // where standard error is not to be read
    const char* out;      // standard output exactly, or its start where it
                          // ends in "..."
  };
  const Case cases[] = {
      {"run $ALPHAVIEW --help", "0\n", "", "Usage: alphaview ..."},
      {"run $ALPHAVIEW --version", "0\n", "", "alphaview (sysvsem-demos) ..."},
      {"run $ALPHAVIEW --bogus", "2\n", "unknown option --bogus", ""},
      {"run $ALPHAVIEW --seconds=0", "2\n", "positive number", ""},
      {"run $ALPHAVIEW --seconds=-2 alphaturn", "2\n", "positive number", ""},
      // A decimal comma is the form of a locale that writes one, not C's.
      {"LC_ALL=C run $ALPHAVIEW --seconds=0,5 alphaturn", "2\n",
       "positive number, not 0,5", ""},
      {"run $ALPHAVIEW --seconds=3x", "2\n", "positive number", ""},
      {"run $ALPHAVIEW --seconds", "2\n", "a value is needed for --seconds",
       ""},
      {"run $ALPHAVIEW --color=sometimes", "2\n", "auto, always or never", ""},
      {"run $ALPHAVIEW alphaturn alpharace alphaturn", "2\n",
       "two programs at most", ""},
      // Every program is checked before any of them runs.
      {"run $ALPHAVIEW alphaturn semapharo", "1\n", "not a relay program", ""},
      {"run $ALPHAVIEW --replay=k alphaturn", "2\n",
       "--replay shows a kept run", ""},
      {"run $ALPHAVIEW --replay=k --seconds=2", "2\n", "for a live run", ""},
      {"run $ALPHAVIEW --step alphaturn", "2\n",
       "--speed and --step play a kept run: give it with --replay", ""},
      {"run $ALPHAVIEW --replay=k --speed=0", "2\n",
       "--speed needs a number above 0 and at most 1000, or a fraction 1/N, "
       "not 0",
       ""},
      {"run $ALPHAVIEW --replay=k --speed=1001", "2\n", "at most 1000", ""},
      // A fraction of the pace: 1/N, no faster than 1000 times.
      {"run $ALPHAVIEW --replay=k --speed=1/0", "2\n", "not 1/0", ""},
      {"run $ALPHAVIEW --replay=k --speed=1/0.0001", "2\n", "not 1/0.0001", ""},
      {"run $ALPHAVIEW --replay=k --speed=2/3", "2\n", "not 2/3", ""},
      {"run $ALPHAVIEW --replay=k --speed=1 --step", "2\n",
       "--speed and --step go apart", ""},
      // A play is drawn on a terminal; a pipe is none.
      {"run $ALPHAVIEW --replay=k --step", "1\n",
       "--speed and --step play on a terminal: standard output is not one", ""},
      {"run $ALPHAVIEW --save=k alphaturn alpharace", "2\n",
       "--save keeps one run", ""},
      {"run $ALPHAVIEW --html=p.html alphaturn alpharace", "2\n",
       "--html shows one run", ""},
      {"run $ALPHAVIEW --html=", "2\n", "--html needs a file name", ""},
      {"run $ALPHAVIEW --svg=- --html=- alphaturn", "2\n",
       "--svg and --html cannot both go to standard output", ""},
      {"run $ALPHAVIEW --csv=t.csv alphaturn alpharace", "2\n",
       "--csv shows one run", ""},
      {"run $ALPHAVIEW --csv=", "2\n", "--csv needs a file name", ""},
      {"run $ALPHAVIEW --csv=- --svg=- alphaturn", "2\n",
       "--csv and --svg cannot both go to standard output", ""},
      {"run $ALPHAVIEW --csv=/nonexistent/t.csv", "1\n", "cannot write", ""},
      {"run $ALPHAVIEW --html=/nonexistent/p.html", "1\n", "cannot write", ""},
      {"run $ALPHAVIEW --html=\"$T/p.html\" --save=/nonexistent/k alphaturn\n"
       "[ ! -e \"$T/p.html\" ] || exit 6",
       "1\n", "cannot write /nonexistent/k", ""},
      {"run $ALPHAVIEW --save=/nonexistent/k", "1\n", "cannot write", ""},
      {"run $ALPHAVIEW --replay=/nonexistent/k", "1\n", "cannot read", ""},
      // A kept run that cannot take its start is refused before anything
      // runs.
      {"run $ALPHAVIEW --save=/dev/full alphaturn", "1\n",
       "cannot write /dev/full: No space left on device", ""},
      {"run $ALPHAVIEW /bin/true", "1\n", "not a relay program", ""},
      {"run $ALPHAVIEW semapharo", "1\n", "not a relay program", ""},
      {"run $ALPHAVIEW \"$T/alphaturn\"", "1\n", "no such program", ""},
      {"run $ALPHAVIEW --svg=/nonexistent/x.svg", "1\n", "cannot write", ""},
      // A picture made for a run that cannot be kept is not left behind,
      // empty; one that was there stays as it was.
      {"run $ALPHAVIEW --svg=\"$T/s.svg\" --save=/nonexistent/k alphaturn\n"
       "[ ! -e \"$T/s.svg\" ] || exit 6",
       "1\n", "cannot write /nonexistent/k", ""},
      {"echo kept > \"$T/s.svg\"\n"
       "run $ALPHAVIEW --svg=\"$T/s.svg\" --save=/nonexistent/k alphaturn\n"
       "[ \"$(cat \"$T/s.svg\")\" = kept ] || exit 6",
       "1\n", "cannot write /nonexistent/k", ""},
      // Without its recorder beside it the view cannot run.
      {"cp $ALPHAVIEW \"$T/alphaview\"\nrun \"$T/alphaview\" $ALPHATURN", "1\n",
       "cannot find its recorder, librelay_recorder.so", ""},
      // A program that cannot be run is a relay that failed at its start.
      {"printf 'junk' > alphaturn\nchmod +x alphaturn\n"
       "run $ALPHAVIEW \"$T/alphaturn\"",
       "127\n", "ended with status 127 before it printed anything", ""},
      // What the recorder cannot reach or follow is refused, or its run is
      // said to be unrecorded: never shown as an empty run. A script
      // would be recorded as its shell.
      {"printf '#!/bin/sh\\nexec %s\\n' \"$ALPHATURN\" > alphaturn\n"
       "chmod +x alphaturn\nrun $ALPHAVIEW \"$T/alphaturn\"",
       "1\n", "is a script: alphaview records the relay program itself", ""},
      // A program of another port than the view's: i386 beside a 64-bit
      // view, amd64 beside a 32-bit one.
      {R"(case $(od -An -tx1 -j4 -N1 "$ALPHAVIEW") in
  *02) class='\001' machine='\003' port=i386 ;;
  *) class='\002' machine='\076' port=amd64 ;;
esac
printf "\177ELF$class\001\001\000\000\000\000\000\000\000\000\000\002\000$machine\000" > alphaturn
chmod +x alphaturn
run $ALPHAVIEW "$T/alphaturn"
grep -q "alphaturn is built for $port and this alphaview for" err || exit 5)",
       "1\n", "run it with the alphaview built for", ""},
      // A program that no preloaded library reaches.
      {"cp $UNRECORDED_RELAY alphaturn\nrun $ALPHAVIEW \"$T/alphaturn\"", "1\n",
       "abc\nalphaview: the recorder never reached " /* its path */, ""},
      // A wrapper that runs the relay in its place: the relay's output
      // reaches its standard error with no record, and the run is ended.
      {"cp $EXEC_RELAY alphaturn\n"
       "RELAY_TO_EXEC=$ALPHATURN run $ALPHAVIEW \"$T/alphaturn\"",
       "1\n", "that no record accounts for (above)", ""},
      // The loader's own words about the user's preload list are shown,
      // and the run is said not to be recorded in full. The relay's own
      // end, so that its start lines are out on a loaded machine too.
      {"LD_PRELOAD=/nonexistent/lib.so run $ALPHAVIEW alphaturn", "1\n",
       "cannot be preloaded", "Filho ..."},
      // The programs' own folder may hold a space and a colon.
      {"mkdir \"$T/a b:c\"\ncp $ALPHAVIEW $ALPHATURN $RECORDER \"$T/a "
       "b:c/\"\n" +
           SeenThen("\"$T/a b:c/alphaview\" alphaturn", "kill -INT $PID"),
       "130\n", "lock: held by at most 1 child at once", "Filho ..."},
      // Whatever state a shell leaves: SIGCHLD ignored, standard input
      // closed; with standard output closed the lines cannot be written.
      {SeenThen("bash -c 'trap \"\" CHLD; exec \"$0\" alphaturn' $ALPHAVIEW",
                "kill -INT $PID"),
       "130\n", "lock: held by at most 1 child at once", "Filho ..."},
      {SeenThen("bash -c 'exec \"$0\" alphaturn <&-' $ALPHAVIEW",
                "kill -INT $PID"),
       "130\n", "lock: held by at most 1 child at once", "Filho ..."},
      {"run bash -c 'exec \"$0\" >&-' $ALPHAVIEW", "1\n",
       "alphaview: cannot write the output: Bad file descriptor", ""},
      // A closed standard stream is never taken by a file that the view
      // writes: neither the kept run nor the picture gets the lines or the
      // summary meant for it.
      {"run bash -c 'exec \"$0\" --save=\"$1\" alphaturn >&-' $ALPHAVIEW "
       "\"$T/c.kept\"\n[ ! -e \"$T/c.kept\" ] || "
       "$ALPHAVIEW --replay=\"$T/c.kept\" > /dev/null 2>&1 || exit 6",
       "1\n", "alphaview: cannot write the output: Bad file descriptor", ""},
      {"run bash -c 'exec \"$0\" --svg=\"$1\" alphaturn 2>&-' $ALPHAVIEW "
       "\"$T/s.svg\"\n" +
           picture_whole,
       "1\n", "", "Filho ..."},
      {"run bash -c 'exec \"$0\" --svg=\"$1\" alphaturn >&-' $ALPHAVIEW "
       "\"$T/s.svg\"\n" +
           picture_whole,
       "1\n", "alphaview: cannot write the output: Bad file descriptor", ""},
      // One file for two outputs is refused before anything is written.
      {"run $ALPHAVIEW --save=\"$T/f\" --svg=\"$T/f\" alphaturn", "2\n",
       "--svg and --save name the same file", ""},
      {"printf x > f\nrun $ALPHAVIEW --replay=f --svg=\"$T/f\"\n"
       "[ \"$(cat f)\" = x ] || exit 6",
       "2\n", "--svg and --replay name the same file", ""},
      {"run $ALPHAVIEW --save=\"$T/f\" --html=\"$T/f\" alphaturn", "2\n",
       "--html and --save name the same file", ""},
      {"run $ALPHAVIEW --svg=\"$T/f\" --html=\"$T/f\" alphaturn", "2\n",
       "--svg and --html name the same file", ""},
      {"run $ALPHAVIEW --svg=\"$T/f\" --csv=\"$T/f\" alphaturn", "2\n",
       "--svg and --csv name the same file", ""},
      {"run $ALPHAVIEW --save=\"$T/f\" --csv=\"$T/f\" alphaturn", "2\n",
       "--csv and --save name the same file", ""},
      {"printf x > f\nrun $ALPHAVIEW --replay=f --html=\"$T/f\"\n"
       "[ \"$(cat f)\" = x ] || exit 6",
       "2\n", "--html and --replay name the same file", ""},
      // Records that no honest call makes, from a library inside the
      // relay: a run not recorded in full, never a whole one. Slots
      // claimed and left empty, or claimed past the area's end, end the
      // run at once; a full area, once the relay has ended.
      {"run env LD_PRELOAD=$FAILLIB HOSTILE_AREA=unbegun $ALPHAVIEW", "1\n",
       "claimed records that it never began, which no call of a relay does",
       "Filho ..."},
      {"run env LD_PRELOAD=$FAILLIB HOSTILE_AREA=past $ALPHAVIEW", "1\n",
       "claimed records that it never began, which no call of a relay does",
       "Filho ..."},
      {"run env LD_PRELOAD=$FAILLIB HOSTILE_AREA=full $ALPHAVIEW", "1\n",
       "recording: the record area filled up", "Filho ..."},
      // Random records, as finished calls of random processes: a run not
      // recorded in full, whose bytes reach the terminal as text.
      {"run env LD_PRELOAD=$FAILLIB HOSTILE_AREA=random $ALPHAVIEW "
       "--color=never\n! grep -qaP '[\\x00-\\x08\\x0b-\\x1f\\x7f]' err out || "
       "exit 6",
       "1\n", "made more processes or unfinished calls than a relay makes",
       "Filho ..."},
      // The record area counts against the file-size limit: a low one is
      // said before the relay starts.
      {"ulimit -f 200\nrun $ALPHAVIEW alphaturn", "1\n",
       "the file-size limit (ulimit -f) is 200 KiB; a view needs at least ",
       ""},
      // Output that cannot be written ends the view as a failure.
      {"run bash -c 'exec \"$0\" >/dev/full' $ALPHAVIEW", "1\n",
       "alphaview: cannot write the output: No space left on device", ""},
      // A summary that cannot be written is a failure too. The relay's own
      // end, not a deadline, so that its start lines are out on a loaded
      // machine too.
      {"run bash -c 'exec \"$0\" 2>/dev/full' $ALPHAVIEW", "1\n", nullptr,
       "Filho ..."},
      // The picture in place of the lines, the summary where it always goes.
      // Ended once the relay's three children are there: a relay that has
      // made none has no run to draw.
      {"forked() { [ \"$(cat /proc/[0-9]*/comm 2>/dev/null | grep -cx "
       "alphaturn)\" -ge 4 ]; }\nstart $ALPHAVIEW --svg=- alphaturn\n"
       "await forked\nkill -INT $PID\nfinish",
       "130\n", "child  turns  characters  waiting %  holding %\n",
       "<?xml ..."},
      // strace is not needed: hidden from this namespace, the view works.
      {"mount --bind /dev/null \"$(command -v strace)\"\n"
       "! strace -V 2>/dev/null || exit 4\n"
       "seen() { lines out 3 && [ \"$(newlines out)\" -ge 5 ]; }\n"
       "start $ALPHAVIEW alphaturn\nawait seen\nkill -INT $PID\nfinish",
       "130\n", "lock: held by at most 1 child at once", "Filho ..."},
  };
  const CaseRuns runs = RunTable(cases);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    const std::string err = run.Read("err");
    EXPECT_EQ(run.Read("status"), cases[k].status) << err;
    if (cases[k].message == nullptr) {
      // Standard error was /dev/full: the file is empty however it went.
    } else if (cases[k].message[0] == '\0') {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(cases[k].message), std::string::npos) << err;
    }
    if (std::string(cases[k].status) == "2\n") {
      EXPECT_NE(err.find("Try 'alphaview --help'"), std::string::npos) << err;
    }
    const std::string expected = cases[k].out;
    const std::string out = run.Read("out");
    if (expected.size() >= 3 && expected.substr(expected.size() - 3) == "...") {
      EXPECT_EQ(out.rfind(expected.substr(0, expected.size() - 3), 0), 0U)
          << out.substr(0, 200);
    } else {
      EXPECT_EQ(out, expected);
    }
    ExpectNothingLeft(run);
  }
}

// What the view says of the relay, in the summary and in the picture: the
// objects it finds at the start and what they do, another run sharing the
// keys, the relay failing, killed or ended by the view, what it leaves
// behind, and a stop. A broken run's picture says that it is broken.
TEST(Alphaview, SaysWhatTheRelayMeetsAndHowItEnded) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  struct Case {
    std::string script;
    const char* status;
    std::vector<std::string> said;      // each found in standard error
    std::vector<std::string> not_said;  // none found there
    bool summary;
    std::vector<std::string> pictured;  // each found in the picture; none:
                                        // no picture at all
  };
  const std::string pic = " --svg=\"$T/pic.svg\"";
  // A finished line that is not the table's: the lines before the last,
  // once the start lines are out of them. A child slow to start on a busy
  // machine prints its start line in the middle of another's line.
  const std::string broken_line =
      "LINE='abcdefghijklmnopqrstuvwxyz 1234567890 "
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ'\n"
      "broken() { sed -z 's/Filho [123] comecou \\.\\.\\.\\n//g' out | "
      "head -n -1 | grep -qvxF \"$LINE\"; }\n";
  // Once the view has shown the start lines and a few lines of the relay.
  const std::string seen =
      "seen() { [ \"$(grep -c comecou out)\" -ge 3 ] && "
      "[ \"$(newlines out)\" -ge 5 ]; }\n";
  // The relay's own pid, the view's child.
  const std::string relay_pid = "RELAY=$(children_of $PID | head -n 1)\n";
  const std::string warned_leftover =
      "alphaview: already there, left by an earlier run: a semaphore set at "
      "key 0x1234 with value 1 (the relay's unlock at its start lets 2 "
      "children hold the lock at once) and a segment at key 0x4321; remove "
      "them with: ipcrm -S 0x1234 -M 0x4321\n";
  const std::string found_leftover =
      "alphaview: at its start, the relay's keys held what an earlier run "
      "left: a semaphore set at key 0x1234 with value 1 (the relay's unlock "
      "at its start lets 2 children hold the lock at once) and a segment at "
      "key 0x4321\n";
  const Case cases[] = {
      // A kept run that can no longer be written (its reader gone) ends
      // the run as a failure, with its summary; that is no fault of the
      // recorder's.
      {"mkfifo \"$T/k\"\ncat \"$T/k\" > /dev/null &\nCAT=$!\n" + seen +
           "start $ALPHAVIEW --color=never --save=\"$T/k\" alphaturn\n"
           "await seen\nkill $CAT\nfinish",
       "1\n",
       {"/k: Broken pipe\n", " ended by SIG"},
       {"never reached", "no record accounts for"},
       true,
       {}},
      // A set left at 1: the start-up unlock takes it to 2, and two children
      // hold the lock at once. Ended once each child has printed: two
      // holders need two children.
      {"\"$FIXTURE\" sem 1 600\n\"$FIXTURE\" shm 4 600\n" +
           SeenThen("$ALPHAVIEW --color=always" + pic, "kill -INT $PID", true),
       "130\n",
       {warned_leftover, "lock: held by at most 2 children at once\n",
        // Under the summary, what is true after the run: what was found,
        // and that the relay removed it at its end.
        found_leftover, " ended by SIGINT (status 130)\n",
        "alphaview: nothing is left at the relay's keys now\n"},
       // The advice given before the run is not said again after it, when
       // the relay has removed what it names.
       {"remove them with: ipcrm -S 0x1234 -M 0x4321\nalphaview: alphaturn "
        "ended"},
       true,
       {"a BROKEN run", "2 children held the lock at once",
        "at its start, the relay's keys held what an earlier run left",
        "ended by SIGINT (status 130)",
        "nothing is left at the relay's keys now"}},
      // The relay fails before it prints anything: its message on a line
      // of its own, then the view's line, no summary and no picture.
      {"printf %s \"$ALPHATURN\" > alphaturn_path\n"
       "run env LD_PRELOAD=$FAILLIB FAIL_CALL=unlock $ALPHAVIEW" +
           pic,
       "1\n",
       {"alphaturn: chamada semop() falhou, impossivel inicializar o "
        "semaforo!\nalphaview: alphaturn ended with status 1 before it "
        "printed anything\n"},
       {},
       false,
       {}},
      // It fails after printing: its words set apart, the summary, and the
      // picture says how it ended.
      {"run env LD_PRELOAD=$FAILLIB FAIL_CALL=lock $ALPHAVIEW --color=never" +
           pic,
       "1\n",
       {"alphaturn: chamada semop() falhou, impossivel fechar o semaforo!\n",
        "\nchild  turns", " ended with status 1\n"},
       {},
       true,
       {"a BROKEN run: the relay failed", "ended with status 1",
        "alphaturn said: chamada semop() falhou, impossivel fechar o "
        "semaforo!"}},
      // A set of another user's: the view says so, with advice this user
      // can follow, and the relay fails.
      {"\"$FIXTURE\" sem 0 600\nrun as_user $ALPHAVIEW",
       "1\n",
       {"a semaphore set at key 0x1234 that this user may not use (the relay "
        "will fail); this user may not remove it: only its owner (uid 0) or "
        "root may, with: ipcrm -S 0x1234; to run apart from it: unshare "
        "--user --map-root-user --ipc alphaview alphaturn\n",
        "chamada a semget() falhou, impossivel criar o semaforo!\nalphaview: ",
        "before it printed anything"},
       {},
       false,
       {}},
      // A live run at the keys: another run, not a leftover; no advice to
      // remove what it uses.
      {"\"$ALPHATURN\" > other.out 2> other.err &\nOTHER=$!\n"
       "attached() { [ \"$(awk '$1 == 17185 { print $7 }' "
       "/proc/sysvipc/shm)\" = 4 ]; }\n"
       "PID=$OTHER; await attached\n" +
           SeenThen("$ALPHAVIEW" + pic, "kill -INT $PID") +
           "\nkill -INT $OTHER 2>/dev/null\nwait $OTHER || true\n",
       "130\n",
       {"alphaview: another run is using the relay's keys now: a semaphore "
        "set at key 0x1234",
        "a segment at key 0x4321 attached by 4 processes; this run and that "
        "one will share the lock and the cursor. To run apart from it: "
        "unshare --user --map-root-user --ipc alphaview alphaturn\n",
        // Its stores are its own, never the run's turns misjudged.
        "cursor: another program at the same keys changed it "},
       {"ipcrm", "traced to no lost update"},
       true,
       {"a BROKEN run",
        "at its start, another run was using the relay's keys: a semaphore "
        "set"}},
      // A second relay started during the view shares its lock and cursor:
      // the view's lines break, and its picture says so.
      {seen + broken_line + "start $ALPHAVIEW --color=never" + pic +
           "\nawait seen\n\"$ALPHATURN\" > other.out 2> other.err &\n"
           "OTHER=$!\nawait broken\nkill -INT $PID\nfinish\n"
           "kill -INT $OTHER 2>/dev/null\nwait $OTHER || true\n",
       "130\n",
       {"lines: ", " ended by SIGINT (status 130)\n"},
       {"traced to no lost update"},
       true,
       {"a BROKEN run", "of its lines whole", ", from the first "}},
      // The set removed during the run: the children's words, the relay's
      // failure, and what it could not remove.
      {seen + "start $ALPHAVIEW --color=never" + pic +
           "\nawait seen\nipcrm -S 0x1234\nfinish",
       "1\n",
       {"alphaturn: chamada semop() falhou, impossivel ",
        " ended with status 1\n"},
       // Standard error apart from the lines: its messages follow one
       // another, with no empty line for a line cut short on the other.
       {"\n\nalphaturn: "},
       true,
       {"a BROKEN run: the relay failed", "ended with status 1",
        "alphaturn said: chamada semop() falhou"}},
      // The relay's parent killed: in words, and what it left behind.
      {seen + "start $ALPHAVIEW --color=never" + pic + "\nawait seen\n" +
           relay_pid + "kill -KILL $RELAY\nfinish",
       "137\n",
       {" killed by SIGKILL (status 137)\n",
        "alphaview: left behind at the relay's keys: a semaphore set at key "
        "0x1234"},
       {},
       true,
       {"a BROKEN run: the relay failed", "killed by SIGKILL (status 137)",
        "left behind at the relay's keys"}},
      // Ctrl-C of a whole run: ended as asked, a whole run in the picture.
      {SeenThen("$ALPHAVIEW --color=never" + pic, "kill -INT $PID"),
       "130\n",
       {" ended by SIGINT (status 130)\n"},
       {"left behind"},
       true,
       {"a correct run: every line whole", "ended by SIGINT (status 130)",
        "from the start: every line whole"}},
      // A relay is told by what its file says it does, not by its name:
      // alpharace under the name alphaturn is a run without the lock.
      {"ln -s \"$ALPHARACE\" alphaturn\n" +
           SeenThen("$ALPHAVIEW --color=never" + pic + " \"$T/alphaturn\"",
                    "kill -INT $PID"),
       "130\n",
       {" ended by SIGINT (status 130)\n"},
       {"lock: held", "BROKEN"},
       true,
       {"a run without the lock"}},
      // A stop of the whole view: how long, and who held the lock.
      {seen + "start $ALPHAVIEW --color=never" + pic +
           "\nawait seen\nkill -STOP -$PID\nsleep 1\nkill -CONT -$PID\n"
           "N=$(newlines out)\nmore() { [ \"$(newlines out)\" -gt \"$N\" ]; }\n"
           "await more\nkill -INT $PID\nfinish",
       "130\n",
       {"alphaview: stopped for ", " s (the view, and the relay with it); "},
       {},
       true,
       {"stopped for ", "held the lock meanwhile"}},
  };
  std::vector<std::string> scripts;
  for (const Case& c : cases) scripts.push_back(c.script);
  const CaseRuns runs = RunCases(scripts);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    if (run.left_out) continue;
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    std::string err = run.Read("err");
    EXPECT_EQ(run.Read("status"), cases[k].status) << err;
    for (std::string said : cases[k].said) {
      const std::size_t at = said.find("$ALPHATURN");
      if (at != std::string::npos) {
        said.replace(at, 10, run.Read("alphaturn_path"));
      }
      EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
    }
    for (const std::string& word : cases[k].not_said) {
      EXPECT_EQ(err.find(word), std::string::npos) << word << "\n" << err;
    }
    EXPECT_EQ(ReadSummary(err).characters >= 0, cases[k].summary) << err;
    const std::string svg = run.Read("pic.svg");
    if (cases[k].pictured.empty()) {
      EXPECT_EQ(svg, "(no pic.svg)");
    }
    const std::string pictured = PictureText(svg);
    for (const std::string& shown : cases[k].pictured) {
      EXPECT_NE(pictured.find(shown), std::string::npos) << shown;
    }
  }
}

}  // namespace

namespace {

// From the summary's first line on: what a view says of its run at the end.
std::string FromSummary(const std::string& err) {
  const std::size_t at = err.find("child  turns");
  return at == std::string::npos ? "" : err.substr(at);
}

}  // namespace

// A run kept with --save and shown again with --replay: the same lines,
// summary, words and picture as the live view, a broken run's among them;
// each kind of bad file is refused with its reason, and gets no picture.
// The cells of a view's finished lines printed twice or more, and those
// skipped, counted from the lines it wrote (colours and start lines left
// out), beside those its summary counts and those it traced to no lost
// update.
struct Cells {
  std::size_t twice = 0;
  std::size_t skipped = 0;
  std::size_t untraced = 0;
  std::size_t spaces = 0;  // of the lines, each a space placed by guess
};

Cells CellsOfLines(const std::string& out, std::size_t lines) {
  std::string plain;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (out[k] == '\033') {
      k = out.find('m', k);
      if (k == std::string::npos) break;
      continue;
    }
    plain += out[k];
  }
  const std::string text = WithoutStartLines(plain);
  Cells cells;
  std::size_t begin = 0;
  // The finished ones: the view ends the last one cut short for it.
  for (std::size_t end, line = 0;
       line < lines && (end = text.find('\n', begin)) != std::string::npos;
       begin = end + 1, ++line) {
    int count[64] = {};
    for (const int p : PlaceLine(text.substr(begin, end - begin))) {
      if (p >= 0 && p < 64) ++count[p];
      if (p == 26 || p == 37) ++cells.spaces;
    }
    for (const int n : count) {
      cells.twice += n > 1 ? 1 : 0;
      cells.skipped += n == 0 ? 1 : 0;
    }
  }
  return cells;
}

Cells CellsOfSummary(const std::string& err) {
  Cells cells;
  const std::size_t at = err.find("cells printed twice: ");
  if (at == std::string::npos) return cells;
  std::sscanf(err.c_str() + at, "cells printed twice: %zu, skipped: %zu, %zu",
              &cells.twice, &cells.skipped, &cells.untraced);
  return cells;
}

// The turns and the lost updates a view counts: in its table of turns
// (--csv), its rows and what their columns name; in its summary, the
// children's table.
struct TurnCounts {
  std::size_t turns = 0;
  std::size_t two_readers = 0;
  std::size_t stale = 0;
};

TurnCounts CountTable(const std::string& csv) {
  TurnCounts counts;
  std::vector<std::string> names;
  std::size_t begin = 0;
  for (std::size_t end; (end = csv.find('\n', begin)) != std::string::npos;
       begin = end + 1) {
    std::vector<std::string> fields;
    const std::string line = csv.substr(begin, end - begin);
    for (std::size_t at = 0;;) {
      const std::size_t comma = line.find(',', at);
      fields.push_back(line.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (names.empty()) {
      names = fields;
      continue;
    }
    EXPECT_EQ(fields.size(), names.size()) << line;
    const auto field = [&](const char* name) {
      const auto at = std::find(names.begin(), names.end(), name);
      const auto k = static_cast<std::size_t>(at - names.begin());
      return k < fields.size() ? fields[k] : std::string();
    };
    ++counts.turns;
    counts.two_readers += field("read_lost").empty() ? 0U : 1U;
    for (const char* kind : {"store_lost", "wrap_lost"}) {
      const std::string lost = field(kind);
      counts.stale += lost == "back" || lost == "ahead" ? 1U : 0U;
    }
  }
  return counts;
}

TurnCounts CountSummary(const std::string& err) {
  TurnCounts counts;
  const std::size_t heading = err.find("child  turns");
  if (heading == std::string::npos) return counts;
  const bool lost = err.find("two readers", heading) < err.find('\n', heading);
  std::size_t at = err.find('\n', heading) + 1;
  for (int child = 1; child <= 3; ++child) {
    const std::size_t end = err.find('\n', at);
    std::string row = err.substr(at, end - at);
    // Colour, where the name is coloured, left out.
    for (std::size_t e; (e = row.find('\033')) != std::string::npos;) {
      row.erase(e, row.find('m', e) - e + 1);
    }
    std::istringstream fields(row);
    std::vector<std::string> numbers;
    for (std::string f; fields >> f;) numbers.push_back(f);
    if (numbers.size() >= 2) counts.turns += std::stoul(numbers[1]);
    if (lost && numbers.size() >= 2) {
      counts.two_readers += std::stoul(numbers[numbers.size() - 2]);
      counts.stale += std::stoul(numbers.back());
    }
    at = end + 1;
  }
  return counts;
}

TEST(Alphaview, KeepsARunAndShowsItAgain) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  // Moves a run's files aside under a name of their own.
  const std::string keep_as =
      "keep_as() { for f in out err status; do mv \"$T/$f\" \"$T/$1.$f\"; "
      "done; }\n";
  struct Case {
    std::string script;
    const char* program;
  };
  // Each live run ended by Ctrl-C once its lines have shown.
  const auto live = [](const std::string& save, const std::string& program) {
    return SeenThen("$ALPHAVIEW --color=always --save=\"$T/" + save +
                        "\" --svg=\"$T/live.svg\" --csv=\"$T/live.csv\" " +
                        program,
                    "kill -INT $PID") +
           "\n";
  };
  const std::string replay =
      "keep_as live\n"
      "run $ALPHAVIEW --replay=\"$T/kept\" --color=always "
      "--svg=\"$T/replay.svg\" --csv=\"$T/replay.csv\"\n";
  const Case cases[] = {
      // A set left at 1: two children hold the lock, a broken run whose
      // words come under the summary.
      {keep_as + "\"$FIXTURE\" sem 1 600\n" + live("kept", "alphaturn") +
           replay,
       "alphaturn"},
      {keep_as + live("kept", "alpharace") + replay, "alpharace"},
      // Kept through a pipe, as to a compressor: nothing to sync there.
      {keep_as +
           "mkfifo \"$T/pipe.kept\"\ncat \"$T/pipe.kept\" > \"$T/kept\" & "
           "CAT=$!\n" +
           live("pipe.kept", "alpharace") + "wait $CAT\n" + replay,
       "alpharace"},
  };
  const CaseRuns runs = RunTable(cases);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("live.status"), "130\n");
    EXPECT_EQ(run.Read("status"), "0\n") << run.Read("err");
    const std::string live_err = run.Read("live.err");
    const std::string err = run.Read("err");
    ASSERT_NE(FromSummary(live_err), "") << live_err;
    EXPECT_EQ(FromSummary(err), FromSummary(live_err));
    EXPECT_EQ(run.Read("out"), run.Read("live.out"));
    EXPECT_EQ(run.Read("replay.svg"), run.Read("live.svg"));
    // The table of turns, the same from the live run and its replay, and
    // the summary's figures.
    const std::string csv = run.Read("live.csv");
    EXPECT_EQ(run.Read("replay.csv"), csv);
    const TurnCounts table = CountTable(csv);
    const TurnCounts summary = CountSummary(live_err);
    EXPECT_GT(table.turns, 0U);
    EXPECT_EQ(table.turns, summary.turns) << live_err;
    EXPECT_EQ(table.two_readers, summary.two_readers) << live_err;
    EXPECT_EQ(table.stale, summary.stale) << live_err;
    // It says what it shows.
    EXPECT_EQ(err.rfind(std::string("alphaview: a run of ") + cases[k].program +
                            " kept on ",
                        0),
              0U)
        << err;
  }
  EXPECT_NE(runs[0].Read("replay.svg").find("a BROKEN run"), std::string::npos);
  // The cursor's story: with two children in the lock, lost updates, each
  // said to be under the lock; without it, the summary counts the cells
  // that the lines show, and traces nearly all of them.
  // A line that is not whole has lost updates behind it; under the lock,
  // each two readers' entry says that both held it.
  const std::string two_in = runs[0].Read("live.err");
  EXPECT_NE(two_in.find("cursor: "), std::string::npos) << two_in;
  if (two_in.find("whole: 100.0 %") == std::string::npos) {
    EXPECT_NE(two_in.find(" lost updates: "), std::string::npos) << two_in;
  }
  const std::string two_said = PictureText(runs[0].Read("replay.svg"));
  const std::string both = "had not stored yet: both held the lock";
  for (std::size_t at = 0;
       (at = two_said.find("had not stored yet", at)) != std::string::npos;
       ++at) {
    EXPECT_EQ(two_said.compare(at, both.size(), both), 0)
        << two_said.substr(at, 80);
  }
  for (std::size_t k = 1; k < runs.size(); ++k) {
    SCOPED_TRACE(cases[k].script);
    const std::string err = runs[k].Read("live.err");
    std::size_t finished = 0;
    const std::size_t at = err.find("\nlines: ");
    ASSERT_NE(at, std::string::npos) << err;
    std::sscanf(err.c_str() + at, "\nlines: %zu", &finished);
    const Cells lines = CellsOfLines(runs[k].Read("live.out"), finished);
    const Cells said = CellsOfSummary(err);
    // The lines alone cannot tell a space at 26 from one at 37, which the
    // turns' reads do: each space placed apart can move one cell.
    const auto apart = [](std::size_t a, std::size_t b) {
      return a > b ? a - b : b - a;
    };
    EXPECT_LE(apart(said.twice, lines.twice), lines.spaces) << err;
    EXPECT_LE(apart(said.skipped, lines.skipped), lines.spaces) << err;
    // Every one is traced to a lost update.
    EXPECT_EQ(said.untraced, 0U) << err;
  }

  // Bad files, each made from a good one.
  struct Bad {
    const char* make;  // writes $T/bad
    const char* said;
  };
  const Bad bad[] = {
      {": > \"$T/bad\"", "is not a run kept by alphaview --save"},
      {"cp \"$T/live.svg\" \"$T/bad\"",
       "is not a run kept by alphaview --save"},
      {"head -c 40 \"$T/kept\" > \"$T/bad\"", "is cut short"},
      {"head -c -100 \"$T/kept\" > \"$T/bad\"", "is cut short"},
      {"sed '2s/^version 5$/version 6/' \"$T/kept\" > \"$T/bad\"",
       "was kept by a newer alphaview (format 6; this one reads format 5)"},
      // Endless, and of another kind: refused from its first bytes.
      {"ln -s /dev/zero \"$T/bad\"", "is not a run kept by alphaview --save"},
      {"ln -s /dev/urandom \"$T/bad\"",
       "is not a run kept by alphaview --save"},
      {"{ cat \"$T/kept\"; echo more; } > \"$T/bad\"",
       "is damaged: it goes on after the end of the run"},
  };
  std::string script = keep_as + ": > \"$T/pictured\"\n" +
                       live("kept", "alphaturn") + "keep_as live\n";
  for (std::size_t k = 0; k < std::size(bad); ++k) {
    script += "rm -f \"$T/bad\"\n" + std::string(bad[k].make) +
              "\nrun $ALPHAVIEW --replay=\"$T/bad\" --svg=\"$T/bad.svg\"\n"
              "[ ! -e \"$T/bad.svg\" ] || echo " +
              std::to_string(k) +
              " >> \"$T/pictured\"\n"
              "keep_as bad" +
              std::to_string(k) + "\n";
  }
  const CaseRuns bad_runs = RunCases({script});
  const CaseRun& run = bad_runs[0];
  ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
  EXPECT_EQ(run.Read("live.status"), "130\n");
  EXPECT_EQ(run.Read("pictured"), "");  // no picture for any of them
  for (std::size_t k = 0; k < std::size(bad); ++k) {
    SCOPED_TRACE(bad[k].make);
    const std::string name = "bad" + std::to_string(k);
    EXPECT_EQ(run.Read(name + ".status"), "1\n");
    EXPECT_EQ(run.Read(name + ".out"), "");
    const std::string err = run.Read(name + ".err");
    EXPECT_EQ(err.rfind("alphaview: ", 0), 0U) << err;
    EXPECT_NE(err.find("/bad " + std::string(bad[k].said)), std::string::npos)
        << err;
  }
}

// A kept run played slowly on a pseudo-terminal (script's), keys sent
// once the frame they answer is on the screen.
TEST(Alphaview, PlaysAKeptRunSlowly) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const std::string keep =
      SeenThen("$ALPHAVIEW --save=\"$T/kept\" alpharace", "kill -INT $PID") +
      "\nfor f in out err status; do mv \"$T/$f\" \"$T/live.$f\"; done\n"
      "mkfifo \"$T/keys\"\nexec 3<>\"$T/keys\"\n"
      "play() { start script -qfec \"$* --color=never\" /dev/null <&3; }\n"
      "on_screen() { grep -qa -- \"$1\" out; }\n"
      "seen_twice() { [ \"$(grep -oa -- \"$1\" out | wc -l)\" -ge 2 ]; }\n"
      "seen_thrice() { [ \"$(grep -oa -- \"$1\" out | wc -l)\" -ge 3 ]; }\n";
  // The summary follows the play; what it counts is whatever the run
  // printed by its Ctrl-C, on a busy machine one child's lines alone.
  struct Case {
    std::string script;
    const char* status;
    std::vector<std::string> shown;  // on the screen, in this order
    const char* not_shown;
  };
  const Case cases[] = {
      {keep + "play $ALPHAVIEW --replay=$T/kept --step --window=2\n"
              "await on_screen 'step 1 of'\nprintf ' ' >&3\n"
              "await on_screen 'step 2 of'\nprintf '\\r' >&3\n"
              "await on_screen 'step 3 of'\nprintf q >&3\nfinish",
       "0\n",
       {"alpharace, step 1 of ", ", turn ",
        "cursor: ", "Space or Enter: the next turn", "step 2 of", "step 3 of",
        "child  turns  characters"},
       "step 4 of"},
      {keep + "play $ALPHAVIEW --replay=$T/kept --speed=0.001\n"
              "await on_screen 'at 1/1000 of its pace'\nprintf ' ' >&3\n"
              "await on_screen ', paused'\nprintf q >&3\nfinish",
       "0\n",
       {"alpharace at 1/1000 of its pace: ", "Space: pause or go on",
        ", paused", "child  turns  characters"},
       "step 1 of"},
      // As slow as a class follows it, written as the fraction it is.
      {keep + "play $ALPHAVIEW --replay=$T/kept --speed=1/100000\n"
              "await on_screen 'at 1/100 000 of its pace'\nprintf q >&3\n"
              "finish",
       "0\n",
       {"alpharace at 1/100 000 of its pace: ", "Space: pause"},
       "step 1 of"},
      // The same pace as a decimal is said as the same fraction.
      {keep + "play $ALPHAVIEW --replay=$T/kept --speed=0.00001\n"
              "await on_screen 'at 1/100 000 of its pace'\nprintf q >&3\n"
              "finish",
       "0\n",
       {"alpharace at 1/100 000 of its pace: ", "Space: pause"},
       "step 1 of"},
      // A pace that is no whole fraction of the run's: as it is.
      {keep + "play $ALPHAVIEW --replay=$T/kept --speed=0.3\n"
              "await on_screen 'at 0.3 times its pace'\nprintf q >&3\n"
              "finish",
       "0\n",
       {"alpharace at 0.3 times its pace: "},
       "step 1 of"},
      // b and Left step back, Right on; the frame of a step shown again is
      // the one shown before.
      {keep + "play $ALPHAVIEW --replay=$T/kept --step --window=2\n"
              "await on_screen 'step 1 of'\nprintf ' ' >&3\n"
              "await on_screen 'step 2 of'\nprintf '\\033[C' >&3\n"
              "await on_screen 'step 3 of'\nprintf b >&3\n"
              "await seen_twice 'step 2 of'\nprintf '\\033[D' >&3\n"
              "await seen_twice 'step 1 of'\nprintf b >&3\n"
              "await seen_thrice 'step 1 of'\nprintf q >&3\nfinish",
       "0\n",
       {"step 1 of", "step 2 of", "step 3 of", "step 2 of", "step 1 of",
        "b or Left: back", "child  turns  characters"},
       "step 4 of"},
      // The predict mode, on a kept run whose first stores lie within the
      // line: the store still to come is hidden; a wrong key is told and
      // counted; b and the question again, the value the wrong answer
      // showed is right.
      {keep + "play $ALPHAVIEW --replay=" TEST_DATA "/alpharace.kept --step\n"
              "await on_screen 'step 1 of'\nprintf p >&3\n"
              "await on_screen 'p: predict no more'\nprintf ' ' >&3\n"
              "await on_screen 'Predict: what will child'\nprintf '#' >&3\n"
              "await on_screen 'you said #'\n"
              "x=$(grep -ao 'you said #): [0-9] stored [[:alnum:]_]*' out | "
              "head -1 | sed 's/.* stored //')\n"
              "printf b >&3\nawait seen_twice 'step 1 of'\nprintf ' ' >&3\n"
              "await seen_twice 'Predict: what will child'\n"
              "printf '%s' \"$x\" >&3\n"
              "await on_screen 'right: 1 of 2'\nprintf q >&3\nfinish",
       "0\n",
       {"p: predict;", "store ?", "Predict: what will child",
        "Wrong (you said #): ", "right: 0 of 1", "Right: ", "right: 1 of 2",
        "child  turns  characters"},
       "step 3 of"},
      // Ctrl-C gives the terminal back and ends the play by its signal,
      // as it ends a live view: the summary and the picture and page of
      // the whole kept run follow, each whole, never empty or cut.
      {keep + "play $ALPHAVIEW --replay=$T/kept --step --svg=$T/p.svg "
              "--html=$T/p.html\n"
              "await on_screen 'step 1 of'\nprintf '\\003' >&3\nfinish\n"
              "for f in p.svg p.html; do tail -c 8 \"$T/$f\"; done > made",
       "130\n",
       {"step 1 of", "\033[?25h", "child  turns  characters"},
       "step 2 of"},
      {keep +
           "play $ALPHAVIEW --replay=$T/kept --speed=0.001 "
           "--html=$T/p.html\n"
           "await on_screen 'of its pace'\nprintf '\\003' >&3\n"
           "finish\nfor f in p.svg p.html; do tail -c 8 \"$T/$f\"; done > made",
       "130\n",
       {"at 1/1000 of its pace", "\033[?25h", "child  turns  characters"},
       "step 1 of"},
      {keep + "LOCPATH=$LOCALES LANG=pt_BR.UTF-8 play $ALPHAVIEW "
              "--replay=$T/kept --step\n"
              "await on_screen 'passo 1 de'\nprintf q >&3\nfinish",
       "0\n",
       {"alpharace, passo 1 de ", ", turno ", "cursor: ", "Espaço ou Enter"},
       "step 1 of"},
  };
  const CaseRuns runs = RunTable(cases);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("live.status"), "130\n");
    const std::string screen = run.Read("out");
    EXPECT_EQ(run.Read("status"), cases[k].status) << screen;
    std::size_t at = 0;
    for (const std::string& part : cases[k].shown) {
      const std::size_t found = screen.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << "\n" << screen;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(screen.find(cases[k].not_shown), std::string::npos);
    // A line for each child, in each frame.
    for (const char* child : {"\n1 ", "\n2 ", "\n3 "}) {
      EXPECT_NE(screen.find(child), std::string::npos) << child;
    }
    // Each file asked for ends as a whole one does.
    if (cases[k].script.find("> made") != std::string::npos) {
      const bool svg = cases[k].script.find("--svg") != std::string::npos;
      EXPECT_EQ(run.Read("made"),
                std::string(svg ? "\n</svg>\n" : "") + "</html>\n");
    }
  }
}

// A run kept by the alphaview of the first form is shown as that one
// showed it: the same lines and summary, with a word that the cursor was
// not recorded then, and the picture of the same run.
TEST(Alphaview, ShowsARunKeptInTheOldestForm) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const std::string data = TEST_DATA "/alphaturn-v1";
  const CaseRuns runs = RunCases({"run $ALPHAVIEW --replay=" + data +
                                  ".kept --color=always --svg=\"$T/svg\""});
  const CaseRun& run = runs[0];
  ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
  EXPECT_EQ(run.Read("status"), "0\n");
  const auto file = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  const std::string err = run.Read("err");
  EXPECT_EQ(err.rfind("alphaview: a run of alphaturn kept on amd64 at ", 0), 0U)
      << err;
  EXPECT_NE(err.find(", in format 1\n"), std::string::npos) << err;
  EXPECT_EQ(FromSummary(err), file(data + ".err"));
  EXPECT_EQ(run.Read("out"), file(data + ".out"));
  EXPECT_EQ(run.Read("svg"), file(data + ".svg"));
}

// A run kept before the children told their own reads and stores is shown
// with its story inferred from the calls, and says so, in the summary and
// in each row of its table of turns.
TEST(Alphaview, ShowsARunKeptBeforeTheChildrenToldTheirAccesses) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const CaseRuns runs = RunCases({"run $ALPHAVIEW --replay=" TEST_DATA
                                  "/alpharace-v3.kept --csv=\"$T/turns.csv\""});
  const CaseRun& run = runs[0];
  ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
  EXPECT_EQ(run.Read("status"), "0\n");
  const std::string err = run.Read("err");
  EXPECT_NE(err.find(", in format 3\n"), std::string::npos) << err;
  EXPECT_NE(err.find("cursor: kept before the children told their own reads "
                     "and stores: this story is inferred from their calls"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("stale stores: "), std::string::npos) << err;
  const std::string csv = run.Read("turns.csv");
  EXPECT_NE(csv.find(",inferred,"), std::string::npos);
  EXPECT_EQ(csv.find(",recorded,"), std::string::npos);
}

// What a kept file or a relay's folder holds is shown as text: no control
// sequence reaches the terminal, and the picture is well-formed whatever
// the bytes.
TEST(Alphaview, ShowsHostileBytesAsText) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  const std::string data = TEST_DATA "/alphaturn-v1.kept";
  const CaseRuns runs = RunCases({
      // A header whose port sets the terminal's title and clears it.
      "LC_ALL=C sed '4s/.*/arch \\x1b]0;owned\\x07\\x1b[2J/' " + data +
          " > k\nrun $ALPHAVIEW --replay=k --color=never",
      // A relay run from folders named with a control byte and with a
      // byte of no character.
      "d=\"$T/ctl$(printf '\\001')dir/bad$(printf '\\377')dir\"\nmkdir -p "
      "\"$d\"\n"
      "cp $ALPHAVIEW $ALPHATURN $RECORDER \"$d/\"\n" +
          SeenThen("\"$d/alphaview\" --color=never --svg=\"$T/s.svg\" "
                   "\"$d/alphaturn\"",
                   "kill -INT $PID") +
          "\niconv -f UTF-8 -t UTF-8 \"$T/s.svg\" > /dev/null || exit 6\n"
          "! LC_ALL=C grep -qaP '[\\x00-\\x08\\x0b\\x0c\\x0e-\\x1f\\x7f]' "
          "\"$T/s.svg\" || exit 7",
  });
  ASSERT_EQ(runs[0].script_status, 0) << runs[0].Read("script.log");
  EXPECT_EQ(runs[0].Read("status"), "0\n");
  const std::string replayed = runs[0].Read("err");
  EXPECT_EQ(replayed.find_first_of("\x1b\x07"), std::string::npos) << replayed;
  EXPECT_NE(replayed.find("kept on ^[]0;owned^G^[[2J at "), std::string::npos)
      << replayed;
  ASSERT_EQ(runs[1].script_status, 0) << runs[1].Read("script.log");
  EXPECT_EQ(runs[1].Read("status"), "130\n");
  const std::string viewed = runs[1].Read("err");
  EXPECT_NE(viewed.find("/ctl^Adir/bad\\xffdir/alphaturn ended by SIGINT"),
            std::string::npos)
      << viewed;
  EXPECT_NE(runs[1].Read("s.svg").find("/ctl\u2401dir/bad\ufffddir/"),
            std::string::npos);
}

// Both programs, one after the other: each run shown, the two summaries
// side by side and one picture of both.
TEST(Alphaview, ShowsLockedBesideUnlocked) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  // Each relay ended by a SIGINT sent to it alone once it has shown its
  // lines:
  // alphaturn after two, alpharace once a line of its own has come out
  // garbled. The view then goes on to the second program.
  const std::string each_ended =
      "first() { [ \"$(grep -c comecou out)\" -ge 3 ] && "
      "[ \"$(newlines out)\" -ge 5 ]; }\n"
      "LINE='abcdefghijklmnopqrstuvwxyz 1234567890 "
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ'\n"
      "second() { head -n -1 out | awk -v L=\"$LINE\" '/comecou/ { n++; next }"
      " n > 3 && $0 != L { g++ } END { exit !(n >= 6 && g >= 2) }'; }\n"
      "relay() { [ -n \"$(children_of $PID)\" ]; }\n"
      "start $ALPHAVIEW --color=never --svg=\"$T/svg\" alphaturn alpharace\n"
      "await first\nkill -INT $(children_of $PID)\n"
      "await second\nawait relay\nkill -INT $(children_of $PID)\nfinish";
  const CaseRuns runs =
      RunCases({"export COLUMNS=400\n" + each_ended,
                // Each --seconds long, whatever a busy machine let each print.
                "run $ALPHAVIEW --seconds=1 --color=never alphaturn alpharace",
                // Each ended once it has printed: a summary whose table is
                // there to fit.
                "export COLUMNS=80\n" + each_ended});

  const CaseRun& run = runs[0];
  ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
  // Each relay was ended from outside the view: the first such end is the
  // view's status.
  EXPECT_EQ(run.Read("status"), "130\n");
  ExpectNothingLeft(run);
  const std::string out = run.Read("out");
  // alphaturn's whole lines, then alpharace's garbled ones.
  std::size_t second = out.find("comecou");
  for (int k = 0; k < 3 && second != std::string::npos; ++k) {
    second = out.find("comecou", second + 1);
  }
  ASSERT_NE(second, std::string::npos) << out.substr(0, 300);
  second = out.rfind('\n', second) + 1;
  std::string start_lines;
  std::string race = WithoutStartLines(out.substr(second), &start_lines);
  EXPECT_TRUE(AreStartLines(start_lines, true)) << start_lines;
  // Without its last line, which the relay's end cut short.
  ASSERT_GE(race.size(), 2U);
  race.erase(race.rfind('\n', race.size() - 2) + 1);
  EXPECT_TRUE(IsGarbled(race));
  const std::string err = run.Read("err");
  const std::vector<std::string> lines = Lines(err);
  ASSERT_GE(lines.size(), 8U) << err;
  const std::size_t right = lines[0].find("alpharace");
  EXPECT_EQ(lines[0].rfind("alphaturn ", 0), 0U) << err;
  ASSERT_NE(right, std::string::npos) << err;
  // Every row of the table keeps the right column where it starts.
  for (std::size_t row = 1; row <= 5; ++row) {
    SCOPED_TRACE(lines[row]);
    EXPECT_GT(lines[row].size(), right);
    EXPECT_NE(lines[row][right], ' ');
    EXPECT_EQ(lines[row][right - 1], ' ');
  }
  EXPECT_EQ(lines[1].substr(right),
            "child  turns  characters  two readers  stale stores");
  // Under the lock every finished line is whole. The last line shown whole
  // may lack only its newline, which the view then ends it with. A child
  // slow to start prints its start line amid another's line.
  std::size_t shown_whole = 0;
  std::string turn_start_lines;
  for (const std::string& line :
       Lines(WithoutStartLines(out.substr(0, second), &turn_start_lines))) {
    shown_whole += line == kLine;
  }
  EXPECT_GE(shown_whole, 2U);
  std::size_t counted = 0;
  ASSERT_EQ(std::sscanf(lines[5].c_str(), "lines: %zu,", &counted), 1) << err;
  EXPECT_TRUE(counted == shown_whole || counted + 1 == shown_whole)
      << counted << " of " << shown_whole << "\n"
      << err;
  EXPECT_EQ(lines[5].find(", whole: 100.0 %"), lines[5].find(',')) << err;
  EXPECT_EQ(lines[5].substr(right, 7), "lines: ");
  // Each column its own program's figures: alpharace's lines are seldom
  // whole, and it has shown two that are not.
  EXPECT_EQ(lines[5].find("whole: 100.0 %", right), std::string::npos);
  EXPECT_NE(lines[5].find("whole: ", right), std::string::npos);
  EXPECT_NE(err.find("lock: held by at most 1 child at once"),
            std::string::npos);
  for (const char* program : {"alphaturn", "alpharace"}) {
    EXPECT_NE(
        err.find(std::string(program) + " killed by SIGINT (status 130)\n"),
        std::string::npos)
        << err;
  }
  const std::string svg = run.Read("svg");
  for (const char* part :
       {"alphaturn: which child", "alpharace: which child",
        "<g id=\"left-mosaic\">", "<g id=\"right-mosaic\">"}) {
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  }
  EXPECT_LT(svg.find("alphaturn: which child"),
            svg.find("alpharace: which child"));
  EXPECT_EQ(svg.find("<g id=\"mosaic\">"), std::string::npos);

  // At the deadlines: both ended as asked, side by side, whatever each
  // printed by its deadline.
  const CaseRun& timed = runs[1];
  ASSERT_EQ(timed.script_status, 0) << timed.Read("script.log");
  EXPECT_EQ(timed.Read("status"), "0\n");
  ExpectNothingLeft(timed);
  const std::string timed_err = timed.Read("err");
  const std::vector<std::string> heads = Lines(timed_err);
  ASSERT_FALSE(heads.empty());
  EXPECT_EQ(heads[0].rfind("alphaturn ", 0), 0U) << timed_err;
  EXPECT_NE(heads[0].find(" alpharace"), std::string::npos) << timed_err;
  for (const char* program : {"alphaturn", "alpharace"}) {
    EXPECT_NE(timed_err.find("alphaview: " + std::string(program) +
                             " ended as asked by --seconds "
                             "(SIGINT, status 130)"),
              std::string::npos)
        << timed_err;
  }
  // In a terminal of 80 columns, too narrow for them side by side, one
  // summary above the other.
  const CaseRun& narrow = runs[2];
  ASSERT_EQ(narrow.script_status, 0) << narrow.Read("script.log");
  const std::string narrow_err = narrow.Read("err");
  const std::vector<std::string> stacked = Lines(narrow_err);
  ASSERT_FALSE(stacked.empty());
  EXPECT_EQ(stacked[0], "alphaturn") << narrow_err;
  EXPECT_NE(narrow_err.find(
                "\nalpharace\nchild  turns  characters  two readers  stale "
                "stores\n"),
            std::string::npos)
      << narrow_err;
  // The summaries' tables fit; what is said under them is prose, which the
  // terminal wraps.
  for (const std::string& line : stacked) {
    if (line.rfind("alphaview: ", 0) == 0) break;
    EXPECT_LE(line.size(), 80U) << line;
  }
}

// alphaview in the user's language, chosen as GNU tools choose it, with
// English where there is no translation; the relay's own texts unchanged.
TEST(Alphaview, SpeaksTheUsersLanguage) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  struct Case {
    std::string script;
    const char* file;  // where to look: out, err or svg
    std::vector<std::string> said;
    std::vector<std::string> not_said;
  };
  const std::string pt = "LOCPATH=$LOCALES LANG=pt_BR.UTF-8 ";
  // Ended by Ctrl-C once lines have shown.
  const std::string view =
      "export LOCPATH=$LOCALES LANG=$1\n" +
      SeenThen("$ALPHAVIEW --color=never --svg=\"$T/svg\" alphaturn",
               "kill -INT $PID");
  const std::string pt_view = "set -- pt_BR.UTF-8\n" + view;
  const Case cases[] = {
      {pt + "run $ALPHAVIEW --help",
       "out",
       {"Uso: alphaview", "--save=ARQUIVO"},
       {"Usage"}},
      // LANGUAGE first, then LC_ALL, LC_MESSAGES and LANG.
      {pt + "LANGUAGE=en run $ALPHAVIEW --help",
       "out",
       {"Usage: alphaview"},
       {"Uso"}},
      {pt + "LANGUAGE=fr:pt_BR run $ALPHAVIEW --help", "out", {"Uso: "}, {}},
      {pt + "LC_ALL=C run $ALPHAVIEW --help", "out", {"Usage: "}, {"Uso"}},
      {"LOCPATH=$LOCALES LANG=C LC_MESSAGES=pt_BR.UTF-8 run $ALPHAVIEW --help",
       "out",
       {"Uso: "},
       {}},
      {pt + "run $ALPHAVIEW --bogus",
       "err",
       {"alphaview: opção desconhecida --bogus\n",
        "Tente 'alphaview --help' para mais informações."},
       {}},
      // The summary with the locale's numbers; the relay's lines its own.
      {pt_view,
       "err",
       {"filho  turnos  caracteres  esperando %  % com a trava\n",
        ", completas: 100,0 %, saltos para trás: 0",
        "trava: com no máximo 1 filho ao mesmo tempo\n",
        "terminado por SIGINT (status 130)\n"},
       {"whole", "child"}},
      {pt_view,
       "out",
       {"Filho 1 comecou ...\n", "Filho 3 comecou ...\n"},
       {"começou"}},
      // The end at the deadline, whatever was printed by then.
      {pt + "run $ALPHAVIEW --seconds=1 alphaturn",
       "err",
       {"alphaview: alphaturn encerrado como pedido por --seconds "
        "(SIGINT, status 130)"},
       {"ended"}},
      // The locale's decimal comma, as well as the C form.
      {pt + "run $ALPHAVIEW --seconds=0,5 alphaturn",
       "err",
       {"encerrado como pedido por --seconds"},
       {"precisa de um número"}},
      {pt + "run $ALPHAVIEW --seconds=0.5 alphaturn",
       "err",
       {"encerrado como pedido por --seconds"},
       {"precisa de um número"}},
      {pt_view,
       "svg",
       {"alphaturn: qual filho imprimiu cada caractere, e quando",
        "uma execução correta", "(exclusão mútua)", " filho 1 ", "Linhas 1 a ",
        ", do início: todas as linhas completas"},
       {"which child"}},
      {"set -- C\n" + view,
       "err",
       {", whole: 100.0 %, jumps back: 0"},
       {"completas"}},
  };
  const CaseRuns runs = RunTable(cases);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    const bool svg = std::string(cases[k].file) == "svg";
    const std::string text = run.Read(cases[k].file);
    // What the picture says, wherever it wraps a sentence.
    const std::string said = svg ? PictureText(text) : text;
    for (const std::string& part : cases[k].said) {
      EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
    }
    for (const std::string& part : cases[k].not_said) {
      EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
    }
    if (svg) {
      // The picture's own numbers stay as SVG writes them.
      EXPECT_EQ(text.find("=\"0,"), std::string::npos);
      EXPECT_NE(text.find(" ms</text>"), std::string::npos);
    }
  }
}
