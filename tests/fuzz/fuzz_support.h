// What the fuzz targets share: a host site that grants everything, a check
// that aborts with its reason (so libFuzzer keeps the input), the record
// round trip every state must survive, and values of any automation tag made
// from the fuzzer's bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/control.h"
#include "control/persistence.h"
#include "control/property_map.h"

namespace vumara::fuzz {

class QuietSite final : public host::InPlaceSite {
 public:
  explicit QuietSite(RECT pos = RECT{0, 0, 64, 48}) : pos_(pos) {}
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

inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::vector<uint8_t> SaveRecord(CVumara2& control) {
  persist::MemoryStream stream;
  Check(control.Persistence().Save(&stream, true) == S_OK, "Save failed");
  const std::vector<uint8_t> record = stream.Bytes();
  Check(record.size() == persist::kRecordSize, "a saved record is not 162 bytes");
  uint64_t size_max = 0;
  Check(control.Persistence().GetSizeMax(&size_max) == S_OK && size_max == record.size(), "GetSizeMax differs");
  return record;
}

// Whatever state a control reached, its record loads into a new control and
// saves back to the same bytes.
inline void CheckRecordRoundTrip(CVumara2& control, platform::Clock& clock) {
  const std::vector<uint8_t> record = SaveRecord(control);
  CVumara2 again(clock);
  persist::MemoryStream saved(record);
  Check(again.Persistence().Load(&saved) == S_OK, "a saved record does not load");
  Check(SaveRecord(again) == record, "a saved record does not load back to itself");
}

// Dispids worth aiming at: the interface's own (1 .. 29) and a few beyond.
inline persist::DispId PickDispId(FuzzedDataProvider& in) {
  constexpr persist::DispId kOthers[] = {0, -1, 30, 0x7FFFFFFF, -4, -501};
  const uint8_t pick = in.ConsumeIntegral<uint8_t>();
  if (pick < 232) return 1 + pick % 29;
  return kOthers[pick % std::size(kOthers)];
}

// A value under any tag the automation layer may hand a put, including ones
// it must refuse (objects, errors, unknown tags).
inline persist::Variant PickVariant(FuzzedDataProvider& in) {
  constexpr VARTYPE kTags[] = {VT_EMPTY, VT_NULL,  VT_I2,   VT_I4,      VT_R4,      VT_R8,      VT_CY,  VT_DATE,
                               VT_BSTR,  VT_ERROR, VT_BOOL, VT_I1,      VT_UI1,     VT_UI2,     VT_UI4, VT_I8,
                               VT_UI8,   VT_INT,   VT_UINT, VT_DECIMAL, VT_UNKNOWN, VT_DISPATCH};
  persist::Variant value;
  const uint8_t pick = in.ConsumeIntegral<uint8_t>();
  value.vt = pick < 250 ? kTags[pick % std::size(kTags)] : in.ConsumeIntegral<VARTYPE>();
  switch (value.vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE:
      value.real = in.ConsumeFloatingPoint<double>();
      break;
    case VT_BSTR: {
      const std::string bytes = in.ConsumeRandomLengthString(64);
      value.text.assign(bytes.begin(), bytes.end());
      break;
    }
    default:
      value.integer = in.ConsumeIntegral<int64_t>();
      break;
  }
  return value;
}

}  // namespace vumara::fuzz
