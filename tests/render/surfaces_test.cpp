#include "render/surfaces.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/layout.h"
#include "tests/render/render_test_util.h"

namespace vumara::render {
namespace {

using testing::Picture;
using testing::PictureOf;
using testing::Rgb;

constexpr COLORREF kGreen = Rgb(0, 255, 0);
constexpr COLORREF kYellow = Rgb(255, 255, 0);
constexpr COLORREF kRed = Rgb(255, 0, 0);

// A run of equal rows of one colour other than the background, found by
// scanning column 0 from the bottom up.
struct Spot {
  COLORREF color;
  int32_t bottomEdge;  // the row just below the spot
  int32_t height;
};

std::vector<Spot> SpotsFromBottom(const Picture& p, COLORREF background) {
  std::vector<Spot> spots;
  int32_t y = p.height - 1;
  while (y >= 0) {
    const COLORREF c = p.At(0, y);
    if (c == background) {
      --y;
      continue;
    }
    const int32_t edge = y + 1;
    while (y >= 0 && p.At(0, y) == c) --y;
    spots.push_back({c, edge, edge - 1 - y});
  }
  return spots;
}

// Every column of a spot surface is the same.
void ExpectColumnsEqual(const Picture& p) {
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 1; x < p.width; ++x) ASSERT_EQ(p.At(x, y), p.At(0, y)) << x << "," << y;
  }
}

class SurfacesTest : public ::testing::Test {
 protected:
  SurfacesTest() : dc_(gfx::CreateCompatibleDc(nullptr)) {}
  ~SurfacesTest() override { gfx::DeleteDc(dc_); }

  Picture Take(gfx::Bitmap* bitmap) {
    EXPECT_NE(bitmap, nullptr);
    Picture p = PictureOf(bitmap);
    gfx::DeleteBitmap(bitmap);
    return p;
  }

  gfx::Dc dc_;
  RenderProps props_;
};

TEST_F(SurfacesTest, ZonedSurfaceOfTheDefaults) {
  const Picture p = Take(CreateZonedSurface(dc_, 149, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_));
  ASSERT_EQ(p.width, 3);
  ASSERT_EQ(p.height, 149);
  ExpectColumnsEqual(p);
  const std::vector<Spot> spots = SpotsFromBottom(p, 0);
  ASSERT_EQ(spots.size(), 50u);
  for (size_t j = 0; j < spots.size(); ++j) {
    EXPECT_EQ(spots[j].bottomEdge, 149 - 3 * static_cast<int32_t>(j));
    EXPECT_EQ(spots[j].height, 2);
    // 30 low spots (bottom edges 149 .. 62), 10 mid (59 .. 32), 10 high (29 .. 2).
    EXPECT_EQ(spots[j].color, j < 30 ? kGreen : j < 40 ? kYellow : kRed) << "spot " << j;
  }
  for (int32_t y = 2; y < 149; y += 3) EXPECT_EQ(p.At(0, y), 0u) << "gap row " << y;
}

TEST_F(SurfacesTest, ZoneLimits) {
  struct Case {
    int32_t midPoint, highPoint;
    int lows, mids, highs;
  };
  // HighPoint not above MidPoint gives no mid spots; MidPoint 0 no low
  // spots; HighPoint 100 leaves the high zone only a spot that covers no row.
  const Case cases[] = {
      {60, 80, 30, 10, 10}, {60, 40, 30, 0, 20}, {0, 80, 0, 40, 10}, {0, 100, 0, 50, 0}, {100, 100, 50, 0, 0}};
  for (const Case& c : cases) {
    props_.midPoint = c.midPoint;
    props_.highPoint = c.highPoint;
    const Picture p = Take(CreateZonedSurface(dc_, 149, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_));
    int lows = 0, mids = 0, highs = 0;
    for (const Spot& s : SpotsFromBottom(p, 0)) {
      lows += s.color == kGreen;
      mids += s.color == kYellow;
      highs += s.color == kRed;
    }
    EXPECT_EQ(lows, c.lows) << c.midPoint << "/" << c.highPoint;
    EXPECT_EQ(mids, c.mids) << c.midPoint << "/" << c.highPoint;
    EXPECT_EQ(highs, c.highs) << c.midPoint << "/" << c.highPoint;
  }
}

TEST_F(SurfacesTest, GradientSurfaceOfTheDefaults) {
  const Picture p = Take(CreateGradientSurface(dc_, 149, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_));
  ExpectColumnsEqual(p);
  struct Case {
    int32_t bottomEdge;
    COLORREF color;
  };
  const Case cases[] = {
      {149, Rgb(0, 255, 0)},   // the bottom spot
      {62, Rgb(122, 255, 0)},  // the 30th, k = 29 of n = 30 towards RGB(127, 255, 0)
      {59, Rgb(127, 255, 0)},  // MidPoint: lowMid
      {44, Rgb(255, 255, 0)},  // halfway between MidPoint and HighPoint: mid
      {29, Rgb(255, 128, 0)},  // HighPoint: midHigh
      {2, Rgb(255, 0, 0)},     // the top spot, k = 9 of n = 9
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.At(0, c.bottomEdge - 1), c.color) << "spot at " << c.bottomEdge;
    EXPECT_EQ(p.At(0, c.bottomEdge - 2), c.color) << "spot at " << c.bottomEdge;
  }
  // No jump: neighbouring spots differ by at most one step of their range.
  const std::vector<Spot> spots = SpotsFromBottom(p, 0);
  ASSERT_EQ(spots.size(), 50u);
  for (size_t j = 1; j < spots.size(); ++j) {
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = (spots[j - 1].color >> shift) & 0xFF;
      const int b = (spots[j].color >> shift) & 0xFF;
      EXPECT_LE(std::abs(a - b), 26) << "spot " << j;
    }
  }
}

TEST_F(SurfacesTest, GradientRangeShorterThanOnePitchTakesItsStartColour) {
  // Used height 14: midRow 5, centreRow 4, highRow 2; ranges 2 to 4 have n = 0.
  const Picture p = Take(CreateGradientSurface(dc_, 14, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_));
  const std::vector<Spot> spots = SpotsFromBottom(p, 0);
  ASSERT_EQ(spots.size(), 5u);
  EXPECT_EQ(spots[0].color, kGreen);
  EXPECT_EQ(spots[3].bottomEdge, 5);
  EXPECT_EQ(spots[3].color, Rgb(127, 255, 0));  // range 2 (n = 0): lowMid
  EXPECT_EQ(spots[4].bottomEdge, 2);
  EXPECT_EQ(spots[4].color, Rgb(255, 128, 0));  // range 4 (n = 0): midHigh
}

TEST_F(SurfacesTest, MirroredFourteenRows) {
  props_.xPos = 1;
  const Picture half = Take(CreateZonedSurface(dc_, 8, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_));
  const Picture p = Take(CreateSpotSurface(dc_, 14, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_));
  ASSERT_EQ(p.height, 14);
  ExpectColumnsEqual(p);
  const COLORREF halfRows[8] = {kYellow, kYellow, 0, kGreen, kGreen, 0, kGreen, kGreen};
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(half.At(0, y), halfRows[y]) << "half row " << y;
  const COLORREF rows[14] = {kYellow, kYellow, 0,      kGreen, kGreen, 0,       kGreen,
                             kGreen,  0,       kGreen, kGreen, 0,      kYellow, kYellow};
  for (int32_t y = 0; y < 14; ++y) EXPECT_EQ(p.At(0, y), rows[y]) << "row " << y;
}

TEST_F(SurfacesTest, RowsBetweenMirroredHalvesAreBackColor) {
  props_.xPos = 1;
  props_.backColor = Rgb(10, 20, 30);
  struct Case {
    int32_t spotHeight, spotInterval, height;
    std::vector<int32_t> uncovered;
  };
  // Even spot rows (Hu 11, Hh 5): row 5 lies between the halves. Gaps taller
  // than spots (SH 1, SI 2, Hu 13, Hh 4): rows 4 to 8.
  const Case cases[] = {{2, 1, 11, {5}}, {1, 2, 13, {4, 5, 6, 7, 8}}};
  for (const Case& c : cases) {
    props_.spotHeight = c.spotHeight;
    props_.spotInterval = c.spotInterval;
    EXPECT_EQ(HalfHeight(c.height, c.spotHeight, c.spotInterval), c.uncovered.front());
    const Picture p = Take(CreateSpotSurface(dc_, c.height, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_));
    for (int32_t y : c.uncovered) EXPECT_EQ(p.At(0, y), props_.backColor) << "row " << y;
  }
}

TEST_F(SurfacesTest, NoSurfaceForCurveTypesOrEmptyGeometry) {
  struct Case {
    int32_t xPos, lineType, height, width, spotHeight, spotInterval;
  };
  const Case cases[] = {
      {0, 4, 149, 3, 2, 1}, {0, 6, 149, 3, 2, 1}, {0, 7, 149, 3, 2, 1}, {1, 4, 149, 3, 2, 1}, {2, 0, 149, 3, 2, 1},
      {0, 0, 0, 3, 2, 1},   {0, 0, 149, 0, 2, 1}, {0, 1, -5, 3, 2, 1},  {0, 0, 149, 3, 0, 0},  // no spot pitch
      {1, 0, 149, 3, 0, 0},
  };
  for (const Case& c : cases) {
    props_.xPos = c.xPos;
    props_.lineType = c.lineType;
    props_.spotHeight = c.spotHeight;
    props_.spotInterval = c.spotInterval;
    gfx::Bitmap* b = CreateSpotSurface(dc_, c.height, c.width, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_);
    EXPECT_EQ(b, nullptr) << c.xPos << " " << c.lineType << " " << c.height << "x" << c.width;
    gfx::DeleteBitmap(b);
  }
}

TEST(ColorTest, BlendColor) {
  struct Case {
    OLE_COLOR c1, c2;
    int32_t n, k;
    COLORREF out;
  };
  const Case cases[] = {
      {0x0000FF00, 0x0000FFFF, 2, 1, Rgb(127, 255, 0)},  // lowMid of the defaults
      {0x0000FFFF, 0x000000FF, 2, 1, Rgb(255, 128, 0)},  // midHigh: -255 / 2 truncates to -127
      {0x0000FF00, Rgb(127, 255, 0), 30, 29, Rgb(122, 255, 0)},
      {0x00102030, 0x00FFFFFF, 0, 0, 0x00102030},          // no steps: the start colour
      {0x00000000, 0x00FFFFFF, 1, 2, Rgb(254, 254, 254)},  // beyond the end: the low 8 bits of 510
      {0x01000000, 0x00FFFFFF, 2, 2, Rgb(255, 255, 255)},  // an untranslatable colour is black
  };
  for (const Case& c : cases) EXPECT_EQ(BlendColor(c.c1, c.c2, c.n, c.k), c.out) << c.c1 << " " << c.n << " " << c.k;
}

TEST(ColorTest, UntranslatableColourIsBlack) {
  EXPECT_EQ(TranslateColor(0x01000005), 0u);
  EXPECT_EQ(TranslateColor(0x800000FF), 0u);
  EXPECT_EQ(TranslateColor(0x00123456), 0x00123456u);
}

TEST_F(SurfacesTest, FillSolidOrdersItsRectangle) {
  gfx::Bitmap* b = gfx::CreateCompatibleBitmap(dc_, 8, 8);
  gfx::Bitmap* old = gfx::SelectBitmap(dc_, b);
  FillSolid(dc_, 0, 0, 0, 8, 8);
  FillSolid(dc_, 0x000000FF, 5, 5, -3, -2);  // columns 2 .. 4, rows 3 .. 4
  FillSolid(dc_, 0x00FF0000, 6, 6, 0, 5);    // empty
  gfx::SelectBitmap(dc_, old);
  const Picture p = PictureOf(b);
  gfx::DeleteBitmap(b);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x <= 4 && y >= 3 && y <= 4;
      EXPECT_EQ(p.At(x, y), inside ? kRed : 0u) << x << "," << y;
    }
  }
}

TEST_F(SurfacesTest, BorderStyles) {
  COLORREF shadow = 0, highlight = 0;
  ASSERT_TRUE(gfx::TranslateOleColor(kShadowColor, &shadow));
  ASSERT_TRUE(gfx::TranslateOleColor(kHighlightColor, &highlight));
  ASSERT_NE(shadow, highlight);
  constexpr COLORREF kBack = Rgb(1, 2, 3);
  constexpr COLORREF kBorder = Rgb(200, 100, 50);
  struct Case {
    int32_t style;
    COLORREF topLeft, topRight, bottomRight, bottomLeft, top, right, bottom, left;
  };
  const Case cases[] = {
      {bNone, kBack, kBack, kBack, kBack, kBack, kBack, kBack, kBack},
      {bSingle, kBorder, kBorder, kBorder, kBorder, kBorder, kBorder, kBorder, kBorder},
      {bLowered, shadow, highlight, highlight, shadow, shadow, highlight, highlight, shadow},
      {bRaised, highlight, shadow, shadow, highlight, highlight, shadow, shadow, highlight},
      {9, kBack, kBack, kBack, kBack, kBack, kBack, kBack, kBack},
  };
  for (const Case& c : cases) {
    gfx::Bitmap* b = gfx::CreateCompatibleBitmap(dc_, 402, 152);
    gfx::Bitmap* old = gfx::SelectBitmap(dc_, b);
    FillSolid(dc_, kBack, 0, 0, 402, 152);
    props_.borderStyle = c.style;
    props_.borderColor = kBorder;
    DrawBorder(dc_, RECT{0, 0, 402, 152}, props_);
    gfx::SelectBitmap(dc_, old);
    const Picture p = PictureOf(b);
    gfx::DeleteBitmap(b);
    EXPECT_EQ(p.At(0, 0), c.topLeft) << c.style;
    EXPECT_EQ(p.At(401, 0), c.topRight) << c.style;
    EXPECT_EQ(p.At(401, 151), c.bottomRight) << c.style;
    EXPECT_EQ(p.At(0, 151), c.bottomLeft) << c.style;
    EXPECT_EQ(p.At(200, 0), c.top) << c.style;
    EXPECT_EQ(p.At(401, 70), c.right) << c.style;
    EXPECT_EQ(p.At(200, 151), c.bottom) << c.style;
    EXPECT_EQ(p.At(0, 70), c.left) << c.style;
    EXPECT_EQ(p.At(1, 1), kBack) << c.style;  // one pixel wide
    EXPECT_EQ(p.At(400, 150), kBack) << c.style;
  }
}

}  // namespace
}  // namespace vumara::render

namespace vumara::render {
namespace {

// The rows of a picture, as a picture.
Picture RowsOf(const Picture& p, int64_t first, int64_t count) {
  Picture rows;
  rows.width = p.width;
  rows.height = static_cast<int32_t>(count);
  const auto begin = p.pixels.begin() + static_cast<ptrdiff_t>(first * p.width);
  rows.pixels.assign(begin, begin + static_cast<ptrdiff_t>(count * p.width));
  return rows;
}

TEST_F(SurfacesTest, ShownRowsAreThoseRowsOfTheWholeSurface) {
  // Zoned and graded, upright and mirrored (odd and even rows, gaps taller
  // than spots), cut at the top, the bottom, across the mirror's halves and
  // down to one row.
  struct Geometry {
    int32_t height, spotHeight, spotInterval;
  };
  const Geometry geometries[] = {{149, 2, 1}, {152, 2, 1}, {61, 1, 3}, {100, 4, 0}};
  for (int32_t xPos : {0, 1}) {
    for (int32_t lineType : {0, 1}) {
      for (const Geometry& g : geometries) {
        props_.xPos = xPos;
        props_.lineType = lineType;
        props_.spotHeight = g.spotHeight;
        props_.spotInterval = g.spotInterval;
        const Picture whole = Take(CreateSpotSurface(dc_, g.height, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_));
        ASSERT_EQ(whole.height, g.height);
        const int32_t h = g.height;
        const RowSpan spans[] = {{0, h}, {0, 7}, {h - 9, 9}, {h / 2 - 5, 11}, {h / 3, h / 3}, {h - 1, 1}, {0, 1}};
        for (const RowSpan& rows : spans) {
          SCOPED_TRACE(::testing::Message() << "xPos " << xPos << " lineType " << lineType << " height " << h
                                            << " rows " << rows.first << "+" << rows.count);
          const Picture part =
              Take(CreateSpotSurface(dc_, g.height, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_, rows));
          EXPECT_EQ(part, RowsOf(whole, rows.first, rows.count));
        }
      }
    }
  }
}

TEST_F(SurfacesTest, AFewShownRowsOfAHugeColumnCostNoMore) {
  // A billion rows of spots: painting the 64 shown ones must not walk the
  // rest (it would take seconds) nor allocate them.
  for (int32_t xPos : {0, 1}) {
    for (int32_t lineType : {0, 1}) {
      props_.xPos = xPos;
      props_.lineType = lineType;
      props_.spotHeight = 2;
      props_.spotInterval = 1;
      const int32_t height = 1 << 30;
      const Picture part = Take(
          CreateSpotSurface(dc_, height, 3, 0x0000FF00, 0x0000FFFF, 0x000000FF, props_, RowSpan{height / 2 - 32, 64}));
      ASSERT_EQ(part.height, 64);
      if (xPos == 1) continue;  // the mirror's grid is its halves'
      // Spot rows on the pitch grid counted from the bottom edge.
      for (int32_t r = 0; r < 64; ++r) {
        const int64_t row = height / 2 - 32 + r;
        const bool gap = (height - 1 - row) % 3 == 2;
        EXPECT_EQ(part.At(0, r) == 0, gap) << "row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace vumara::render
