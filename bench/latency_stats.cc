// Summaries of latency samples.
#include "bench/latency_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double Percentile(const std::vector<double>& sorted, double q) {
  // q is rarely exact in binary (99.9): a hair below keeps 99.9% of 1000
  // at rank 999, not 1000.
  const double rank =
      std::ceil(q * static_cast<double>(sorted.size()) / 100.0 - 1e-9);
  // Ranks count from 1 and indexes from 0: q 99 of 200 values is rank 198, index 197.
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

LatencySummary Summarise(std::vector<double> values) {
  LatencySummary summary;
  // Returning here also keeps the division, Percentile and back() from meeting an empty vector.
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  summary.count = n;
  summary.mean = std::accumulate(values.begin(), values.end(), 0.0) /
                 static_cast<double>(n);
  // Five values give values[2]; four give the mean of values[1] and values[2].
  summary.median =
      n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  summary.p99 = Percentile(values, 99);
  // With fewer than 1000 values the rank rounds up to the last, so p999 equals max.
  summary.p999 = Percentile(values, 99.9);
  summary.max = values.back();
  return summary;
}
