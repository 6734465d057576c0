#include "render/curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// The curve drawers leave out what cannot be seen, and must draw exactly
// what the whole curve draws: each case is drawn into a 402 x 152 bitmap by
// the drawer (told the bitmap's size) and literally (every point of the
// curve handed to Polyline or Polygon, as SmoothCurve and CurvePoint give
// them), and the pictures must be equal, while the points the drawer hands
// on stay within what the visible part needs. The geometry is that of a
// control with a wide negative margin (most points far outside), or of
// curves whose pens are wide enough that one dot covers the picture.
class CurveClipTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 402;
  static constexpr int32_t kH = 152;
  static constexpr int32_t kMaxPen = 2 * (kW + kH) + 2;

  // kZigzag: every other line at the floor, the rest loud, so that the
  // curves cross the picture steeply wherever they pass it; kNearFloor the
  // same with the rest within 2 dB of the floor (smoothed arcs bend short of
  // their points, and about the centre line these reach the picture).
  enum class Levels { kZigzag, kNearFloor, kFloor, kLoud, kWild };
  struct Case {
    const char* name;
    int32_t lineType;  // 4 polyline, 5 spline, 6 polygon
    int32_t lines;
    int32_t pen;
    int32_t borderWidth;
    int32_t xPos;
    Levels levels;
    int64_t maxDrawn;  // points handed on, both curves and both halves together
  };

  CurveClipTest() {
    dc_ = gfx::CreateCompatibleDc(nullptr);
    bitmap_ = gfx::CreateCompatibleBitmap(dc_, kW, kH);
    old_ = gfx::SelectBitmap(dc_, bitmap_);
  }
  ~CurveClipTest() override {
    gfx::SelectBitmap(dc_, old_);
    gfx::DeleteBitmap(bitmap_);
    gfx::DeleteDc(dc_);
  }

  static void SetLevels(TestLines& lines, Levels levels) {
    uint32_t seed = 99;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / static_cast<float>(1 << 24);
    };
    for (int32_t i = 0; i < lines.lines().Count(); ++i) {
      switch (levels) {
        case Levels::kZigzag:
          lines.Set(i, i % 2 == 0 ? kLevelFloor : -20.0f * next(), i % 2 == 1 ? kLevelFloor : -40.0f * next());
          break;
        case Levels::kNearFloor:
          lines.Set(i, i % 2 == 0 ? kLevelFloor : -91.0f + 2.0f * next(), -91.0f + 2.0f * next());
          break;
        case Levels::kFloor:
          lines.Set(i, kLevelFloor, kLevelFloor);
          break;
        case Levels::kLoud:
          lines.Set(i, -6.0f * next(), -3.0f * next());
          break;
        case Levels::kWild:
          lines.Set(i, i % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : -200.0f + 400.0f * next(),
                    i % 5 == 0 ? 1e30f : -91.0f + 100.0f * next());
          break;
      }
    }
  }

  void Clear() {
    gfx::SetBkColor(dc_, kBack);
    gfx::FillOpaque(dc_, RECT{0, 0, kW, kH});
  }

  // The curve through every point, as the drawers' algorithms state it.
  void DrawLiteral(const Case& c, const RenderProps& props, const CMyLineList& lines, int64_t x0, int64_t baseY,
                   float xStep, int64_t scale, int32_t samples) {
    for (const bool tick : {true, false}) {
      const COLORREF color = TranslateColor(tick ? props.lineHighColor : props.lineLowColor);
      const gfx::OwnedPen pen(gfx::CreateSolidPen(std::clamp(c.pen, 0, kMaxPen), color));
      const gfx::OwnedBrush brush(gfx::CreateSolidBrush(color));
      const gfx::PenSelection penSelection(dc_, pen.get());
      const gfx::BrushSelection brushSelection(dc_, brush.get());
      std::vector<gfx::Point> points;
      for (int32_t i = 0; i < c.lines; ++i) {
        const LineState* s = lines.GetLine(i);
        points.push_back(CurvePoint(i, tick ? s->tick : s->level, x0, baseY, xStep, scale));
      }
      if (c.lineType == 4) {
        gfx::Polyline(dc_, points.data(), c.lines);
      } else if (c.lineType == 5) {
        const PointList smooth = SmoothCurve(points.data(), c.lines, samples);
        ASSERT_NE(smooth.points, nullptr);
        gfx::Polyline(dc_, smooth.points.get(), smooth.count);
      } else {
        const int32_t base = static_cast<int32_t>(baseY);
        points.insert(points.begin(), gfx::Point{static_cast<int32_t>(x0), base});
        points.push_back(gfx::Point{points.back().x, base});
        gfx::Polygon(dc_, points.data(), c.lines + 2);
      }
    }
  }

  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    TestLines lines(c.lines);
    SetLevels(lines, c.levels);
    RenderProps props;
    props.lineType = c.lineType;
    props.lineCount = c.lines;
    props.spotHeight = c.pen;
    props.borderWidth = c.borderWidth;
    props.xPos = c.xPos;
    props.showTicks = true;
    const Layout layout = ComputeLayout(kW, kH, props);
    // The smoothing's samples as a frame takes them: about one a column.
    const auto samples = static_cast<int32_t>(
        std::min<int64_t>(layout.lineStep, static_cast<int64_t>(std::ceil(layout.pointStep)) + 1));
    if (c.lineType == 5) {
      ASSERT_GE(samples, 2);
    }
    const int64_t half = layout.innerHeight / 2;
    std::vector<std::pair<int64_t, int64_t>> halves;  // baseY, scale
    if (c.xPos == 0) {
      halves = {{layout.y0 + layout.innerHeight, -layout.innerHeight}};
    } else {
      halves = {{layout.y0 + half, -half}, {layout.y0 + half, half}};
    }
    int64_t drawn = 0;
    const CurveSource source{lines.lines(), c.lines, props, kMaxPen, gfx::Size{kW, kH}, &drawn};
    Clear();
    for (const auto& [baseY, scale] : halves) {
      if (c.lineType == 4) DrawLineCurve(dc_, source, layout.x0, baseY, layout.pointStep, scale);
      if (c.lineType == 5) DrawSplineCurve(dc_, source, layout.x0, baseY, layout.pointStep, scale, samples);
      if (c.lineType == 6) DrawPolygonCurve(dc_, source, layout.x0, baseY, layout.pointStep, scale);
    }
    const Picture clipped = testing::PictureOf(bitmap_);
    Clear();
    for (const auto& [baseY, scale] : halves) {
      DrawLiteral(c, props, lines.lines(), layout.x0, baseY, layout.pointStep, scale, samples);
    }
    const Picture literal = testing::PictureOf(bitmap_);
    int64_t differ = 0;
    for (size_t i = 0; i < literal.pixels.size(); ++i) differ += literal.pixels[i] != clipped.pixels[i] ? 1 : 0;
    EXPECT_EQ(differ, 0) << "pixels that differ from the whole curve's";
    EXPECT_GT(std::count_if(literal.pixels.begin(), literal.pixels.end(),
                            [](uint32_t p) { return testing::PixelColor(p) != kBack; }),
              0)
        << "curves in the picture";
    EXPECT_LE(drawn, c.maxDrawn) << "points handed to the raster";
  }

  gfx::Dc dc_;
  gfx::Bitmap* bitmap_;
  gfx::Bitmap* old_;
};

TEST_F(CurveClipTest, DrawsThePixelsOfTheWholeCurveFromItsVisiblePart) {
  // A margin of -20000 puts the 2000 lines 20 pixels apart over 40400
  // columns: some 20 of them (and the arcs about them) fall within the
  // picture and a pen's reach of it.
  const Case cases[] = {
      {"bottom splines, zigzag", 5, 2000, 300, -20000, 0, Levels::kZigzag, 3000},
      {"middle splines, near the floor", 5, 2000, 300, -20000, 1, Levels::kNearFloor, 3000},
      {"middle splines, at the floor", 5, 2000, 40, -20000, 1, Levels::kFloor, 3000},
      {"bottom splines, thin pen", 5, 2000, 1, -20000, 0, Levels::kZigzag, 3000},
      {"bottom splines, wild values", 5, 2000, 7, -20000, 0, Levels::kWild, 3000},
      {"middle lines, wide pen", 4, 2000, 300, -20000, 1, Levels::kZigzag, 400},
      {"bottom lines, no pen width", 4, 2000, 0, -20000, 0, Levels::kWild, 400},
      {"middle lines, at the floor", 4, 2000, 3, -20000, 1, Levels::kFloor, 400},
      // The fill's baseline lies far below the picture, the curve mostly
      // far above: the picture lies inside the polygon where the chains
      // beyond its left and right sides are cut.
      {"bottom polygons, random", 6, 2000, 1, -20000, 0, Levels::kZigzag, 400},
      {"bottom polygons, wide pen", 6, 2000, 60, -20000, 0, Levels::kLoud, 400},
      {"middle polygons, wild values", 6, 2000, 5, -20000, 1, Levels::kWild, 800},
      {"middle polygons, at the floor", 6, 2000, 200, -20000, 1, Levels::kFloor, 800},
      // Curves a little outside, whose wide pens reach into the picture.
      {"middle lines just outside", 4, 100, 300, -100, 1, Levels::kLoud, 400},
      {"middle splines just outside", 5, 100, 300, -100, 1, Levels::kLoud, 2400},
      {"bottom polygons just outside", 6, 100, 300, -100, 0, Levels::kLoud, 204},
      // Pens about as wide as a dot that covers the picture from some of
      // the points.
      {"bottom lines, pen 470", 4, 100, 470, 0, 0, Levels::kZigzag, 200},
      {"bottom lines, pen 480", 4, 100, 480, 0, 0, Levels::kZigzag, 200},
      // Pens whose dots cover the picture's full height over a range of
      // columns: a few segments, one from each dot, cover it all.
      {"middle lines, pen 300 in view", 4, 600, 300, 0, 1, Levels::kZigzag, 48},
      {"bottom polygons, pen 320 in view", 6, 600, 320, 0, 0, Levels::kLoud, 80},
      {"middle polygons, pen 170 in view", 6, 600, 170, 0, 1, Levels::kNearFloor, 80},
      // Pens so wide that a dot on any point inside covers the picture: one
      // segment a curve.
      {"middle lines, covering pen", 4, 1500, 1000, 0, 1, Levels::kZigzag, 8},
      {"middle splines, covering pen", 5, 60, 1000, 0, 1, Levels::kZigzag, 8},
      {"bottom polygons, covering pen", 6, 1500, 2000, 0, 0, Levels::kZigzag, 4},
      // Everything in view: nothing to leave out.
      {"bottom splines in view", 5, 100, 3, 0, 0, Levels::kZigzag, 2 * (98 * 4 + 2)},
      {"middle polygons in view", 6, 100, 9, 0, 1, Levels::kZigzag, 4 * 102},
  };
  for (const Case& c : cases) Check(c);
}

// A dot that covers the picture ends the curve: on a level line through the
// middle of the picture, from far left to far right, the middle point's dot
// covers all of it from a pen of 431 pixels on (its corners lie 214.9 from
// it), and then one segment is drawn; below that the rest of the line must
// be drawn to reach the right-hand corners.
TEST_F(CurveClipTest, OneSegmentOnceADotCoversThePicture) {
  struct Case {
    int32_t pen;
    bool covers;
  };
  for (const Case c : {Case{400, false}, Case{424, false}, Case{440, true}, Case{1110, true}}) {
    SCOPED_TRACE(c.pen);
    TestLines lines(3);
    lines.SetAll(kLevelFloor, kLevelFloor);
    RenderProps props;
    props.spotHeight = c.pen;
    props.showTicks = false;
    int64_t drawn = 0;
    const CurveSource source{lines.lines(), 3, props, kMaxPen, gfx::Size{kW, kH}, &drawn};
    Clear();
    DrawLineCurve(dc_, source, -5000, 76, 5201.0f, -1);
    const Picture clipped = testing::PictureOf(bitmap_);
    Clear();
    {
      const gfx::OwnedPen pen(gfx::CreateSolidPen(c.pen, TranslateColor(props.lineLowColor)));
      const gfx::PenSelection selection(dc_, pen.get());
      const gfx::Point points[] = {{-5000, 76}, {201, 76}, {5402, 76}};
      gfx::Polyline(dc_, points, 3);
    }
    EXPECT_EQ(clipped, testing::PictureOf(bitmap_));
    EXPECT_EQ(drawn, c.covers ? 2 : 3);
  }
}

}  // namespace
}  // namespace vumara::render
