// What a tick pass costs when a clock driven by hand wakes a worker for it,
// against the same passes made by the clock itself on the advancing thread
// (ManualClock::Workers::kInline), measured in the same run: one second of
// hand-driven time in 20 ms steps over the line list of a new control (100
// lines, ticks every 20 ms), as offline rendering advances it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/median_runs.h"
#include "lines/line_list.h"
#include "platform/clock.h"

namespace vumara {
namespace {

void TickSecond(benchmark::State& state, platform::ManualClock::Workers workers) {
  platform::ManualClock clock(0, workers);
  CMyLineList lines(clock);
  lines.SetLineCount(100);
  lines.SetHoldTime(200);
  lines.SetTickPeriod(20);
  for (auto _ : state) {
    for (int step = 0; step < 50; ++step) clock.Advance(20);
  }
  lines.EnableTicks(0);
}

void Workers(benchmark::State& state) { TickSecond(state, platform::ManualClock::Workers::kThreads); }
void Inline(benchmark::State& state) { TickSecond(state, platform::ManualClock::Workers::kInline); }

BENCHMARK(Workers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Inline)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();  // microseconds per 50 passes
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const auto workers = times_.find("Workers/real_time");
    const auto inlined = times_.find("Inline/real_time");
    if (workers == times_.end() || inlined == times_.end() || inlined->second <= 0) return;
    std::printf("\nOne second of ticks (50 passes), a worker woken per pass against passes made inline:\n");
    std::printf("    workers %.1f us, inline %.1f us: %.1fx; %.2f us a pass for the hand-off\n", workers->second,
                inlined->second, workers->second / inlined->second, (workers->second - inlined->second) / 50.0);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace vumara

int main(int argc, char** argv) {
  vumara::RatioReporter reporter;
  return vumara::bench::RunMedians(argc, argv, reporter);
}
