// The DLL's frames against the portable renderer's, pixel for pixel: each
// scene of tests/win32/frame_cases.h set up through the interface, activated
// in a real window, fed the scene's blocks as safe arrays, and read back from
// the window through GDI; and the same control drawn through
// IViewObject::Draw into memory device contexts of other sizes, which must
// show what a control of that size shows. The goldens are the portable
// renderer's pictures (tests/win32/golden/*.png, converted to PPM beside the
// test program by scripts/win32-test). A frame that differs is written beside
// them as frames-actual/<case>.ppm.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/win32/container.h"
#include "tests/win32/frame_cases.h"

namespace vumara::test {
namespace {

bool ReadPpm(const std::string& path, std::vector<uint32_t>* pixels, LONG* w, LONG* h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> *w >> *h >> max;
  if (!in || magic != "P6" || max != 255 || *w <= 0 || *h <= 0) return false;
  in.get();
  std::vector<unsigned char> rgb(static_cast<size_t>(*w) * *h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!in) return false;
  pixels->resize(static_cast<size_t>(*w) * *h);
  for (size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  return true;
}

// Counts the pixels that equal the golden's; writes the frame when any
// differs. Prints the figure, which the report of a run keeps.
size_t CompareWithGolden(const frames::FrameCase& c, const char* how, const std::vector<uint32_t>& frame) {
  std::vector<uint32_t> golden;
  LONG w = 0;
  LONG h = 0;
  const std::string path = ProgramDir() + "golden\\" + c.name + ".ppm";
  EXPECT_TRUE(ReadPpm(path, &golden, &w, &h)) << path << " is missing: scripts/win32-test converts the goldens";
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
  if (golden.size() != frame.size()) return 0;
  size_t same = 0;
  for (size_t i = 0; i < frame.size(); ++i) same += frame[i] == golden[i];
  std::printf("frame %-30s %-22s %zu / %zu pixels identical\n", c.name, how, same, frame.size());
  if (same != frame.size()) {
    CreateDirectoryA((ProgramDir() + "frames-actual").c_str(), nullptr);
    WritePpm(ProgramDir() + "frames-actual\\" + c.name + ".ppm", frame, c.width, c.height);
  }
  return same;
}

// The scene's properties, in the order the portable golden was made with.
void SetUpScene(IOleObject* object, IVumara2* control, const frames::FrameCase& c) {
  HDC screen = GetDC(nullptr);
  SIZEL extent{MulDiv(2540, c.width, GetDeviceCaps(screen, LOGPIXELSX)),
               MulDiv(2540, c.height, GetDeviceCaps(screen, LOGPIXELSY))};
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  ASSERT_EQ(control->put_LineCount(frames::kLineCount), S_OK);
  ASSERT_EQ(control->put_BorderStyle(bSingle), S_OK);
  ASSERT_EQ(control->put_BorderColor(frames::kBorderColor), S_OK);
  ASSERT_EQ(control->put_TickDelayTime(frames::kTickDelayTime), S_OK);
  ASSERT_EQ(control->put_TickReleaseTime(frames::kTickReleaseTime), S_OK);
  ASSERT_EQ(control->put_LineType(static_cast<tagLINETYPE>(c.lineType)), S_OK);
  ASSERT_EQ(control->put_XPos(static_cast<tagXPOS>(c.xPos)), S_OK);
}

void FeedScene(IVumara2* control) {
  ASSERT_EQ(control->put_AutoRepaint(VARIANT_FALSE), S_OK);  // each block paints at once; no repaint worker
  ASSERT_EQ(control->SetFormatArray(FQ_44_KHZ, MONO), S_OK);
  for (double gain : frames::kSceneGains) ASSERT_EQ(SendBlock(control, frames::SceneBlock(gain)), S_OK);
}

// IViewObject::Draw into a 32-bit DIB of w x h, bounds (0, 0, w, h).
std::vector<uint32_t> DrawView(IViewObject* view, LONG w, LONG h) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECTL bounds{0, 0, w, h};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory, &bounds, nullptr, nullptr, 0), S_OK);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; p != nullptr && i < out.size(); ++i) out[i] = p[i] & 0x00FFFFFFu;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out;
}

TEST_F(Container, WindowAndViewFramesMatchThePortableRenderer) {
  ShowWindow(parent_, SW_SHOW);
  for (const frames::FrameCase& c : frames::Cases()) {
    if (c.width != 402 || c.height != 152) continue;  // the window's cases; other sizes are drawn below
    SCOPED_TRACE(c.name);
    Ref<IOleObject> object;
    ASSERT_EQ(CreateControl(IID_IOleObject, object.Out()), S_OK);
    Ref<IVumara2> control;
    ASSERT_EQ(object->QueryInterface(IID_IVumara2, control.OutVoid()), S_OK);
    SetUpScene(object.get(), control.get(), c);
    ASSERT_EQ(object->SetClientSite(site_.get()), S_OK);
    RECT pos{0, 0, c.width, c.height};
    ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &pos), S_OK);
    Ref<IOleWindow> oleWindow;
    ASSERT_EQ(object->QueryInterface(IID_IOleWindow, oleWindow.OutVoid()), S_OK);
    HWND window = nullptr;
    ASSERT_EQ(oleWindow->GetWindow(&window), S_OK);
    FeedScene(control.get());

    LONG w = 0;
    LONG h = 0;
    const std::vector<uint32_t> shown = ReadWindowPixels(window, &w, &h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    EXPECT_EQ(CompareWithGolden(c, "window", shown), shown.size());

    // The same control drawn for a host at other sizes.
    Ref<IViewObject> view;
    ASSERT_EQ(object->QueryInterface(IID_IViewObject, view.OutVoid()), S_OK);
    for (const frames::FrameCase& other : frames::Cases()) {
      if (other.lineType != c.lineType || other.xPos != c.xPos || (other.width == 402 && other.height == 152)) continue;
      SCOPED_TRACE(other.name);
      const std::vector<uint32_t> drawn = DrawView(view.get(), other.width, other.height);
      EXPECT_EQ(CompareWithGolden(other, "IViewObject::Draw", drawn), drawn.size());
    }
    // Drawing for the host left the window's own frame alone.
    ASSERT_EQ(control->Repaint(), S_OK);
    EXPECT_EQ(ReadWindowPixels(window), shown);

    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
  }
}

}  // namespace
}  // namespace vumara::test
