// bench_report: the summaries that bench/compare prints, from raw figures
// on standard input.
//   bench_report latency SCALE   numbers, one a line, times SCALE: prints
//                                "count mean median p99 p99.9 max"
//   bench_report relay SECONDS   a relay's standard error (or a view's
//                                output) from a run of SECONDS: prints
//                                "lines whole% chars/s repeats skips"
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/relay_text.h"
#include "bench/latency_stats.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_report latency SCALE | relay SECONDS < input\n");
  return 2;
}

bool ParsePositive(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && *value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string command = argv[1];
  double factor = 0;
  if (!ParsePositive(argv[2], &factor)) return Usage();
  if (command == "latency") {
    std::vector<double> values;
    for (double v; std::cin >> v;) values.push_back(v * factor);
    if (!std::cin.eof()) {
      std::fprintf(stderr, "bench_report: not a number on input\n");
      return 1;
    }
    const LatencySummary s = Summarise(values);
    std::printf("%zu %.3f %.3f %.3f %.3f %.3f\n", s.count, s.mean, s.median,
                s.p99, s.p999, s.max);
    return 0;
  }
  if (command == "relay") {
    const std::string text(std::istreambuf_iterator<char>(std::cin), {});
    // A view's output holds the children's start lines among the lines.
    const RelaySummary s = AnalyseRelay(WithoutStartLines(text));
    std::printf("%zu %.1f %.0f %zu %zu\n", s.lines, s.whole_percent,
                static_cast<double>(s.characters) / factor, s.repeats, s.skips);
    return 0;
  }
  return Usage();
}
