// Helpers for the rendering tests: a line list driven by a hand clock, a
// window surface to draw into, pixel access in COLORREF terms, and PNG
// comparison with the actual picture saved on mismatch.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "lines/line_list.h"
#include "platform/clock.h"
#include "platform/portable/raster.h"
#include "render/render.h"

namespace vumara::render::testing {

// A COLORREF (0x00BBGGRR) from its channels.
constexpr COLORREF Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// The raster's pixel (0x00RRGGBB) as a COLORREF.
inline COLORREF PixelColor(uint32_t pixel) { return Rgb((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

// One frame of pixels.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  COLORREF At(int32_t x, int32_t y) const { return PixelColor(pixels[static_cast<size_t>(y) * width + x]); }
  bool operator==(const Picture&) const = default;
};

// The pixels of a bitmap.
inline Picture PictureOf(const gfx::Bitmap* bitmap) {
  Picture p;
  const gfx::Size size = gfx::BitmapSize(bitmap);
  p.width = size.cx;
  p.height = size.cy;
  const uint32_t* px = gfx::BitmapPixels(bitmap);
  if (px != nullptr) p.pixels.assign(px, px + static_cast<size_t>(size.cx) * size.cy);
  return p;
}

// Lines whose levels and ticks a test sets by hand.
class TestLines {
 public:
  explicit TestLines(int32_t count) : lines_(clock_) { lines_.SetLineCount(count); }
  CMyLineList& lines() { return lines_; }
  void Set(int32_t i, float level, float tick) {
    platform::LockGuard guard(lines_.LineListLock());
    lines_.GetLine(i)->level = level;
    lines_.GetLine(i)->tick = tick;
  }
  void SetAll(float level, float tick) {
    for (int32_t i = 0; i < lines_.Count(); ++i) Set(i, level, tick);
  }
  // A pattern a person would want to look at: a spectrum falling from the
  // low bands to the high ones, with a few peaks, ticks held above.
  void SetSpectrum() {
    const int32_t n = lines_.Count();
    for (int32_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i) / (n - 1);
      double level = -16.0 - 56.0 * std::pow(x, 0.8);
      for (const auto& [centre, height, width] : {std::tuple{0.08, 12.0, 0.04}, std::tuple{0.3, 24.0, 0.02},
                                                  std::tuple{0.55, 14.0, 0.035}, std::tuple{0.8, 10.0, 0.015}}) {
        const double d = (x - centre) / width;
        level += height * std::exp(-d * d);
      }
      level += 2.5 * std::sin(i * 1.7) + 1.5 * std::sin(i * 0.45);  // some roughness, fixed
      level = std::clamp(level, -91.0, 0.0);
      const double tick = std::min(0.0, level + 3.0 + 5.0 * std::fabs(std::sin(i * 0.37)));
      Set(i, static_cast<float>(level), static_cast<float>(tick));
    }
  }

 private:
  platform::ManualClock clock_;
  CMyLineList lines_;
};

// A window surface of a given size and its pixels after a paint.
class TestWindow {
 public:
  TestWindow(int32_t w, int32_t h) : window_(gfx::CreateWindowSurface(w, h)), w_(w), h_(h) {}
  ~TestWindow() { gfx::DestroyWindowSurface(window_); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  gfx::Window* window() { return window_; }
  RECT Rect() const { return RECT{0, 0, w_, h_}; }

  // Rebuilds the renderer's surfaces for the whole window, as activation does.
  void Rebuild(Renderer& renderer, const RenderProps& props) {
    gfx::Dc dc = gfx::GetDc(window_);
    renderer.RebuildSurfaces(dc, Rect(), Rect(), props);
    gfx::ReleaseDc(window_, dc);
  }
  // Paints into the window at `rect` (the whole window by default).
  void Paint(Renderer& renderer, const RenderProps& props, CMyLineList& lines) {
    Paint(renderer, props, lines, Rect());
  }
  void Paint(Renderer& renderer, const RenderProps& props, CMyLineList& lines, const RECT& rect) {
    gfx::Dc dc = gfx::GetDc(window_);
    renderer.DrawControl(dc, rect, props, lines);
    gfx::ReleaseDc(window_, dc);
  }
  Picture Read() const {
    Picture p;
    p.width = w_;
    p.height = h_;
    p.pixels.resize(static_cast<size_t>(w_) * h_);
    gfx::ReadWindowPixels(window_, p.pixels.data());
    return p;
  }

 private:
  gfx::Window* window_;
  int32_t w_;
  int32_t h_;
};

// The picture a control of w x h with `props` shows for `lines`: surfaces
// rebuilt for that size, then one paint.
inline Picture Render(int32_t w, int32_t h, const RenderProps& props, CMyLineList& lines) {
  Renderer renderer;
  TestWindow window(w, h);
  window.Rebuild(renderer, props);
  window.Paint(renderer, props, lines);
  return window.Read();
}

}  // namespace vumara::render::testing
