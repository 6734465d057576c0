// Size requests: HIMETRIC and pixels, SetExtent with AutoSize, SnapSize,
// ApplyExtent, moves and resizes of an active control.
#include <gtest/gtest.h>

#include <memory>

#include "control/control.h"
#include "platform/portable/raster.h"
#include "platform/portable/window.h"
#include "render/layout.h"
#include "tests/control/test_host.h"

namespace vumara {
namespace {

using testing::TestSite;
using testing::ToString;

std::string Size(SIZEL s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

SIZEL Extent(const CVumara2& control) {
  SIZEL extent{};
  EXPECT_EQ(control.GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  return extent;
}

class SizingTest : public ::testing::Test {
 protected:
  void TearDown() override { host::SetScreenDpiForTesting(0, 0); }

  void Activate() {
    control_->SetClientSite(&site_);
    ASSERT_EQ(control_->DoVerb(host::kVerbInPlaceActivate), S_OK);
    site_.Clear();
  }

  platform::ManualClock clock_;
  TestSite site_;
  std::unique_ptr<CVumara2> control_ = std::make_unique<CVumara2>(clock_);
};

TEST_F(SizingTest, UnitsConvertAtTheScreensDotsPerInch) {
  SIZEL pixels{};
  const SIZEL extent = Extent(*control_);
  ASSERT_EQ(host::HimetricToPixels(&extent, &pixels), S_OK);
  EXPECT_EQ(Size(extent), "5080x5080");
  EXPECT_EQ(Size(pixels), "192x192");

  host::SetScreenDpiForTesting(120, 144);
  ASSERT_EQ(host::HimetricToPixels(&extent, &pixels), S_OK);
  EXPECT_EQ(Size(pixels), "240x288");
  SIZEL back{};
  ASSERT_EQ(host::PixelsToHimetric(&pixels, &back), S_OK);
  EXPECT_EQ(Size(back), "5080x5080");

  EXPECT_EQ(host::HimetricToPixels(nullptr, &pixels), E_POINTER);
  EXPECT_EQ(host::PixelsToHimetric(&pixels, nullptr), E_POINTER);
}

struct SnapCase {
  const char* name;
  LONG lineCount, lineInterval, borderWidth, spotHeight, spotInterval;
  tagXPOS xPos;
  SIZEL in;
  SIZEL out;
};

TEST_F(SizingTest, SnapSizeFitsWholeLinesAndSpotRows) {
  const SnapCase cases[] = {
      {"defaults", 100, 1, 0, 2, 1, pyBottom, {192, 192}, {201, 190}},
      {"64 rows", 100, 1, 0, 2, 1, pyBottom, {192, 195}, {201, 193}},
      {"middle makes rows odd", 100, 1, 0, 2, 1, pxMiddle, {192, 195}, {201, 196}},
      {"at least 5 rows", 100, 1, 0, 2, 1, pyBottom, {192, 10}, {201, 16}},
      {"at least 5 rows, odd", 100, 1, 0, 2, 1, pxMiddle, {192, -40}, {201, 16}},
      {"margins", 10, 1, 3, 2, 1, pyBottom, {100, 100}, {97, 100}},
      {"wide gaps", 3, 10, 0, 4, 4, pyBottom, {20, 50}, {25, 46}},
      {"negative margin", 10, 0, -2, 1, 0, pyBottom, {50, 50}, {48, 50}},
      // No spot height and no gap: no rows to fit, the height stays.
      {"zero pitch", 10, 1, 0, 0, 0, pyBottom, {100, 77}, {91, 77}},
      {"zero pitch, middle", 10, 1, 0, 0, 0, pxMiddle, {100, -3}, {91, -3}},
  };
  for (const SnapCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVumara2 control(clock_);
    control.put_LineCount(c.lineCount);
    control.put_LineInterval(c.lineInterval);
    control.put_BorderWidth(c.borderWidth);
    control.put_SpotHeight(c.spotHeight);
    control.put_SpotInterval(c.spotInterval);
    control.put_XPos(c.xPos);
    const SIZEL snapped = control.SnapSize(c.in.cx, c.in.cy);
    EXPECT_EQ(Size(snapped), Size(c.out));
    EXPECT_EQ(Size(control.SnapSize(snapped.cx, snapped.cy)), Size(snapped)) << "a snapped size stays";
  }
}

TEST_F(SizingTest, SnapSizeOfASnappedSizeIsThatSizeOverARangeOfInputs) {
  struct Props {
    LONG lineCount, lineInterval, borderWidth, spotHeight, spotInterval;
    tagXPOS xPos;
  };
  const Props sets[] = {
      {100, 1, 0, 2, 1, pyBottom}, {7, 3, 2, 5, 2, pxMiddle}, {3, 0, -1, 1, 0, pxMiddle}, {64, 2, 5, 0, 3, pyBottom}};
  for (const Props& p : sets) {
    CVumara2 control(clock_);
    control.put_LineCount(p.lineCount);
    control.put_LineInterval(p.lineInterval);
    control.put_BorderWidth(p.borderWidth);
    control.put_SpotHeight(p.spotHeight);
    control.put_SpotInterval(p.spotInterval);
    control.put_XPos(p.xPos);
    for (LONG w = -20; w < 700; w += 7) {
      for (LONG h = -20; h < 300; h += 11) {
        const SIZEL once = control.SnapSize(w, h);
        const SIZEL twice = control.SnapSize(once.cx, once.cy);
        ASSERT_EQ(Size(twice), Size(once)) << "from " << w << "x" << h << ", lines " << p.lineCount;
        if (p.xPos == pxMiddle && p.spotHeight + p.spotInterval > 0) {
          const LONG rows = (once.cy - 2 - 2 * p.borderWidth + p.spotInterval) / (p.spotHeight + p.spotInterval);
          ASSERT_EQ(rows % 2, 1) << "odd rows under pxMiddle";
        }
      }
    }
  }
}

TEST_F(SizingTest, SnapSizeOfExtremeValuesStaysWithin32Bits) {
  control_->put_BorderWidth(INT32_MAX);
  control_->put_SpotHeight(INT32_MAX);
  control_->put_SpotInterval(INT32_MAX);
  const SIZEL snapped = control_->SnapSize(INT32_MIN, INT32_MAX);
  EXPECT_EQ(snapped.cx, INT32_MAX);
  EXPECT_EQ(snapped.cy, INT32_MAX);
}

// A margin below zero (or no spot pitch and a size of none) can leave the
// snapping arithmetic no pixels, or fewer. Every way a size snaps gives at
// least one pixel a side, by the one rule SnappedSize states: the extent a
// host sets, the size a window reports, the extent a geometry put snaps
// again, and the window the next paint fits to the extent.
TEST_F(SizingTest, EverySnappedSizeHoldsAPixelASide) {
  struct Case {
    const char* name;
    LONG borderWidth, spotHeight, spotInterval;
    tagXPOS xPos;
    SIZEL pixels;
  };
  const Case cases[] = {
      {"margin -10, one row asked", -10, 2, 1, pyBottom, {506, 1}},
      {"margin -10, middle", -10, 2, 1, pxMiddle, {506, 1}},
      {"margin -1000", -1000, 2, 1, pyBottom, {50, 50}},
      {"margin -2^31", INT32_MIN, 2, 1, pyBottom, {402, 152}},
      {"no pitch, no height", 0, 0, 0, pyBottom, {100, 0}},
  };
  const auto positive = [](SIZEL s) { return s.cx >= 1 && s.cy >= 1; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_ = std::make_unique<CVumara2>(clock_);
    site_ = TestSite();
    site_.onPosRectChange = [&](const RECT& r) { control_->SetObjectRects(&r, &r); };
    Activate();
    control_->put_SpotHeight(c.spotHeight);
    control_->put_SpotInterval(c.spotInterval);
    control_->put_XPos(c.xPos);
    control_->put_AutoSize(VARIANT_TRUE);
    ASSERT_EQ(control_->put_BorderWidth(c.borderWidth), S_OK);
    const SIZEL rule = control_->SnappedSize(c.pixels.cx, c.pixels.cy);
    EXPECT_TRUE(positive(rule)) << Size(rule);
    EXPECT_EQ(Size(control_->SnappedSize(rule.cx, rule.cy)), Size(rule)) << "a snapped size stays";

    // The extent a host sets, and the caller's structure.
    SIZEL extent{};
    host::PixelsToHimetric(&c.pixels, &extent);
    ASSERT_EQ(control_->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    SIZEL pixels{};
    host::HimetricToPixels(&extent, &pixels);
    EXPECT_EQ(Size(pixels), Size(rule)) << "SetExtent";
    // The window the next paint fits to it.
    control_->Repaint();
    const RECT window = control_->WindowRect();
    EXPECT_EQ(Size(SIZEL{window.right - window.left, window.bottom - window.top}), Size(rule)) << "the window";

    // A size the window reports, snapped and told to the site.
    site_.Clear();
    const RECT asked{0, 0, c.pixels.cx, c.pixels.cy};
    control_->SetObjectRects(&asked, &asked);
    ASSERT_FALSE(site_.posRectChanges.empty());
    for (const RECT& r : site_.posRectChanges) {
      EXPECT_TRUE(positive(SIZEL{r.right - r.left, r.bottom - r.top})) << "OnSize " << ToString(r);
    }

    // A geometry put snaps the extent again.
    ASSERT_EQ(control_->put_LineInterval(1), S_OK);
    const SIZEL snappedAgain = Extent(*control_);
    host::HimetricToPixels(&snappedAgain, &pixels);
    EXPECT_TRUE(positive(pixels)) << "ApplyExtent " << Size(pixels);
    control_->InPlaceDeactivate();
  }
}

TEST_F(SizingTest, SetExtentSnapsOnlyForBarTypesUnderAutoSize) {
  struct Case {
    const char* name;
    tagLINETYPE lineType;
    VARIANT_BOOL autoSize;
    SIZEL expected;  // the caller's structure and the extent afterwards
  };
  const Case cases[] = {
      {"bar, AutoSize", ltStandart, VARIANT_TRUE, {5318, 5027}},
      {"bar with ticks, AutoSize", ltColorTransformTick, VARIANT_TRUE, {5318, 5027}},
      {"bar, no AutoSize", ltStandart, VARIANT_FALSE, {5080, 5080}},
      {"curve, AutoSize", ltPolySpline, VARIANT_TRUE, {5080, 5080}},
      {"unknown type above the curves", static_cast<tagLINETYPE>(7), VARIANT_TRUE, {5080, 5080}},
      // Compared as signed: a negative type is a bar type.
      {"negative type", static_cast<tagLINETYPE>(-1), VARIANT_TRUE, {5318, 5027}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVumara2 control(clock_);
    control.put_LineType(c.lineType);
    control.put_AutoSize(c.autoSize);
    SIZEL size{5080, 5080};
    EXPECT_EQ(control.SetExtent(DVASPECT_CONTENT, &size), S_OK);
    EXPECT_EQ(Size(size), Size(c.expected));
    EXPECT_EQ(Size(Extent(control)), Size(c.expected));
  }
  // 5318 x 5027 HIMETRIC is 201 x 190 pixels again.
  const SIZEL snapped{5318, 5027};
  SIZEL pixels{};
  host::HimetricToPixels(&snapped, &pixels);
  EXPECT_EQ(Size(pixels), "201x190");
  EXPECT_EQ(control_->SetExtent(DVASPECT_CONTENT, nullptr), E_POINTER);
}

TEST_F(SizingTest, QuickActivationsExtentIsStoredUnsnapped) {
  control_->put_AutoSize(VARIANT_TRUE);
  const SIZEL size{5080, 5080};
  EXPECT_EQ(control_->SetContentExtent(&size), S_OK);
  EXPECT_EQ(Size(Extent(*control_)), "5080x5080");
  EXPECT_EQ(control_->SetContentExtent(nullptr), E_POINTER);
}

TEST_F(SizingTest, AHugeRectangleKeepsTheWindowsPixelsBounded) {
  Activate();
  // At the window's own place: a move would bring it back to the extent's size.
  const RECT huge{10, 20, 100010, INT32_MAX};
  EXPECT_EQ(control_->SetObjectRects(&huge, &huge), S_OK);
  const gfx::Size surface = gfx::WindowSurfaceSize(control_->FrameWindow());
  EXPECT_EQ(surface.cx, host::OffscreenWindow::kMaxSurfaceSide);
  EXPECT_EQ(surface.cy, host::OffscreenWindow::kMaxSurfaceSide);
  EXPECT_EQ(ToString(control_->WindowRect()), ToString(huge));
  // An inverted rectangle is an empty window.
  const RECT inverted{10, 20, 0, 0};
  EXPECT_EQ(control_->SetObjectRects(&inverted, &inverted), S_OK);
  EXPECT_EQ(gfx::WindowSurfaceSize(control_->FrameWindow()).cx, 0);
  EXPECT_EQ(ToString(control_->WindowRect()), "(10,20,10,20)");
}

TEST_F(SizingTest, AFailingAspectLeavesTheExtent) {
  control_->put_AutoSize(VARIANT_TRUE);  // snaps the default extent to 5318 x 5027
  ASSERT_EQ(Size(Extent(*control_)), "5318x5027");
  SIZEL size{2540, 2540};
  EXPECT_EQ(control_->SetExtent(DVASPECT_THUMBNAIL, &size), DV_E_DVASPECT);
  EXPECT_EQ(Size(size), "5318x2487");  // 96 x 96 snapped to 201 x 94
  EXPECT_EQ(Size(Extent(*control_)), "5318x5027");
}

TEST_F(SizingTest, AMoveGivesTheControlItsExtentsSizeAtTheNewPlace) {
  Activate();
  struct Case {
    int32_t x, y;
    const char* rect;
  };
  const Case cases[] = {
      {30, 40, "(30,40,222,232)"}, {-5, 7, "(-5,7,187,199)"}, {-32768, 32767, "(-32768,32767,-32576,32959)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect);
    site_.Clear();
    EXPECT_EQ(control_->SendWindowMessage(host::kWmMove, 0, host::MakeLParam(c.x, c.y)), 0);
    EXPECT_EQ(ToString(control_->PositionRect()), c.rect);
    EXPECT_EQ(ToString(control_->WindowRect()), c.rect);
    // Moving the window there sends it a WM_MOVE of its own, whose handler
    // finds the rectangle fitted and tells the site the same again.
    ASSERT_FALSE(site_.posRectChanges.empty());
    for (const RECT& r : site_.posRectChanges) EXPECT_EQ(ToString(r), c.rect);
  }
}

TEST_F(SizingTest, ASizeSnapsForBarTypesAndAsksTheHostOnlyForThem) {
  Activate();
  const RECT before = control_->PositionRect();
  struct Case {
    const char* name;
    tagLINETYPE lineType;
    VARIANT_BOOL autoSize;
    int32_t w, h;
    const char* notice;  // null: no site notice
  };
  const Case cases[] = {
      {"bar, AutoSize", ltStandart, VARIANT_TRUE, 192, 195, "(10,20,211,213)"},
      {"bar, no AutoSize", ltStandartTick, VARIANT_FALSE, 192, 195, "(10,20,202,215)"},
      {"curve, AutoSize", ltPolyLine, VARIANT_TRUE, 192, 195, nullptr},
      {"polygon", ltPolygon, VARIANT_FALSE, 300, 20, nullptr},
      // lParam halves are signed 16-bit values.
      {"bar, wrapped halves", ltStandart, VARIANT_FALSE, 0xFFFF, 0x8000, "(10,20,9,-32748)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->put_LineType(c.lineType);
    control_->put_AutoSize(c.autoSize);
    // The puts above re-apply the extent; start from the same rectangle.
    control_->SetObjectRects(&before, &before);
    site_.Clear();
    EXPECT_EQ(control_->SendWindowMessage(host::kWmSize, 0, host::MakeLParam(c.w, c.h)), 0);
    if (c.notice == nullptr) {
      EXPECT_TRUE(site_.posRectChanges.empty());
    } else {
      ASSERT_EQ(site_.posRectChanges.size(), 1u);
      EXPECT_EQ(ToString(site_.posRectChanges[0]), c.notice);
    }
    EXPECT_EQ(ToString(control_->PositionRect()), ToString(before)) << "OnSize leaves the rectangle to the host";
  }
}

TEST_F(SizingTest, ApplyExtentUsesThePreSnapSizeAndTheNextPaintFitsTheRectangle) {
  Activate();
  control_->put_AutoSize(VARIANT_TRUE);  // 192 x 192 snaps to 201 x 190
  ASSERT_EQ(Size(Extent(*control_)), "5318x5027");
  site_.Clear();

  // 60 lines fit 181 pixels; the rectangle first keeps the 201 x 190 the
  // extent had, then the put's own repaint brings it to 181 x 190.
  control_->put_LineCount(60);
  SIZEL pixels{};
  const SIZEL extent = Extent(*control_);
  host::HimetricToPixels(&extent, &pixels);
  EXPECT_EQ(Size(pixels), "181x190");
  // The window's WM_SIZE for the pre-snap rectangle snaps and tells the site
  // first; then ApplyExtent's own notice; then the repaint's FitRectToExtent
  // (through the window's WM_SIZE, then itself).
  const std::vector<std::string> expected = {"(10,20,191,210)", "(10,20,211,210)", "(10,20,191,210)",
                                             "(10,20,191,210)"};
  std::vector<std::string> notices;
  for (const RECT& r : site_.posRectChanges) notices.push_back(ToString(r));
  EXPECT_EQ(notices, expected);
  EXPECT_EQ(ToString(control_->PositionRect()), "(10,20,191,210)");
  EXPECT_EQ(ToString(control_->WindowRect()), "(10,20,191,210)");
}

TEST_F(SizingTest, ApplyExtentBeforeActivationStoresTheRectangleWithoutTheSite) {
  control_->SetClientSite(&site_);
  control_->put_AutoSize(VARIANT_TRUE);
  EXPECT_EQ(Size(Extent(*control_)), "5318x5027");
  EXPECT_EQ(ToString(control_->PositionRect()), "(0,0,192,192)");
  EXPECT_TRUE(site_.calls.empty());
}

TEST_F(SizingTest, FitRectToExtentReportsWhetherItChangedTheRectangle) {
  RECT same{5, 6, 197, 198};
  EXPECT_EQ(control_->FitRectToExtent(&same), S_FALSE);
  RECT other{5, 6, 7, 8};
  EXPECT_EQ(control_->FitRectToExtent(&other), S_OK);
  EXPECT_EQ(ToString(other), "(5,6,197,198)");
  EXPECT_EQ(ToString(control_->PositionRect()), "(5,6,197,198)");
  EXPECT_EQ(control_->FitRectToExtent(nullptr), E_POINTER);
}

}  // namespace
}  // namespace vumara

namespace vumara {
namespace {

TEST_F(SizingTest, HugeGeometryUnderAutoSizeKeepsTheExtentWithinAWindow) {
  // Each value alone would snap the extent to far more pixels than any
  // window has; the value itself stays as written.
  struct Case {
    const char* name;
    HRESULT (CVumara2::*put)(LONG);
    HRESULT (CVumara2::*get)(LONG*);
    LONG value;
  };
  const Case cases[] = {
      {"SpotHeight", &CVumara2::put_SpotHeight, &CVumara2::get_SpotHeight, 16777215},
      {"SpotInterval", &CVumara2::put_SpotInterval, &CVumara2::get_SpotInterval, 65536},
      {"BorderWidth", &CVumara2::put_BorderWidth, &CVumara2::get_BorderWidth, 65536},
      {"LineInterval", &CVumara2::put_LineInterval, &CVumara2::get_LineInterval, 1 << 20},
      {"LineCount", &CVumara2::put_LineCount, &CVumara2::get_LineCount, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_ = std::make_unique<CVumara2>(clock_);
    Activate();
    ASSERT_EQ(control_->put_AutoSize(VARIANT_TRUE), S_OK);
    ASSERT_EQ((control_.get()->*c.put)(c.value), S_OK);
    control_->PaintNow();
    SIZEL pixels{};
    const SIZEL extent = Extent(*control_);
    ASSERT_EQ(host::HimetricToPixels(&extent, &pixels), S_OK);
    EXPECT_GT(pixels.cx, 0);
    EXPECT_GT(pixels.cy, 0);
    EXPECT_LE(pixels.cx, render::kMaxFrameSide);
    EXPECT_LE(pixels.cy, render::kMaxFrameSide);
    const RECT window = control_->WindowRect();
    EXPECT_LE(int64_t{window.right} - window.left, render::kMaxFrameSide);
    EXPECT_LE(int64_t{window.bottom} - window.top, render::kMaxFrameSide);
    LONG stored = 0;
    (control_.get()->*c.get)(&stored);
    if (c.put != &CVumara2::put_LineCount) {
      EXPECT_EQ(stored, c.value);
    }
  }
}

// An extent beyond the largest window snaps to a size within it that snaps
// to itself again: the record that holds it loads back to the same extent
// however often it goes round (a cut-down size would snap to another one
// at each load).
TEST_F(SizingTest, AnExtentSnappedWithinTheBoundSnapsToItselfAgain) {
  ASSERT_EQ(control_->put_AutoSize(VARIANT_TRUE), S_OK);
  for (const SIZEL asked : {SIZEL{3995, 1179648}, SIZEL{1179648, 3995}, SIZEL{216747, 216747}}) {
    SCOPED_TRACE(std::to_string(asked.cx) + " x " + std::to_string(asked.cy));
    SIZEL extent = asked;
    ASSERT_EQ(control_->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    SIZEL pixels{};
    ASSERT_EQ(host::HimetricToPixels(&extent, &pixels), S_OK);
    EXPECT_LE(pixels.cx, render::kMaxFrameSide);
    EXPECT_LE(pixels.cy, render::kMaxFrameSide);
    const SIZEL resnapped = control_->SnapSize(pixels.cx, pixels.cy);
    EXPECT_EQ(resnapped.cx, pixels.cx);
    EXPECT_EQ(resnapped.cy, pixels.cy);
    SIZEL again = extent;
    ASSERT_EQ(control_->SetExtent(DVASPECT_CONTENT, &again), S_OK);
    EXPECT_EQ(again.cx, extent.cx);
    EXPECT_EQ(again.cy, extent.cy);
  }
}

// Whether spot rows must be odd follows XPos, so under AutoSize an XPos put
// snaps the extent again, as the other geometry puts do: otherwise the
// extent stays snapped for the old rows, and the record saved then loads
// into a new control with another extent. Without snapping the put leaves
// the extent and asks the host for nothing.
TEST_F(SizingTest, AnXPosPutSnapsTheExtentAgainOnlyWhileSizesSnap) {
  struct Case {
    const char* name;
    tagLINETYPE lineType;
    VARIANT_BOOL autoSize;
    bool snaps;
  };
  const Case cases[] = {{"bars under AutoSize", ltStandart, VARIANT_TRUE, true},
                        {"ticked bars under AutoSize", ltColorTransformTick, VARIANT_TRUE, true},
                        {"curves under AutoSize", ltPolyLine, VARIANT_TRUE, false},
                        {"bars without AutoSize", ltStandart, VARIANT_FALSE, false}};
  for (const Case& c : cases) {
    for (const LONG xPos : {LONG{pxMiddle}, LONG{791621423}}) {
      SCOPED_TRACE(std::string(c.name) + ", XPos " + std::to_string(xPos));
      control_ = std::make_unique<CVumara2>(clock_);
      site_ = TestSite();
      Activate();
      control_->put_LineType(c.lineType);
      control_->put_AutoSize(c.autoSize);
      SIZEL asked{5080, 5159};  // 192 x 195: 64 rows at pyBottom, 193 pixels high
      ASSERT_EQ(control_->SetExtent(DVASPECT_CONTENT, &asked), S_OK);
      control_->Repaint();  // the window takes the extent's size
      const SIZEL before = Extent(*control_);
      site_.Clear();

      ASSERT_EQ(control_->put_XPos(static_cast<tagXPOS>(xPos)), S_OK);
      SIZEL pixels{};
      const SIZEL after = Extent(*control_);
      host::HimetricToPixels(&after, &pixels);
      if (c.snaps) {
        EXPECT_EQ(Size(pixels), "201x196") << "64 rows made odd: 65";
        EXPECT_EQ(Size(control_->SnapSize(pixels.cx, pixels.cy)), Size(pixels));
      } else {
        EXPECT_EQ(Size(after), Size(before));
        EXPECT_TRUE(site_.posRectChanges.empty());
      }

      persist::MemoryStream saved;
      ASSERT_EQ(control_->Persistence().Save(&saved, true), S_OK);
      CVumara2 loaded(clock_);
      persist::MemoryStream stream(saved.Bytes());
      ASSERT_EQ(loaded.Persistence().Load(&stream), S_OK);
      persist::MemoryStream resaved;
      ASSERT_EQ(loaded.Persistence().Save(&resaved, true), S_OK);
      EXPECT_EQ(resaved.Bytes(), saved.Bytes()) << "the record loads back to itself";
      control_->Close();
    }
  }
}

}  // namespace
}  // namespace vumara
