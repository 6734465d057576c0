// The bar line types through DrawControl: which spot rows each level and
// tick lights, in both vertical modes.
#include <gtest/gtest.h>

#include <vector>

#include "render/render.h"
#include "tests/render/render_test_util.h"

namespace vumara::render {
namespace {

using testing::Picture;
using testing::Rgb;
using testing::TestLines;

constexpr COLORREF kBack = Rgb(0, 0, 64);  // told apart from every spot colour

// Lit spots have a channel at full strength (flat or graded); unlit ones,
// BackLine colours and their blends, stay at or below 0x55.
bool IsLit(COLORREF c) { return (c & 0xFF) >= 0x80 || ((c >> 8) & 0xFF) >= 0x80 || ((c >> 16) & 0xFF) >= 0x80; }

// The lit spot rows of the column at x, read at each spot's top row.
std::vector<int32_t> LitSpotRows(const Picture& p, int32_t x, const Layout& l) {
  std::vector<int32_t> lit;
  for (int32_t k = 0; k < l.spotRows; ++k) {
    if (IsLit(p.At(x, static_cast<int32_t>(l.y0 + k * l.spotPitch)))) lit.push_back(k);
  }
  return lit;
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t k = from; k <= to; ++k) v.push_back(k);
  return v;
}

struct BarCase {
  const char* name;
  int32_t xPos;
  int32_t lineType;
  int32_t height;  // of the control; the width is 402
  float level;
  float tick;
  bool showTicks;
  std::vector<int32_t> lit;       // lines 0 and 99
  std::vector<int32_t> floorLit;  // line 1, level and tick at the floor
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class BarsTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarsTest, LightsTheSpotRowsOfItsLevelAndTick) {
  const BarCase& c = GetParam();
  RenderProps props;
  props.backColor = kBack;
  props.xPos = c.xPos;
  props.lineType = c.lineType;
  props.showTicks = c.showTicks;
  TestLines lines(100);
  lines.SetAll(kLevelFloor, kLevelFloor);
  lines.Set(0, c.level, c.tick);
  lines.Set(99, c.level, c.tick);
  const Picture p = testing::Render(402, c.height, props, lines.lines());
  const Layout l = ComputeLayout(402, c.height, props);
  for (int32_t column : {1, 2, 3, 397, 398, 399}) EXPECT_EQ(LitSpotRows(p, column, l), c.lit) << "column " << column;
  // Line 1 stays at the floor; the spare column at the right edge and the
  // gaps between lines show BackColor.
  EXPECT_EQ(LitSpotRows(p, 5, l), c.floorLit);
  for (int32_t y = 0; y < c.height; ++y) {
    EXPECT_EQ(p.At(4, y), kBack) << y;
    EXPECT_EQ(p.At(400, y), kBack) << y;
  }
}

// 402 x 152: Hi 150, Ns 50, Hu 149. 402 x 16: Hi = Hu = 14, 5 spot rows.
// 402 x 13: Hi = Hu = 11, 4 spot rows.
INSTANTIATE_TEST_SUITE_P(
    Levels, BarsTest,
    ::testing::Values(BarCase{"floor", 0, 0, 152, -91.0f, -91.0f, true, {}, {}},
                      BarCase{"fullScale", 0, 0, 152, 0.0f, 0.0f, true, Range(0, 49), {}},
                      BarCase{"minusOne", 0, 0, 152, -1.0f, -1.0f, true, Range(0, 49), {}},
                      BarCase{"half", 0, 0, 152, -45.5f, -45.5f, true, Range(25, 49), {}},
                      BarCase{"minus60", 0, 0, 152, -60.0f, -60.0f, true, Range(33, 49), {}},
                      BarCase{"minus90", 0, 0, 152, -90.0f, -90.0f, true, {49}, {}},
                      BarCase{"plus3", 0, 0, 152, 3.0f, 3.0f, true, Range(0, 49), {}},
                      BarCase{"graded", 0, 1, 152, -45.5f, -45.5f, true, Range(25, 49), {}},
                      BarCase{"tickAbove",
                              0,
                              0,
                              152,
                              -60.0f,
                              -45.5f,
                              true,
                              [] {
                                auto v = Range(33, 49);
                                v.insert(v.begin(), 25);
                                return v;
                              }(),
                              {}},
                      BarCase{"tickHidden", 0, 0, 152, -60.0f, -45.5f, false, Range(33, 49), {}},
                      BarCase{"markerFullScale", 0, 2, 152, 0.0f, -91.0f, true, {0}, {}},
                      BarCase{"markerFloor", 0, 2, 152, -91.0f, -91.0f, true, {}, {}},
                      BarCase{"markersLevelAndTick", 0, 3, 152, -60.0f, -45.5f, true, {25, 33}, {}},
                      // pxMiddle: the floor lights the centre spot row when the rows are odd in
                      // number; with even rows a floor tick marks the two rows about the centre.
                      BarCase{"middleFloor", 1, 0, 16, -91.0f, -91.0f, true, {2}, {2}},
                      BarCase{"middleHalf", 1, 0, 16, -45.5f, -45.5f, true, {1, 2, 3}, {2}},
                      BarCase{"middleFullScale", 1, 1, 16, 0.0f, 0.0f, true, Range(0, 4), {2}},
                      BarCase{"middleEvenFloor", 1, 0, 13, -91.0f, -91.0f, false, {}, {}},
                      BarCase{"middleMarkers", 1, 2, 16, 0.0f, -91.0f, true, {0, 2, 4}, {2}},
                      BarCase{"middleTick", 1, 3, 16, -91.0f, -45.5f, true, {1, 2, 3}, {2}},
                      BarCase{"middleTall", 1, 0, 152, -45.5f, -91.0f, true, Range(12, 37), {24, 25}}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vumara::render
