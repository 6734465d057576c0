// A stress run of whole controls on the system clock: several host threads,
// each the control's thread of the controls it makes, drive puts (sound and
// hostile), sample blocks, paints, host draws, moves, activation cycles,
// record saves and loads, and destruction while active, while every
// control's repaint and tick workers run at short periods. It checks the
// results the interface promises; the sanitizers check the rest (run it
// under the thread sanitizer to see races, under the address sanitizer to
// see lifetimes).
//
//   vumara_stress [--seconds N] [--threads N] [--seed N]   default 10 s, 4 threads
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control/control.h"
#include "control/persistence.h"
#include "platform/graphics.h"
#include "platform/thread.h"

using namespace vumara;

namespace {

struct Totals {
  std::atomic<int64_t> operations{0};
  std::atomic<int64_t> lives{0};
  std::atomic<int64_t> blocks{0};
  std::atomic<int64_t> failures{0};
};

void Expect(bool holds, const char* what, Totals& totals) {
  if (holds) return;
  totals.failures.fetch_add(1);
  std::fprintf(stderr, "stress: %s\n", what);
}

class Site final : public host::InPlaceSite {
 public:
  RECT pos{0, 0, 160, 96};
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT GetWindowContext(RECT* p, RECT* c) override {
    *p = pos;
    *c = pos;
    return S_OK;
  }
  HRESULT OnPosRectChange(const RECT& r) override {
    pos = r;
    return S_OK;
  }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }
};

class Host {
 public:
  Host(uint64_t seed, Totals& totals) : random_(seed), totals_(totals) {}

  void Run(std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
      Live(deadline);
      totals_.lives.fetch_add(1);
    }
  }

 private:
  int32_t Pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }

  // One control from creation to the host's last release.
  void Live(std::chrono::steady_clock::time_point deadline) {
    Site site;
    auto control = std::make_unique<CVumara2>();
    control->SetClientSite(&site);
    control->put_TickReleaseTime(Pick(1, 20));
    control->put_TickDelayTime(Pick(0, 50));
    Expect(control->DoVerb(host::kVerbInPlaceActivate) == S_OK, "activation failed", totals_);
    control->put_AutoRepaint(Pick(0, 1) ? VARIANT_TRUE : VARIANT_FALSE);
    const int steps = Pick(50, 400);
    for (int step = 0; step < steps && std::chrono::steady_clock::now() < deadline; ++step) {
      Step(*control, site);
      totals_.operations.fetch_add(1);
      platform::DispatchMessages();
    }
    // Most lives end with a Close; the rest with the last release while the
    // control is in place active and its workers run.
    if (Pick(0, 3) != 0) control->Close();
    control.reset();
  }

  void Step(CVumara2& control, Site& site) {
    switch (Pick(0, 13)) {
      case 0:
        control.put_LineType(static_cast<tagLINETYPE>(Pick(0, 7)));
        break;
      case 1:
        control.put_XPos(static_cast<tagXPOS>(Pick(0, 1)));
        break;
      case 2:
        control.put_LineCount(Pick(3, 300));
        break;
      case 3:
        control.put_SpotHeight(Pick(0, 6));
        control.put_SpotInterval(Pick(0, 3));
        break;
      case 4:
        control.put_AutoSize(Pick(0, 1) ? VARIANT_TRUE : VARIANT_FALSE);
        break;
      case 5: {
        // A put of any value through the dispatch, as a script may make it.
        // Geometry stays within the sizes above: a huge value under AutoSize
        // makes a window of 8192 x 8192, bounded but slow, which the hostile
        // benchmark and the fuzzers cover.
        constexpr int32_t kAnyValue[] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                         21, 25, 26, 28, 29, 32, 33, 34, 35, 36};
        const persist::Variant value = persist::Variant::I4(Pick(INT32_MIN, INT32_MAX) >> Pick(0, 31));
        control.Properties().PutProperty(kAnyValue[Pick(0, std::size(kAnyValue) - 1)], value);
        break;
      }
      case 6:
      case 7:
        SendTone(control);
        break;
      case 8:
        Expect(control.Repaint() == S_OK, "Repaint failed", totals_);
        break;
      case 9:
        control.SendWindowMessage(host::kWmPaint, 0, 0);
        break;
      case 10:
        DrawInto(control);
        break;
      case 11: {
        const LONG left = Pick(0, 40);
        const LONG top = Pick(0, 40);
        const RECT pos{left, top, left + Pick(8, 240), top + Pick(8, 160)};
        site.pos = pos;
        control.SetObjectRects(&pos, &pos);
        break;
      }
      case 12:
        if (Pick(0, 1)) {
          control.InPlaceDeactivate();
        } else {
          control.DoVerb(Pick(0, 1) ? host::kVerbInPlaceActivate : host::kVerbUiActivate);
        }
        break;
      case 13: {
        persist::MemoryStream stream;
        Expect(control.Persistence().Save(&stream, true) == S_OK, "Save failed", totals_);
        persist::MemoryStream again(stream.Bytes());
        Expect(control.Persistence().Load(&again) == S_OK, "the control's own record does not load", totals_);
        break;
      }
    }
  }

  void SendTone(CVumara2& control) {
    const int32_t frames = 1 << Pick(2, 12);
    const double frequency = Pick(20, 20000);
    const double amplitude = Pick(0, 32767);
    samples_.resize(static_cast<size_t>(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
      const auto v = static_cast<int16_t>(amplitude * std::sin(2.0 * 3.141592653589793 * frequency * i / 44100.0));
      samples_[2 * i] = samples_[2 * i + 1] = v;
    }
    SAFEARRAY array;
    array.vt = VT_I2;
    array.cDims = 1;
    array.lowerBound = 0;
    array.upperBound = frames * 2 - 1;
    array.data = samples_.data();
    SAFEARRAY* pointer = &array;
    Expect(control.SendArray(&pointer) == S_OK, "SendArray failed", totals_);
    totals_.blocks.fetch_add(1);
  }

  void DrawInto(CVumara2& control) {
    const int32_t w = Pick(1, 200);
    const int32_t h = Pick(1, 120);
    gfx::Dc memory = gfx::CreateCompatibleDc(nullptr);
    gfx::Bitmap* bitmap = gfx::CreateCompatibleBitmap(memory, w, h);
    gfx::Bitmap* old = gfx::SelectBitmap(memory, bitmap);
    const RECT bounds{0, 0, w, h};
    Expect(control.Draw(DVASPECT_CONTENT, memory, &bounds) == S_OK, "Draw failed", totals_);
    gfx::SelectBitmap(memory, old);
    gfx::DeleteBitmap(bitmap);
    gfx::DeleteDc(memory);
  }

  std::mt19937_64 random_;
  Totals& totals_;
  std::vector<int16_t> samples_;
};

bool ReadNumber(const char* text, long long low, long long high, long long* out) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long long seconds = 10;
  long long threads = 4;
  long long seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long long* target = arg == "--seconds"   ? &seconds
                        : arg == "--threads" ? &threads
                        : arg == "--seed"    ? &seed
                                             : nullptr;
    if (target == nullptr || i + 1 == argc || !ReadNumber(argv[++i], 0, 1LL << 40, target) ||
        (target == &threads && (threads < 1 || threads > 64))) {
      std::fprintf(stderr, "usage: vumara_stress [--seconds N] [--threads 1..64] [--seed N]\n");
      return 2;
    }
  }
  Totals totals;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> hosts;
  for (long long t = 0; t < threads; ++t) {
    hosts.emplace_back(
        [&totals, deadline, s = static_cast<uint64_t>(seed * 1000 + t)] { Host(s, totals).Run(deadline); });
  }
  for (std::thread& host : hosts) host.join();
  std::printf(
      "stress: %lld threads for %lld s (seed %lld): %lld operations, %lld control lives, %lld blocks, %lld failures\n",
      threads, seconds, seed, static_cast<long long>(totals.operations.load()),
      static_cast<long long>(totals.lives.load()), static_cast<long long>(totals.blocks.load()),
      static_cast<long long>(totals.failures.load()));
  return totals.failures.load() == 0 ? 0 : 1;
}
