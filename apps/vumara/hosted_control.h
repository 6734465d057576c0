// A CVumara2 hosted the way a container hosts it: this object is the
// control's in-place site, activates it in an off-screen window of a chosen
// size, answers its requests for a new rectangle, and reads its pixels. Time
// is the clock the control was given, so a ManualClock decides when the
// control's workers run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/control.h"
#include "platform/clock.h"
#include "platform/hosting.h"

namespace vumara::app {

class HostedControl final : public host::InPlaceSite {
 public:
  explicit HostedControl(platform::Clock& clock);
  ~HostedControl();
  HostedControl(const HostedControl&) = delete;
  HostedControl& operator=(const HostedControl&) = delete;

  CVumara2& control() { return control_; }

  // Sets the extent to width x height pixels (the control snaps it under
  // AutoSize) and activates the control in place at the extent's size. False
  // with a cause in *error when activation fails.
  bool Activate(int32_t width, int32_t height, std::string* error);

  // The window's size and current pixels (0x00RRGGBB, rows top to bottom).
  int32_t Width() const;
  int32_t Height() const;
  void ReadPixels(std::vector<uint32_t>* pixels) const;

  // The extent as the control holds it, in HIMETRIC.
  SIZEL Extent() const;

  // host::InPlaceSite.
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT GetWindowContext(RECT* pos, RECT* clip) override;
  HRESULT OnPosRectChange(const RECT& pos) override;
  HRESULT OnInPlaceDeactivate() override { return S_OK; }

 private:
  CVumara2 control_;
  RECT pos_{};
};

}  // namespace vumara::app
