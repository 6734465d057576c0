// What the portable raster's hot calls cost beyond their pixels. A bar frame
// is made of a few hundred block copies of narrow columns (3 x 149) and
// markers (3 x 2) and of small opaque fills, so the work of each call, not
// its pixels, decides the frame's time. Each is timed against a plain loop
// over the same rows of the same buffers, measured in the same run, and the
// summary prints calls per second, the ratio to the loop, and what one call
// costs beyond the loop. SelectBitmap, done a few times a frame, is compared
// with one lock and unlock of an uncontended std::mutex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/median_runs.h"
#include "platform/graphics.h"
#include "platform/portable/raster.h"

namespace vumara::gfx {
namespace {

constexpr int32_t kFrameW = 402, kFrameH = 152;
constexpr int32_t kCalls = 100;  // per iteration, one column every 4 pixels across the frame

// A frame and a source column in memory contexts of their own.
class Surfaces {
 public:
  Surfaces(int32_t w, int32_t h)
      : frameDc_(CreateCompatibleDc(nullptr)),
        columnDc_(CreateCompatibleDc(nullptr)),
        frame_(CreateCompatibleBitmap(frameDc_, kFrameW, kFrameH)),
        column_(CreateCompatibleBitmap(columnDc_, w, h)) {
    oldFrame_ = SelectBitmap(frameDc_, frame_);
    oldColumn_ = SelectBitmap(columnDc_, column_);
    uint32_t* c = BitmapPixels(column_);
    for (int32_t i = 0; i < w * h; ++i) c[i] = 0x00102030u + static_cast<uint32_t>(i);
  }
  ~Surfaces() {
    SelectBitmap(frameDc_, oldFrame_);
    SelectBitmap(columnDc_, oldColumn_);
    DeleteBitmap(frame_);
    DeleteBitmap(column_);
    DeleteDc(frameDc_);
    DeleteDc(columnDc_);
  }
  Surfaces(const Surfaces&) = delete;
  Surfaces& operator=(const Surfaces&) = delete;

  Dc frameDc() const { return frameDc_; }
  Dc columnDc() const { return columnDc_; }
  Bitmap* column() const { return column_; }
  Bitmap* stock() const { return oldColumn_; }
  uint32_t* framePixels() const { return BitmapPixels(frame_); }
  const uint32_t* columnPixels() const { return BitmapPixels(static_cast<const Bitmap*>(column_)); }

 private:
  Dc frameDc_;
  Dc columnDc_;
  Bitmap* frame_;
  Bitmap* column_;
  Bitmap* oldFrame_ = nullptr;
  Bitmap* oldColumn_ = nullptr;
};

// Where call i lands: columns across the frame, markers also down it.
int32_t ColumnX(int32_t i) { return 1 + 4 * i; }
int32_t RowY(int32_t i, int32_t h) { return h >= kFrameH - 2 ? 1 : 1 + (i % 50) * 3 % (kFrameH - h); }

template <int32_t W, int32_t H>
void BlitCalls(benchmark::State& state) {
  Surfaces s(W, H);
  for (auto _ : state) {
    for (int32_t i = 0; i < kCalls; ++i) BitBlt(s.frameDc(), ColumnX(i), RowY(i, H), W, H, s.columnDc(), 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The reference: the same rows copied by a loop that knows their size.
template <int32_t W, int32_t H>
void RowLoop(benchmark::State& state) {
  Surfaces s(W, H);
  uint32_t* frame = s.framePixels();
  const uint32_t* column = s.columnPixels();
  for (auto _ : state) {
    for (int32_t i = 0; i < kCalls; ++i) {
      uint32_t* to = frame + static_cast<size_t>(RowY(i, H)) * kFrameW + ColumnX(i);
      for (int32_t r = 0; r < H; ++r, to += kFrameW) {
        for (int32_t k = 0; k < W; ++k) to[k] = column[r * W + k];
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void FillCalls(benchmark::State& state) {
  Surfaces s(3, 2);
  SetBkColor(s.frameDc(), 0x00112233);
  for (auto _ : state) {
    for (int32_t i = 0; i < kCalls; ++i) {
      const RECT rect{ColumnX(i), RowY(i, 2), ColumnX(i) + 3, RowY(i, 2) + 2};
      FillOpaque(s.frameDc(), rect);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void FillLoop(benchmark::State& state) {
  Surfaces s(3, 2);
  uint32_t* frame = s.framePixels();
  for (auto _ : state) {
    for (int32_t i = 0; i < kCalls; ++i) {
      uint32_t* to = frame + static_cast<size_t>(RowY(i, 2)) * kFrameW + ColumnX(i);
      for (int32_t r = 0; r < 2; ++r, to += kFrameW) std::fill(to, to + 3, 0x00332211u);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// A bitmap selected out of its context and back, as a frame's temporary
// contexts do: two calls per round.
void SelectCalls(benchmark::State& state) {
  Surfaces s(3, 2);
  for (auto _ : state) {
    for (int32_t i = 0; i < kCalls / 2; ++i) {
      Bitmap* column = SelectBitmap(s.columnDc(), s.stock());
      benchmark::DoNotOptimize(SelectBitmap(s.columnDc(), column));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void MutexRounds(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    for (int32_t i = 0; i < kCalls; ++i) {
      mutex.lock();
      benchmark::ClobberMemory();
      mutex.unlock();
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BlitCalls<3, 149>)->Unit(benchmark::kMicrosecond);
BENCHMARK(RowLoop<3, 149>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlitCalls<3, 2>)->Unit(benchmark::kMicrosecond);
BENCHMARK(RowLoop<3, 2>)->Unit(benchmark::kMicrosecond);
BENCHMARK(FillCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(FillLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(SelectCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(MutexRounds)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();  // microseconds per kCalls calls
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    struct Pair {
      const char* name;
      const char* calls;
      const char* reference;
    };
    const Pair pairs[] = {{"BitBlt 3 x 149", "BlitCalls<3, 149>", "RowLoop<3, 149>"},
                          {"BitBlt 3 x 2", "BlitCalls<3, 2>", "RowLoop<3, 2>"},
                          {"FillOpaque 3 x 2", "FillCalls", "FillLoop"},
                          {"SelectBitmap", "SelectCalls", "MutexRounds"}};
    std::printf("\nCalls against plain loops over the same rows (SelectBitmap: against a mutex round trip):\n");
    std::printf("    %-18s %12s %10s %10s %8s %14s\n", "", "calls/s", "ns/call", "ns/loop", "ratio", "ns beyond");
    for (const Pair& p : pairs) {
      const auto calls = times_.find(p.calls);
      const auto reference = times_.find(p.reference);
      if (calls == times_.end() || reference == times_.end()) continue;
      const double ns = calls->second * 1000.0 / kCalls;
      const double ref = reference->second * 1000.0 / kCalls;
      std::printf("    %-18s %12.3g %10.1f %10.1f %7.2fx %14.1f\n", p.name, 1e9 / ns, ns, ref, ns / ref, ns - ref);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace vumara::gfx

int main(int argc, char** argv) {
  vumara::gfx::RatioReporter reporter;
  return vumara::bench::RunMedians(argc, argv, reporter);
}
