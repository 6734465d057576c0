// The frames the Windows control must show, drawn by the portable control
// over the portable raster: each case of tests/win32/frame_cases.h activated
// in a window of its size, fed the scene's block, and read back. The test
// holds the pictures to the committed goldens, so a change of the portable
// drawing shows here first; with VUMARA_WRITE_WIN32_GOLDEN=1 it writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/control.h"
#include "platform/clock.h"
#include "platform/hosting.h"
#include "platform/portable/raster.h"
#include "tests/win32/frame_cases.h"

namespace vumara::test {
namespace {

class Site final : public host::InPlaceSite {
 public:
  explicit Site(RECT pos) : pos_(pos) {}
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT GetWindowContext(RECT* pos, RECT* clip) override {
    *pos = pos_;
    *clip = pos_;
    return S_OK;
  }
  HRESULT OnPosRectChange(const RECT&) override { return S_OK; }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }

 private:
  RECT pos_;
};

// The control as the Windows test sets it up through COM, in the same order.
std::vector<uint32_t> RenderCase(const frames::FrameCase& c) {
  platform::ManualClock clock;  // never advanced: ticks hold where the block put them
  CVumara2 control(clock);
  Site site(RECT{0, 0, c.width, c.height});
  control.SetClientSite(&site);
  const SIZEL pixels{c.width, c.height};
  SIZEL extent{};
  host::PixelsToHimetric(&pixels, &extent);
  control.SetExtent(DVASPECT_CONTENT, &extent);
  control.put_LineCount(frames::kLineCount);
  control.put_BorderStyle(bSingle);
  control.put_BorderColor(frames::kBorderColor);
  control.put_TickDelayTime(frames::kTickDelayTime);
  control.put_TickReleaseTime(frames::kTickReleaseTime);
  control.put_LineType(static_cast<tagLINETYPE>(c.lineType));
  control.put_XPos(static_cast<tagXPOS>(c.xPos));
  EXPECT_EQ(control.DoVerb(host::kVerbInPlaceActivate), S_OK);
  control.put_AutoRepaint(0);
  control.SetFormatArray(FQ_44_KHZ, MONO);
  for (double gain : frames::kSceneGains) {
    const std::vector<int16_t> block = frames::SceneBlock(gain);
    SAFEARRAY array;
    array.vt = VT_I2;
    array.lowerBound = 0;
    array.upperBound = static_cast<LONG>(block.size()) - 1;
    array.data = block.data();
    SAFEARRAY* p = &array;
    control.SendArray(&p);
  }
  std::vector<uint32_t> out;
  gfx::Window* window = control.FrameWindow();
  const gfx::Size size = gfx::WindowSurfaceSize(window);
  EXPECT_EQ(size.cx, c.width);
  EXPECT_EQ(size.cy, c.height);
  out.resize(static_cast<size_t>(size.cx) * size.cy);
  gfx::ReadWindowPixels(window, out.data());
  control.Close();
  control.SetClientSite(nullptr);
  return out;
}

TEST(Win32GoldenFrames, PortableFramesMatchTheCommittedGoldens) {
  const char* write = std::getenv("VUMARA_WRITE_WIN32_GOLDEN");
  const bool writing = write != nullptr && std::string(write) == "1";
  for (const frames::FrameCase& c : frames::Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> frame = RenderCase(c);
    ASSERT_EQ(frame.size(), static_cast<size_t>(c.width) * c.height);
    const std::string golden = std::string(VUMARA_WIN32_GOLDEN_DIR) + "/" + c.name + ".png";
    std::string error;
    if (writing) {
      ASSERT_TRUE(gfx::WritePng(golden, frame.data(), c.width, c.height, &error)) << error;
      continue;
    }
    std::vector<uint32_t> expected;
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(gfx::ReadPng(golden, &expected, &w, &h, &error)) << error;
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    size_t differing = 0;
    for (size_t i = 0; i < frame.size(); ++i) differing += (frame[i] & 0xFFFFFFu) != (expected[i] & 0xFFFFFFu);
    if (differing != 0) {
      std::filesystem::create_directories(VUMARA_WIN32_ACTUAL_DIR);
      const std::string actual = std::string(VUMARA_WIN32_ACTUAL_DIR) + "/" + c.name + ".png";
      gfx::WritePng(actual, frame.data(), c.width, c.height, nullptr);
      ADD_FAILURE() << differing << " of " << frame.size() << " pixels differ; the frame is in " << actual;
    }
  }
}

// The scene must light something in every mode, or the comparison under
// Wine would compare empty pictures.
TEST(Win32GoldenFrames, SceneLightsBarsAndTicks) {
  const frames::FrameCase c{"check", frames::kStandart, frames::kBottom, 402, 152};
  const std::vector<uint32_t> frame = RenderCase(c);
  int lit = 0;
  int unlit = 0;
  for (uint32_t p : frame) {
    lit += (p & 0xFFFFFFu) == 0x00FF00u;    // LineLowColor, as 0x00RRGGBB
    unlit += (p & 0xFFFFFFu) == 0x005500u;  // BackLineLowColor
  }
  EXPECT_GT(lit, 1000);
  EXPECT_GT(unlit, 1000);
}

}  // namespace
}  // namespace vumara::test
