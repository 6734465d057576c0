/*
 * Plays the container for one control: it supplies the site, the extent and the window rectangle,
 * then lets the control paint into a window whose pixels can be copied out. Activate settles the
 * extent first, turns it into pos_ and only then runs the verb, because GetWindowContext answers
 * from pos_. Width, Height and ReadPixels ask for the frame window on each call, so they are meant
 * for use after a successful Activate.
 */
#include "apps/vumara/hosted_control.h"

#include "platform/portable/raster.h"

namespace vumara::app {

HostedControl::HostedControl(platform::Clock& clock) : control_(clock) { control_.SetClientSite(this); }

HostedControl::~HostedControl() {
  // Closed while the site is still set, so calls the control makes on its way down reach this
  // object.
  control_.Close();
  control_.SetClientSite(nullptr);
}

bool HostedControl::Activate(int32_t width, int32_t height, std::string* error) {
  SIZEL pixels{width, height};
  SIZEL extent{};
  host::PixelsToHimetric(&pixels, &extent);
  control_.SetExtent(DVASPECT_CONTENT, &extent);
  // The window takes the extent's pixel size, snapped or not, so the first
  // paint finds the two in agreement.
  control_.GetExtent(DVASPECT_CONTENT, &extent);
  host::HimetricToPixels(&extent, &pixels);
  pos_ = RECT{0, 0, pixels.cx, pixels.cy};
  const HRESULT hr = control_.DoVerb(host::kVerbInPlaceActivate);
  if (FAILED(hr) || control_.FrameWindow() == nullptr) {
    *error = "the control could not be activated in an off-screen window";
    return false;
  }
  return true;
}

HRESULT HostedControl::GetWindowContext(RECT* pos, RECT* clip) {
  if (pos == nullptr || clip == nullptr) return E_POINTER;
  *pos = pos_;
  *clip = pos_;
  return S_OK;
}

HRESULT HostedControl::OnPosRectChange(const RECT& pos) {
  // A container gives the control the rectangle it asks for.
  pos_ = pos;
  return control_.SetObjectRects(&pos, &pos);
}

int32_t HostedControl::Width() const { return gfx::WindowSurfaceSize(control_.FrameWindow()).cx; }
int32_t HostedControl::Height() const { return gfx::WindowSurfaceSize(control_.FrameWindow()).cy; }

void HostedControl::ReadPixels(std::vector<uint32_t>* pixels) const {
  gfx::Window* window = control_.FrameWindow();
  const gfx::Size size = gfx::WindowSurfaceSize(window);
  // Widened before the multiplication, so the product is taken in size_t.
  pixels->resize(static_cast<size_t>(size.cx) * size.cy);
  gfx::ReadWindowPixels(window, pixels->data());
}

SIZEL HostedControl::Extent() const {
  SIZEL size{};
  control_.GetExtent(DVASPECT_CONTENT, &size);
  return size;
}

}  // namespace vumara::app
