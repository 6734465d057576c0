// Each fast way of filling a polygon's interior held to the general one, the
// active list of edges, as its oracle: the same polygons, random ones and the
// edge cases (degenerate, clipped, self-intersecting, far outside), drawn
// each way straight into a bitmap and through the span merger that a filled
// curve shares with its outline, must light exactly the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/portable/raster_shapes.h"

namespace vumara::gfx::raster {
namespace {

constexpr int32_t kW = 61;
constexpr int32_t kH = 47;
constexpr Pixel kBack = 0x00202020;
constexpr Pixel kInk = 0x00FFFF00;

using Polygon = std::vector<Vertex>;

// The two ways Polygon fills: straight into the bitmap (a brush of its own
// colour), or merged row by row with the outline's spans (one colour).
enum class Mode { kBitmap, kMerged };

struct Drawing {
  bool taken = false;  // the way took the polygon
  std::vector<Pixel> pixels;
};

Drawing Draw(FillPath path, Mode mode, const Polygon& v) {
  PixelBuffer buffer(kW, kH, kBack);
  const Surface surface{buffer, kInk};
  Drawing d;
  if (mode == Mode::kBitmap) {
    d.taken = FillPolygonBy(path, surface, std::span<const Vertex>(v));
  } else {
    std::vector<SpanMerger::Open> rows;
    SpanMerger merger(surface, rows);
    d.taken = FillPolygonBy(path, merger, std::span<const Vertex>(v));
  }  // the merger writes what it holds as it goes
  d.pixels.assign(buffer.pixels.begin(), buffer.pixels.end());
  return d;
}

std::string Describe(const Polygon& v) {
  std::string s;
  for (const Vertex& p : v)
    s.append("(").append(std::to_string(p.x)).append(",").append(std::to_string(p.y)).append(")");
  return s;
}

// How many pixels differ, and where the first one is.
std::string Difference(const std::vector<Pixel>& expected, const std::vector<Pixel>& actual) {
  size_t count = 0;
  size_t first = expected.size();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    if (count++ == 0) first = i;
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ, the first at x " + std::to_string(first % kW) + " y " +
         std::to_string(first / kW) + (expected[first] == kInk ? " (left out)" : " (lit too)");
}

// A polygon and the fast ways meant to take it; every way that takes a
// polygon, meant for it or not, must give the oracle's pixels.
struct Case {
  std::string name;
  Polygon vertices;
  std::vector<FillPath> meantFor;
};

struct NamedPath {
  FillPath path;
  const char* name;
};
constexpr NamedPath kFastPaths[] = {{FillPath::kByRows, "by rows"},
                                    {FillPath::kSmall, "small"},
                                    {FillPath::kParallelogram, "parallelogram"},
                                    {FillPath::kRectangle, "rectangle"}};

void ExpectSamePixels(const Case& c) {
  for (Mode mode : {Mode::kBitmap, Mode::kMerged}) {
    const Drawing oracle = Draw(FillPath::kActiveList, mode, c.vertices);
    ASSERT_TRUE(oracle.taken);
    for (const auto& [path, name] : kFastPaths) {
      const Drawing fast = Draw(path, mode, c.vertices);
      const bool meant = std::find(c.meantFor.begin(), c.meantFor.end(), path) != c.meantFor.end();
      const std::string where =
          c.name + ", " + name + (mode == Mode::kMerged ? ", merged" : "") + ": " + Describe(c.vertices);
      if (meant) {
        EXPECT_TRUE(fast.taken) << where << " was refused";
      }
      if (fast.taken) {
        EXPECT_EQ(Difference(oracle.pixels, fast.pixels), "") << where;
      }
    }
  }
}

const std::vector<FillPath> kAny = {FillPath::kByRows};
const std::vector<FillPath> kFew = {FillPath::kByRows, FillPath::kSmall};
const std::vector<FillPath> kSlanted = {FillPath::kByRows, FillPath::kSmall, FillPath::kParallelogram};
const std::vector<FillPath> kUpright = {FillPath::kByRows, FillPath::kSmall, FillPath::kParallelogram,
                                        FillPath::kRectangle};

TEST(FillPathsTest, EdgeCasesLightWhatTheActiveListLights) {
  constexpr int64_t kMax = INT32_MAX;
  constexpr int64_t kMin = INT32_MIN;
  constexpr int64_t k24 = int64_t{1} << 24;  // where the parallelogram's sums stop being exact
  constexpr int64_t k30 = int64_t{1} << 30;  // where crossings stop fitting 64 bits
  const Case cases[] = {
      // Degenerate: no area, or edges retraced.
      {"one point", {{20, 20}, {20, 20}, {20, 20}, {20, 20}}, kUpright},
      {"on one row", {{3, 9}, {50, 9}, {20, 9}}, kFew},
      {"on one column", {{9, 3}, {9, 40}, {9, 20}, {9, 10}}, kFew},
      {"collinear slanted", {{1, 2}, {31, 17}, {11, 7}}, kFew},
      {"flat parallelogram", {{2, 2}, {22, 12}, {42, 22}, {22, 12}}, kSlanted},
      {"zero-width rectangle", {{10, 5}, {10, 30}, {10, 30}, {10, 5}}, kUpright},
      {"zero-height rectangle", {{5, 10}, {30, 10}, {30, 10}, {5, 10}}, kUpright},
      {"repeated vertices", {{5, 5}, {5, 5}, {40, 8}, {40, 8}, {30, 40}, {30, 40}, {5, 5}}, kAny},
      {"retraced edge", {{5, 5}, {50, 30}, {5, 5}, {50, 30}, {10, 40}}, kAny},
      // Self-intersecting: the alternate rule leaves crossed areas out.
      {"star", {{30, 1}, {47, 45}, {3, 17}, {57, 17}, {13, 45}}, kAny},
      {"bow tie", {{5, 5}, {50, 40}, {50, 5}, {5, 40}}, kFew},
      {"crossed square twice", {{5, 5}, {40, 5}, {40, 40}, {5, 40}, {5, 5}, {40, 5}, {40, 40}, {5, 40}}, kAny},
      {"spiral", {{30, 23}, {50, 23}, {50, 43}, {10, 43}, {10, 3}, {55, 3}, {55, 20}, {25, 20}}, kAny},
      // The picture's edges, and shapes that leave it.
      {"the whole picture", {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}}, kUpright},
      {"beyond every side", {{-20, -30}, {kW + 40, -30}, {kW + 40, kH + 10}, {-20, kH + 10}}, kUpright},
      {"above", {{5, -40}, {50, -40}, {50, 0}, {5, 0}}, kUpright},
      {"below", {{5, kH}, {50, kH}, {50, kH + 30}, {5, kH + 30}}, kUpright},
      {"left", {{-40, 5}, {0, 5}, {0, 40}, {-40, 40}}, kUpright},
      {"right", {{kW, 5}, {kW + 9, 5}, {kW + 9, 40}, {kW, 40}}, kUpright},
      {"through a corner", {{-30, 20}, {20, -30}, {70, 20}, {20, 70}}, kSlanted},
      {"slanted across", {{-40, -5}, {90, 30}, {95, 50}, {-35, 15}}, kSlanted},
      {"tall and thin", {{30, -1000}, {31, -1000}, {33, 1000}, {32, 1000}}, kSlanted},
      // Far coordinates: the fast ways' wide and narrow arithmetic.
      {"int32 corners", {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}, kUpright},
      {"int32 diamond", {{kMin, 23}, {30, kMin}, {kMax, 23}, {30, kMax}}, kFew},
      {"int32 star", {{kMin, kMin}, {kMax, kMax}, {kMin, kMax}, {kMax, kMin}, {30, 20}, {kMin, 0}, {kMax, 40}}, kAny},
      {"sliver from far", {{kMin, -7}, {kMax, 50}, {kMax, 53}, {kMin, -4}}, kSlanted},
      {"past 2^24", {{-k24, 10}, {k24 + 40, 30}, {k24 + 40, 33}, {-k24, 13}}, kSlanted},
      {"past 2^30", {{-k30 - 5, -k30}, {k30, k30 + 7}, {k30 + 9, k30 + 7}, {-k30 + 4, -k30}}, kSlanted},
      {"steep past 2^30", {{20, -k30}, {40, k30}, {41, k30}, {21, -k30}}, kSlanted},
      {"diagonal across int32", {{kMin, kMin + 3}, {kMax - 3, kMax}, {kMax, kMax - 3}, {kMin + 3, kMin}}, kSlanted},
  };
  for (const Case& c : cases) ExpectSamePixels(c);
}

// Random shapes of each kind, in a space a little larger than the picture,
// and some far larger; small coordinate ranges make vertices meet, edges
// overlap and shapes fold flat often.
class Shapes {
 public:
  explicit Shapes(uint32_t seed) : random_(seed) {}

  int64_t Between(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random_); }
  Vertex Near(int64_t margin) { return {Between(-margin, kW + margin), Between(-margin, kH + margin)}; }
  int64_t Reach() { return Between(0, 3) == 0 ? 5000 : 25; }

  Polygon Scattered(int count, int64_t margin) {
    Polygon v;
    for (int i = 0; i < count; ++i) v.push_back(Near(margin));
    return v;
  }
  // A filled curve: a walk across the picture closed along a baseline.
  Polygon Curve(int count, int64_t step) {
    Polygon v{{-5, kH + 3}};
    Vertex p{-5, Between(0, kH)};
    for (int i = 0; i < count; ++i) {
      v.push_back(p);
      p.x += Between(-step / 4, step);
      p.y += Between(-step, step);
    }
    v.push_back({p.x, kH + 3});
    return v;
  }
  Polygon Parallelogram() {
    const Vertex a = Near(20);
    const int64_t r = Reach();
    const Vertex d{Between(-r, r), Between(-r, r)};
    // One in four folds flat: across parallel to along.
    const int64_t k = Between(-2, 2);
    const Vertex o = Between(0, 3) == 0 ? Vertex{d.x * k, d.y * k} : Vertex{Between(-12, 12), Between(-12, 12)};
    return {a, {a.x + d.x, a.y + d.y}, {a.x + d.x + o.x, a.y + d.y + o.y}, {a.x + o.x, a.y + o.y}};
  }
  Polygon Rectangle() {
    const Vertex a = Near(20);
    const Vertex b = Between(0, 9) == 0 ? Vertex{a.x, Between(-20, kH + 20)} : Near(20);
    if (Between(0, 1) == 0) return {a, {b.x, a.y}, b, {a.x, b.y}};
    return {a, {a.x, b.y}, b, {b.x, a.y}};
  }

 private:
  std::mt19937 random_;
};

TEST(FillPathsTest, RandomShapesLightWhatTheActiveListLights) {
  Shapes shapes(20270104);
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::string(" ").append(std::to_string(i));
    ExpectSamePixels({"triangle" + n, shapes.Scattered(3, 15), kFew});
    ExpectSamePixels({"quadrilateral" + n, shapes.Scattered(4, 15), kFew});
    ExpectSamePixels({"parallelogram" + n, shapes.Parallelogram(), kSlanted});
    ExpectSamePixels({"rectangle" + n, shapes.Rectangle(), kUpright});
    if (i % 3 != 0) continue;
    ExpectSamePixels({"scattered" + n, shapes.Scattered(static_cast<int>(shapes.Between(5, 40)), 30), kAny});
    ExpectSamePixels({"far scattered" + n, shapes.Scattered(7, 3000), kAny});
    ExpectSamePixels({"curve" + n, shapes.Curve(60, shapes.Between(1, 30)), kAny});
  }
}

}  // namespace
}  // namespace vumara::gfx::raster
