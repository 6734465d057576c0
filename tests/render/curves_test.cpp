#include "render/curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/render.h"
#include "tests/render/render_test_util.h"

namespace vumara::render {
namespace {

using testing::Picture;
using testing::Rgb;
using testing::TestLines;

constexpr COLORREF kBack = Rgb(0, 0, 64);
constexpr COLORREF kLow = Rgb(0, 255, 0);
constexpr COLORREF kHigh = Rgb(255, 0, 0);

TEST(CurvePointTest, ColumnsAndRowsOfTheDefaults) {
  const float xs = ComputeLayout(402, 152, RenderProps{}).pointStep;
  struct Case {
    int32_t i;
    float d;
    int64_t baseY, scale;
    int32_t x, y;
  };
  const Case cases[] = {
      {0, -91.0f, 151, -150, 1, 151},
      {1, 0.0f, 151, -150, 5, 1},
      {2, -45.5f, 151, -150, 9, 76},
      {3, -60.0f, 151, -150, 13, 99},
      {4, -91.0f, 151, -150, 17, 151},
      {5, -91.0f, 151, -150, 21, 151},
      // 1 + 99 * Xs falls just short of 401.
      {99, 0.0f, 151, -150, 400, 1},
      // pxMiddle: both halves about row 76.
      {0, -91.0f, 76, -75, 1, 76},
      {0, -91.0f, 76, 75, 1, 76},
      {0, 0.0f, 76, -75, 1, 1},
      {0, 0.0f, 76, 75, 1, 151},
      {0, -45.5f, 76, -75, 1, 38},
      {0, -45.5f, 76, 75, 1, 113},
      // Not a number is drawn at the floor; huge values stay within reach.
      {0, std::numeric_limits<float>::quiet_NaN(), 151, -150, 1, 151},
      {0, 1e30f, 151, -150, 1, -(1 << 24)},
  };
  for (const Case& c : cases) {
    const gfx::Point p = CurvePoint(c.i, c.d, 1, c.baseY, xs, c.scale);
    EXPECT_EQ(p.x, c.x) << "line " << c.i << " at " << c.d;
    EXPECT_EQ(p.y, c.y) << "line " << c.i << " at " << c.d << " scale " << c.scale;
  }
}

TEST(SmoothCurveTest, SixPointsThroughThreeInputs) {
  const gfx::Point in[] = {{1, 151}, {5, 61}, {9, 151}};
  const PointList out = SmoothCurve(in, 3, 4);
  ASSERT_EQ(out.count, 6);
  EXPECT_EQ(out.points[0].x, 1);
  EXPECT_EQ(out.points[0].y, 151);
  EXPECT_EQ(out.points[1].x, 3);
  EXPECT_EQ(out.points[1].y, 106);
  EXPECT_EQ(out.points[4].x, 7);
  EXPECT_EQ(out.points[4].y, 106);
  EXPECT_EQ(out.points[5].x, 9);
  EXPECT_EQ(out.points[5].y, 151);
  // Near the middle point it bends at about row 76 without reaching row 61.
  for (int j : {2, 3}) {
    EXPECT_NEAR(out.points[j].y, 76, 1) << j;
    EXPECT_GT(out.points[j].y, 61) << j;
  }
  EXPECT_LT(out.points[2].x, out.points[3].x);
}

TEST(SmoothCurveTest, ArcsMeetAtSharedMidpoints) {
  std::vector<gfx::Point> in;
  for (int32_t i = 0; i < 100; ++i) in.push_back({1 + 4 * i, (i * 37) % 150});
  const PointList out = SmoothCurve(in.data(), 100, 4);
  ASSERT_EQ(out.count, 394);  // (100 - 2) * 4 + 2
  EXPECT_EQ(out.points[0].x, in[0].x);
  EXPECT_EQ(out.points[393].y, in[99].y);
  // The end of arc j and the start of arc j + 1 are the same midpoint.
  for (int32_t j = 1; j < 98; ++j) {
    EXPECT_EQ(out.points[j * 4].x, out.points[j * 4 + 1].x) << j;
    EXPECT_EQ(out.points[j * 4].y, out.points[j * 4 + 1].y) << j;
  }
}

TEST(SmoothCurveTest, EveryPointAsTheSixStepsGiveIt) {
  // The literal construction: each sample's parameter divided out and all
  // six de Casteljau steps for A, C, C, B taken, including the one between
  // C and itself; coordinates within +-2^24 kept as they come.
  const auto literal = [](const std::vector<gfx::Point>& in, int32_t samples) {
    const auto coord = [](float v) { return static_cast<int32_t>(std::clamp<double>(v, -16777216.0, 16777216.0)); };
    std::vector<gfx::Point> out{in.front()};
    for (size_t j = 1; j + 1 < in.size(); ++j) {
      const PointF a = Lerp(in[j - 1], in[j], 0.5f);
      const PointF b = Lerp(in[j + 1], in[j], 0.5f);
      const PointF c{static_cast<float>(in[j].x), static_cast<float>(in[j].y)};
      for (int32_t k = 0; k < samples; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(samples - 1);
        const PointF r = Lerp(Lerp(Lerp(a, c, t), Lerp(c, c, t), t), Lerp(Lerp(c, c, t), Lerp(c, b, t), t), t);
        out.push_back({coord(r.x), coord(r.y)});
      }
    }
    out.push_back(in.back());
    return out;
  };
  uint32_t seed = 5;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>(seed >> 8);
  };
  // Small steps, steps of a whole picture, and coordinates far past the
  // precision of a float and past the +-2^24 the points are kept within.
  for (const int32_t reach : {7, 1000, 1 << 24, INT32_MAX}) {
    std::vector<gfx::Point> in;
    for (int32_t i = 0; i < 60; ++i) in.push_back({next() % reach - reach / 2, next() % reach - reach / 2});
    for (const int32_t samples : {2, 3, 5, 17}) {
      const PointList out = SmoothCurve(in.data(), static_cast<int32_t>(in.size()), samples);
      const std::vector<gfx::Point> expected = literal(in, samples);
      ASSERT_EQ(out.count, static_cast<int32_t>(expected.size()));
      for (int32_t i = 0; i < out.count; ++i) {
        ASSERT_EQ(out.points[i].x, expected[i].x) << reach << " " << samples << " " << i;
        ASSERT_EQ(out.points[i].y, expected[i].y) << reach << " " << samples << " " << i;
      }
    }
  }
}

TEST(SmoothCurveTest, BuildsNothingWithoutInteriorPointsOrSamples) {
  const gfx::Point in[] = {{1, 151}, {5, 61}, {9, 151}};
  struct Case {
    const gfx::Point* points;
    int32_t count, samples;
  };
  const Case cases[] = {{nullptr, 3, 4}, {in, 2, 4}, {in, 3, 1}, {in, 3, 0}, {in, -1, 4}, {in, 3, 1 << 30}};
  for (const Case& c : cases) {
    const PointList out = SmoothCurve(c.points, c.count, c.samples);
    EXPECT_EQ(out.points, nullptr) << c.count << " " << c.samples;
    EXPECT_EQ(out.count, 0);
  }
}

TEST(LerpTest, SinglePrecisionPerCoordinate) {
  const PointF p = Lerp(gfx::Point{1, 151}, gfx::Point{5, 61}, 0.5f);
  EXPECT_EQ(p.x, 3.0f);
  EXPECT_EQ(p.y, 106.0f);
  const PointF q = Lerp(PointF{0.0f, 10.0f}, PointF{1.0f, 0.0f}, 1.0f / 3.0f);
  EXPECT_EQ(q.x, 1.0f / 3.0f);
  EXPECT_EQ(q.y, 10.0f + (0.0f - 10.0f) * (1.0f / 3.0f));
}

// Drawn curves, with one-pixel pens (SpotHeight 1).
class CurveDrawingTest : public ::testing::Test {
 protected:
  CurveDrawingTest() {
    props_.backColor = kBack;
    props_.spotHeight = 1;
  }
  Picture Draw(int32_t lineType, int32_t xPos, float level, float tick) {
    props_.lineType = lineType;
    props_.xPos = xPos;
    lines_.SetAll(level, tick);
    return testing::Render(402, 152, props_, lines_.lines());
  }
  RenderProps props_;
  TestLines lines_{100};
};

TEST_F(CurveDrawingTest, PolylineRowsInBothModes) {
  struct Case {
    int32_t xPos;
    float level;
    std::vector<int32_t> rows;
  };
  const Case cases[] = {{0, -45.5f, {76}},      {0, -60.0f, {99}},   {0, 0.0f, {1}},   {0, -91.0f, {151}},
                        {1, -45.5f, {38, 113}}, {1, 0.0f, {1, 151}}, {1, -91.0f, {76}}};
  props_.showTicks = false;
  for (const Case& c : cases) {
    const Picture p = Draw(4, c.xPos, c.level, kLevelFloor);
    for (int32_t x : {1, 100, 250, 399}) {
      for (int32_t y = 0; y < 152; ++y) {
        const bool onCurve = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
        ASSERT_EQ(p.At(x, y), onCurve ? kLow : kBack)
            << "xPos " << c.xPos << " level " << c.level << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(CurveDrawingTest, TicksDrawnFirstAndUnderneath) {
  // Ticks and levels on the same row: the level curve covers the tick curve.
  Picture p = Draw(4, 0, -45.5f, -45.5f);
  EXPECT_EQ(p.At(200, 76), kLow);
  p = Draw(4, 0, -45.5f, 0.0f);
  EXPECT_EQ(p.At(200, 1), kHigh);
  EXPECT_EQ(p.At(200, 76), kLow);
  props_.showTicks = false;
  p = Draw(4, 0, -45.5f, 0.0f);
  EXPECT_EQ(p.At(200, 1), kBack);
}

TEST_F(CurveDrawingTest, PolygonFillsDownToTheBaseline) {
  const Picture p = Draw(6, 0, -45.5f, 0.0f);
  EXPECT_EQ(p.At(200, 40), kHigh);  // under the tick curve only
  EXPECT_EQ(p.At(200, 120), kLow);  // under the level curve, drawn over the ticks' area
  EXPECT_EQ(p.At(200, 150), kLow);
  EXPECT_EQ(p.At(401, 120), kBack);  // right of the last line's point
  const Picture m = Draw(6, 1, -45.5f, kLevelFloor);
  EXPECT_EQ(m.At(200, 60), kLow);  // upper half: from row 38 down to the centre
  EXPECT_EQ(m.At(200, 90), kLow);  // lower half: from the centre down to row 113
  EXPECT_EQ(m.At(200, 20), kBack);
  EXPECT_EQ(m.At(200, 130), kBack);
}

TEST_F(CurveDrawingTest, SplineNeedsALineStepOfThree) {
  // A spectrum-like pattern, so that smoothing shows.
  const auto draw = [&](int32_t lineType) {
    props_.lineType = lineType;
    return testing::Render(402, 152, props_, lines_.lines());
  };
  lines_.SetSpectrum();
  EXPECT_NE(draw(5), draw(4));  // Ls 4: smoothed
  props_.lineCount = 200;       // Ls 2: the plain polyline
  TestLines many(200);
  many.SetSpectrum();
  props_.lineType = 5;
  const Picture spline = testing::Render(402, 152, props_, many.lines());
  props_.lineType = 4;
  EXPECT_EQ(spline, testing::Render(402, 152, props_, many.lines()));
}

}  // namespace
}  // namespace vumara::render
