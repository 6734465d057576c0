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
#include <iterator>
#include <span>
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
// extent; value entries go through the dispatch by dispid, and each is
// written with the tag of its property's automation type (TagOf).
struct MapEntry {
  const char* name;  // a label of the map; never written to the record
  enum class Kind { kRawWidth, kRawHeight, kValue } kind;
  DispId dispid;  // value entries only
};

// One layout of the record: the version word that names it and its entries
// in record order.
struct RecordLayout {
  uint32_t version;
  std::span<const MapEntry> entries;
};

namespace layout {
using enum MapEntry::Kind;

// A layout that adds entries at the end of an earlier one (a new saved
// property is one more entry): Append(k0800, {{"Name", kValue, dispid::Name}}).
template <class Earlier, size_t M>
constexpr auto Append(const Earlier& earlier, const MapEntry (&added)[M]) {
  constexpr size_t n = sizeof(Earlier) / sizeof(MapEntry);  // a C array or std::array of entries
  std::array<MapEntry, n + M> entries{};
  for (size_t i = 0; i < n; ++i) entries[i] = earlier[i];
  for (size_t i = 0; i < M; ++i) entries[n + i] = added[i];
  return entries;
}

// The layout of every record hosts hold: the extent, then one value entry per
// read-write property, labelled with that property's name, in table order.
// But the entries labelled MidPoint and HighPoint carry the dispids of
// LineCount and MidPoint: the record holds LineCount twice and MidPoint once,
// and HighPoint is neither saved nor restored. Hosts' records depend on this
// layout, so it stays as it is; a new saved property takes a new layout.
inline constexpr MapEntry k0800[] = {
    {"_cx", kRawWidth, 0},
    {"_cy", kRawHeight, 0},
    {"BackColor", kValue, dispid::BackColor},
    {"BorderStyle", kValue, dispid::BorderStyle},
    {"BorderColor", kValue, dispid::BorderColor},
    {"LineLowColor", kValue, dispid::LineLowColor},
    {"LineMidColor", kValue, dispid::LineMidColor},
    {"LineHighColor", kValue, dispid::LineHighColor},
    {"BackLineLowColor", kValue, dispid::BackLineLowColor},
    {"BackLineMidColor", kValue, dispid::BackLineMidColor},
    {"BackLineHighColor", kValue, dispid::BackLineHighColor},
    {"TickDelayTime", kValue, dispid::TickDelayTime},
    {"TickReleaseTime", kValue, dispid::TickReleaseTime},
    {"SpotHeight", kValue, dispid::SpotHeight},
    {"SpotInterval", kValue, dispid::SpotInterval},
    {"LineCount", kValue, dispid::LineCount},
    {"MidPoint", kValue, dispid::LineCount},
    {"HighPoint", kValue, dispid::MidPoint},
    {"LineInterval", kValue, dispid::LineInterval},
    {"YPos", kValue, dispid::YPos},
    {"XPos", kValue, dispid::XPos},
    {"BorderWidth", kValue, dispid::BorderWidth},
    {"AutoRepaint", kValue, dispid::AutoRepaint},
    {"ShowTicks", kValue, dispid::ShowTicks},
    {"FFTWindowType", kValue, dispid::FFTWindowType},
    {"FFTViewType", kValue, dispid::FFTViewType},
    {"LineType", kValue, dispid::LineType},
    {"AutoSize", kValue, dispid::AutoSize},
};

}  // namespace layout

// Every layout, by rising version. A record is read by the first layout whose
// version is not below its version word (so the first reads every older
// word, 0 included); a word above the last layout's is refused. Save writes
// the last layout, which is the one kPropertyMap names.
inline constexpr RecordLayout kRecordLayouts[] = {
    {0x00000800, layout::k0800},
};

inline constexpr const RecordLayout& kCurrentLayout = kRecordLayouts[std::size(kRecordLayouts) - 1];
inline constexpr std::span<const MapEntry> kPropertyMap = kCurrentLayout.entries;

// The layout that reads a record with this version word, or null.
constexpr const RecordLayout* LayoutForVersion(uint32_t version) {
  for (const RecordLayout& layout : kRecordLayouts) {
    if (version <= layout.version) return &layout;
  }
  return nullptr;
}

// The index in kProperties of a dispid's row, or kPropertyCount for none (an
// index, not FindPropertyRow's pointer, so that constant expressions may
// test it).
constexpr size_t RowIndexOf(DispId dispid) {
  for (size_t i = 0; i < kPropertyCount; ++i) {
    if (kProperties[i].dispid == dispid) return i;
  }
  return kPropertyCount;
}

// The tag a value entry is written with: its property's automation type.
constexpr VARTYPE TagOf(const MapEntry& entry) {
  const size_t row = RowIndexOf(entry.dispid);
  return row == kPropertyCount ? VARTYPE{VT_EMPTY} : VariantTypeOf(kProperties[row].kind);
}

// The bytes a layout's record has when every value has its property's type:
// the version word, 4 bytes per raw entry, and per value entry its 2-byte tag
// and a payload of 4 bytes (VT_I4, VT_UI4) or 2 (VT_BOOL).
constexpr uint64_t RecordSizeOf(const RecordLayout& layout) {
  uint64_t size = 4;
  for (const MapEntry& entry : layout.entries) {
    size += entry.kind != MapEntry::Kind::kValue ? 4 : TagOf(entry) == VT_BOOL ? 2 + 2 : 2 + 4;
  }
  return size;
}

// Whether the current layout saves the property with this dispid.
constexpr bool RecordHolds(DispId dispid) {
  for (const MapEntry& entry : kPropertyMap) {
    if (entry.kind == MapEntry::Kind::kValue && entry.dispid == dispid) return true;
  }
  return false;
}

// Each layout is sound: versions rise, the extent comes first, and every
// value entry names a read-write property (a load puts it).
static_assert([] {
  uint32_t version = 0;
  for (const RecordLayout& layout : kRecordLayouts) {
    if (layout.version < version || layout.entries.size() < 2) return false;
    version = layout.version + 1;
    if (layout.entries[0].kind != MapEntry::Kind::kRawWidth || layout.entries[1].kind != MapEntry::Kind::kRawHeight) {
      return false;
    }
    for (const MapEntry& entry : layout.entries.subspan(2)) {
      const size_t row = RowIndexOf(entry.dispid);
      if (entry.kind != MapEntry::Kind::kValue || row == kPropertyCount || kProperties[row].readOnly) return false;
    }
  }
  return true;
}());

}  // namespace vumara::persist
