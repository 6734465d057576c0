// DrawControl against the floor of any frame: a memset of the frame (the
// background) plus a memcpy of it (the copy to the window), measured in the
// same run. Prints each frame's time as a ratio to the floor of its size,
// and for the 402 x 152 frames that ratio against its target: a bar frame
// at most 1.5 floors, a curve frame at most 4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/median_runs.h"
#include "lines/line_list.h"
#include "platform/clock.h"
#include "platform/portable/raster.h"
#include "render/render.h"

namespace vumara::render {
namespace {

struct Size {
  int32_t w, h, lines;
};
constexpr Size kSizes[] = {{402, 152, 100}, {1920, 1080, 256}};

void Floor(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  const size_t n = static_cast<size_t>(size.w) * size.h;
  std::vector<uint32_t> frame(n), window(n);
  for (auto _ : state) {
    std::memset(frame.data(), 0x20, n * sizeof(uint32_t));
    benchmark::ClobberMemory();
    std::memcpy(window.data(), frame.data(), n * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
}

// Sixteen frames of a moving spectrum with ticks above it, about half of
// each bar lit; every frame moves every line, a few spots at most as audio
// does from one frame to the next, and no frame follows itself. The ticks
// move with the levels on every frame, which is harder than live use (there
// a tick holds for a while before it falls), so a live frame costs at most
// this.
std::vector<std::vector<float>> LiveFrames(int32_t lines) {
  std::vector<std::vector<float>> frames(16);
  for (int t = 0; t < 16; ++t) {
    for (int32_t i = 0; i < lines; ++i) {
      const double x = static_cast<double>(i) / (lines - 1);
      const double level = -20.0 - 50.0 * x + 6.0 * std::sin(i * 0.3 + t * 0.7) + 3.0 * std::sin(i * 1.3 + t * 2.1);
      frames[t].push_back(static_cast<float>(level));
    }
  }
  return frames;
}

enum DrawMode { kLive, kWhole };

// kLive: the levels move between frames, as with audio. kWhole: the same,
// with every frame composed whole (the properties alternate in a value that
// changes no pixel, so the previous frame is never reused).
void Draw(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  RenderProps props;
  props.lineType = static_cast<int32_t>(state.range(1));
  props.lineCount = size.lines;
  props.borderStyle = bLowered;
  RenderProps other = props;
  other.borderColor = 0x00FFFFFF;  // unused by the lowered border
  const bool whole = state.range(2) == kWhole;
  platform::ManualClock clock;
  CMyLineList lines(clock);
  lines.SetLineCount(size.lines);
  const std::vector<std::vector<float>> frames = LiveFrames(size.lines);
  // Worked out before the timing: only the frame is measured.
  std::vector<float> tickAbove(size.lines);
  for (int32_t i = 0; i < size.lines; ++i)
    tickAbove[i] = 3.0f + 3.0f * static_cast<float>(std::fabs(std::sin(i * 0.37)));
  gfx::Window* window = gfx::CreateWindowSurface(size.w, size.h);
  gfx::Dc dc = gfx::GetDc(window);
  const RECT rect{0, 0, size.w, size.h};
  Renderer renderer;
  renderer.RebuildSurfaces(dc, rect, rect, props);
  size_t frame = 0;
  for (auto _ : state) {
    {
      platform::LockGuard guard(lines.LineListLock());
      const std::vector<float>& levels = frames[frame % frames.size()];
      for (int32_t i = 0; i < size.lines; ++i) {
        lines.GetLine(i)->level = levels[i];
        lines.GetLine(i)->tick = levels[i] + tickAbove[i];
      }
    }
    renderer.DrawControl(dc, rect, whole && frame % 2 == 1 ? other : props, lines);
    ++frame;
  }
  gfx::ReleaseDc(window, dc);
  gfx::DestroyWindowSurface(window);
}

// The narrow column copies a bar frame is made of: 100 copies of a 3 x 149
// column into a 402 x 152 frame, through the raster's BitBlt, and as the
// plain loop over rows and pixels it amounts to (the reference); then the
// same with one out-of-line memmove per 12-byte row, and 100 BitBlts of a
// 3 x 2 marker (what one call costs beyond its pixels).
enum ColumnCopy { kBitBlt, kInlineRows, kMemmoveRows, kMarkers };

void NarrowColumns(benchmark::State& state) {
  constexpr int32_t kW = 402, kH = 152, kLw = 3, kHu = 149;
  gfx::Dc a = gfx::CreateCompatibleDc(nullptr);
  gfx::Dc b = gfx::CreateCompatibleDc(nullptr);
  gfx::Bitmap* frame = gfx::CreateCompatibleBitmap(a, kW, kH);
  gfx::Bitmap* column = gfx::CreateCompatibleBitmap(b, kLw, kHu);
  gfx::Bitmap* oldA = gfx::SelectBitmap(a, frame);
  gfx::Bitmap* oldB = gfx::SelectBitmap(b, column);
  uint32_t* dst = gfx::BitmapPixels(frame);
  const uint32_t* src = gfx::BitmapPixels(column);
  void* (*volatile move)(void*, const void*, size_t) = std::memmove;
  for (auto _ : state) {
    for (int32_t i = 0; i < 100; ++i) {
      const int32_t x = 1 + 4 * i;
      switch (state.range(0)) {
        case kBitBlt:
          gfx::BitBlt(a, x, 1, kLw, kHu, b, 0, 0);
          break;
        case kInlineRows:
          for (int32_t r = 0; r < kHu; ++r) {
            const uint32_t* from = src + r * kLw;
            uint32_t* to = dst + (1 + r) * kW + x;
            for (int32_t k = 0; k < kLw; ++k) to[k] = from[k];
          }
          break;
        case kMemmoveRows:
          for (int32_t r = 0; r < kHu; ++r) move(dst + (1 + r) * kW + x, src + r * kLw, kLw * sizeof(uint32_t));
          break;
        case kMarkers:
          gfx::BitBlt(a, x, 1 + (i % 50) * 3, kLw, 2, b, 0, 0);
          break;
      }
    }
    benchmark::ClobberMemory();
  }
  gfx::SelectBitmap(a, oldA);
  gfx::SelectBitmap(b, oldB);
  gfx::DeleteBitmap(frame);
  gfx::DeleteBitmap(column);
  gfx::DeleteDc(a);
  gfx::DeleteDc(b);
}

BENCHMARK(NarrowColumns)->ArgName("copy")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Floor)->ArgName("size")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Draw)
    ->ArgNames({"size", "lineType", "whole"})
    ->ArgsProduct({{0, 1}, {0, 2, 4, 5, 6}, {kLive}})
    ->ArgsProduct({{0, 1}, {0, 2}, {kWhole}})
    ->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const auto rows = times_.find("NarrowColumns/copy:1");
    if (rows != times_.end()) {
      std::printf("\n100 narrow column copies (3 x 149 each) / plain row-by-row copy (%.2f us):\n", rows->second);
      const char* const kNames[] = {"raster BitBlt", "inline rows", "memmove per row", "100 markers 3 x 2"};
      for (int c = 0; c < 4; ++c) {
        const auto it = times_.find("NarrowColumns/copy:" + std::to_string(c));
        if (it != times_.end())
          std::printf("    %-20s %8.2f us  %5.2fx\n", kNames[c], it->second, it->second / rows->second);
      }
    }
    static const char* const kTypes[] = {"bars ltStandart", "",         "bars ltStandartTick", "", "ltPolyLine",
                                         "ltPolySpline",    "ltPolygon"};
    std::printf("\nFrame time / floor (memset + memcpy of the same frame):\n");
    for (int s = 0; s < 2; ++s) {
      const auto floor = times_.find("Floor/size:" + std::to_string(s));
      if (floor == times_.end()) continue;
      std::printf("  %d x %d, %d lines (floor %.2f us):\n", kSizes[s].w, kSizes[s].h, kSizes[s].lines, floor->second);
      for (int whole : {0, 1}) {
        for (int type : {0, 2, 4, 5, 6}) {
          const auto it = times_.find("Draw/size:" + std::to_string(s) + "/lineType:" + std::to_string(type) +
                                      "/whole:" + std::to_string(whole));
          if (it == times_.end()) continue;
          const std::string name = std::string(kTypes[type]) + (whole ? ", whole" : "");
          const double ratio = it->second / floor->second;
          if (s != 0) {
            std::printf("    %-26s %8.2f us  %5.2fx\n", name.c_str(), it->second, ratio);
            continue;
          }
          const double target = type < 4 ? 1.5 : 4.0;
          std::printf("    %-26s %8.2f us  %5.2fx  target %.1fx: %s\n", name.c_str(), it->second, ratio, target,
                      ratio <= target ? "met" : "MISSED");
        }
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace vumara::render

int main(int argc, char** argv) {
  vumara::render::RatioReporter reporter;
  return vumara::bench::RunMedians(argc, argv, reporter);
}
