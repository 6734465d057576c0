// A table of drawing cases that exercise every graphics operation the
// renderer uses, written only against platform/graphics.h, so that the same
// cases draw through Windows GDI (tests/win32/gdi_twin) and through the
// portable raster (gdi_golden_test), and their pixels can be compared.
//
// DrawCaseInto draws one case into a memory context that has a bitmap of the
// case's size selected; it fills the bitmap with kCaseBackground first and
// leaves the context's objects as it found them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace vumara::gfx::cases {

constexpr COLORREF kCaseBackground = 0x00404040;

enum class Kind {
  kFill,        // each shape is a rectangle given as two corners
  kBlit,        // args: x, y, w, h, sx, sy from a patterned 12 x 10 source
  kMirror,      // args as kBlit; StretchBlt with source height -h
  kDirections,  // one line per cell in every direction; args[0] = 1 draws them backwards
  kPolyline,
  kPolygon,
};

struct DrawCase {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  Kind kind = Kind::kFill;
  int32_t penWidth = 1;
  int32_t args[6] = {};
  std::vector<std::vector<Point>> shapes;
};

namespace detail {

inline COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

inline void Fill(Dc dc, COLORREF color, int32_t l, int32_t t, int32_t r, int32_t b) {
  SetBkColor(dc, color);
  RECT rect{l, t, r, b};
  FillOpaque(dc, rect);
}

constexpr int32_t kSourceW = 12;
constexpr int32_t kSourceH = 10;

inline COLORREF SourceColor(int32_t x, int32_t y) { return Rgb(40 + x * 17, 30 + y * 21, (x * 7 + y * 11) % 250); }

// Line directions with many ties (slopes 1/2, 1/3, 2/3, 3/2, 2, 3, 1 in
// every octant), axis lines, some odd slopes, and whole-number lengths.
inline std::vector<Point> Directions() {
  std::vector<Point> d;
  const Point base[] = {{10, 0},
                        {10, 5},
                        {9, 3},
                        {9, 6},
                        {10, 10},
                        {6, 9},
                        {5, 10},
                        {3, 9},
                        {0, 10},
                        {7, 2},
                        {11, 4},
                        {4, 11},
                        {2, 7},
                        {8, 1},
                        {1, 8},
                        {11, 7},
                        {7, 11},
                        {3, 1},
                        {1, 0},
                        {2, 1},
                        {1, 1},
                        {0, 1},
                        {4, 1},
                        // Lengths that are whole numbers: a wide pen's offsets come out exact.
                        {8, 6},
                        {6, 8},
                        {12, 5},
                        {5, 12},
                        {4, 3},
                        {3, 4},
                        {12, 9},
                        {9, 12}};
  for (Point p : base) {
    for (Point s : {Point{1, 1}, Point{-1, 1}, Point{-1, -1}, Point{1, -1}}) {
      Point q{p.x * s.x, p.y * s.y};
      bool seen = false;
      for (Point e : d) seen = seen || (e.x == q.x && e.y == q.y);
      if (!seen) d.push_back(q);
    }
  }
  return d;
}

constexpr int32_t kCell = 28;
constexpr int32_t kCellsPerRow = 12;

inline int32_t DirectionsHeight() {
  return static_cast<int32_t>((Directions().size() + kCellsPerRow - 1) / kCellsPerRow) * kCell;
}

inline void DrawShapes(Dc dc, const DrawCase& c) {
  Pen* pen = CreateSolidPen(c.penWidth, Rgb(255, 255, 0));
  Brush* brush = CreateSolidBrush(Rgb(0, 90, 255));
  Pen* oldPen = SelectPen(dc, pen);
  Brush* oldBrush = SelectBrush(dc, brush);
  if (c.kind == Kind::kDirections) {
    std::vector<Point> dirs = Directions();
    for (size_t i = 0; i < dirs.size(); ++i) {
      int32_t cx = static_cast<int32_t>(i % kCellsPerRow) * kCell + kCell / 2;
      int32_t cy = static_cast<int32_t>(i / kCellsPerRow) * kCell + kCell / 2;
      Point a{cx, cy};
      Point b{cx + dirs[i].x, cy + dirs[i].y};
      Point pts[2] = {c.args[0] ? b : a, c.args[0] ? a : b};
      Polyline(dc, pts, 2);
    }
  }
  for (const std::vector<Point>& shape : c.shapes) {
    if (c.kind == Kind::kPolyline) Polyline(dc, shape.data(), static_cast<int32_t>(shape.size()));
    if (c.kind == Kind::kPolygon) Polygon(dc, shape.data(), static_cast<int32_t>(shape.size()));
  }
  SelectPen(dc, oldPen);
  SelectBrush(dc, oldBrush);
  DeletePen(pen);
  DeleteBrush(brush);
}

inline void DrawCopy(Dc dc, const DrawCase& c) {
  Dc source = CreateCompatibleDc(dc);
  Bitmap* bitmap = CreateCompatibleBitmap(dc, kSourceW, kSourceH);
  Bitmap* previous = SelectBitmap(source, bitmap);
  for (int32_t y = 0; y < kSourceH; ++y) {
    for (int32_t x = 0; x < kSourceW; ++x) Fill(source, SourceColor(x, y), x, y, x + 1, y + 1);
  }
  const int32_t* a = c.args;
  if (c.kind == Kind::kBlit) BitBlt(dc, a[0], a[1], a[2], a[3], source, a[4], a[5]);
  if (c.kind == Kind::kMirror) StretchBlt(dc, a[0], a[1], a[2], a[3], source, a[4], a[5], a[2], -a[3]);
  SelectBitmap(source, previous);
  DeleteBitmap(bitmap);
  DeleteDc(source);
}

}  // namespace detail

inline void DrawCaseInto(Dc dc, const DrawCase& c) {
  using namespace detail;
  SetBkModeOpaque(dc);
  Fill(dc, kCaseBackground, 0, 0, c.width, c.height);
  switch (c.kind) {
    case Kind::kFill: {
      int n = 0;
      for (const std::vector<Point>& r : c.shapes) {
        ++n;
        Fill(dc, Rgb(n * 60 % 256, 255 - n * 40 % 256, n * 97 % 256), r[0].x, r[0].y, r[1].x, r[1].y);
      }
      break;
    }
    case Kind::kBlit:
    case Kind::kMirror:
      DrawCopy(dc, c);
      break;
    case Kind::kDirections:
    case Kind::kPolyline:
    case Kind::kPolygon:
      DrawShapes(dc, c);
      break;
  }
}

// OLE colours whose translation both builds must agree on: every system
// colour index, values around the table's end, RGB values and the forms
// that name no colour.
inline std::vector<OLE_COLOR> ColorCases() {
  std::vector<OLE_COLOR> colors;
  for (OLE_COLOR i = 0; i <= 0x20; ++i) colors.push_back(0x80000000u | i);
  for (OLE_COLOR c : {0x00000000u, 0x00123456u, 0x00FFFFFFu, 0x800000FFu, 0x80001010u, 0x80FFFF05u, 0x01000003u,
                      0x02123456u, 0x03000000u, 0x7F000000u, 0x81000010u, 0xFF000000u, 0xFFFFFFFFu}) {
    colors.push_back(c);
  }
  return colors;
}

inline std::vector<DrawCase> AllCases() {
  using detail::kCell;
  using detail::kCellsPerRow;
  std::vector<DrawCase> cases;
  auto add = [&](DrawCase c) { cases.push_back(std::move(c)); };

  // --- Opaque fills ---
  add({"fill_inside", 16, 12, Kind::kFill, 1, {}, {{{2, 3}, {9, 7}}, {{9, 7}, {10, 8}}, {{12, 2}, {12, 9}}}});
  add({"fill_clipped",
       16,
       12,
       Kind::kFill,
       1,
       {},
       {{{-5, -5}, {4, 3}}, {{12, 9}, {26, 22}}, {{-100, 5}, {1000, 6}}, {{20, 0}, {30, 12}}}});
  add({"fill_reversed", 16, 12, Kind::kFill, 1, {}, {{{9, 7}, {2, 3}}, {{14, 2}, {11, 10}}}});

  // --- Block copies from a 12 x 10 source, clipped at both bitmaps' edges ---
  struct Copy {
    const char* name;
    Kind kind;
    int32_t a[6];
  };
  const Copy copies[] = {
      {"blit_inside", Kind::kBlit, {2, 3, 6, 5, 1, 2}},
      {"blit_src_left_top", Kind::kBlit, {1, 1, 8, 7, -3, -2}},
      {"blit_src_right_bottom", Kind::kBlit, {0, 0, 12, 10, 4, 3}},
      {"blit_dst_left_top", Kind::kBlit, {-3, -2, 9, 8, 0, 0}},
      {"blit_dst_right_bottom", Kind::kBlit, {10, 7, 10, 10, 0, 0}},
      {"blit_both_edges", Kind::kBlit, {-2, 6, 20, 20, -4, -1}},
      {"blit_column", Kind::kBlit, {4, 0, 3, 9, 5, 0}},
      {"blit_zero_width", Kind::kBlit, {3, 3, 0, 5, 0, 0}},
      {"blit_negative_height", Kind::kBlit, {3, 3, 4, -5, 0, 0}},
      {"mirror_whole", Kind::kMirror, {0, 0, 12, 10, 0, 9}},
      {"mirror_part", Kind::kMirror, {3, 2, 5, 6, 2, 6}},
      {"mirror_src_clipped", Kind::kMirror, {0, 0, 12, 12, 0, 8}},
      {"mirror_src_below_top", Kind::kMirror, {0, 0, 12, 6, 0, 12}},
      {"mirror_dst_clipped", Kind::kMirror, {-2, 5, 12, 10, 0, 9}},
      {"mirror_src_columns", Kind::kMirror, {2, 0, 12, 10, -3, 9}},
  };
  for (const Copy& c : copies) {
    DrawCase d{c.name, 16, 12, c.kind, 1, {}, {}};
    for (int i = 0; i < 6; ++i) d.args[i] = c.a[i];
    add(d);
  }

  const int32_t widths[] = {0, 1, 2, 3, 5};
  auto suffix = [](int32_t w) { return "_w" + std::to_string(w); };

  // --- Lines in many directions, each pen width, both ways round ---
  for (int32_t w : widths) {
    for (int32_t reversed : {0, 1}) {
      DrawCase d{"lines" + suffix(w) + (reversed ? "_reversed" : ""),
                 kCellsPerRow * kCell,
                 detail::DirectionsHeight(),
                 Kind::kDirections,
                 w,
                 {},
                 {}};
      d.args[0] = reversed;
      add(d);
    }
  }

  // --- Polylines ---
  struct Shape {
    const char* name;
    int32_t w, h;
    std::vector<std::vector<Point>> shapes;
  };
  const std::vector<Shape> polylines = {
      {"polyline_zigzag", 40, 24, {{{2, 20}, {8, 4}, {14, 18}, {20, 6}, {27, 15}, {37, 3}}}},
      {"polyline_closed", 32, 32, {{{4, 4}, {26, 6}, {20, 27}, {6, 20}, {4, 4}}}},
      {"polyline_curve",  // like a level curve: one point every 4 columns
       48,
       36,
       {{{1, 33},
         {5, 20},
         {9, 25},
         {13, 8},
         {17, 9},
         {21, 30},
         {25, 33},
         {29, 2},
         {33, 17},
         {37, 18},
         {41, 33},
         {45, 12}}}},
      {"polyline_smoothed",  // like a smoothed curve: short steps
       40,
       30,
       {{{1, 27},  {3, 22}, {4, 17}, {5, 14}, {7, 12}, {9, 12},  {10, 13}, {12, 16}, {13, 19}, {15, 20}, {17, 19},
         {19, 15}, {21, 9}, {23, 5}, {25, 4}, {27, 6}, {29, 11}, {31, 18}, {33, 23}, {35, 26}, {38, 27}}}},
      {"polyline_edges",  // points on and beyond the bitmap's edges
       30,
       20,
       {{{0, 0}, {29, 0}, {29, 19}, {0, 19}, {0, 1}},
        {{-8, 10}, {12, -6}, {40, 25}},
        {{-500, -300}, {600, 330}},
        {{15, -1}, {15, 25}}}},
      {"polyline_degenerate",  // zero-length segments and repeated points
       24,
       16,
       {{{5, 5}, {5, 5}}, {{10, 4}, {10, 4}, {16, 4}, {16, 4}, {16, 10}}, {{3, 12}, {4, 12}}, {{20, 2}, {20, 3}}}},
  };
  for (const Shape& s : polylines) {
    for (int32_t w : widths) add({s.name + suffix(w), s.w, s.h, Kind::kPolyline, w, {}, s.shapes});
  }

  // --- Polygons (alternate fill) ---
  const std::vector<Shape> polygons = {
      {"polygon_triangle", 32, 28, {{{3, 24}, {16, 2}, {29, 20}}}},
      {"polygon_rectangle", 24, 20, {{{3, 3}, {20, 3}, {20, 16}, {3, 16}}}},
      {"polygon_concave", 36, 30, {{{2, 2}, {33, 4}, {17, 13}, {31, 27}, {4, 24}, {10, 14}}}},
      {"polygon_star",  // self-intersecting: the centre stays unfilled
       40,
       40,
       {{{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}}}},
      {"polygon_self_touching",  // two triangles sharing one vertex, and a vertex on an edge
       40,
       30,
       {{{2, 2}, {18, 14}, {2, 26}, {2, 2}, {0, 0}}, {{20, 3}, {37, 3}, {28, 14}, {37, 26}, {20, 26}, {28, 14}}}},
      {"polygon_curve",  // like the area under a level curve
       48,
       36,
       {{{1, 34},
         {1, 20},
         {5, 25},
         {9, 8},
         {13, 9},
         {17, 30},
         {21, 34},
         {25, 2},
         {29, 17},
         {33, 18},
         {37, 34},
         {41, 12},
         {45, 12},
         {45, 34}}}},
      {"polygon_thin",  // slivers one pixel wide and nearly flat edges
       40,
       24,
       {{{2, 2}, {38, 3}, {38, 4}, {2, 4}}, {{5, 8}, {6, 20}, {7, 8}}, {{10, 12}, {36, 21}, {36, 22}}}},
      {"polygon_clipped", 30, 24, {{{-10, -6}, {40, 3}, {22, 40}, {-5, 30}}}},
      {"polygon_degenerate", 24, 16, {{{2, 2}, {12, 7}, {22, 12}}, {{4, 12}, {4, 12}, {4, 12}}, {{14, 2}, {20, 2}}}},
  };
  for (const Shape& s : polygons) {
    for (int32_t w : widths) add({s.name + suffix(w), s.w, s.h, Kind::kPolygon, w, {}, s.shapes});
  }

  // --- Wider pens, as tall spots make them ---
  for (int32_t w : {4, 8, 11}) {
    DrawCase d{"lines" + suffix(w), kCellsPerRow * kCell, detail::DirectionsHeight(), Kind::kDirections, w, {}, {}};
    add(d);
    for (const Shape& s : polylines) {
      if (std::string(s.name) == "polyline_curve" || std::string(s.name) == "polyline_smoothed") {
        add({s.name + suffix(w), s.w, s.h, Kind::kPolyline, w, {}, s.shapes});
      }
    }
    add({polygons[5].name + suffix(w), polygons[5].w, polygons[5].h, Kind::kPolygon, w, {}, polygons[5].shapes});
  }

  // --- Whole frames of curves: 100 lines in a 402 x 152 picture ---
  // Points as the curve drawing makes them: x = 1 + i * (400 / 99) and a
  // level between the floor and full scale, both truncated.
  std::vector<Point> curve;
  const float step = 400.0f / 99.0f;
  for (int32_t i = 0; i < 100; ++i) {
    double level = -91.0 + (i * 37 % 97) * 0.9 + (i % 7 == 0 ? 20 : 0);
    curve.push_back({static_cast<int32_t>(1 + i * static_cast<double>(step)),
                     static_cast<int32_t>((level + 91.0) * -150 / 91.0 + 151)});
  }
  std::vector<Point> area = curve;
  area.insert(area.begin(), Point{1, 151});
  area.push_back({curve.back().x, 151});
  for (int32_t w : {0, 2, 3, 6}) {
    add({"frame_polyline" + suffix(w), 402, 152, Kind::kPolyline, w, {}, {curve}});
    add({"frame_polygon" + suffix(w), 402, 152, Kind::kPolygon, w, {}, {area}});
  }
  return cases;
}

}  // namespace vumara::gfx::cases
