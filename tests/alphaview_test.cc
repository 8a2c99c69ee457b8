// alphaview as a user runs it, each case in its own IPC and PID namespace:
// short views of both relay programs, the colour rules on a pipe, the ways
// a view ends, bad input, and a relay failure passed through.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/namespace_case.h"
#include "tests/relay_output.h"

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
  bool says_traced = false;
};

Summary ReadSummary(const std::string& err) {
  Summary summary;
  bool in_table = false;
  for (const std::string& line : Lines(err)) {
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
    if (line.rfind("traced: ", 0) == 0) summary.says_traced = true;
  }
  return summary;
}

// A script that starts a view, waits until it has shown all three start
// lines and two lines of the relay, then ends it as a user would.
std::string SeenThen(const std::string& view, const std::string& end) {
  return "seen() { [ \"$(grep -c comecou out)\" -ge 3 ] && "
         "[ \"$(newlines out)\" -ge 5 ]; }\n"
         "start " +
         view + "\nawait seen\n" + end + "\nfinish";
}

// Runs each case's script at once, each in its namespace.
template <typename Case, std::size_t N>
std::vector<CaseRun> RunTable(const Case (&cases)[N]) {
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
  };
  // Ended by Ctrl-C once two lines are out, which a view passes on to the
  // relay; the summary comes all the same.
  const Case cases[] = {
      {SeenThen("$ALPHAVIEW --color=always --svg=\"$T/svg\" alphaturn",
                "kill -INT $PID"),
       true},
      {SeenThen("$ALPHAVIEW --color --svg \"$T/svg\" $ALPHARACE",
                "kill -INT $PID"),
       false},
  };
  const std::vector<CaseRun> runs = RunTable(cases);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    EXPECT_EQ(run.Read("status"), "130\n");
    ExpectNothingLeft(run);
    std::vector<std::set<std::string>> colors;
    const std::string out = WithoutColor(run.Read("out"), &colors);
    // Each start line comes when its child starts, which may be after
    // another child's first characters.
    std::string relay = out;
    std::string start_lines;
    for (int n = 1; n <= 3; ++n) {
      const std::string line = "Filho " + std::to_string(n) + " comecou ...\n";
      const std::size_t at = relay.find(line);
      if (at == std::string::npos) continue;
      start_lines += line;
      relay.erase(at, line.size());
    }
    EXPECT_TRUE(AreStartLines(start_lines, true)) << out.substr(0, 200);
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
    EXPECT_EQ(all, (std::set<std::string>{"\033[31m", "\033[32m", "\033[34m"}));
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
    EXPECT_TRUE(summary.says_traced) << err;
    const std::string svg = run.Read("svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0U) << svg.substr(0, 100);
    EXPECT_NE(svg.find("<g id=\"mosaic\">"), std::string::npos);
    EXPECT_NE(svg.find("<g id=\"timeline\">"), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  }
  ForgetCases(runs);
}

// Ways a view ends: colour rules on its pipe, a signal to it, its reader
// gone. Each leaves nothing behind.
TEST(Alphaview, EndsAsAsked) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  struct Case {
    std::string script;
    const char* status;
    int colored;  // 1 or 0; -1 where the output may be too short to tell
    bool summary;
  };
  const Case cases[] = {
      {"run $ALPHAVIEW --seconds=1.5 alphaturn", "0\n", -1, true},
      {SeenThen("$ALPHAVIEW alphaturn", "kill -INT $PID"), "130\n", 0, true},
      {"export NO_COLOR=1\n" +
           SeenThen("$ALPHAVIEW --color=always", "kill -INT $PID"),
       "130\n", 1, true},
      {SeenThen("$ALPHAVIEW --color=never alpharace", "kill -TERM $PID"),
       "143\n", 0, true},
      {SeenThen("$ALPHAVIEW --color=auto alphaturn", "kill -HUP $PID"), "129\n",
       0, true},
      // The reader is gone: the view ends at once, quietly, as a filter.
      {"run bash -c '\"$0\" alphaturn | head -5; exit ${PIPESTATUS[0]}' "
       "$ALPHAVIEW",
       "141\n", 0, false},
  };
  const std::vector<CaseRun> runs = RunTable(cases);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    const std::string err = run.Read("err");
    EXPECT_EQ(run.Read("status"), cases[k].status) << err;
    ExpectNothingLeft(run);
    // Within moments of the signal or the deadline, well before the 20 s;
    // under "| head" the status tells, as the reader's end is not marked.
    if (cases[k].script.find("| head") == std::string::npos) {
      EXPECT_LT(std::stol(run.Read("since_mark")), 15000);
    }
    const std::string out = run.Read("out");
    if (cases[k].colored != -1) {
      EXPECT_EQ(out.find('\033') != std::string::npos, cases[k].colored == 1);
    }
    EXPECT_EQ(ReadSummary(err).characters >= 0, cases[k].summary) << err;
    if (!cases[k].summary) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(Lines(out).size(), 5U);
    }
  }
  ForgetCases(runs);
}

TEST(Alphaview, RefusesBadInputAndReportsFailures) {
  SKIP_UNLESS_AVAILABLE(Need::kNamespaces);
  struct Case {
    const char* script;
    const char* status;
    const char* message;  // found in standard error, or "" for none
    const char* out;      // the start of standard output
  };
  const Case cases[] = {
      {"run $ALPHAVIEW --help", "0\n", "", "Usage: alphaview "},
      {"run $ALPHAVIEW --bogus", "2\n", "unknown option --bogus", ""},
      {"run $ALPHAVIEW --seconds=0", "2\n", "positive number", ""},
      {"run $ALPHAVIEW --seconds=-2 alphaturn", "2\n", "positive number", ""},
      {"run $ALPHAVIEW --seconds=3x", "2\n", "positive number", ""},
      {"run $ALPHAVIEW --seconds", "2\n", "a value is needed for --seconds",
       ""},
      {"run $ALPHAVIEW --color=sometimes", "2\n", "auto, always or never", ""},
      {"run $ALPHAVIEW alphaturn alpharace", "2\n", "one program", ""},
      {"run $ALPHAVIEW /bin/true", "1\n", "not a relay program", ""},
      {"run $ALPHAVIEW semapharo", "1\n", "not a relay program", ""},
      {"run $ALPHAVIEW \"$T/alphaturn\"", "1\n", "no such program", ""},
      {"run env PATH=/nonexistent $ALPHAVIEW $ALPHATURN", "1\n",
       "Debian package strace", ""},
      {"run $ALPHAVIEW --svg=/nonexistent/x.svg", "1\n", "cannot write", ""},
      // Where tracing is not allowed, strace says so and ends.
      {"printf '#!/bin/sh\\necho \"strace: ptrace: not permitted\" >&2\\n"
       "exit 1\\n' > strace\nchmod +x strace\n"
       "run env PATH=\"$T:$PATH\" $ALPHAVIEW $ALPHATURN",
       "1\n", "did not run under strace (status 1)", ""},
      // Output that cannot be written ends the view as a failure.
      {"run bash -c 'exec \"$0\" >/dev/full' $ALPHAVIEW", "1\n",
       "alphaview: cannot write the output: No space left on device", ""},
      {"run bash -c 'exec \"$0\" --seconds=1.5 2>/dev/full' $ALPHAVIEW", "1\n",
       "", ""},
      // The relay's own failure and message come through.
      {"run env LD_PRELOAD=$FAILLIB FAIL_CALL=lock $ALPHAVIEW --color=never",
       "1\n", "chamada semop() falhou, impossivel fechar o semaforo!", ""},
  };
  const std::vector<CaseRun> runs = RunTable(cases);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const CaseRun& run = runs[k];
    SCOPED_TRACE(cases[k].script);
    ASSERT_EQ(run.script_status, 0) << run.Read("script.log");
    const std::string err = run.Read("err");
    EXPECT_EQ(run.Read("status"), cases[k].status) << err;
    if (cases[k].message[0] == '\0') {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(cases[k].message), std::string::npos) << err;
    }
    if (std::string(cases[k].status) == "2\n") {
      EXPECT_NE(err.find("Try 'alphaview --help'"), std::string::npos) << err;
    }
    EXPECT_EQ(run.Read("out").rfind(cases[k].out, 0), 0U);
    ExpectNothingLeft(run);
  }
  ForgetCases(runs);
}

}  // namespace
