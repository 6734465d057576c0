// SendArray and the Hartley transform against pipelines over FFTW's
// single-precision real-to-complex transform, measured in the same run.
// After the runs a summary prints each measurement as a ratio to its
// reference, against its target: SendArray against the FFTW pipeline that
// does the same arithmetic plainly, against the one sharing the analysis's
// window and level code (only the transform differs), and against the one a
// user would write (a window table made once, log10f); HartleyTransform
// against fftwf r2c. With --benchmark_repetitions the medians are compared;
// --benchmark_enable_random_interleaving=true spreads a busy machine's noise
// over both sides.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "control/control.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace vumara {
namespace {

constexpr int32_t kLines = 100;

std::vector<int16_t> StereoBlock(int32_t frames) {
  // A few tones over noise, like music: most bins lie above the level floor.
  std::mt19937 random(42);
  std::uniform_real_distribution<double> noise(-300.0, 300.0);
  std::vector<int16_t> block(2 * static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    const double t = i;
    const double tone = 8000.0 * std::sin(0.031 * t) + 4000.0 * std::sin(0.47 * t) + 2000.0 * std::sin(1.9 * t);
    block[2 * static_cast<size_t>(i)] = static_cast<int16_t>(tone + noise(random));
    block[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(0.8 * tone + noise(random));
  }
  return block;
}

const char* ViewName(int64_t view) { return view == fftViewLineal ? "linear" : "logarithmic"; }

// What a pipeline over FFTW works on: the lines, a stereo block and FFTW's
// buffers, with the plan of an r2c from the work buffer when one is asked
// for; all freed with it.
struct FftwBlock {
  FftwBlock(int32_t length, bool planned)
      : n(length),
        block(StereoBlock(length)),
        work(fftwf_alloc_real(static_cast<size_t>(length))),
        spectrum(planned ? fftwf_alloc_complex(static_cast<size_t>(length / 2 + 1)) : nullptr),
        plan(planned ? fftwf_plan_dft_r2c_1d(length, work, spectrum, FFTW_MEASURE) : nullptr) {
    lines.SetLineCount(kLines);
  }
  ~FftwBlock() {
    if (plan != nullptr) fftwf_destroy_plan(plan);
    fftwf_free(spectrum);
    fftwf_free(work);
  }
  FftwBlock(const FftwBlock&) = delete;
  FftwBlock& operator=(const FftwBlock&) = delete;

  // The mean of stereo pair i, as the intake takes it.
  float Mean(int32_t i) const {
    return static_cast<float>(int32_t{block[2 * static_cast<size_t>(i)]} + block[2 * static_cast<size_t>(i) + 1]) *
           0.5f;
  }
  // The block's levels onto the lines, stored under the lock, as SendArray
  // does.
  void MapOntoLines(int32_t view) {
    analysis::MapLevelsToLines(work, n, view, pxLeft, levels.data(), kLines);
    platform::LockGuard guard(lines.LineListLock());
    for (int32_t i = 0; i < kLines; ++i) lines.GetLine(i)->SetLevel(levels[static_cast<size_t>(i)], clock);
    benchmark::ClobberMemory();
  }

  const int32_t n;
  platform::ManualClock clock;
  CMyLineList lines{clock};
  std::vector<float> levels = std::vector<float>(kLines);
  const std::vector<int16_t> block;
  float* const work;
  fftwf_complex* const spectrum;
  const fftwf_plan plan;
};

void SendArray(benchmark::State& state, ChannelsConstants channels) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  platform::ManualClock clock;
  CVumara2 control(clock);
  control.put_FFTWindowType(fftWindowHanning);
  control.put_FFTViewType(static_cast<tagFFTVIEWTYPE>(state.range(1)));
  control.SetFormatArray(FQ_44_KHZ, channels);
  // A mono block of n samples: the first n elements of the stereo block.
  const std::vector<int16_t> block = StereoBlock(n);
  SAFEARRAY array;
  array.data = block.data();
  array.upperBound = static_cast<LONG>(channels == STEREO ? block.size() : block.size() / 2) - 1;
  SAFEARRAY* pointer = &array;
  for (auto _ : state) benchmark::DoNotOptimize(control.SendArray(&pointer));
  state.SetLabel(ViewName(state.range(1)));
}

void BM_SendArray(benchmark::State& state) { SendArray(state, STEREO); }
// Mono blocks, for the intake's other path; the pipelines are all stereo, so
// this one has no reference.
void BM_SendArrayMono(benchmark::State& state) { SendArray(state, MONO); }

// The same steps as SendArray over FFTW's r2c in place of the Hartley
// transform: stereo means, the Hann window, the transform, bin levels from
// A = 2|X|/N, and the same mapping under the line-list lock. The window and
// the levels take the same arithmetic written the plain way, one library
// cosine per sample and one square root and log10 per bin ("plain"), or the
// analysis's own ApplyWindow and ComputeBinLevels ("shared": then only the
// transform differs).
template <bool kShared>
void FftwPipeline(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t view = static_cast<int32_t>(state.range(1));
  FftwBlock b(n, true);
  float* const work = b.work;
  const fftwf_complex* const spectrum = b.spectrum;
  const double nd = n;
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) work[i] = b.Mean(i);
    if (kShared) {
      analysis::ApplyWindow(work, n, fftWindowHanning);
    } else {
      for (int32_t i = 0; i < n; ++i) {
        const float c = static_cast<float>(std::cos(6.283185307179586 * (i - nd / 2) / nd));
        work[i] = static_cast<float>(work[i] * (0.5 + 0.5 * static_cast<double>(c)));
      }
    }
    fftwf_execute(b.plan);
    if (kShared) {
      // The spectrum in the Hartley layout, H[k] = Re - Im and H[N-k] = Re + Im
      // (FFTW's X[k] has Im = -sum x sin), converted by the analysis itself.
      for (int32_t k = 1; k < n / 2; ++k) {
        work[k] = spectrum[k][0] - spectrum[k][1];
        work[n - k] = spectrum[k][0] + spectrum[k][1];
      }
      analysis::ComputeBinLevels(work, n);
    } else {
      for (int32_t k = 1; k < n / 2; ++k) {
        const float h = static_cast<float>(2.0 * spectrum[k][0] / nd);
        const float d = static_cast<float>(2.0 * spectrum[k][1] / nd);
        const float power = static_cast<float>(static_cast<double>(d) * d + static_cast<double>(h) * h);
        if (power == 0.0f) {
          work[k] = kLevelFloor;
        } else {
          const float amplitude = static_cast<float>(std::sqrt(static_cast<double>(power)));
          const float ratio = static_cast<float>(amplitude / 32767.0);
          const float level = static_cast<float>(20.0 * static_cast<float>(std::log10(static_cast<double>(ratio))));
          work[k] = level < kLevelFloor ? kLevelFloor : level;
        }
      }
    }
    b.MapOntoLines(view);
  }
  state.SetLabel(ViewName(view));
}

void BM_FftwPipeline(benchmark::State& state) { FftwPipeline<false>(state); }
void BM_FftwPipelineShared(benchmark::State& state) { FftwPipeline<true>(state); }

// The pipeline as a user of FFTW would write it for a fixed block length:
// the Hann weights in a float table made once, before the first block (the
// control keeps a table too, of the cosines its weights are made from), then
// per block the stereo means times the table, r2c, and each bin's level from
// the float power with log10f. Same mapping under the line-list lock.
void BM_FftwPipelineUser(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t view = static_cast<int32_t>(state.range(1));
  FftwBlock b(n, true);
  float* const work = b.work;
  const fftwf_complex* const spectrum = b.spectrum;
  std::vector<float> window(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    window[static_cast<size_t>(i)] = 0.5f - 0.5f * std::cos(6.2831853f * static_cast<float>(i) / static_cast<float>(n));
  }
  // 20 log10(2 |X| / (n 32767)) = 10 log10(|X|^2) + offset.
  const float offset = -20.0f * std::log10(static_cast<float>(n) * 32767.0f / 2.0f);
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) work[i] = b.Mean(i) * window[static_cast<size_t>(i)];
    fftwf_execute(b.plan);
    for (int32_t k = 1; k < n / 2; ++k) {
      const float power = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
      const float level = power > 0.0f ? 10.0f * log10f(power) + offset : kLevelFloor;
      work[k] = level < kLevelFloor ? kLevelFloor : level;
    }
    b.MapOntoLines(view);
  }
  state.SetLabel(ViewName(view));
}

// The transforms alone. Both copy the same input into their buffer first (the
// Hartley transform works in place); all buffers come from fftwf_malloc, so
// both copies run at the same alignment.
void BM_Hartley(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<int16_t> block = StereoBlock(n);
  float* input = fftwf_alloc_real(static_cast<size_t>(n));
  float* work = fftwf_alloc_real(static_cast<size_t>(n));
  analysis::CombineSamples(block.data(), STEREO, input, n);
  for (auto _ : state) {
    std::memcpy(work, input, sizeof(float) * static_cast<size_t>(n));
    analysis::HartleyTransform(work, n);
    benchmark::ClobberMemory();
  }
  fftwf_free(work);
  fftwf_free(input);
}

void BM_FftwR2c(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<int16_t> block = StereoBlock(n);
  float* input = fftwf_alloc_real(static_cast<size_t>(n));
  float* work = fftwf_alloc_real(static_cast<size_t>(n));
  fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, work, spectrum, FFTW_MEASURE);
  analysis::CombineSamples(block.data(), STEREO, input, n);
  for (auto _ : state) {
    std::memcpy(work, input, sizeof(float) * static_cast<size_t>(n));
    fftwf_execute(plan);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(spectrum);
  fftwf_free(work);
  fftwf_free(input);
}

// The parts of the pipeline alone, to show where a block's time goes. Each
// starts from the same input every time (a window applied again and again
// would drive the samples into subnormals).
void BM_Window(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<int16_t> block = StereoBlock(n);
  float* input = fftwf_alloc_real(static_cast<size_t>(n));
  float* work = fftwf_alloc_real(static_cast<size_t>(n));
  analysis::CombineSamples(block.data(), STEREO, input, n);
  for (auto _ : state) {
    std::memcpy(work, input, sizeof(float) * static_cast<size_t>(n));
    analysis::ApplyWindow(work, n, fftWindowHanning);
    benchmark::ClobberMemory();
  }
  fftwf_free(work);
  fftwf_free(input);
}

// The intake and the window in one pass, as SendArray takes them: against
// BM_Intake plus BM_Window, what the fused pass saves.
void BM_IntakeAndWindow(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<int16_t> block = StereoBlock(n);
  float* work = fftwf_alloc_real(static_cast<size_t>(n));
  for (auto _ : state) {
    analysis::CombineAndWindow(block.data(), STEREO, work, n, fftWindowHanning);
    benchmark::ClobberMemory();
  }
  fftwf_free(work);
}

void BM_BinLevels(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<int16_t> block = StereoBlock(n);
  float* input = fftwf_alloc_real(static_cast<size_t>(n));
  float* work = fftwf_alloc_real(static_cast<size_t>(n));
  analysis::CombineSamples(block.data(), STEREO, input, n);
  analysis::ApplyWindow(input, n, fftWindowHanning);
  analysis::HartleyTransform(input, n);
  for (auto _ : state) {
    std::memcpy(work, input, sizeof(float) * static_cast<size_t>(n));
    analysis::ComputeBinLevels(work, n);
    benchmark::ClobberMemory();
  }
  fftwf_free(work);
  fftwf_free(input);
}

// SendArray's first pass alone: the stereo means of the samples.
void BM_Intake(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const std::vector<int16_t> block = StereoBlock(n);
  float* work = fftwf_alloc_real(static_cast<size_t>(n));
  for (auto _ : state) {
    analysis::CombineSamples(block.data(), STEREO, work, n);
    benchmark::ClobberMemory();
  }
  fftwf_free(work);
}

// The levels of one block onto the lines, under the lock, as SendArray does.
void BM_Mapping(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t view = static_cast<int32_t>(state.range(1));
  FftwBlock b(n, false);
  analysis::CombineSamples(b.block.data(), STEREO, b.work, n);
  analysis::ApplyWindow(b.work, n, fftWindowHanning);
  analysis::HartleyTransform(b.work, n);
  analysis::ComputeBinLevels(b.work, n);
  for (auto _ : state) b.MapOntoLines(view);
  state.SetLabel(ViewName(view));
}

void Lengths(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1024, 4096, 16384}) b->Arg(n);
}
void LengthsAndViews(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1024, 4096, 16384}) {
    for (int64_t view : {fftViewLineal, fftViewNormal}) b->Args({n, view});
  }
}

BENCHMARK(BM_SendArray)->Apply(LengthsAndViews);
BENCHMARK(BM_SendArrayMono)->Apply(LengthsAndViews);
BENCHMARK(BM_FftwPipeline)->Apply(LengthsAndViews);
BENCHMARK(BM_FftwPipelineShared)->Apply(LengthsAndViews);
BENCHMARK(BM_FftwPipelineUser)->Apply(LengthsAndViews);
BENCHMARK(BM_Hartley)->Apply(Lengths);
BENCHMARK(BM_FftwR2c)->Apply(Lengths);
BENCHMARK(BM_Window)->Apply(Lengths);
BENCHMARK(BM_IntakeAndWindow)->Apply(Lengths);
BENCHMARK(BM_BinLevels)->Apply(Lengths);
BENCHMARK(BM_Intake)->Apply(Lengths);
BENCHMARK(BM_Mapping)->Apply(LengthsAndViews);

// Keeps the time per iteration of every run for the summary.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the run.
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !times_.count(run.run_name.str())) {
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& Times() const { return times_; }

 private:
  std::map<std::string, double> times_;
};

void PrintRatio(const std::map<std::string, double>& times, const std::string& ours, const std::string& reference,
                const char* what, double target) {
  const auto a = times.find(ours);
  const auto b = times.find(reference);
  if (a == times.end() || b == times.end() || b->second <= 0.0) return;
  const double ratio = a->second / b->second;
  std::printf("%-50s %10.2f us %10.2f us %7.2fx  (target <= %.2fx%s)\n", what, a->second / 1e3, b->second / 1e3, ratio,
              target, ratio <= target ? "" : ", MISSED");
}

}  // namespace
}  // namespace vumara

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vumara::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-50s %13s %13s %8s\n", "ratio (CPU time per block)", "ours", "reference", "ratio");
  const auto& times = reporter.Times();
  // The plain pipeline does the same arithmetic the straightforward way; the
  // shared one differs from SendArray only in its transform (and in taking
  // the intake and the window as two passes); the user's rounds its window
  // and takes float logarithms, which the control may not (its results are
  // fixed to the bit).
  struct Reference {
    const char* benchmark;
    const char* name;
    double target;
  };
  const Reference references[] = {{"BM_FftwPipeline/", "plain", 1.25},
                                  {"BM_FftwPipelineShared/", "shared", 1.0},
                                  {"BM_FftwPipelineUser/", "user's", 1.0}};
  for (const Reference& reference : references) {
    for (const char* n : {"1024", "4096", "16384"}) {
      for (const char* view : {"0", "1"}) {
        const std::string args = std::string(n) + "/" + view;
        const std::string what = std::string("SendArray / FFTW pipeline (") + reference.name + "), N=" + n +
                                 (view[0] == '0' ? " lin" : " log");
        vumara::PrintRatio(times, "BM_SendArray/" + args, reference.benchmark + args, what.c_str(), reference.target);
      }
    }
  }
  for (const char* n : {"1024", "4096", "16384"}) {
    vumara::PrintRatio(times, std::string("BM_Hartley/") + n, std::string("BM_FftwR2c/") + n,
                       (std::string("HartleyTransform / fftwf r2c, N=") + n).c_str(), 1.5);
  }
  benchmark::Shutdown();
  return 0;
}
