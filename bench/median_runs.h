// The common main of the benchmarks that print ratios: medians of five runs
// unless the command line asks for another number (one run on a shared
// machine can be far off), then the reporter's table of ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vumara::bench {

template <class Reporter>
int RunMedians(int argc, char** argv, Reporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  const bool told = std::any_of(args.begin() + 1, args.end(),
                                [](const char* a) { return std::strncmp(a, "--benchmark_repetitions", 23) == 0; });
  if (!told) args.insert(args.begin() + 1, {repetitions, aggregates});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vumara::bench
