// The rest of the control's public surface, as a host or script could drive
// it in any order: puts of any tag, SendArray with blocks of any length,
// lower bound, element type and dimension count, SetFormatArray, draws into
// small contexts, tick passes and repaints on the hand-driven clock,
// activation verbs, moves, window messages, save and load, and destruction
// while active. Each input is one control's life; the checks are the results
// the interface promises and a record that survives whatever state was
// reached.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vumara;

namespace {

constexpr int32_t kMaxBlock = 1 << 14;  // samples; enough for every transform length up to 4096 stereo
constexpr int32_t kMaxSide = 160;       // pixels of a draw or a window

void SendBlock(CVumara2& control, FuzzedDataProvider& in) {
  constexpr VARTYPE kTypes[] = {VT_I2, VT_UI2, VT_I2, VT_I4, VT_R8, VT_UI1, VT_EMPTY};
  SAFEARRAY array;
  array.vt = in.ConsumeBool() ? VT_I2 : kTypes[in.ConsumeIntegral<uint8_t>() % std::size(kTypes)];
  array.cDims = in.ConsumeIntegralInRange<USHORT>(0, 3);
  if (in.ConsumeIntegral<uint8_t>() < 240) array.cDims = 1;
  const int32_t length = in.ConsumeIntegralInRange<int32_t>(0, kMaxBlock);
  array.lowerBound = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
  // The bounds describe what the buffer holds, as a real safe array's do.
  const int64_t upper = static_cast<int64_t>(array.lowerBound) + length - 1;
  array.upperBound = static_cast<LONG>(std::clamp<int64_t>(upper, INT32_MIN, INT32_MAX));
  const int64_t held = std::max<int64_t>(0, static_cast<int64_t>(array.upperBound) - array.lowerBound + 1);
  array.boundStatus = in.ConsumeIntegral<uint8_t>() < 250 ? S_OK : E_INVALIDARG;
  std::vector<int16_t> samples(static_cast<size_t>(held));
  const int16_t amplitude = in.ConsumeIntegral<int16_t>();
  const uint8_t period = in.ConsumeIntegralInRange<uint8_t>(2, 255);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>((i % period < period / 2) ? amplitude : -amplitude);
  }
  // A few samples straight from the input, for edges a square wave misses.
  for (size_t i = 0; i < std::min<size_t>(samples.size(), 32); ++i) samples[i] = in.ConsumeIntegral<int16_t>();
  array.data = (samples.empty() || in.ConsumeIntegral<uint8_t>() == 0) ? nullptr : samples.data();

  SAFEARRAY* pointer = in.ConsumeIntegral<uint8_t>() == 0 ? nullptr : &array;
  const HRESULT hr = control.SendArray(in.ConsumeIntegral<uint8_t>() == 0 ? nullptr : &pointer);
  fuzz::Check(hr == S_OK || hr == E_OUTOFMEMORY, "SendArray gave an unexpected result");
}

void DrawInto(CVumara2& control, FuzzedDataProvider& in) {
  const int32_t w = in.ConsumeIntegralInRange<int32_t>(1, kMaxSide);
  const int32_t h = in.ConsumeIntegralInRange<int32_t>(1, kMaxSide);
  gfx::Dc memory = gfx::CreateCompatibleDc(nullptr);
  gfx::Bitmap* bitmap = gfx::CreateCompatibleBitmap(memory, w, h);
  gfx::Bitmap* old = gfx::SelectBitmap(memory, bitmap);
  const RECT bounds{in.ConsumeIntegralInRange<LONG>(-8, 8), in.ConsumeIntegralInRange<LONG>(-8, 8),
                    in.ConsumeIntegralInRange<LONG>(-8, kMaxSide), in.ConsumeIntegralInRange<LONG>(-8, kMaxSide)};
  const DWORD aspect = in.ConsumeIntegral<uint8_t>() < 240 ? DVASPECT_CONTENT : in.ConsumeIntegral<uint8_t>();
  const HRESULT hr = control.Draw(aspect, memory, &bounds);
  fuzz::Check(hr == S_OK || hr == DV_E_DVASPECT || hr == E_INVALIDARG || hr == S_FALSE,
              "Draw gave an unexpected result");
  gfx::SelectBitmap(memory, old);
  gfx::DeleteBitmap(bitmap);
  gfx::DeleteDc(memory);
}

// Whether the control's extent is at most kMaxBigSide pixels a side. Under
// AutoSize, geometry puts can grow the window to its bound of 8192 pixels a
// side, and every later call then rebuilds and repaints tens of millions of
// pixels: slow under the sanitizers, not wrong, and the hostile-size
// benchmark covers it. An input's sequence ends there.
bool SmallExtent(const CVumara2& control) {
  constexpr LONG kMaxBigSide = 1024;
  constexpr LONG kHimetric = kMaxBigSide * 2540 / 96;
  SIZEL extent{};
  control.GetExtent(DVASPECT_CONTENT, &extent);
  return extent.cx <= kHimetric && extent.cy <= kHimetric;
}

RECT SmallRect(FuzzedDataProvider& in) {
  const LONG left = in.ConsumeIntegralInRange<LONG>(-40, 40);
  const LONG top = in.ConsumeIntegralInRange<LONG>(-40, 40);
  return RECT{left, top, left + in.ConsumeIntegralInRange<LONG>(-4, kMaxSide),
              top + in.ConsumeIntegralInRange<LONG>(-4, kMaxSide)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ManualClock clock;
  FuzzedDataProvider in(data, size);
  fuzz::QuietSite site(SmallRect(in));
  auto control = std::make_unique<CVumara2>(clock);
  control->SetClientSite(&site);

  constexpr UINT kMessages[] = {host::kWmPaint,      host::kWmSize,     host::kWmMove,
                                host::kWmEraseBkgnd, host::kWmSetFocus, host::kWmMouseActivate,
                                host::kWmKillFocus,  host::kWmCommand,  host::kWmNotify};
  constexpr LONG kVerbs[] = {
      host::kVerbInPlaceActivate, host::kVerbUiActivate, host::kVerbShow, host::kVerbPrimary, 1, -3, -6};
  for (int step = 0; step < 64 && in.remaining_bytes() > 0 && SmallExtent(*control); ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
      case 0:
      case 1: {
        const persist::DispId dispid = fuzz::PickDispId(in);
        control->Properties().PutProperty(dispid, fuzz::PickVariant(in));
        break;
      }
      case 2:
      case 3:
        SendBlock(*control, in);
        break;
      case 4:
        control->SetFormatArray(static_cast<FrequencyConstants>(in.ConsumeIntegral<int32_t>()),
                                static_cast<ChannelsConstants>(in.ConsumeIntegralInRange<int32_t>(-1, 3)));
        break;
      case 5:
        DrawInto(*control, in);
        break;
      case 6:
        clock.Advance(in.ConsumeIntegralInRange<uint32_t>(0, 3000));
        break;
      case 7:
        control->DoVerb(kVerbs[in.ConsumeIntegral<uint8_t>() % std::size(kVerbs)]);
        break;
      case 8:
        if (in.ConsumeBool()) {
          control->InPlaceDeactivate();
        } else {
          control->Close();
        }
        break;
      case 9: {
        const RECT pos = SmallRect(in);
        control->SetObjectRects(&pos, &pos);
        break;
      }
      case 10: {
        const UINT message = kMessages[in.ConsumeIntegral<uint8_t>() % std::size(kMessages)];
        control->SendWindowMessage(message, in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint32_t>());
        break;
      }
      case 11: {
        if (in.ConsumeBool()) {
          SIZEL extent{in.ConsumeIntegralInRange<LONG>(-100, 4233), in.ConsumeIntegralInRange<LONG>(-100, 4233)};
          control->SetExtent(in.ConsumeBool() ? DVASPECT_CONTENT : DVASPECT_THUMBNAIL, &extent);
        } else {
          const std::vector<uint8_t> record = fuzz::SaveRecord(*control);
          persist::MemoryStream stream(record);
          fuzz::Check(control->Persistence().Load(&stream) == S_OK, "the control's own record does not load");
        }
        break;
      }
    }
  }
  fuzz::CheckRecordRoundTrip(*control, clock);
  // Half of the lives end with the host's last release while in place active.
  if (in.ConsumeBool()) control->Close();
  control.reset();
  return 0;
}
