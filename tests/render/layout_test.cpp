/*
 * Checks how a control's size and properties become the pixel geometry of its lines and spots,
 * comparing plain numbers without drawing anything. The first tests call ComputeLayout and vary a
 * few properties away from the defaults. The later ones take the helper functions: the row of a
 * level, the key joined from xPos and lineType, and the predicates on line types. Each test builds
 * its own properties, so their order does not matter.
 */
#include "render/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "lines/line_list.h"

namespace vumara::render {
namespace {

TEST(LayoutTest, DefaultsIn402By152) {
  const Layout l = ComputeLayout(402, 152, RenderProps{});
  EXPECT_EQ(l.innerWidth, 400);
  EXPECT_EQ(l.innerHeight, 150);
  // 100 lines of 3 pixels with 99 gaps of 1 take 399 of the 400 inner columns.
  EXPECT_EQ(l.lineWidth, 3);
  EXPECT_EQ(l.lineStep, 4);
  EXPECT_EQ(l.spotPitch, 3);
  EXPECT_EQ(l.spotRows, 50);
  // 50 spots at pitch 3, less the gap after the last one: 50 * 3 - 1.
  EXPECT_EQ(l.usedHeight, 149);
  EXPECT_EQ(l.x0, 1);
  EXPECT_EQ(l.y0, 1);
  // 100 points have 99 steps between them. The comparison is exact, so the quotient must keep full
  // float precision.
  EXPECT_EQ(l.pointStep, 400.0f / 99.0f);
  // Line 99 starts at column 397 and ends at 399.
  EXPECT_EQ(l.x0 + 99 * l.lineStep, 397);
}

// Curve types and auto size keep the origin at the inset corner (1, 1), while line type -1 is
// centred as the bars are.
TEST(LayoutTest, BarOriginCentresOnlyBarsWithoutAutoSize) {
  struct Case {
    int32_t lineType;
    bool autoSize;
    int64_t x0, y0;
  };
  // 404 x 156: Wi 402, Lw 3, Ls 4, centred x0 = (404 - 400 + 1) / 2 = 2; Hi 154, Ns 51, Hu 152,
  // centred y0 = (154 - 152) / 2 + 1 = 2.
  const Case cases[] = {
      {0, false, 2, 2}, {3, false, 2, 2}, {4, false, 1, 1}, {6, false, 1, 1}, {0, true, 1, 1}, {-1, false, 2, 2},
  };
  for (const Case& c : cases) {
    RenderProps props;
    props.lineType = c.lineType;
    props.autoSize = c.autoSize;
    const Layout l = ComputeLayout(404, 156, props);
    EXPECT_EQ(l.x0, c.x0) << "lineType " << c.lineType << " autoSize " << c.autoSize;
    EXPECT_EQ(l.y0, c.y0) << "lineType " << c.lineType << " autoSize " << c.autoSize;
  }
  // A used height two rows short of the inner height centres one row down.
  RenderProps props;
  // The last spot needs no gap below it, so 51 spots fit in 152 rows: (152 + 1) / 3.
  const Layout l = ComputeLayout(402, 154, props);  // Hi 152: Ns 51, Hu 152
  EXPECT_EQ(l.y0, 1);
  const Layout m = ComputeLayout(402, 155, props);  // Hi 153: Ns 51, Hu 152
  EXPECT_EQ(m.y0, 1);
  const Layout k = ComputeLayout(402, 156, props);  // Hi 154: Ns 51, Hu 152
  EXPECT_EQ(k.y0, 2);
}

// Each side loses the border width plus one pixel: 402 - 2 * (3 + 1) = 394. Auto size is on so
// that x0 and y0 show this inset, not a centred position.
TEST(LayoutTest, BorderWidthInsetsTheDrawingArea) {
  RenderProps props;
  props.borderWidth = 3;
  props.autoSize = true;
  const Layout l = ComputeLayout(402, 152, props);
  EXPECT_EQ(l.innerWidth, 394);
  EXPECT_EQ(l.innerHeight, 144);
  EXPECT_EQ(l.x0, 4);
  EXPECT_EQ(l.y0, 4);
}

TEST(LayoutTest, MiddleModeHalfHeight) {
  RenderProps props;
  props.xPos = 1;
  const Layout l = ComputeLayout(402, 16, props);  // Hi 14
  EXPECT_EQ(l.innerHeight, 14);
  EXPECT_EQ(l.spotRows, 5);
  EXPECT_EQ(l.usedHeight, 14);
  // Three spots of 2 rows and two gaps of 1. The halves share the middle spot, so 8 + 8 exceeds
  // the 14 used rows by 2.
  EXPECT_EQ(l.halfHeight, 8);
}

// The pitch divides the height to give the row count, so a zero pitch has to be caught before the
// division.
TEST(LayoutTest, ZeroSpotPitchFitsNoSpotRow) {
  RenderProps props;
  props.spotHeight = 0;
  props.spotInterval = 0;
  const Layout l = ComputeLayout(402, 152, props);
  EXPECT_EQ(l.spotPitch, 0);
  EXPECT_EQ(l.spotRows, 0);
  EXPECT_EQ(l.usedHeight, 0);
  EXPECT_EQ(l.halfHeight, 0);
  EXPECT_EQ(l.lineWidth, 3);  // the columns are unaffected
}

TEST(LayoutTest, ExtremePropertiesNeitherOverflowNorDivideByZero) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  RenderProps props;
  props.spotHeight = kMax;
  props.spotInterval = kMax;
  props.lineInterval = kMax;
  props.borderWidth = kMin;
  props.lineCount = CMyLineList::kMaxLineCount;
  const Layout l = ComputeLayout(kMax, kMax, props);
  // Twice the 32-bit maximum is kept only if the sum is formed in 64 bits.
  EXPECT_EQ(l.spotPitch, int64_t{kMax} * 2);
  EXPECT_LT(l.lineWidth, 0);
  props.lineCount = 1;  // one line: no x step
  // The step divides by the line count less one, which is zero here.
  EXPECT_EQ(ComputeLayout(402, 152, props).pointStep, 0.0f);
  props.lineCount = 0;
  EXPECT_EQ(ComputeLayout(402, 152, props).lineWidth, 0);
}

// Rows scale as -level * 150 / 91, truncated towards zero: -60 gives 98.9, so 98, and 3 gives
// -4.9, so -4. NaN lands on the bottom row, like -91.
TEST(LayoutTest, LevelRows) {
  struct Case {
    float level;
    int64_t row;
  };
  const Case cases[] = {{-91.0f, 150}, {0.0f, 0},      {-1.0f, 1},
                        {-45.5f, 75},  {-60.0f, 98},   {-90.0f, 148},
                        {3.0f, -4},    {-200.0f, 329}, {std::numeric_limits<float>::quiet_NaN(), 150}};
  for (const Case& c : cases) EXPECT_EQ(LevelRow(c.level, 150), c.row) << c.level;
  // Converting an infinite float to an integer is undefined in C++, so LevelRow must bound it
  // first and keep its sign.
  EXPECT_LT(LevelRow(std::numeric_limits<float>::infinity(), 150), -(int64_t{1} << 52));
  EXPECT_GT(LevelRow(-std::numeric_limits<float>::infinity(), 150), int64_t{1} << 52);
}

TEST(LayoutTest, LineTypeKey) {
  struct Case {
    int32_t xPos, lineType;
    // xPos counts eights and lineType ones, so 1 and 3 give 11. Being unsigned, negative inputs
    // wrap to huge keys instead of passing as small bar keys.
    uint32_t key;
    bool bars;
  };
  const Case cases[] = {{0, 0, 0, true},
                        {0, 3, 3, true},
                        {0, 4, 4, false},
                        {0, 7, 7, false},
                        {1, 0, 8, true},
                        {1, 3, 11, true},
                        {1, 6, 14, false},
                        {2, 0, 16, false},
                        {0, -1, 0xFFFFFFFFu, false},
                        {-1, 0, 0xFFFFFFF8u, false}};
  for (const Case& c : cases) {
    RenderProps props;
    props.xPos = c.xPos;
    props.lineType = c.lineType;
    EXPECT_EQ(LineTypeKey(props), c.key);
    EXPECT_EQ(IsBarKey(c.key), c.bars) << c.key;
  }
}

// What each question of the line-type table answers, for the rows and for
// the values around and far outside them: values below every row take the
// bars' layout (and snap) without drawing any, values above take none.
TEST(LayoutTest, LineTypePredicates) {
  struct Case {
    int32_t value;
    bool drawsBars, fillsBars, barLayout;
  };
  // A type that fills bars also draws them, and one that draws them also takes their layout.
  const Case cases[] = {{INT32_MIN, false, false, true},
                        {-1, false, false, true},
                        {ltStandart, true, true, true},
                        {ltColorTransform, true, true, true},
                        {ltStandartTick, true, false, true},
                        {ltColorTransformTick, true, false, true},
                        {ltPolyLine, false, false, false},
                        {ltPolySpline, false, false, false},
                        {ltPolygon, false, false, false},
                        {7, false, false, false},
                        {8, false, false, false},
                        {INT32_MAX, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DrawsBars(c.value), c.drawsBars);
    EXPECT_EQ(FillsBars(c.value), c.fillsBars);
    EXPECT_EQ(TakesBarLayout(c.value), c.barLayout);
  }
}

}  // namespace
}  // namespace vumara::render
