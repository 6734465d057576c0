// Hostile property values against the cost of a call: a table of put
// sequences that a script may send to an active control, each call timed
// alone (the put, then the repaint it asks for), and the process's peak
// memory above its size with an idle control.
//
// Targets: with AutoSize false at 402 x 152, every call under 10 ms and the
// peak under 64 MB above idle. With AutoSize true the window follows the
// snapped extent (kept within the largest window), so a call may cost what
// a frame of that window costs: every call within 40 times a memset plus a
// memcpy of the window's frame (measured in the same run; a put under
// AutoSize that changes the window's size rebuilds the surfaces for the old
// size and once for the new one, paints once, and resizes the window, the
// back buffer and the unlit frame in fresh memory), at least 1 ms for the
// clock's grain, and the peak within 5 frames of it (the window, the back
// buffer, the unlit frame and the two spot surfaces are each at most one
// frame).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/control.h"
#include "platform/clock.h"
#include "render/layout.h"

namespace vumara {
namespace {

// A host that answers every position request with SetObjectRects, as form
// containers do, so the window follows the control's extent.
class Site final : public host::InPlaceSite {
 public:
  CVumara2* control = nullptr;
  RECT pos{0, 0, 402, 152};
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT GetWindowContext(RECT* p, RECT* c) override {
    *p = pos;
    *c = RECT{0, 0, 1 << 20, 1 << 20};
    return S_OK;
  }
  HRESULT OnPosRectChange(const RECT& r) override {
    pos = r;
    if (control != nullptr) control->SetObjectRects(&r, &r);
    return S_OK;
  }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }
};

// Kilobytes of a /proc/self/status line.
int64_t StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, n, key) == 0) return std::stoll(line.substr(n + 1));
  }
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using Put = std::function<void(CVumara2&)>;
struct Step {
  const char* name;
  Put put;
};
Step Long(const char* name, HRESULT (CVumara2::*put)(LONG), LONG value) {
  return {name, [put, value](CVumara2& c) { (c.*put)(value); }};
}

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Sequence> Sequences() {
  const Step spotHeight = Long("SpotHeight=16777215", &CVumara2::put_SpotHeight, 16777215);
  const Step spotInterval = Long("SpotInterval=65536", &CVumara2::put_SpotInterval, 65536);
  const Step border = Long("BorderWidth=65536", &CVumara2::put_BorderWidth, 65536);
  const Step negativeBorder = Long("BorderWidth=-4000", &CVumara2::put_BorderWidth, -4000);
  const Step veryNegativeBorder = Long("BorderWidth=-2^31", &CVumara2::put_BorderWidth, INT32_MIN);
  const Step lineInterval = Long("LineInterval=2^30", &CVumara2::put_LineInterval, 1 << 30);
  const Step fewLines = Long("LineCount=3", &CVumara2::put_LineCount, 3);
  const Step manyLines = Long("LineCount=2^31-1", &CVumara2::put_LineCount, INT32_MAX);
  const Step noPitch = Long("SpotHeight=0", &CVumara2::put_SpotHeight, 0);
  const Step noGap = Long("SpotInterval=0", &CVumara2::put_SpotInterval, 0);
  const Step spline = {"LineType=5", [](CVumara2& c) { c.put_LineType(static_cast<tagLINETYPE>(5)); }};
  const Step middle = {"XPos=1", [](CVumara2& c) { c.put_XPos(pxMiddle); }};
  const Step gradient = {"LineType=1", [](CVumara2& c) { c.put_LineType(static_cast<tagLINETYPE>(1)); }};
  return {
      {"SpotHeight", {spotHeight}},
      {"SpotInterval", {spotInterval}},
      {"BorderWidth", {border}},
      {"negative BorderWidth, 3 lines", {fewLines, negativeBorder}},
      {"BorderWidth -2^31", {veryNegativeBorder}},
      {"LineInterval", {lineInterval}},
      {"LineCount", {manyLines}},
      {"no spot pitch", {noPitch, noGap}},
      {"all geometry huge", {spotHeight, spotInterval, border, lineInterval, manyLines}},
      {"huge, then middle gradient bars", {spotInterval, middle, gradient, negativeBorder, fewLines}},
      {"negative border, splines", {spline, fewLines, negativeBorder, lineInterval}},
  };
}

struct Result {
  double worstMs = 0;
  const char* worstCall = "";
  double peakMb = 0;
  int64_t windowPixels = 0;
};

Result Run(const Sequence& sequence, bool autoSize) {
  platform::ManualClock clock;
  Site site;
  auto control = std::make_unique<CVumara2>(clock);
  site.control = control.get();
  control->SetClientSite(&site);
  control->DoVerb(host::kVerbInPlaceActivate);
  const RECT start{0, 0, 402, 152};
  control->SetObjectRects(&start, &start);
  control->PaintNow();
  ResetPeak();
  const int64_t idleKb = StatusKb("VmRSS:");
  Result result;
  const auto timed = [&](const char* name, const std::function<void()>& call) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms > result.worstMs) {
      result.worstMs = ms;
      result.worstCall = name;
    }
  };
  std::vector<Step> steps;
  if (autoSize) steps.push_back({"AutoSize=true", [](CVumara2& c) { c.put_AutoSize(VARIANT_TRUE); }});
  steps.insert(steps.end(), sequence.steps.begin(), sequence.steps.end());
  for (const Step& step : steps) {
    timed(step.name, [&] { step.put(*control); });
    timed("PaintNow", [&] { control->PaintNow(); });
  }
  const RECT window = control->WindowRect();
  result.windowPixels = std::min<int64_t>(int64_t{window.right} - window.left, render::kMaxFrameSide) *
                        std::min<int64_t>(int64_t{window.bottom} - window.top, render::kMaxFrameSide);
  result.peakMb = static_cast<double>(StatusKb("VmHWM:") - idleKb) / 1024.0;
  control->InPlaceDeactivate();
  control.reset();
  return result;
}

// A memset plus a memcpy of a frame of `pixels`, in milliseconds (the
// median of 5, in memory already touched).
double FloorMs(int64_t pixels) {
  if (pixels <= 0) return 0;
  std::vector<uint32_t> frame(static_cast<size_t>(pixels)), window(static_cast<size_t>(pixels));
  std::vector<double> times;
  for (int k = 0; k < 5; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memset(frame.data(), 0x20, frame.size() * sizeof(uint32_t));
    std::memcpy(window.data(), frame.data(), frame.size() * sizeof(uint32_t));
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

}  // namespace
}  // namespace vumara

int main() {
  using vumara::Run;
  bool met = true;
  std::printf("AutoSize false at 402 x 152: worst call (target 10 ms), peak above idle (target 64 MB)\n");
  for (const vumara::Sequence& s : vumara::Sequences()) {
    const vumara::Result r = Run(s, false);
    const bool ok = r.worstMs < 10.0 && r.peakMb < 64.0;
    met = met && ok;
    std::printf("  %-34s %8.3f ms %5.2fx of target (%s)  %7.1f MB %5.2fx of target  %s\n", s.name, r.worstMs,
                r.worstMs / 10.0, r.worstCall, r.peakMb, r.peakMb / 64.0, ok ? "ok" : "MISSED");
  }
  std::printf(
      "\nAutoSize true: worst call against a memset + memcpy of the window's frame (target 40x, at least 1 ms), "
      "peak against the frame's bytes (target 5x)\n");
  for (const vumara::Sequence& s : vumara::Sequences()) {
    const vumara::Result r = Run(s, true);
    const double floor = vumara::FloorMs(r.windowPixels);
    const double frameMb = std::max(static_cast<double>(r.windowPixels) * 4.0 / (1 << 20), 1.0);
    const bool ok = r.worstMs <= std::max(40.0 * floor, 1.0) && r.peakMb <= 5.0 * frameMb;
    met = met && ok;
    std::printf("  %-34s %9lld px %8.3f ms %6.2fx of floor (%s)  %7.1f MB %5.2fx of a frame  %s\n", s.name,
                static_cast<long long>(r.windowPixels), r.worstMs, r.worstMs / floor, r.worstCall, r.peakMb,
                r.peakMb / frameMb, ok ? "ok" : "MISSED");
  }
  std::printf("\n%s\n", met ? "every target met" : "some target MISSED");
  return 0;
}
