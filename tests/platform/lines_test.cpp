// Pens, polylines and polygons of the portable raster: the one-pixel line
// rule, clipping that never changes which pixels a shape lights, extreme
// coordinates and widths, the alternate fill rule and the round pen tips.
// (Pixel-exact agreement with GDI over a wide table is gdi_golden_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/graphics.h"
#include "platform/portable/raster.h"
#include "tests/platform/canvas.h"

namespace vumara::gfx {
namespace {

using testing::Canvas;
using PixelSet = std::set<std::pair<int32_t, int32_t>>;

constexpr uint32_t kBack = 0x00202020;
constexpr COLORREF kPenColor = 0x0000FFFF;    // yellow
constexpr COLORREF kBrushColor = 0x00FF0000;  // blue
constexpr uint32_t kPenPixel = 0x00FFFF00;
constexpr uint32_t kBrushPixel = 0x000000FF;

// Draws with a pen (and brush) of its own, restoring the context's objects.
template <typename F>
void WithPen(Dc dc, int32_t width, F draw) {
  Pen* pen = CreateSolidPen(width, kPenColor);
  Brush* brush = CreateSolidBrush(kBrushColor);
  Pen* oldPen = SelectPen(dc, pen);
  Brush* oldBrush = SelectBrush(dc, brush);
  draw();
  SelectPen(dc, oldPen);
  SelectBrush(dc, oldBrush);
  DeletePen(pen);
  DeleteBrush(brush);
}

PixelSet Lit(const Canvas& c, uint32_t pixel) {
  PixelSet lit;
  for (int32_t y = 0; y < c.height(); ++y)
    for (int32_t x = 0; x < c.width(); ++x)
      if (c.At(x, y) == pixel) lit.insert({x, y});
  return lit;
}

PixelSet LineOnCanvas(Point a, Point b, int32_t width) {
  Canvas canvas(16, 16, kBack);
  Point pts[] = {a, b};
  WithPen(canvas.dc(), width, [&] { EXPECT_TRUE(Polyline(canvas.dc(), pts, 2)); });
  return Lit(canvas, kPenPixel);
}

TEST(CosmeticLineTest, StepsAlongTheMajorAxisLeavesOutTheEndAndRoundsTiesToTheSmallerCoordinate) {
  struct Case {
    Point a, b;
    PixelSet pixels;
  };
  const Case cases[] = {
      {{2, 3}, {6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {{6, 3}, {2, 3}, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
      {{1, 1}, {1, 4}, {{1, 1}, {1, 2}, {1, 3}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      // Slope 1/2: at x = 1 and 3 the exact row is a half; the upper row wins.
      {{0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {{4, 2}, {0, 0}, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
      {{0, 2}, {4, 0}, {{0, 2}, {1, 1}, {2, 1}, {3, 0}}},
      // Slope 2 (y-major): the left column wins.
      {{0, 0}, {2, 4}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {{2, 4}, {0, 0}, {{2, 4}, {1, 3}, {1, 2}, {0, 1}}},
      {{5, 5}, {5, 5}, {}},  // zero length draws nothing
  };
  for (const Case& c : cases) {
    for (int32_t width : {0, 1}) {
      EXPECT_EQ(LineOnCanvas(c.a, c.b, width), c.pixels)
          << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ") width " << width;
    }
  }
}

// A shape drawn on a small bitmap lights exactly the pixels it lights on the
// same place of a large one: clipping never moves a pixel.
TEST(ClippingTest, ClippedShapesKeepTheirPixels) {
  constexpr int32_t kW = 30, kH = 22, kOff = 150;
  const std::vector<std::vector<Point>> shapes = {
      {{-40, -17}, {70, 40}},
      {{29, -90}, {3, 60}},
      {{-100, 11}, {200, 12}},
      {{-5, -5}, {34, 2}, {10, 30}, {-8, 19}},
      {{15, -1}, {-1, 11}, {15, 23}, {31, 11}},
      {{-60, 80}, {90, -70}, {40, 90}},
  };
  for (int32_t width : {0, 1, 2, 3, 7}) {
    for (bool polygon : {false, true}) {
      for (size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "shape " << i << " width " << width << (polygon ? " polygon" : ""));
        std::vector<Point> moved = shapes[i];
        for (Point& p : moved) p = {p.x + kOff, p.y + kOff};
        Canvas small(kW, kH, kBack);
        Canvas large(kW + 2 * kOff, kH + 2 * kOff, kBack);
        auto draw = [&](Dc dc, const std::vector<Point>& pts) {
          WithPen(dc, width, [&] {
            if (polygon) {
              Polygon(dc, pts.data(), static_cast<int32_t>(pts.size()));
            } else {
              Polyline(dc, pts.data(), static_cast<int32_t>(pts.size()));
            }
          });
        };
        draw(small.dc(), shapes[i]);
        draw(large.dc(), moved);
        int64_t lit = 0;
        for (int32_t y = 0; y < kH; ++y) {
          for (int32_t x = 0; x < kW; ++x) {
            ASSERT_EQ(small.At(x, y), large.At(x + kOff, y + kOff)) << "at " << x << "," << y;
            lit += small.At(x, y) != kBack;
          }
        }
        EXPECT_GT(lit, 0);
      }
    }
  }
}

TEST(ClippingTest, ExtremeCoordinatesAndWidthsFinishQuickly) {
  Canvas canvas(20, 10, kBack);
  Point across[] = {{INT32_MIN, 5}, {INT32_MAX, 5}};
  WithPen(canvas.dc(), 1, [&] { ASSERT_TRUE(Polyline(canvas.dc(), across, 2)); });
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(canvas.At(x, 5), kPenPixel) << x;
  EXPECT_EQ(Lit(canvas, kPenPixel).size(), 20u);

  Point corners[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}};
  for (int32_t width : {0, 1, 5, 1000, INT32_MAX}) {
    canvas.Fill(kBack);
    WithPen(canvas.dc(), width, [&] {
      EXPECT_TRUE(Polyline(canvas.dc(), corners, 4));
      EXPECT_TRUE(Polygon(canvas.dc(), corners, 4));
    });
  }
  // A pen wider than everything covers everything near its dot.
  canvas.Fill(kBack);
  Point dot[] = {{10, 5}, {10, 5}};
  WithPen(canvas.dc(), INT32_MAX, [&] { Polyline(canvas.dc(), dot, 2); });
  EXPECT_EQ(Lit(canvas, kPenPixel).size(), 200u);
}

TEST(PolygonTest, AlternateFillInsideTheOutline) {
  // A five-pointed star drawn as one self-crossing polygon: the pentagon in
  // the middle is crossed twice and stays unfilled.
  Canvas canvas(40, 40, kBack);
  Point star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
  WithPen(canvas.dc(), 1, [&] { ASSERT_TRUE(Polygon(canvas.dc(), star, 5)); });
  EXPECT_EQ(canvas.At(20, 22), kBack);       // centre
  EXPECT_EQ(canvas.At(20, 8), kBrushPixel);  // top point
  EXPECT_EQ(canvas.At(8, 15), kBrushPixel);  // left point
  EXPECT_EQ(canvas.At(20, 2), kPenPixel);    // a vertex is outlined
  EXPECT_EQ(canvas.At(0, 0), kBack);

  // Without a visible outline, the fill covers columns left .. right-1 and
  // rows top .. bottom-1 of a rectangle.
  Canvas square(10, 10, kBack);
  Point rect[] = {{2, 3}, {7, 3}, {7, 8}, {2, 8}};
  Pen* pen = CreateSolidPen(1, kBrushColor);  // outline in the fill's colour
  Brush* brush = CreateSolidBrush(kBrushColor);
  Pen* oldPen = SelectPen(square.dc(), pen);
  Brush* oldBrush = SelectBrush(square.dc(), brush);
  ASSERT_TRUE(Polygon(square.dc(), rect, 4));
  SelectPen(square.dc(), oldPen);
  SelectBrush(square.dc(), oldBrush);
  DeletePen(pen);
  DeleteBrush(brush);
  PixelSet expected;
  for (int32_t y = 3; y <= 8; ++y)
    for (int32_t x = 2; x <= 7; ++x) expected.insert({x, y});  // the outline closes the right and bottom edges
  EXPECT_EQ(Lit(square, kBrushPixel), expected);
}

TEST(PolygonTest, NewContextOutlinesInBlackAndFillsWhite) {
  Canvas canvas(6, 6, kBack);
  Point rect[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
  ASSERT_TRUE(Polygon(canvas.dc(), rect, 4));
  EXPECT_EQ(canvas.At(1, 1), 0x000000u);
  EXPECT_EQ(canvas.At(5, 3), 0x000000u);
  EXPECT_EQ(canvas.At(3, 3), 0xFFFFFFu);
  EXPECT_EQ(canvas.At(0, 0), kBack);
}

TEST(PolygonTest, BadPointListsAreRefused) {
  Canvas canvas(4, 4, kBack);
  Point one[] = {{1, 1}};
  EXPECT_FALSE(Polyline(canvas.dc(), one, 1));
  EXPECT_FALSE(Polygon(canvas.dc(), one, 1));
  EXPECT_FALSE(Polyline(canvas.dc(), nullptr, 2));
  EXPECT_FALSE(Polygon(canvas.dc(), nullptr, 3));
  EXPECT_FALSE(Polyline(canvas.dc(), one, -5));
  EXPECT_EQ(Lit(canvas, kBack).size(), 16u);
}

// The tip of a wide pen is a round dot that fills a w x w square starting at
// p - w/2, symmetric about its centre, touching each side of the square.
TEST(WidePenTest, RoundTipsFillTheirSquare) {
  for (int32_t w : {2, 3, 4, 8, 13, 96, 97, 150}) {
    SCOPED_TRACE(::testing::Message() << "width " << w);
    Canvas canvas(400, 400, kBack);
    Point p{200, 200};
    Point pts[] = {p, p};
    WithPen(canvas.dc(), w, [&] { Polyline(canvas.dc(), pts, 2); });
    PixelSet lit = Lit(canvas, kPenPixel);
    int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (auto [x, y] : lit) {
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
    EXPECT_EQ(x0, p.x - w / 2);
    EXPECT_EQ(y0, p.y - w / 2);
    EXPECT_EQ(x1 - x0 + 1, w);
    EXPECT_EQ(y1 - y0 + 1, w);
    for (auto [x, y] : lit) {
      EXPECT_TRUE(lit.count({x0 + x1 - x, y})) << x << "," << y;
      EXPECT_TRUE(lit.count({x, y0 + y1 - y})) << x << "," << y;
      EXPECT_TRUE(lit.count({y - y0 + x0, x - x0 + y0})) << x << "," << y;  // round, not oval
    }
    // Filled between its ends, and rounder than the square.
    EXPECT_TRUE(lit.count({p.x, p.y}));
    if (w >= 3) {
      EXPECT_FALSE(lit.count({x0, y0}));
    }
  }
}

// Past the measured table (96 pixels) a pen's dot is the pixels whose
// centres lie inside the circle of diameter w - 1/2 around its square's
// centre: in quarter pixels, (4j + 2 - 2w)^2 + (4i + 2 - 2w)^2 < (2w - 1)^2
// for row i and column j of the square. The raster keeps a width's rows from
// one dot to the next; widths taken in turns from both ends, and dots cut by
// the bitmap's top and bottom, show that what it keeps is the rule's.
TEST(WidePenTest, DotsPastTheTableAreTheCircleOfTheirWidth) {
  std::vector<int32_t> widths;
  for (int32_t lo = 97, hi = 400; lo <= hi; ++lo, --hi) {
    widths.push_back(lo);
    if (hi != lo) widths.push_back(hi);
  }
  for (const int32_t w : widths) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "width " << w << (cut ? " cut" : ""));
      const int32_t side = w + 8;
      const int32_t height = cut ? w / 3 : side;
      Canvas canvas(side, height, kBack);
      const Point p{side / 2, height / 2};
      Point pts[] = {p, p};
      WithPen(canvas.dc(), w, [&] { Polyline(canvas.dc(), pts, 2); });
      const int64_t left = p.x - w / 2;
      const int64_t top = p.y - w / 2;
      const int64_t r2 = (2 * int64_t{w} - 1) * (2 * int64_t{w} - 1);
      int64_t wrong = 0;
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < side; ++x) {
          const int64_t i = y - top;
          const int64_t j = x - left;
          const int64_t y4 = 4 * i + 2 - 2 * int64_t{w};
          const int64_t x4 = 4 * j + 2 - 2 * int64_t{w};
          const bool inside = i >= 0 && i < w && j >= 0 && j < w && x4 * x4 + y4 * y4 < r2;
          wrong += (canvas.At(x, y) == kPenPixel) != inside;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(WidePenTest, WideLinesCoverTheirWidthAcrossTheLine) {
  // A horizontal line of width w lights rows y - w/2 .. y - w/2 + w - 1
  // between its ends, and its round ends stick out by about w/2.
  for (int32_t w : {2, 3, 5, 10}) {
    Canvas canvas(60, 40, kBack);
    Point pts[] = {{15, 20}, {45, 20}};
    WithPen(canvas.dc(), w, [&] { Polyline(canvas.dc(), pts, 2); });
    for (int32_t y = 0; y < 40; ++y) {
      bool inside = y >= 20 - w / 2 && y < 20 - w / 2 + w;
      EXPECT_EQ(canvas.At(30, y) == kPenPixel, inside) << "width " << w << " row " << y;
    }
    EXPECT_EQ(canvas.At(15 - w / 2, 20), kPenPixel) << w;
    EXPECT_EQ(canvas.At(15 - w / 2 - 1, 20), kBack) << w;
  }
}

TEST(WidePenTest, ACurveLightsWhatItsSegmentsLightOneByOne) {
  // A wide polyline keeps what it works out for one segment's direction for
  // the next ones, and steps each body row by row: it lights exactly the
  // pixels of its segments drawn as separate lines, on a small picture and a
  // large one alike, for dense and sparse curves, steep and shallow ones,
  // and curves that leave the picture.
  uint32_t seed = 2024;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>(seed >> 9);
  };
  for (int32_t width : {2, 3, 5, 9, 40}) {
    for (int32_t step : {1, 4, 25}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << " step " << step);
      std::vector<Point> pts;
      Point p{-10, 50};
      for (int32_t i = 0; i < 80; ++i) {
        pts.push_back(p);
        p.x += 1 + next() % step;
        p.y += next() % (4 * step + 1) - 2 * step;
        if (i % 29 == 28) p.y = next() % 2 == 0 ? -30 : 140;
      }
      Canvas whole(160, 100, kBack);
      WithPen(whole.dc(), width, [&] { Polyline(whole.dc(), pts.data(), static_cast<int32_t>(pts.size())); });
      Canvas apart(160, 100, kBack);
      WithPen(apart.dc(), width, [&] {
        for (size_t i = 0; i + 1 < pts.size(); ++i) Polyline(apart.dc(), &pts[i], 2);
      });
      EXPECT_EQ(whole.Pixels(), apart.Pixels());
      Canvas large(2100, 1100, kBack);
      WithPen(large.dc(), width, [&] { Polyline(large.dc(), pts.data(), static_cast<int32_t>(pts.size())); });
      for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 160; ++x) ASSERT_EQ(large.At(x, y), whole.At(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(WidePenTest, PointsCrowdedOnColumnsLightTheirDotsAndBands) {
  // A curve of many lines puts runs of points on each column. With a pen
  // past the shape cache's widths, open or closed, and cut by the bitmap's
  // edges, it lights exactly what its pieces light one by one: each point's
  // dot alone, each upright segment's band (the rectangle across the dot's
  // square between its ends) and each other segment on its own.
  uint32_t seed = 97;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>(seed >> 9);
  };
  for (int32_t width : {41, 64, 96, 97, 151, 170, 260}) {
    for (bool closed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << (closed ? " closed" : " open"));
      std::vector<Point> pts;
      int32_t x = -30;
      for (int32_t i = 0; i < 160; ++i) {
        const int32_t y = i % 23 == 22 ? (next() % 2 == 0 ? -width : 200 + width) : 60 + next() % 80;
        pts.push_back({x, y});
        if (next() % 5 == 0) x += 1 + next() % 3;
        if (i % 41 == 40) x -= 12;                    // back over columns already drawn
        if (i % 53 == 52) pts.push_back(pts.back());  // a point twice
      }
      const auto n = static_cast<int32_t>(pts.size());
      Canvas whole(280, 200, kBack);
      Pen* pen = CreateSolidPen(width, kPenColor);
      Brush* brush = CreateSolidBrush(kBack);  // a closed curve's interior unseen
      Pen* oldPen = SelectPen(whole.dc(), pen);
      Brush* oldBrush = SelectBrush(whole.dc(), brush);
      EXPECT_TRUE(closed ? Polygon(whole.dc(), pts.data(), n) : Polyline(whole.dc(), pts.data(), n));
      SelectPen(whole.dc(), oldPen);
      SelectBrush(whole.dc(), oldBrush);
      DeleteBrush(brush);

      Canvas apart(280, 200, kBack);
      oldPen = SelectPen(apart.dc(), pen);
      SetBkColor(apart.dc(), kPenColor);
      for (const Point& p : pts) {
        const Point dot[] = {p, p};
        Polyline(apart.dc(), dot, 2);
      }
      for (int32_t i = 0; i < (closed ? n : n - 1); ++i) {
        const Point a = pts[i];
        const Point b = pts[(i + 1) % n];
        if (a.x == b.x) {
          const int32_t left = a.x - width / 2;
          FillOpaque(apart.dc(), RECT{left, std::min(a.y, b.y), left + width, std::max(a.y, b.y)});
        } else {
          const Point segment[] = {a, b};
          Polyline(apart.dc(), segment, 2);
        }
      }
      SelectPen(apart.dc(), oldPen);
      DeletePen(pen);
      EXPECT_EQ(whole.Pixels(), apart.Pixels());
    }
  }
}

TEST(PolygonTest, OneColourForOutlineAndInteriorLightsWhatTheyLightApart) {
  // A filled curve draws its interior and its outline in one colour: they
  // must light the pixels they light in two colours, on curves that cross
  // themselves and leave the picture, for thin, common and wide pens.
  uint32_t seed = 77;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>(seed >> 9);
  };
  const auto drawn = [](const std::vector<Point>& pts, int32_t width, COLORREF brushColor) {
    Canvas canvas(120, 90, kBack);
    Pen* pen = CreateSolidPen(width, kPenColor);
    Brush* brush = CreateSolidBrush(brushColor);
    Pen* oldPen = SelectPen(canvas.dc(), pen);
    Brush* oldBrush = SelectBrush(canvas.dc(), brush);
    EXPECT_TRUE(Polygon(canvas.dc(), pts.data(), static_cast<int32_t>(pts.size())));
    SelectPen(canvas.dc(), oldPen);
    SelectBrush(canvas.dc(), oldBrush);
    DeletePen(pen);
    DeleteBrush(brush);
    std::vector<bool> lit;
    for (uint32_t pixel : canvas.Pixels()) lit.push_back(pixel != kBack);
    return lit;
  };
  for (int32_t width : {1, 2, 3, 7, 40}) {
    for (int32_t step : {2, 9, 60}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << " step " << step);
      std::vector<Point> pts{{-5, 80}};
      Point p{-5, 40};
      for (int32_t i = 0; i < 40; ++i) {
        pts.push_back(p);
        p.x += next() % (step + 1) - step / 4;
        p.y += next() % (2 * step + 1) - step;
      }
      pts.push_back({p.x, 80});
      EXPECT_EQ(drawn(pts, width, kPenColor), drawn(pts, width, kBrushColor));
    }
  }
}

}  // namespace
}  // namespace vumara::gfx
