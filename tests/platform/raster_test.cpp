// The portable raster's device contexts, fills, block copies, mirror copy,
// colour translation, handle checks and window surfaces.
#include "platform/portable/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "platform/graphics.h"
#include "platform/portable/raster_objects.h"
#include "tests/platform/canvas.h"
#include "tests/skips.h"

namespace vumara::gfx {
namespace {

using testing::Canvas;

constexpr uint32_t kMarker = 0x00ABCDEF;

COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

// --- Device contexts and object selection ---------------------------------

TEST(DeviceContextTest, NewContextHasWindowsDefaults) {
  Dc dc = CreateCompatibleDc(nullptr);
  ASSERT_NE(dc, nullptr);
  Bitmap* bitmap = CreateCompatibleBitmap(dc, 4, 3);
  ASSERT_NE(bitmap, nullptr);

  Bitmap* stock = SelectBitmap(dc, bitmap);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(BitmapSize(stock).cx, 1);
  EXPECT_EQ(BitmapSize(stock).cy, 1);
  EXPECT_EQ(SelectedBitmap(dc), bitmap);
  EXPECT_EQ(SetBkColor(dc, Rgb(1, 2, 3)), Rgb(255, 255, 255));
  EXPECT_EQ(SetBkColor(dc, 0), Rgb(1, 2, 3));

  // SelectObject hands back what it replaces, so a caller can restore it.
  Pen* pen = CreateSolidPen(3, Rgb(9, 9, 9));
  Pen* stockPen = SelectPen(dc, pen);
  EXPECT_NE(stockPen, nullptr);
  EXPECT_EQ(SelectPen(dc, stockPen), pen);
  Brush* brush = CreateSolidBrush(Rgb(8, 8, 8));
  Brush* stockBrush = SelectBrush(dc, brush);
  EXPECT_NE(stockBrush, nullptr);
  EXPECT_EQ(SelectBrush(dc, stockBrush), brush);
  EXPECT_EQ(SelectBitmap(dc, stock), bitmap);

  DeletePen(pen);
  DeleteBrush(brush);
  DeleteBitmap(bitmap);
  DeleteDc(dc);
}

TEST(DeviceContextTest, DeletingTheContextLeavesTheBitmap) {
  Dc dc = CreateCompatibleDc(nullptr);
  Bitmap* bitmap = CreateCompatibleBitmap(dc, 2, 2);
  SelectBitmap(dc, bitmap);
  SetBkColor(dc, Rgb(10, 20, 30));
  RECT all{0, 0, 2, 2};
  ASSERT_TRUE(FillOpaque(dc, all));
  DeleteDc(dc);

  ASSERT_EQ(BitmapSize(bitmap).cx, 2);
  EXPECT_EQ(BitmapPixels(bitmap)[3], 0x0A141Eu);
  DeleteBitmap(bitmap);
  EXPECT_EQ(BitmapSize(bitmap).cx, 0);
}

TEST(DeviceContextTest, BitmapDeletedWhileSelectedGoesWhenDeselected) {
  Canvas target(3, 1, kMarker);
  Dc dc = CreateCompatibleDc(nullptr);
  Bitmap* bitmap = CreateCompatibleBitmap(dc, 3, 1);
  Bitmap* stock = SelectBitmap(dc, bitmap);
  SetBkColor(dc, Rgb(0, 0, 7));
  RECT all{0, 0, 3, 1};
  FillOpaque(dc, all);

  DeleteBitmap(bitmap);
  EXPECT_EQ(BitmapSize(bitmap).cx, 3);  // still selected: still there
  ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 3, 1, dc, 0, 0));
  EXPECT_EQ(target.At(2, 0), 0x000007u);
  EXPECT_EQ(SelectBitmap(dc, stock), bitmap);
  EXPECT_EQ(BitmapSize(bitmap).cx, 0);  // deselected: gone
  DeleteDc(dc);

  // Deleting the context deselects its bitmap too.
  Dc other = CreateCompatibleDc(nullptr);
  Bitmap* second = CreateCompatibleBitmap(other, 2, 2);
  SelectBitmap(other, second);
  DeleteBitmap(second);
  DeleteDc(other);
  EXPECT_EQ(BitmapSize(second).cx, 0);
}

TEST(DeviceContextTest, BitmapIsSelectedIntoOneContextAtATime) {
  Dc a = CreateCompatibleDc(nullptr);
  Dc b = CreateCompatibleDc(nullptr);
  Bitmap* bitmap = CreateCompatibleBitmap(a, 2, 2);
  Bitmap* stockA = SelectBitmap(a, bitmap);
  ASSERT_NE(stockA, nullptr);
  EXPECT_EQ(SelectBitmap(b, bitmap), nullptr);  // refused: b keeps its own
  EXPECT_NE(SelectedBitmap(b), bitmap);
  EXPECT_EQ(SelectBitmap(a, bitmap), bitmap);  // again into the same context
  EXPECT_EQ(SelectBitmap(a, stockA), bitmap);
  Bitmap* stockB = SelectBitmap(b, bitmap);  // free again
  EXPECT_EQ(stockB, stockA);                 // one stock bitmap for all contexts
  DeleteDc(b);
  EXPECT_NE(SelectBitmap(a, bitmap), nullptr);  // freed by deleting b
  SelectBitmap(a, stockA);
  DeleteBitmap(bitmap);
  DeleteDc(a);
}

TEST(DeviceContextTest, StockObjectsSurviveDeletion) {
  Dc dc = CreateCompatibleDc(nullptr);
  Bitmap* own = CreateCompatibleBitmap(dc, 1, 1);
  Bitmap* stock = SelectBitmap(dc, own);
  Pen* stockPen = SelectPen(dc, nullptr);  // null selects nothing and returns null
  EXPECT_EQ(stockPen, nullptr);
  DeleteBitmap(stock);
  EXPECT_EQ(BitmapSize(stock).cx, 1);
  EXPECT_EQ(SelectBitmap(dc, stock), own);
  // The stock bitmap reads as black and takes no drawing.
  RECT all{0, 0, 1, 1};
  EXPECT_TRUE(FillOpaque(dc, all));
  EXPECT_EQ(BitmapPixels(static_cast<const Bitmap*>(stock))[0], 0u);
  EXPECT_EQ(BitmapPixels(stock), nullptr);
  DeleteBitmap(own);
  DeleteDc(dc);
}

// Null, foreign and deleted handles are refused everywhere, without touching
// memory they might point at.
TEST(DeviceContextTest, InvalidHandlesAreRefused) {
  alignas(64) static unsigned char foreign[256] = {};
  Dc fakeDc = reinterpret_cast<Dc>(foreign);
  auto* fakeBitmap = reinterpret_cast<Bitmap*>(foreign);
  auto* fakePen = reinterpret_cast<Pen*>(foreign);
  auto* fakeBrush = reinterpret_cast<Brush*>(foreign);
  auto* fakeWindow = reinterpret_cast<Window*>(foreign);
  Dc deleted = CreateCompatibleDc(nullptr);
  DeleteDc(deleted);
  Canvas good(2, 2, kMarker);
  RECT rect{0, 0, 2, 2};
  Point pts[] = {{0, 0}, {1, 1}, {0, 1}};

  for (Dc bad : {Dc{nullptr}, fakeDc, deleted}) {
    SCOPED_TRACE(::testing::Message() << "dc " << static_cast<const void*>(bad));
    EXPECT_EQ(SelectBitmap(bad, good.bitmap()), nullptr);
    EXPECT_EQ(SelectPen(bad, nullptr), nullptr);
    EXPECT_EQ(SelectBrush(bad, nullptr), nullptr);
    EXPECT_EQ(SelectedBitmap(bad), nullptr);
    EXPECT_FALSE(BitBlt(bad, 0, 0, 1, 1, good.dc(), 0, 0));
    EXPECT_FALSE(BitBlt(good.dc(), 0, 0, 1, 1, bad, 0, 0));
    EXPECT_FALSE(StretchBlt(good.dc(), 0, 0, 1, 1, bad, 0, 0, 1, -1));
    EXPECT_EQ(SetBkColor(bad, 0), 0xFFFFFFFFu);
    SetBkModeOpaque(bad);
    EXPECT_FALSE(FillOpaque(bad, rect));
    EXPECT_FALSE(Polyline(bad, pts, 3));
    EXPECT_FALSE(Polygon(bad, pts, 3));
    if (bad != nullptr) {
      EXPECT_EQ(CreateCompatibleDc(bad), nullptr);
      EXPECT_EQ(CreateCompatibleBitmap(bad, 2, 2), nullptr);
    }
    ReleaseDc(nullptr, bad);
    DeleteDc(bad);
  }
  EXPECT_EQ(SelectBitmap(good.dc(), fakeBitmap), nullptr);
  EXPECT_EQ(SelectPen(good.dc(), fakePen), nullptr);
  EXPECT_EQ(SelectBrush(good.dc(), fakeBrush), nullptr);
  EXPECT_EQ(SelectedBitmap(good.dc()), good.bitmap());
  DeleteBitmap(fakeBitmap);
  DeletePen(fakePen);
  DeleteBrush(fakeBrush);
  EXPECT_EQ(BitmapSize(fakeBitmap).cx, 0);
  EXPECT_EQ(BitmapPixels(fakeBitmap), nullptr);
  EXPECT_EQ(GetDc(fakeWindow), nullptr);
  EXPECT_EQ(WindowSurfaceSize(fakeWindow).cx, 0);
  ResizeWindowSurface(fakeWindow, 3, 3);
  DestroyWindowSurface(fakeWindow);
  // A handle of one kind is not taken for another.
  EXPECT_EQ(SelectBitmap(good.dc(), reinterpret_cast<Bitmap*>(good.dc())), nullptr);
  EXPECT_EQ(BitmapSize(reinterpret_cast<Bitmap*>(good.dc())).cx, 0);
  for (uint8_t byte : foreign) ASSERT_EQ(byte, 0);
  EXPECT_EQ(good.Pixels(), std::vector<uint32_t>(4, kMarker));
}

// Deleted objects free their places for new ones, but no handle value is
// given out twice, and an old handle stays refused, even one that names the
// place of the very context a call is using.
TEST(DeviceContextTest, HandlesOfDeletedObjectsStayRefusedWhenTheirPlacesAreReused) {
  std::set<const void*> seen;
  std::vector<Pen*> stalePens;
  std::vector<Dc> staleDcs;
  for (int round = 0; round < 300; ++round) {
    Pen* pen = CreateSolidPen(1, Rgb(1, 2, 3));
    Dc dc = CreateCompatibleDc(nullptr);
    Bitmap* bitmap = CreateCompatibleBitmap(dc, 2, 1);
    ASSERT_TRUE(seen.insert(pen).second);
    ASSERT_TRUE(seen.insert(dc).second);
    ASSERT_TRUE(seen.insert(bitmap).second);
    DeletePen(pen);
    stalePens.push_back(pen);
    Dc inUse = CreateCompatibleDc(nullptr);  // may take the pen's place
    ASSERT_TRUE(seen.insert(inUse).second);
    for (Pen* stale : stalePens) ASSERT_EQ(SelectPen(inUse, stale), nullptr);
    for (Dc stale : staleDcs) {
      ASSERT_FALSE(BitBlt(inUse, 0, 0, 1, 1, stale, 0, 0));
      ASSERT_FALSE(BitBlt(stale, 0, 0, 1, 1, inUse, 0, 0));
    }
    ASSERT_NE(SelectBitmap(dc, bitmap), nullptr);
    EXPECT_TRUE(BitBlt(inUse, 0, 0, 1, 1, dc, 0, 0));
    DeleteBitmap(bitmap);  // goes with dc, which deselects it
    DeleteDc(dc);
    EXPECT_EQ(BitmapSize(bitmap).cx, 0);
    DeleteDc(inUse);
    staleDcs.push_back(dc);
    staleDcs.push_back(inUse);
  }
}

// Objects made and deleted one after another, many times more than the
// table has places, never run it out (no place is retired), and no handle
// value comes back among them, in 32-bit handles (WebAssembly) as in 64-bit.
TEST(DeviceContextTest, ObjectsComingAndGoingNeverExhaustTheTableNorRepeatAHandle) {
  constexpr int kObjects = (1 << 20) + 1000;
  std::vector<uintptr_t> handles;
  handles.reserve(kObjects);
  Pen* kept = CreateSolidPen(1, Rgb(4, 5, 6));
  for (int i = 0; i < kObjects; ++i) {
    Pen* pen = CreateSolidPen(1, Rgb(1, 2, 3));
    ASSERT_NE(pen, nullptr) << "object " << i;
    handles.push_back(reinterpret_cast<uintptr_t>(pen));
    DeletePen(pen);
  }
  handles.push_back(reinterpret_cast<uintptr_t>(kept));
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
  Dc dc = CreateCompatibleDc(nullptr);
  EXPECT_NE(SelectPen(dc, kept), nullptr);  // the object kept throughout is still found
  DeleteDc(dc);
  DeletePen(kept);
}

// Painters on several threads: two copy between the same two contexts in
// opposite directions while others make and delete objects and look up
// stale handles. Nothing deadlocks, races (the sanitizers check) or loses
// pixels.
TEST(DeviceContextTest, ContextsSharedBetweenThreads) {
  VUMARA_NEEDS_THREADS();
  constexpr uint32_t kPixel = 0x00345678;
  Canvas a(16, 8, kPixel);
  Canvas b(16, 8, kPixel);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int direction = 0; direction < 2; ++direction) {
    threads.emplace_back([&, direction] {
      Dc to = direction == 0 ? a.dc() : b.dc();
      Dc from = direction == 0 ? b.dc() : a.dc();
      for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(BitBlt(to, i % 5, i % 3, 9, 4, from, i % 7, i % 4));
        ASSERT_TRUE(StretchBlt(to, 0, 0, 16, 8, from, 0, 7, 16, -8));
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) {
      Canvas own(4, 4, kMarker);
      Pen* pen = CreateSolidPen(2, Rgb(4, 5, 6));
      SelectPen(own.dc(), pen);
      DeletePen(pen);  // still drawn with
      Point pts[] = {{0, 0}, {3, 3}};
      ASSERT_TRUE(Polyline(own.dc(), pts, 2));
      ASSERT_TRUE(BitBlt(own.dc(), 0, 0, 4, 4, a.dc(), 0, 0));
      ASSERT_EQ(own.At(3, 3), kPixel);
    }
  });
  threads.emplace_back([&] {
    std::vector<Dc> stale;
    while (!stop.load()) {
      Dc dc = CreateCompatibleDc(nullptr);
      DeleteDc(dc);
      stale.push_back(dc);
      ASSERT_FALSE(BitBlt(a.dc(), 0, 0, 1, 1, stale[stale.size() / 2], 0, 0));
      ASSERT_EQ(SetBkColor(stale.front(), 0), 0xFFFFFFFFu);
    }
  });
  threads[0].join();
  threads[1].join();
  stop = true;
  threads[2].join();
  threads[3].join();
  EXPECT_EQ(a.Pixels(), std::vector<uint32_t>(128, kPixel));
  EXPECT_EQ(b.Pixels(), std::vector<uint32_t>(128, kPixel));
}

TEST(DeviceContextTest, CompatibleBitmapRefusesEmptySizes) {
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 5}, {5, -1}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 2}}) {
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, w, h), nullptr) << w << " x " << h;
  }
}

// --- The opaque fill --------------------------------------------------------

TEST(FillOpaqueTest, FillsTheHalfOpenRectangleClippedToTheBitmap) {
  struct Case {
    RECT rect;
  };
  const Case cases[] = {
      {{1, 1, 4, 3}},
      {{0, 0, 6, 5}},
      {{-3, -2, 2, 2}},
      {{4, 3, 99, 99}},
      {{2, 2, 2, 4}},
      {{2, 2, 4, 2}},
      {{6, 0, 9, 5}},
      {{0, 5, 6, 9}},
      {{-9, -9, -1, -1}},
      {{4, 3, 1, 1}},  // reversed: filled as the ordered rectangle
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rect " << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                      << c.rect.bottom);
    Canvas canvas(6, 5, kMarker);
    SetBkColor(canvas.dc(), Rgb(0x12, 0x34, 0x56));
    ASSERT_TRUE(FillOpaque(canvas.dc(), c.rect));
    int64_t left = std::min(c.rect.left, c.rect.right), right = std::max(c.rect.left, c.rect.right);
    int64_t top = std::min(c.rect.top, c.rect.bottom), bottom = std::max(c.rect.top, c.rect.bottom);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 6; ++x) {
        bool inside = x >= left && x < right && y >= top && y < bottom;
        ASSERT_EQ(canvas.At(x, y), inside ? 0x123456u : kMarker) << "at " << x << "," << y;
      }
    }
  }
}

// --- Block copies -----------------------------------------------------------

struct BlitCase {
  int32_t x, y, w, h, sx, sy;
};

// What SRCCOPY must leave in a dw x dh destination: a pixel takes the source
// pixel it maps to when that lies inside the source, else keeps its value.
std::vector<uint32_t> ExpectedBlit(const Canvas& dst, const Canvas& src, const BlitCase& c) {
  std::vector<uint32_t> out = dst.Pixels();
  for (int32_t y = 0; y < dst.height(); ++y) {
    for (int32_t x = 0; x < dst.width(); ++x) {
      int64_t i = int64_t{x} - c.x, j = int64_t{y} - c.y;
      if (i < 0 || i >= c.w || j < 0 || j >= c.h) continue;
      int64_t sx = c.sx + i, sy = c.sy + j;
      if (sx < 0 || sx >= src.width() || sy < 0 || sy >= src.height()) continue;
      out[static_cast<size_t>(y) * dst.width() + x] = src.At(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
    }
  }
  return out;
}

TEST(BitBltTest, CopiesOnlyWhatLiesInsideBothBitmaps) {
  const BlitCase cases[] = {
      {1, 1, 3, 2, 2, 1},    // inside both
      {0, 0, 8, 6, 0, 0},    // whole source
      {0, 0, 3, 6, -2, 0},   // source left edge: destination columns 0-1 keep their pixels
      {2, 0, 4, 3, 6, 4},    // source right and bottom edges
      {0, 0, 3, 3, 1, -2},   // source top edge
      {-2, -1, 5, 4, 0, 0},  // destination left and top edges
      {8, 5, 4, 4, 0, 0},    // destination right and bottom edges
      {0, 0, 3, 1, 9, 0},    // source entirely outside
      {0, 0, 0, 3, 0, 0},    // zero width
      {0, 0, 3, 0, 0, 0},    // zero height
      {4, 4, -2, 3, 0, 0},   // negative width
      {4, 4, 2, -3, 0, 0},   // negative height
      {0, 0, INT32_MAX, INT32_MAX, 0, 0},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
      {INT32_MIN, 0, INT32_MAX, 4, INT32_MAX, 0},
      {-3, 0, INT32_MAX, 2, INT32_MIN + 1, 0},
  };
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dst " << c.x << "," << c.y << " size " << c.w << "x" << c.h << " src " << c.sx
                                      << "," << c.sy);
    Canvas src(8, 6);
    src.FillPattern(1);
    Canvas dst(10, 7, kMarker);
    std::vector<uint32_t> expected = ExpectedBlit(dst, src, c);
    ASSERT_TRUE(BitBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy));
    EXPECT_EQ(dst.Pixels(), expected);
  }
}

TEST(BitBltTest, OverlappingCopyWithinOneBitmapReadsTheOriginalPixels) {
  const BlitCase cases[] = {{1, 0, 5, 4, 0, 0}, {0, 0, 5, 4, 1, 0}, {0, 1, 6, 4, 0, 0},
                            {0, 0, 6, 4, 0, 1}, {2, 2, 4, 3, 0, 0}, {0, 0, 4, 3, 2, 2}};
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " from " << c.sx << "," << c.sy);
    Canvas canvas(6, 5);
    canvas.FillPattern(2);
    Canvas original(6, 5);
    original.FillPattern(2);
    std::vector<uint32_t> expected = ExpectedBlit(canvas, original, c);
    ASSERT_TRUE(BitBlt(canvas.dc(), c.x, c.y, c.w, c.h, canvas.dc(), c.sx, c.sy));
    EXPECT_EQ(canvas.Pixels(), expected);
  }
}

TEST(BitBltListTest, GivesThePixelsOfEachCopyInTurn) {
  // Copies from two sources and from the destination itself, overlapping
  // one another (the later wins), clipped at every edge, empty and at the
  // extremes: the list leaves what BitBlt one copy after another leaves.
  const BlockCopy copies[] = {
      {1, 1, 3, 2, 2, 1, 0},
      {2, 1, 3, 3, 0, 0, 1},
      {0, 0, 3, 6, -2, 0, 1},
      {8, 5, 4, 4, 0, 0, 0},
      {-2, -1, 5, 4, 0, 0, 1},
      {4, 4, -2, 3, 0, 0, 0},
      {0, 0, 3, 0, 0, 0, 1},
      {3, 2, 4, 3, 0, 0, 2},
      {0, 0, 3, 1, 9, 0, 0},
      {1, 3, 2, 4, 6, 4, 1},
      {0, 0, 4, 4, 1, 1, 2},
      {5, 0, 3, 7, 5, 0, 0},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 1},
      {-3, 0, INT32_MAX, 2, INT32_MIN + 1, 0, 0},
      {7, 6, 1, 1, 0, 0, 0},
      {9, 0, 1, 7, 6, 0, 1},
      {0, 0, 4, 4, 0, 0, 3},
  };
  Canvas a(8, 6);
  a.FillPattern(1);
  Canvas b(7, 5);
  b.FillPattern(2);
  Canvas expected(10, 7, kMarker);
  const Dc screen = GetDc(nullptr);  // gives no pixels: its copies change nothing
  for (const BlockCopy& c : copies) {
    const Dc from = c.source == 0 ? a.dc() : c.source == 1 ? b.dc() : c.source == 2 ? expected.dc() : screen;
    ASSERT_TRUE(BitBlt(expected.dc(), c.x, c.y, c.w, c.h, from, c.sx, c.sy));
  }
  Canvas dst(10, 7, kMarker);
  const Dc sources[] = {a.dc(), b.dc(), dst.dc(), screen};
  ASSERT_TRUE(BitBltList(dst.dc(), sources, 4, copies, std::size(copies)));
  EXPECT_EQ(dst.Pixels(), expected.Pixels());
  EXPECT_TRUE(BitBltList(dst.dc(), sources, 4, nullptr, 0));
  EXPECT_TRUE(BitBltList(dst.dc(), nullptr, 0, nullptr, 0));
  ReleaseDc(nullptr, screen);
}

TEST(BitBltListTest, RefusesWholeListsThatNameNoContext) {
  // Refused before any copy: the destination keeps every pixel.
  Canvas src(4, 4);
  src.FillPattern(3);
  Canvas dst(4, 4, kMarker);
  const Dc bad = reinterpret_cast<Dc>(uintptr_t{0x7654321});
  const BlockCopy copies[] = {{0, 0, 2, 2, 0, 0, 0}, {2, 2, 2, 2, 0, 0, 1}};
  const Dc good[] = {src.dc(), src.dc()};
  const Dc withBad[] = {src.dc(), bad};
  const Dc five[] = {src.dc(), src.dc(), src.dc(), src.dc(), src.dc()};
  EXPECT_FALSE(BitBltList(dst.dc(), good, 1, copies, 2));  // copy 1 names source 1 of one
  EXPECT_FALSE(BitBltList(dst.dc(), withBad, 2, copies, 2));
  EXPECT_FALSE(BitBltList(bad, good, 2, copies, 2));
  EXPECT_FALSE(BitBltList(nullptr, good, 2, copies, 2));
  EXPECT_FALSE(BitBltList(dst.dc(), nullptr, 2, copies, 2));
  EXPECT_FALSE(BitBltList(dst.dc(), good, 2, nullptr, 2));
  EXPECT_FALSE(BitBltList(dst.dc(), five, 5, copies, 2));
  EXPECT_EQ(dst.Pixels(), std::vector<uint32_t>(16, kMarker));
}

// --- The vertical mirror ----------------------------------------------------

TEST(StretchBltTest, NegativeSourceHeightMirrorsRows) {
  // Destination row y + r receives source row sy - r.
  const BlitCase cases[] = {
      {0, 0, 5, 4, 0, 3},    // the whole source upside down
      {1, 2, 3, 3, 1, 4},    // part of it
      {0, 0, 5, 6, 0, 3},    // source rows below 0 are not copied
      {0, 0, 5, 3, 0, 7},    // source rows from the height on are not copied
      {3, -1, 5, 4, -2, 3},  // clipped at both bitmaps' edges
      {0, 0, 0, 4, 0, 3},    // zero extents copy nothing
      {0, 0, 4, 0, 0, 3},
  };
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dst " << c.x << "," << c.y << " size " << c.w << "x" << c.h << " src " << c.sx
                                      << "," << c.sy);
    Canvas src(5, 5);
    src.FillPattern(3);
    Canvas dst(6, 6, kMarker);
    std::vector<uint32_t> expected = dst.Pixels();
    for (int32_t r = 0; r < c.h; ++r) {
      for (int32_t i = 0; i < c.w; ++i) {
        int32_t dx = c.x + i, dy = c.y + r, sx = c.sx + i, sy = c.sy - r;
        if (dx < 0 || dx >= 6 || dy < 0 || dy >= 6 || sx < 0 || sx >= 5 || sy < 0 || sy >= 5) continue;
        expected[dy * 6 + dx] = src.At(sx, sy);
      }
    }
    ASSERT_TRUE(StretchBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, c.w, -c.h));
    EXPECT_EQ(dst.Pixels(), expected);
  }
}

TEST(StretchBltTest, MirrorWithinOneBitmapAndOtherForms) {
  Canvas canvas(3, 4);
  canvas.FillPattern(4);
  Canvas original(3, 4);
  original.FillPattern(4);
  ASSERT_TRUE(StretchBlt(canvas.dc(), 0, 0, 3, 4, canvas.dc(), 0, 3, 3, -4));
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(canvas.At(1, y), original.At(1, 3 - y));

  // Equal sizes without mirroring are a block copy; scaling is not offered.
  Canvas dst(3, 4, kMarker);
  ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 3, 4, original.dc(), 0, 0, 3, 4));
  EXPECT_EQ(dst.Pixels(), original.Pixels());
  dst.Fill(kMarker);
  EXPECT_FALSE(StretchBlt(dst.dc(), 0, 0, 3, 4, original.dc(), 0, 0, 6, 8));
  EXPECT_FALSE(StretchBlt(dst.dc(), 0, 0, 3, 4, original.dc(), 2, 0, -3, 4));
  EXPECT_EQ(dst.Pixels(), std::vector<uint32_t>(12, kMarker));
}

// --- Colour translation -----------------------------------------------------

TEST(TranslateOleColorTest, RgbValuesAndSystemColours) {
  struct Case {
    OLE_COLOR in;
    bool ok;
    COLORREF out;
  };
  const Case cases[] = {
      {0x00000000, true, 0x00000000}, {0x00123456, true, 0x00123456}, {0x00FFFFFF, true, 0x00FFFFFF},
      {0x80000010, true, 0x00A6A6A6},  // button shadow
      {0x80000014, true, 0x00FFFFFF},  // button highlight
      {0x80000005, true, 0x00FFFFFF},  // window
      {0x80000008, true, 0x00000000},  // window text
      {0x8000000F, true, 0x00F5F5F5},  // button face
      {0x80000015, true, 0x006A6A6A},  // 3-D dark shadow
      {0x8000001E, true, 0x00FFFFFF},  // menu bar, the last index
      {0x80001010, true, 0x00A6A6A6},  // only the low byte names the colour
      {0x8000001F, false, 0},         {0x800000FF, false, 0},         {0x01000003, false, 0},
      {0x02123456, false, 0},         {0x7F000000, false, 0},         {0x81000010, false, 0},
      {0xFF000000, false, 0},         {0xFFFFFFFF, false, 0},
  };
  for (const Case& c : cases) {
    COLORREF rgb = 0xDEADBEEF;
    EXPECT_EQ(TranslateOleColor(c.in, &rgb), c.ok) << std::hex << c.in;
    EXPECT_EQ(rgb, c.ok ? c.out : 0xDEADBEEF) << std::hex << c.in;
  }
  EXPECT_FALSE(TranslateOleColor(0x00123456, nullptr));
  for (OLE_COLOR index = 0; index <= 30; ++index) {
    COLORREF rgb;
    EXPECT_TRUE(TranslateOleColor(0x80000000u | index, &rgb)) << index;
    EXPECT_EQ(rgb >> 24, 0u) << index;
  }
}

TEST(ColorrefTest, PixelsHoldRedGreenBlueFromTheTop) {
  Canvas canvas(1, 1);
  SetBkColor(canvas.dc(), Rgb(0x11, 0x22, 0x33));
  RECT all{0, 0, 1, 1};
  FillOpaque(canvas.dc(), all);
  EXPECT_EQ(canvas.At(0, 0), 0x112233u);
}

// --- Window surfaces --------------------------------------------------------

TEST(WindowSurfaceTest, DrawResizeAndRead) {
  Window* window = CreateWindowSurface(4, 3);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(WindowSurfaceSize(window).cx, 4);
  EXPECT_EQ(WindowSurfaceSize(window).cy, 3);
  std::vector<uint32_t> pixels(12);
  ReadWindowPixels(window, pixels.data());
  EXPECT_EQ(pixels, std::vector<uint32_t>(12, 0xFFFFFF));  // the class brush

  Dc dc = GetDc(window);
  ASSERT_NE(dc, nullptr);
  SetBkColor(dc, Rgb(1, 0, 0));
  RECT all{0, 0, 4, 3};
  ASSERT_TRUE(FillOpaque(dc, all));
  ReleaseDc(window, dc);
  ReadWindowPixels(window, pixels.data());
  EXPECT_EQ(pixels, std::vector<uint32_t>(12, 0x010000));

  // A context taken before a resize keeps drawing into the old pixels.
  Dc before = GetDc(window);
  ResizeWindowSurface(window, 2, 5);
  ASSERT_EQ(WindowSurfaceSize(window).cx, 2);
  ASSERT_EQ(WindowSurfaceSize(window).cy, 5);
  SetBkColor(before, Rgb(0, 2, 0));
  ASSERT_TRUE(FillOpaque(before, all));
  ReleaseDc(window, before);
  pixels.assign(10, 0);
  ReadWindowPixels(window, pixels.data());
  std::vector<uint32_t> expected = {0x010000, 0x010000, 0x010000, 0x010000, 0x010000,
                                    0x010000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  EXPECT_EQ(pixels, expected);

  // Copies into and out of a window, and a context from another window.
  Canvas canvas(2, 5, kMarker);
  Dc windowDc = GetDc(window);
  ASSERT_TRUE(BitBlt(windowDc, 0, 0, 2, 5, canvas.dc(), 0, 0));
  ASSERT_TRUE(BitBlt(canvas.dc(), 0, 0, 2, 5, windowDc, 0, 0));
  ReleaseDc(nullptr, windowDc);  // the wrong window releases nothing
  EXPECT_TRUE(FillOpaque(windowDc, all));
  ReleaseDc(window, windowDc);
  EXPECT_FALSE(FillOpaque(windowDc, all));
  EXPECT_EQ(canvas.Pixels(), std::vector<uint32_t>(10, kMarker));

  Dc stale = GetDc(window);
  DestroyWindowSurface(window);
  EXPECT_EQ(GetDc(window), nullptr);
  EXPECT_TRUE(FillOpaque(stale, all));  // still safe: the context holds its pixels
  ReleaseDc(window, stale);
}

TEST(WindowSurfaceTest, ScreenContextMakesCompatibleObjectsAndDrawsNothing) {
  Dc screen = GetDc(nullptr);
  ASSERT_NE(screen, nullptr);
  Dc memory = CreateCompatibleDc(screen);
  Bitmap* bitmap = CreateCompatibleBitmap(screen, 3, 3);
  EXPECT_NE(memory, nullptr);
  EXPECT_EQ(BitmapSize(bitmap).cx, 3);
  RECT all{0, 0, 3, 3};
  EXPECT_TRUE(FillOpaque(screen, all));
  DeleteBitmap(bitmap);
  DeleteDc(memory);
  ReleaseDc(nullptr, screen);
}

// A paint on one thread while others resize the window and read it: the
// painter never writes into freed pixels (checked by the sanitizers), and a
// read always gets the pixels of one whole surface.
TEST(WindowSurfaceTest, PaintAndResizeOnTwoThreads) {
  VUMARA_NEEDS_THREADS();
  Window* window = CreateWindowSurface(40, 30);
  std::atomic<bool> stop{false};
  std::thread painter([&] {
    Canvas frame(40, 30, 0x00102030);
    while (!stop.load()) {
      Dc dc = GetDc(window);
      SetBkColor(dc, Rgb(5, 6, 7));
      RECT all{0, 0, 40, 30};
      FillOpaque(dc, all);
      BitBlt(dc, 0, 0, 40, 30, frame.dc(), 0, 0);
      Point pts[] = {{0, 0}, {39, 29}, {0, 29}};
      Polygon(dc, pts, 3);
      ReleaseDc(window, dc);
    }
  });
  std::thread resizer([&] {
    for (int i = 0; i < 200; ++i) ResizeWindowSurface(window, 10 + i % 37, 5 + i % 23);
  });
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 200; ++i) {
    Size size = ReadWindowPixels(window, &pixels);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
  }
  resizer.join();
  stop = true;
  painter.join();
  Size size = ReadWindowPixels(window, &pixels);
  EXPECT_EQ(size.cx, 10 + 199 % 37);
  EXPECT_EQ(size.cy, 5 + 199 % 23);
  EXPECT_EQ(ReadWindowPixels(nullptr, &pixels).cx, 0);
  EXPECT_TRUE(pixels.empty());
  DestroyWindowSurface(window);
}

// A long read of a window in place: drawing elsewhere goes on meanwhile,
// drawing into the window waits until the read ends, and the reader sees
// one whole frame (the sanitizers check that no write races the read).
TEST(WindowSurfaceTest, ReadInPlaceHoldsOnlyDrawingIntoTheWindow) {
  VUMARA_NEEDS_THREADS();
  Window* window = CreateWindowSurface(8, 4);
  ASSERT_NE(window, nullptr);
  Canvas offscreen(8, 4, 0);
  std::atomic<bool> reading{false};
  std::atomic<bool> drew_offscreen{false};
  std::atomic<bool> painting{false};
  std::atomic<bool> read_ended{false};
  std::atomic<bool> ended_before_paint{false};
  auto wait_for = [](const std::atomic<bool>& flag) {
    for (int i = 0; i < 5000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
  };
  std::vector<uint32_t> first;
  std::vector<uint32_t> last;
  std::thread reader([&] {
    ReadWindowPixelsInPlace(window, [&](const uint32_t* pixels, Size size) {
      first.assign(pixels, pixels + size.cx * size.cy);
      reading = true;
      EXPECT_TRUE(wait_for(drew_offscreen));
      EXPECT_TRUE(wait_for(painting));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // time for the paint to try
      last.assign(pixels, pixels + size.cx * size.cy);
      read_ended = true;
    });
  });
  ASSERT_TRUE(wait_for(reading));
  SetBkColor(offscreen.dc(), Rgb(0, 0, 9));
  RECT all{0, 0, 8, 4};
  EXPECT_TRUE(FillOpaque(offscreen.dc(), all));
  drew_offscreen = true;
  std::thread painter([&] {
    Dc dc = GetDc(window);
    SetBkColor(dc, Rgb(3, 0, 0));
    painting = true;
    FillOpaque(dc, all);
    ended_before_paint = read_ended.load();
    ReleaseDc(window, dc);
  });
  painter.join();
  reader.join();
  EXPECT_TRUE(ended_before_paint);
  EXPECT_EQ(first, std::vector<uint32_t>(32, 0xFFFFFF));
  EXPECT_EQ(last, first);
  EXPECT_EQ(offscreen.Pixels(), std::vector<uint32_t>(32, 0x000009));
  std::vector<uint32_t> now;
  ReadWindowPixels(window, &now);
  EXPECT_EQ(now, std::vector<uint32_t>(32, 0x030000));
  DestroyWindowSurface(window);
}

// Waits up to `ms` milliseconds for `holds()`; says whether it held.
template <typename Condition>
bool WaitUpTo(int ms, Condition holds) {
  for (int i = 0; i < ms && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return holds();
}

// The calls waiting to draw into a window's pixels.
int32_t DrawersWaiting(const Window* window) {
  const raster::TableLock lock;
  const Window* surface = raster::Find<Window>(window);
  return surface != nullptr && surface->buffer ? surface->buffer->drawersWaiting : 0;
}

// Drawing goes first: a read that would begin while a call waits to draw
// into the window waits until that call has drawn, so readers that keep
// coming cannot keep a paint out; the paint waits only for the read that
// was under way.
TEST(WindowSurfaceTest, AReadWaitsForADrawingThatWaitsForAnEarlierRead) {
  VUMARA_NEEDS_THREADS();
  Window* window = CreateWindowSurface(8, 4);
  ASSERT_NE(window, nullptr);
  std::atomic<bool> first_reading{false};
  std::atomic<bool> release_first{false};
  std::thread first([&] {
    ReadWindowPixelsInPlace(window, [&](const uint32_t*, Size) {
      first_reading = true;
      EXPECT_TRUE(WaitUpTo(5000, [&] { return release_first.load(); }));
    });
  });
  ASSERT_TRUE(WaitUpTo(5000, [&] { return first_reading.load(); }));
  std::thread painter([&] {
    Dc dc = GetDc(window);
    SetBkColor(dc, Rgb(3, 0, 0));
    FillOpaque(dc, RECT{0, 0, 8, 4});
    ReleaseDc(window, dc);
  });
  ASSERT_TRUE(WaitUpTo(5000, [&] { return DrawersWaiting(window) == 1; }));
  std::atomic<bool> second_read{false};
  std::vector<uint32_t> second_saw;
  std::thread second([&] {
    ReadWindowPixelsInPlace(window, [&](const uint32_t* pixels, Size size) {
      second_saw.assign(pixels, pixels + size.cx * size.cy);
      second_read = true;
    });
  });
  // Time for the second read to begin, were it let in before the paint.
  EXPECT_FALSE(WaitUpTo(100, [&] { return second_read.load(); })) << "a read began while a paint waited";
  release_first = true;
  painter.join();
  second.join();
  first.join();
  EXPECT_EQ(second_saw, std::vector<uint32_t>(32, 0x030000)) << "the second read sees the paint";
  EXPECT_EQ(DrawersWaiting(window), 0);
  DestroyWindowSurface(window);
}

}  // namespace
}  // namespace vumara::gfx
