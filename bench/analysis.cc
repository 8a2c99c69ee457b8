// Summaries of latency samples and of the relay's output.
#include "bench/analysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "relay/turn.h"

double Percentile(const std::vector<double>& sorted, double q) {
  // q is rarely exact in binary (99.9): a hair below keeps 99.9% of 1000
  // at rank 999, not 1000.
  const double rank =
      std::ceil(q * static_cast<double>(sorted.size()) / 100.0 - 1e-9);
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

LatencySummary Summarise(std::vector<double> values) {
  LatencySummary summary;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  summary.count = n;
  summary.mean = std::accumulate(values.begin(), values.end(), 0.0) /
                 static_cast<double>(n);
  summary.median =
      n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  summary.p99 = Percentile(values, 99);
  summary.p999 = Percentile(values, 99.9);
  summary.max = values.back();
  return summary;
}

namespace {

// The positions a character stands at in the table: one, or two for the
// space; none for anything else.
std::vector<int> Positions(char c) {
  std::vector<int> found;
  for (int p = 0; p < static_cast<int>(kLineLength); ++p) {
    if (g_alphabet[p] == c) found.push_back(p);
  }
  return found;
}

// Where a character that should stand at `expected` most likely came from:
// there if it can, else the nearest position ahead, else the nearest behind.
int Place(const std::vector<int>& positions, int expected) {
  int ahead = -1;
  int behind = -1;
  for (const int p : positions) {
    if (p == expected) return p;
    if (p > expected && ahead == -1) ahead = p;
    if (p < expected) behind = p;
  }
  return ahead != -1 ? ahead : behind;
}

}  // namespace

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
    for (const char c : line) {
      const std::vector<int> positions = Positions(c);
      if (positions.empty()) continue;
      const int p = Place(positions, expected);
      if (p > expected) ++summary.skips;
      if (p < expected) ++summary.repeats;
      expected = p + 1;
    }
    if (expected < static_cast<int>(kLineLength)) ++summary.skips;
  }
  return summary;
}
