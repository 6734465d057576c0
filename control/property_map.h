// The property map: the ordered table of entries behind the persisted record,
// the tagged values (a VARIANT subset) that go out and come back through the
// control's property gets and puts, the automation layer's conversions of
// those values, and the property-dispatch interface the record is read and
// written through.
//
// The record code sees the control only as a PropertyDispatch: the Windows
// build can give it one over IDispatch::Invoke; every build has the one over
// CVumara2's own gets and puts (CVumara2::PropertyDispatchImpl).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "control/property_table.h"
#include "platform/automation.h"

namespace vumara::persist {

using DispId = int32_t;

// Automation failures the conversions and the dispatch report, by their
// Windows values (named apart from the system's macros).
constexpr HRESULT kDispTypeMismatch = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT kDispOverflow = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT kDispMemberNotFound = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT kDispBadVarType = static_cast<HRESULT>(0x80020008u);

// A tagged value. `integer` holds every integer tag (VT_I1 .. VT_UI8 and
// VT_INT / VT_UINT sign- or zero-extended, VT_UI8 as its bit pattern), VT_BOOL
// (the 16-bit value sign-extended), VT_ERROR (the 32-bit code) and VT_CY (the
// 64-bit count of 1/10000 units); `real` holds VT_R4, VT_R8 and VT_DATE;
// `text` holds VT_BSTR (UTF-16 without its terminator).
struct Variant {
  VARTYPE vt = VT_EMPTY;
  int64_t integer = 0;
  double real = 0.0;
  std::u16string text;

  static Variant I4(int32_t value);
  static Variant UI4(uint32_t value);
  static Variant Bool(VARIANT_BOOL value);
  static Variant Integer(VARTYPE vt, int64_t value);
  static Variant Real(VARTYPE vt, double value);
  static Variant String(std::u16string value);
};

// VariantChangeType to VT_I4, VT_UI4 or VT_BOOL, as the automation layer
// converts a property put's argument: a value of the target tag passes
// unchanged; integers that do not fit give kDispOverflow; VT_R4, VT_R8,
// VT_DATE and VT_CY round to the nearest integer, halves to even (NaN and
// values beyond the range give kDispOverflow); VT_BOOL converts as its
// 16-bit value (VARIANT_TRUE is -1); anything converts to VT_BOOL as
// "non-zero"; a string converts when it holds a decimal number (optional
// sign, digits, fraction, exponent, surrounding blanks; for VT_BOOL also
// "true" / "false"), else kDispTypeMismatch. VT_EMPTY, VT_NULL, VT_ERROR,
// objects and other tags give kDispTypeMismatch; another target gives
// kDispBadVarType.
HRESULT ChangeType(const Variant& in, VARTYPE to, Variant* out);

// The control's properties by dispid, as IDispatch::Invoke reaches them: a
// get gives the value with the tag of the property's automation type
// (OLE_COLOR: VT_UI4, long and the enumerations: VT_I4, VARIANT_BOOL:
// VT_BOOL); a put converts its argument to that type first (ChangeType) and
// fails with the conversion's error. Unknown dispids, and puts of read-only
// properties, give kDispMemberNotFound.
class PropertyDispatch {
 public:
  virtual HRESULT GetProperty(DispId dispid, Variant* value) = 0;
  virtual HRESULT PutProperty(DispId dispid, const Variant& value) = 0;
  // A record's load puts its entries between these two calls (the second
  // comes whether the load succeeds or not), so that what the puts ask of
  // the control afterwards, such as a repaint, can be done once for the
  // whole record.
  virtual void BeginLoad() {}
  virtual void EndLoad() {}

 protected:
  ~PropertyDispatch() = default;
};

// The automation type of a property, VT_EMPTY for an unknown dispid.
VARTYPE PropertyType(DispId dispid);

// One entry of the property map. Raw entries are copied straight from the
// extent; value entries go through the dispatch by dispid.
struct MapEntry {
  const char* name;  // a label of the map; never written to the record
  enum class Kind { kRawWidth, kRawHeight, kValue } kind;
  DispId dispid;  // value entries only
};

constexpr size_t kPropertyMapSize = 28;

// The map in record order, from the property table: the extent's width and
// height, then one value entry per read-write property, labelled with that
// property's name. The values are the properties in table order, each as
// often as its Record column says. LineCount says 2 and HighPoint 0, so the
// entries labelled MidPoint and HighPoint carry dispids 24 and 25: the record
// holds LineCount twice and MidPoint once, and HighPoint (26) is neither
// saved nor restored. Hosts' records depend on this layout, so it stays.
constexpr std::array<MapEntry, kPropertyMapSize> MakePropertyMap() {
  std::array<MapEntry, kPropertyMapSize> map{};
  map[0] = {"_cx", MapEntry::Kind::kRawWidth, 0};
  map[1] = {"_cy", MapEntry::Kind::kRawHeight, 0};
  size_t label = 2;
  size_t value = 2;
  for (const PropertyRow& row : kProperties) {
    if (!row.readOnly) map.at(label++).name = row.name.data();
    for (int i = 0; i < row.recordEntries; ++i) {
      map.at(value).kind = MapEntry::Kind::kValue;
      map.at(value++).dispid = row.dispid;
    }
  }
  // at() above refuses an overflow at compile time; this catches a shortfall.
  if (label != kPropertyMapSize || value != kPropertyMapSize) throw "the record map has lost an entry";
  return map;
}

inline constexpr std::array<MapEntry, kPropertyMapSize> kPropertyMap = MakePropertyMap();

}  // namespace vumara::persist
