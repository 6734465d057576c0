// What the fuzz targets share: a host site that grants everything, the record
// states of tests/fuzz/record_state.h (the check that aborts with its reason,
// the round trip every state must survive), and dispids and values of any
// automation tag made from the fuzzer's bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "control/control.h"
#include "control/persistence.h"
#include "control/property_map.h"
#include "tests/fuzz/record_state.h"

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

// Dispids worth aiming at: the properties' own (11 .. 39, with the hole at
// 30 and the two read-only ones), their neighbours and a few far beyond.
inline persist::DispId PickDispId(FuzzedDataProvider& in) {
  constexpr persist::DispId kOthers[] = {0, -1, 1, 0x7FFFFFFF, -4, -501};
  const uint8_t pick = in.ConsumeIntegral<uint8_t>();
  if (pick < 248) return 10 + pick % 31;
  return kOthers[pick % std::size(kOthers)];
}

// An integer as a value of its tag holds it (persist::Variant): sign- or
// zero-extended from the tag's width, so that a VT_I4 carries what a 32-bit
// argument can and the range checks meet their edges.
inline int64_t WithinTag(VARTYPE vt, int64_t bits) {
  switch (vt) {
    case VT_I1:
      return static_cast<int8_t>(bits);
    case VT_UI1:
      return static_cast<uint8_t>(bits);
    case VT_I2:
    case VT_BOOL:
      return static_cast<int16_t>(bits);
    case VT_UI2:
      return static_cast<uint16_t>(bits);
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      return static_cast<int32_t>(bits);
    case VT_UI4:
    case VT_UINT:
      return static_cast<uint32_t>(bits);
    default:  // 64-bit tags, and tags no put takes
      return bits;
  }
}

// A value under any tag the automation layer may hand a put, including ones
// it must refuse (objects, errors, unknown tags), written into `value` so
// that a caller reusing one keeps its string's buffer.
inline void PickVariant(FuzzedDataProvider& in, persist::Variant* value) {
  constexpr VARTYPE kTags[] = {VT_EMPTY, VT_NULL,  VT_I2,   VT_I4,      VT_R4,      VT_R8,      VT_CY,  VT_DATE,
                               VT_BSTR,  VT_ERROR, VT_BOOL, VT_I1,      VT_UI1,     VT_UI2,     VT_UI4, VT_I8,
                               VT_UI8,   VT_INT,   VT_UINT, VT_DECIMAL, VT_UNKNOWN, VT_DISPATCH};
  value->integer = 0;
  value->real = 0.0;
  value->text.clear();
  const uint8_t pick = in.ConsumeIntegral<uint8_t>();
  value->vt = pick < 250 ? kTags[pick % std::size(kTags)] : in.ConsumeIntegral<VARTYPE>();
  switch (value->vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE:
      value->real = in.ConsumeFloatingPoint<double>();
      break;
    case VT_BSTR: {
      const std::string bytes = in.ConsumeRandomLengthString(64);
      value->text.assign(bytes.begin(), bytes.end());
      break;
    }
    default:
      value->integer = WithinTag(value->vt, in.ConsumeIntegral<int64_t>());
      break;
  }
}

inline persist::Variant PickVariant(FuzzedDataProvider& in) {
  persist::Variant value;
  PickVariant(in, &value);
  return value;
}

}  // namespace vumara::fuzz
