// Latency statistics for the benchmark comparison: a distribution's count,
// mean, median, tail percentiles and maximum.
#ifndef BENCH_LATENCY_STATS_H_
#define BENCH_LATENCY_STATS_H_

#include <cstddef>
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

#endif  // BENCH_LATENCY_STATS_H_
