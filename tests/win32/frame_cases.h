// The scenes whose frames the Windows control must draw exactly as the
// portable renderer does. Both sides build them from this header: the Linux
// test (tests/win32/golden/golden_frames_test.cpp) renders each case with the
// portable raster and keeps it as tests/win32/golden/<name>.png; the Windows
// test feeds the same block to the DLL in a real window and compares what
// GDI shows.
//
// A frame is deterministic when nothing moves between the block and the
// read: AutoRepaint false (the block paints at once and no repaint worker
// runs), and tick hold and release times far beyond a test's life, so every
// tick stays where the block put it.
#pragma once

#include <cstdint>
#include <vector>

namespace vumara::test::frames {

// Line types and modes by their interface values.
constexpr int32_t kStandart = 0;
constexpr int32_t kColorTransform = 1;
constexpr int32_t kStandartTick = 2;
constexpr int32_t kColorTransformTick = 3;
constexpr int32_t kPolyLine = 4;
constexpr int32_t kPolySpline = 5;
constexpr int32_t kPolygon = 6;
constexpr int32_t kBottom = 0;  // pyBottom
constexpr int32_t kMiddle = 1;  // pxMiddle

constexpr int32_t kTickDelayTime = 100000000;
constexpr int32_t kTickReleaseTime = 100000000;
constexpr uint32_t kBorderColor = 0x00C0C0C0;  // bSingle: a border drawn without system colours
constexpr int32_t kLineCount = 40;
constexpr double kSceneGains[] = {1.0, 0.25};  // the blocks a scene sends, in order

struct FrameCase {
  const char* name;  // the golden's file name without ".png"
  int32_t lineType;
  int32_t xPos;
  int32_t width;
  int32_t height;
};

// Every line type in both vertical modes at 402 x 152, and the bar and
// polygon types at the half and double sizes that IViewObject::Draw is asked
// for.
inline const std::vector<FrameCase>& Cases() {
  static const std::vector<FrameCase> cases = {
      {"standart-bottom", kStandart, kBottom, 402, 152},
      {"standart-middle", kStandart, kMiddle, 402, 152},
      {"colortransform-bottom", kColorTransform, kBottom, 402, 152},
      {"colortransform-middle", kColorTransform, kMiddle, 402, 152},
      {"standarttick-bottom", kStandartTick, kBottom, 402, 152},
      {"standarttick-middle", kStandartTick, kMiddle, 402, 152},
      {"colortransformtick-bottom", kColorTransformTick, kBottom, 402, 152},
      {"colortransformtick-middle", kColorTransformTick, kMiddle, 402, 152},
      {"polyline-bottom", kPolyLine, kBottom, 402, 152},
      {"polyline-middle", kPolyLine, kMiddle, 402, 152},
      {"polyspline-bottom", kPolySpline, kBottom, 402, 152},
      {"polyspline-middle", kPolySpline, kMiddle, 402, 152},
      {"polygon-bottom", kPolygon, kBottom, 402, 152},
      {"polygon-middle", kPolygon, kMiddle, 402, 152},
      {"standart-bottom-201x101", kStandart, kBottom, 201, 101},
      {"standart-bottom-804x304", kStandart, kBottom, 804, 304},
      {"colortransform-middle-201x101", kColorTransform, kMiddle, 201, 101},
      {"colortransform-middle-804x304", kColorTransform, kMiddle, 804, 304},
      {"polygon-bottom-201x101", kPolygon, kBottom, 201, 101},
      {"polygon-bottom-804x304", kPolygon, kBottom, 804, 304},
  };
  return cases;
}

// sin and cos of x (|x| <= pi) by their series, in +, * and / alone: the
// C libraries of the two builds may round their sin differently, and a
// sample one step off would move a level.
inline void SeriesSinCos(double x, double* s, double* c) {
  double term = x;
  *s = 0;
  for (int k = 1; k < 40; k += 2) {
    *s += term;
    term *= -x * x / ((k + 1) * (k + 2));
  }
  term = 1;
  *c = 0;
  for (int k = 0; k < 40; k += 2) {
    *c += term;
    term *= -x * x / ((k + 1) * (k + 2));
  }
}

// One mono block of 4096 samples at 44100 Hz, scaled by `gain`: four tones
// on whole bins, so each stays in its own band, over deterministic noise
// that lifts every line off the floor with levels that differ from line to
// line. Each tone turns by a fixed rotation per sample, so both builds
// compute the same samples bit for bit. A scene sends the block at full gain
// and then at a quarter: the ticks hold the first block's levels above the
// bars of the second.
inline std::vector<int16_t> SceneBlock(double gain) {
  constexpr int kSamples = 4096;
  const double kPi = 3.14159265358979323846;
  const struct {
    int bin;
    double amplitude;
  } tones[] = {{96, 12000}, {512, 6000}, {1100, 3000}, {1700, 1500}};
  std::vector<double> v(kSamples, 0.0);
  for (const auto& t : tones) {
    // The step angle 2*pi*bin/N brought into (-pi, pi].
    int turn = t.bin % kSamples;
    if (turn > kSamples / 2) turn -= kSamples;
    double ds = 0;
    double dc = 0;
    SeriesSinCos(2.0 * kPi * turn / kSamples, &ds, &dc);
    double s = 0;
    double c = 1;
    for (int i = 0; i < kSamples; ++i) {
      v[i] += t.amplitude * s;
      const double ns = s * dc + c * ds;
      const double nc = c * dc - s * ds;
      s = ns;
      c = nc;
    }
  }
  std::vector<int16_t> block(kSamples);
  uint32_t noise = 12345;
  for (int i = 0; i < kSamples; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double x = gain * (v[i] + static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) / 4.0);
    block[i] = static_cast<int16_t>(x < 0 ? -static_cast<int32_t>(-x + 0.5) : static_cast<int32_t>(x + 0.5));
  }
  return block;
}

}  // namespace vumara::test::frames
