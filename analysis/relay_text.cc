// Placing the relay's characters in the alphabet table, and a run's summary.
#include "analysis/relay_text.h"

#include <cstdio>
#include <string>

#include "relay/facts.h"
#include "relay/turn.h"

namespace {

// Where each byte stands in the table, in order: a character is looked up
// for each of a run's, so the table is not searched each time.
struct Places {
  int count[256] = {};
  // Each row has room for the whole table, so even one character repeated kLineLength times would
  // fit.
  int at[256][kLineLength] = {};
};

// The table is built on the first call, and later calls return the same object, so g_alphabet must
// be filled before then and later changes to it go unseen.
const Places& TablePlaces() {
  static const Places places = [] {
    Places table;
    for (int p = 0; p < static_cast<int>(kLineLength); ++p) {
      // Plain char may be signed; without the cast a byte above 127 could become a negative index.
      const auto c = static_cast<unsigned char>(g_alphabet[p]);
      // p only rises, so each character's positions are stored in ascending order, which
      // PlaceCharacter's early return relies on.
      table.at[c][table.count[c]++] = p;
    }
    return table;
  }();
  return places;
}

}  // namespace

int PlaceCharacter(char c, int expected) {
  const Places& places = TablePlaces();
  const auto byte = static_cast<unsigned char>(c);
  int behind = -1;
  for (int k = 0; k < places.count[byte]; ++k) {
    const int p = places.at[byte][k];
    if (p == expected) return p;
    if (p > expected) return p;  // the first one ahead
    // With positions 10 and 40, expected 20 gives 40, while expected 50 passes both and gives 40
    // as the nearest behind.
    behind = p;
  }
  return behind;
}

std::vector<int> PlaceLine(std::string_view line) {
  std::vector<int> positions;
  int expected = 0;
  for (const char c : line) {
    const int p = PlaceCharacter(c, expected);
    positions.push_back(p);
    // An unknown character leaves the expectation where it was, so the next known one is judged as
    // if it were absent.
    if (p != -1) expected = p + 1;
  }
  return positions;
}

RelaySummary AnalyseRelay(std::string_view text) {
  RelaySummary summary;
  const std::string_view line_text(g_alphabet, kLineLength);
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos;
       begin = end + 1) {
    const std::string_view line = text.substr(begin, end - begin);
    ++summary.lines;
    if (line == line_text) ++summary.whole_lines;
    summary.characters += line.size();
    int expected = 0;
    for (const int p : PlaceLine(line)) {
      if (p == -1) continue;
      // A jump counts once, however many positions it spans.
      if (p > expected) ++summary.skips;
      if (p < expected) ++summary.repeats;
      expected = p + 1;
    }
    // An empty line also counts one skip, since expected is still 0.
    if (expected < static_cast<int>(kLineLength)) ++summary.skips;
  }
  if (summary.lines > 0) {
    summary.whole_percent = 100.0 * static_cast<double>(summary.whole_lines) /
                            static_cast<double>(summary.lines);
  }
  return summary;
}

std::string StartLine(int n) {
  char line[32];
  std::snprintf(line, sizeof line, kStartLineFormat, n);
  return line;
}

std::string WithoutStartLines(std::string_view text) {
  std::string kept(text);
  for (int n = 1; n <= kChildren; ++n) {
    const std::string start = StartLine(n);
    // The search restarts from the beginning after each erase, so a start line that the removal
    // itself joins together is removed too.
    for (std::size_t at; (at = kept.find(start)) != std::string::npos;) {
      kept.erase(at, start.size());
    }
  }
  return kept;
}
