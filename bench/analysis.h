// The arithmetic of the benchmark comparison: a latency distribution's
// summary, and what the relay's output shows of the lock's work.
#ifndef BENCH_ANALYSIS_H_
#define BENCH_ANALYSIS_H_

#include <cstddef>
#include <string_view>
#include <vector>

struct LatencySummary {
  std::size_t count = 0;
  double mean = 0;
  double median = 0;  // the middle value, or the mean of the middle two
  double p99 = 0;
  double p999 = 0;
  double max = 0;
};

// Nearest rank: the smallest of the sorted values with at least q percent
// of them at or below it. sorted must not be empty; 0 < q <= 100.
double Percentile(const std::vector<double>& sorted, double q);

// All zero for no values.
LatencySummary Summarise(std::vector<double> values);

// A relay's standard error read as lines of the alphabet table. Each
// character is placed at its position in the table; a step to a position
// other than the next one is a jump: back when a chunk printed positions
// again, forward when positions were skipped (a line that ends early skips
// the rest). An unfinished last line is left out.
struct RelaySummary {
  std::size_t lines = 0;
  std::size_t whole_lines = 0;  // exactly the table's 64 characters
  std::size_t characters = 0;   // of the finished lines, newlines left out
  std::size_t repeats = 0;      // jumps back
  std::size_t skips = 0;        // jumps forward
};

RelaySummary AnalyseRelay(std::string_view text);

#endif  // BENCH_ANALYSIS_H_
