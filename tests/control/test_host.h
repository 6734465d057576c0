// A small host for the control tests: an in-place site that records what the
// control asks of it, on which thread, in order.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hosting.h"
#include "platform/thread.h"

namespace vumara::testing {

// Rectangles compare as text, so a failure shows both.
inline std::string ToString(const RECT& r) {
  std::ostringstream text;
  text << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
  return text.str();
}

class TestSite final : public host::InPlaceSite {
 public:
  RECT pos{10, 20, 202, 212};  // 192 x 192, the default extent at 96 dpi
  RECT clip{0, 0, 1000, 1000};
  HRESULT canActivate = S_OK;
  HRESULT windowContext = S_OK;

  // Every call by name, position changes with their rectangle.
  std::vector<std::string> calls;
  std::vector<RECT> posRectChanges;
  std::vector<platform::ThreadId> callThreads;

  std::function<void(const RECT&)> onPosRectChange;  // e.g. answer with SetObjectRects
  std::function<void()> onInPlaceDeactivate;

  HRESULT CanInPlaceActivate() override {
    Record("CanInPlaceActivate");
    return canActivate;
  }
  HRESULT OnInPlaceActivate() override {
    Record("OnInPlaceActivate");
    return S_OK;
  }
  HRESULT GetWindowContext(RECT* p, RECT* c) override {
    Record("GetWindowContext");
    *p = pos;
    *c = clip;
    return windowContext;
  }
  HRESULT OnUIActivate() override {
    Record("OnUIActivate");
    return S_OK;
  }
  HRESULT OnUIDeactivate() override {
    Record("OnUIDeactivate");
    return S_OK;
  }
  HRESULT OnPosRectChange(const RECT& r) override {
    Record("OnPosRectChange" + ToString(r));
    posRectChanges.push_back(r);
    if (onPosRectChange) onPosRectChange(r);
    return S_OK;
  }
  HRESULT OnInPlaceDeactivate() override {
    Record("OnInPlaceDeactivate");
    if (onInPlaceDeactivate) onInPlaceDeactivate();
    return S_OK;
  }

  void Clear() {
    calls.clear();
    posRectChanges.clear();
    callThreads.clear();
  }

 private:
  void Record(std::string call) {
    calls.push_back(std::move(call));
    callThreads.push_back(platform::CurrentThreadId());
  }
};

}  // namespace vumara::testing
