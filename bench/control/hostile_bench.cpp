// Hostile property values against the cost of a call: a table of put
// sequences that a script may send to an active control after a loud block
// of audio (so every line stands high, as in use), each call timed alone
// (the put, then the repaint it asks for), and the process's peak memory
// above its size with an idle control. A second table drives the public API
// with curve line types, whose cost grows with the lines and the pen: each
// call after the puts (a block, a draw, a colour, the control's own record
// loaded back, a repaint period of hand-driven time) under 10 ms, and a
// second of hand-driven time, which holds a hundred repaints (AutoRepaint
// from the record), under 1000 ms: each of them within the bound of a call,
// and no slower than real time.
//
// Each row is run three times (--runs N for another count) and the median
// of its worst calls is compared with the target: one run on a shared
// machine can be far off. The program exits with 1 when a row misses.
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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/control.h"
#include "platform/clock.h"
#include "render/layout.h"
#include "vumara/vumara.h"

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

// A loud block: 32768 stereo frames of full-scale noise (a fixed sequence),
// long enough for the most lines, every line near full scale.
const std::vector<int16_t>& LoudBlock() {
  static const std::vector<int16_t> block = [] {
    std::vector<int16_t> samples(2 * 32768);
    uint32_t state = 12345;
    for (int16_t& s : samples) {
      state = state * 1664525u + 1013904223u;
      s = (state >> 31) != 0 ? int16_t{32767} : int16_t{-32767};
    }
    return samples;
  }();
  return block;
}

struct Timing {
  double worstMs = 0;
  std::string worstCall;
  void Time(const std::string& name, const std::function<void()>& call) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms > worstMs) {
      worstMs = ms;
      worstCall = name;
    }
  }
};

// The median of a row's runs by its worst call.
template <class Result>
Result Median(std::vector<Result> runs) {
  std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.worstMs < b.worstMs; });
  return runs[runs.size() / 2];
}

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
  std::string worstCall;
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
  const std::vector<int16_t>& loud = LoudBlock();
  SAFEARRAY block;
  block.upperBound = static_cast<LONG>(loud.size()) - 1;
  block.data = loud.data();
  SAFEARRAY* blockPointer = &block;
  control->SetFormatArray(static_cast<FrequencyConstants>(44100), STEREO);
  control->SendArray(&blockPointer);
  control->PaintNow();
  ResetPeak();
  const int64_t idleKb = StatusKb("VmRSS:");
  Timing timing;
  std::vector<Step> steps;
  if (autoSize) steps.push_back({"AutoSize=true", [](CVumara2& c) { c.put_AutoSize(VARIANT_TRUE); }});
  steps.insert(steps.end(), sequence.steps.begin(), sequence.steps.end());
  steps.push_back({"SendArray(loud)", [&](CVumara2& c) { c.SendArray(&blockPointer); }});
  for (const Step& step : steps) {
    timing.Time(step.name, [&] { step.put(*control); });
    timing.Time("PaintNow", [&] { control->PaintNow(); });
  }
  Result result{timing.worstMs, timing.worstCall};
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

// Curves through the public API: property texts set in order on a control
// that has drawn a loud block.
struct CurveSequence {
  const char* name;
  std::vector<std::pair<const char*, const char*>> sets;
  // Another loud block after the puts; without it the lines that LineCount
  // adds stay at the floor, all on the centre row.
  bool blockAfter = true;
};

std::vector<CurveSequence> CurveSequences() {
  // The most lines, pens far wider than the picture and a margin that puts
  // nearly every point far outside it.
  const auto outside = [](const char* lineType, const char* xPos) {
    return std::vector<std::pair<const char*, const char*>>{{"LineType", lineType}, {"XPos", xPos},
                                                            {"LineCount", "16384"},  {"SpotHeight", "1000"},
                                                            {"BorderWidth", "-100000"}, {"ShowTicks", "true"}};
  };
  // The most lines, every point inside the picture.
  const auto inside = [](const char* lineType, const char* spotHeight) {
    return std::vector<std::pair<const char*, const char*>>{{"LineType", lineType}, {"XPos", "pxMiddle"},
                                                            {"LineCount", "16384"}, {"SpotHeight", spotHeight},
                                                            {"ShowTicks", "true"}};
  };
  return {
      {"middle splines, margin -100000", outside("ltPolySpline", "pxMiddle")},
      {"the same, new lines at the floor", outside("ltPolySpline", "pxMiddle"), false},
      {"bottom splines, margin -100000", outside("ltPolySpline", "pyBottom")},
      {"middle lines, margin -100000", outside("ltPolyLine", "pxMiddle")},
      {"middle polygons, margin -100000", outside("ltPolygon", "pxMiddle")},
      {"splines, margin -2^31", {{"LineType", "ltPolySpline"}, {"LineCount", "16384"}, {"SpotHeight", "1000"},
                                 {"BorderWidth", "-2147483648"}, {"ShowTicks", "true"}}},
      {"splines, 3 lines, margin -100000", {{"LineType", "ltPolySpline"}, {"LineCount", "3"}, {"SpotHeight", "5000"},
                                            {"BorderWidth", "-100000"}, {"ShowTicks", "true"}}},
      {"middle lines inside, pen 30", inside("ltPolyLine", "30")},
      {"middle lines inside, pen 100", inside("ltPolyLine", "100")},
      {"middle lines inside, pen 300", inside("ltPolyLine", "300")},
      {"middle lines inside, pen 1000", inside("ltPolyLine", "1000")},
      {"middle polygons inside, pen 30", inside("ltPolygon", "30")},
      {"middle polygons inside, pen 100", inside("ltPolygon", "100")},
      {"middle polygons inside, pen 170", inside("ltPolygon", "170")},
      {"middle polygons inside, pen 300", inside("ltPolygon", "300")},
      {"middle polygons inside, pen 600", inside("ltPolygon", "600")},
      {"middle polygons inside, pen 1000", inside("ltPolygon", "1000")},
  };
}

struct CurveResult {
  double worstMs = 0;
  std::string worstCall;
  double secondMs = 0;  // ManualTime::Advance(1000), a hundred repaints
};

CurveResult RunCurves(const CurveSequence& sequence) {
  ManualTime time(WorkerCalls::kInline);
  ControlOptions options;
  options.time = &time;
  Status status;
  const std::unique_ptr<Control> control = Control::Create(options, &status);
  if (!control) {
    std::fprintf(stderr, "no control: %s\n", status.message().c_str());
    std::exit(1);
  }
  // A call the control refuses would time nothing worth a figure.
  const auto must = [](const Status& done, const char* call) {
    if (done) return;
    std::fprintf(stderr, "%s: %s\n", call, done.message().c_str());
    std::exit(1);
  };
  const std::vector<int16_t>& loud = LoudBlock();
  must(control->SetFormat(44100, 2), "SetFormat");
  must(control->Send(loud), "Send");
  Timing timing;
  for (const auto& [name, value] : sequence.sets) {
    timing.Time(std::string(name) + "=" + value, [&, name = name, value = value] {
      if (const Status set = control->Set(name, value); !set) {
        std::fprintf(stderr, "%s=%s: %s\n", name, value, set.message().c_str());
        std::exit(1);
      }
    });
  }
  std::vector<uint8_t> rgba(402 * 152 * 4);
  const RgbaBuffer buffer{rgba.data(), 402, 152, 402 * 4};
  const std::vector<uint8_t> record = control->SaveRecord();
  if (sequence.blockAfter) timing.Time("Send(loud)", [&] { must(control->Send(loud), "Send"); });
  timing.Time("Draw", [&] { must(control->Draw(buffer), "Draw"); });
  timing.Time("Set(BackColor)", [&] { must(control->Set(Property::BackColor, 0x102030), "Set(BackColor)"); });
  timing.Time("LoadRecord(own)", [&] { must(control->LoadRecord(record), "LoadRecord"); });
  timing.Time("Repaint", [&] { control->Repaint(); });
  timing.Time("Advance(20)", [&] { time.Advance(20); });
  CurveResult result{timing.worstMs, timing.worstCall};
  const auto t0 = std::chrono::steady_clock::now();
  time.Advance(1000);
  result.secondMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return result;
}

}  // namespace
}  // namespace vumara

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }
  using vumara::Run;
  bool met = true;
  const auto median = [&](const auto& once) {
    std::vector<decltype(once())> results;
    for (int k = 0; k < runs; ++k) results.push_back(once());
    return vumara::Median(results);
  };
  std::printf("AutoSize false at 402 x 152: worst call (target 10 ms), peak above idle (target 64 MB)\n");
  for (const vumara::Sequence& s : vumara::Sequences()) {
    const vumara::Result r = median([&] { return Run(s, false); });
    const bool ok = r.worstMs < 10.0 && r.peakMb < 64.0;
    met = met && ok;
    std::printf("  %-34s %8.3f ms %5.2fx of target (%s)  %7.1f MB %5.2fx of target  %s\n", s.name, r.worstMs,
                r.worstMs / 10.0, r.worstCall.c_str(), r.peakMb, r.peakMb / 64.0, ok ? "ok" : "MISSED");
  }
  std::printf(
      "\nAutoSize true: worst call against a memset + memcpy of the window's frame (target 40x, at least 1 ms), "
      "peak against the frame's bytes (target 5x)\n");
  for (const vumara::Sequence& s : vumara::Sequences()) {
    const vumara::Result r = median([&] { return Run(s, true); });
    const double floor = vumara::FloorMs(r.windowPixels);
    const double frameMb = std::max(static_cast<double>(r.windowPixels) * 4.0 / (1 << 20), 1.0);
    const bool ok = r.worstMs <= std::max(40.0 * floor, 1.0) && r.peakMb <= 5.0 * frameMb;
    met = met && ok;
    std::printf("  %-34s %9lld px %8.3f ms %6.2fx of floor (%s)  %7.1f MB %5.2fx of a frame  %s\n", s.name,
                static_cast<long long>(r.windowPixels), r.worstMs, r.worstMs / floor, r.worstCall.c_str(), r.peakMb,
                r.peakMb / frameMb, ok ? "ok" : "MISSED");
  }
  std::printf(
      "\nCurves after a loud block at 402 x 152, through the API on hand-driven time: worst call (target 10 ms), "
      "Advance(1000) with its 100 repaints (target 1000 ms)\n");
  for (const vumara::CurveSequence& s : vumara::CurveSequences()) {
    const vumara::CurveResult r = median([&] { return vumara::RunCurves(s); });
    const bool ok = r.worstMs < 10.0 && r.secondMs < 1000.0;
    met = met && ok;
    std::printf("  %-34s %9.3f ms %7.2fx of target (%s)  %10.3f ms %7.2fx of target  %s\n", s.name, r.worstMs,
                r.worstMs / 10.0, r.worstCall.c_str(), r.secondMs, r.secondMs / 1000.0, ok ? "ok" : "MISSED");
  }
  std::printf("\n%s\n", met ? "every target met" : "some target MISSED");
  return met ? 0 : 1;
}
