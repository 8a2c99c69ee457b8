// Checks of the relay's output streams and of strace's record of how each
// of its processes ended.
#include "tests/relay_output.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "tests/namespace_case.h"
#include "tests/text_match.h"

::testing::AssertionResult IsWholeLines(const std::string& text,
                                        std::size_t min_lines) {
  // begin is the start of the first line not yet checked, and lines counts the whole ones before
  // it, so a failure reports its line counted from 1.
  std::size_t lines = 0;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos;
       begin = end + 1) {
    if (text.compare(begin, end - begin, kLine) != 0) {
      return ::testing::AssertionFailure()
             << "line " << lines + 1 << " is \""
             << text.substr(begin, end - begin) << "\"";
    }
    ++lines;
  }
  // Whatever follows the last newline must be a prefix of the table. An empty fragment passes, and
  // so does a full line without its newline, but neither adds to lines.
  const std::string fragment = text.substr(begin);
  if (kLine.compare(0, fragment.size(), fragment) != 0) {
    return ::testing::AssertionFailure()
           << "the last fragment \"" << fragment << "\" does not start a line";
  }
  if (lines < min_lines) {
    return ::testing::AssertionFailure()
           << "only " << lines << " whole lines, wanted " << min_lines;
  }
  return ::testing::AssertionSuccess() << lines << " whole lines";
}

::testing::AssertionResult IsGarbled(const std::string& text) {
  // Characters are checked before lines, so a foreign message in the stream fails here instead of
  // passing as interference.
  const auto stray = text.find_first_not_of(kLine + "\n");
  if (stray != std::string::npos) {
    return ::testing::AssertionFailure()
           << "character " << static_cast<int>(text[stray]) << " at " << stray
           << " is not of the table";
  }
  // Cutting at the last newline keeps an unfinished tail from counting as garbled: the table, a
  // newline and "abc" leave just the table to compare.
  for (const std::string& line : Lines(text.substr(0, text.rfind('\n')))) {
    if (line != kLine) {
      return ::testing::AssertionSuccess() << "garbled: \"" << line << "\"";
    }
  }
  return ::testing::AssertionFailure() << "every line came out whole";
}

::testing::AssertionResult AreStartLines(const std::string& text, bool all) {
  std::set<std::string> seen;
  for (const std::string& line : Lines(text)) {
    // The pattern admits three different lines, and the insert fails on a repeat, so a size of 3
    // below means one line from each child.
    if (!MatchesWhole(line, "Filho [123] comecou \\.\\.\\.") ||
        !seen.insert(line).second) {
      return ::testing::AssertionFailure()
             << "unexpected line \"" << line << "\" in \"" << text << "\"";
    }
  }
  if (!text.empty() && text.back() != '\n') {
    return ::testing::AssertionFailure() << "unfinished line in " << text;
  }
  if (all && seen.size() != 3) {
    return ::testing::AssertionFailure()
           << "not all three in \"" << text << "\"";
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> ProcessEnds(const std::string& trace) {
  // Group 1 is an exit status and group 2 a signal name. The ".*" lets a note such as "(core
  // dumped)" stand before the closing pluses.
  const std::string kEnd =
      "\\+\\+\\+ (?:exited with (\\d+)|killed by (SIG[A-Z]+)).* \\+\\+\\+";
  std::vector<std::string> ends;
  for (const std::string& line : Lines(trace)) {
    std::vector<std::string> m;
    if (Finds(line, kEnd, &m)) {
      ends.push_back(!m[1].empty() ? "exit" + m[1] : m[2]);
    }
  }
  // Processes may end in a different order each run. Sorting makes the result comparable, with
  // repeats kept; capitals sort first, so "SIGTERM" comes before "exit1".
  std::sort(ends.begin(), ends.end());
  return ends;
}
