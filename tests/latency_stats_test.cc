// The benchmark comparison's latency statistics: percentiles of samples.
#include "bench/latency_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives n down to 1, so OneTo(3) is 3, 2, 1, and nothing for n below 1. In sorted order the k-th
// value is k, so an expected percentile is also its rank.
std::vector<double> OneTo(int n) {
  std::vector<double> values;
  for (int i = n; i >= 1; --i) values.push_back(i);  // unsorted on purpose
  return values;
}

// A percentile is the sample at the rank rounded up: of 1001 values, p99 has rank 990.99, so 991,
// and p99.9 has 999.999, so 1000. In the outlier row the mean is (9 + 991) / 10 = 100, while p99
// takes rank 9.9, so the tenth value, 991.
TEST(Summarise, GivesNearestRankPercentilesAndTheMiddleMedian) {
  const struct {
    const char* what;
    std::vector<double> values;
    LatencySummary want;
  } kCases[] = {
      {"no values", {}, {0, 0, 0, 0, 0, 0}},
      {"one value", {7}, {1, 7, 7, 7, 7, 7}},
      {"an even count: the median is the mean of the middle two",
       {4, 1, 3, 2},
       {4, 2.5, 2.5, 4, 4, 4}},
      {"1 to 1000: p99 is the 990th, p99.9 the 999th",
       OneTo(1000),
       {1000, 500.5, 500.5, 990, 999, 1000}},
      {"1 to 1001: p99 rounds its rank up",
       OneTo(1001),
       {1001, 501, 501, 991, 1000, 1001}},
      {"one outlier moves the mean and the maximum, not the median",
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 991},
       {10, 100, 1, 991, 991, 991}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const LatencySummary got = Summarise(c.values);
    EXPECT_EQ(got.count, c.want.count);
    EXPECT_DOUBLE_EQ(got.mean, c.want.mean);
    EXPECT_DOUBLE_EQ(got.median, c.want.median);
    EXPECT_DOUBLE_EQ(got.p99, c.want.p99);
    EXPECT_DOUBLE_EQ(got.p999, c.want.p999);
    EXPECT_DOUBLE_EQ(got.max, c.want.max);
  }
}

}  // namespace
