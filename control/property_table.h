// The control's properties, once. Every row names a property of IVumara2 with
// its dispatch id, its interface type, how its value is kept, its default,
// the adjustment a put makes, the steps that follow the store, whether
// drawing reads it (and under which name of render::RenderProps), and what a
// person needs to set it by hand: its enumerators, unit and meaning. Which
// properties the persisted record holds, and where, is the record's own
// table of layouts (control/property_map.h).
//
// From this one list come the accessors and fields of CVumara2, the dispatch
// by dispid, the record map, the render snapshot, and the tool's names and
// help. resources/vumara.idl stays the interface's definition; tests hold this
// table to it (names, dispids and types), so the two cannot drift apart.
//
// The header has no code of its own beyond the rows and plain descriptions,
// so render/props.h may include it for the defaults of the snapshot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "lines/line_list.h"
#include "platform/automation.h"
#include "render/line_types.h"

// Columns:
//   Name        the property, as the interface spells it
//   Id          its dispatch id
//   Type        the interface type of its get and put
//   Kind        Color (OLE_COLOR), Long, Enum (Enumerators names the names) or Bool
//   Storage     own: an own 32-bit atomic field m_Name of FieldType;
//               lineList: the line list's count, which has no field of its own
//   Default     the value of a new control
//   Adjust      AsIs, NotNegative, Percent (0 .. 100) or LineCount (3 .. the
//               line list's limit): what a put stores of its argument
//   Steps       what a put runs after the store, in the fixed order of Step
//   Access      rw, or ro for the two properties SetFormatArray writes
//   Render      drawn when drawing reads it, as RenderProps::RenderName;
//               hidden (RenderName _) otherwise
//   Enumerators, Unit, Meaning: for people (the tool's help).
// clang-format off
#define VUMARA_PROPERTIES(X)                                                                                          \
  X(BackColor, 11, OLE_COLOR, Color, own, uint32_t, 0x00000000, AsIs, kRebuildSurfaces | kPaintNow, rw,               \
    drawn, backColor, {}, "", "background of the control and of the gaps between spots")                              \
  X(BorderStyle, 12, BorderTypeConstants, Enum, own, int32_t, bNone, AsIs, kPaintNow, rw,                             \
    drawn, borderStyle, kBorderTypes, "", "one-pixel border: none, single in BorderColor, lowered or raised")         \
  X(BorderColor, 13, OLE_COLOR, Color, own, uint32_t, 0x00000000, AsIs, kPaintNow, rw,                                \
    drawn, borderColor, {}, "", "colour of the single border")                                                        \
  X(LineLowColor, 14, OLE_COLOR, Color, own, uint32_t, 0x0000FF00, AsIs, kRebuildSurfaces | kPaintNow, rw,            \
    drawn, lineLowColor, {}, "", "lit spots of the low zone; the curves' level line")                                 \
  X(LineMidColor, 15, OLE_COLOR, Color, own, uint32_t, 0x0000FFFF, AsIs, kRebuildSurfaces | kPaintNow, rw,            \
    drawn, lineMidColor, {}, "", "lit spots of the mid zone")                                                         \
  X(LineHighColor, 16, OLE_COLOR, Color, own, uint32_t, 0x000000FF, AsIs, kRebuildSurfaces | kPaintNow, rw,           \
    drawn, lineHighColor, {}, "", "lit spots of the high zone; the curves' ticks")                                    \
  X(BackLineLowColor, 17, OLE_COLOR, Color, own, uint32_t, 0x00005500, AsIs, kRebuildSurfaces | kPaintNow, rw,        \
    drawn, backLineLowColor, {}, "", "unlit spots of the low zone")                                                   \
  X(BackLineMidColor, 18, OLE_COLOR, Color, own, uint32_t, 0x00005555, AsIs, kRebuildSurfaces | kPaintNow, rw,        \
    drawn, backLineMidColor, {}, "", "unlit spots of the mid zone")                                                   \
  X(BackLineHighColor, 19, OLE_COLOR, Color, own, uint32_t, 0x00000055, AsIs, kRebuildSurfaces | kPaintNow, rw,       \
    drawn, backLineHighColor, {}, "", "unlit spots of the high zone")                                                 \
  X(TickDelayTime, 20, LONG, Long, own, uint32_t, 200, NotNegative, kSetHoldTime, rw,                                 \
    hidden, _, {}, "ms", "how long a risen tick is held before it falls")                                             \
  X(TickReleaseTime, 21, LONG, Long, own, uint32_t, 20, NotNegative, kSetTickPeriod, rw,                              \
    hidden, _, {}, "ms", "period of the tick timer; a released tick falls 1 dB a period")                             \
  X(SpotHeight, 22, LONG, Long, own, int32_t, 2, NotNegative, kApplyExtent | kPaintNow, rw,                           \
    drawn, spotHeight, {}, "px", "height of one spot row")                                                            \
  X(SpotInterval, 23, LONG, Long, own, int32_t, 1, NotNegative, kApplyExtent | kPaintNow, rw,                         \
    drawn, spotInterval, {}, "px", "gap between spot rows")                                                           \
  X(LineCount, 24, LONG, Long, lineList, int32_t, 100, LineCount, kApplyExtent | kPaintNow, rw,                       \
    drawn, lineCount, {}, "lines", "number of lines (frequency bands)")                                               \
  X(MidPoint, 25, LONG, Long, own, int32_t, 60, Percent, kRebuildSurfaces | kPaintNow, rw,                            \
    drawn, midPoint, {}, "%", "height in the bar where the mid zone begins")                                          \
  X(HighPoint, 26, LONG, Long, own, int32_t, 80, Percent, kRebuildSurfaces | kPaintNow, rw,                           \
    drawn, highPoint, {}, "%", "height in the bar where the high zone begins (not kept in a record)")                 \
  X(LineInterval, 27, LONG, Long, own, int32_t, 1, NotNegative, kApplyExtent | kPaintNow, rw,                         \
    drawn, lineInterval, {}, "px", "gap between neighbouring lines")                                                  \
  X(YPos, 28, tagYPOS, Enum, own, int32_t, pxLeft, AsIs, kRebuildSurfaces | kPaintNow, rw,                            \
    hidden, _, kYPos, "", "bands rising to the right, or mirrored about the centre")                                  \
  X(XPos, 29, tagXPOS, Enum, own, int32_t, pyBottom, AsIs, kSnapExtent | kRebuildSurfaces | kPaintNow, rw,            \
    drawn, xPos, kXPos, "", "bars rise from the bottom, or grow both ways from the middle")                           \
  X(BorderWidth, 31, LONG, Long, own, int32_t, 0, AsIs, kApplyExtent | kPaintNow, rw,                                 \
    drawn, borderWidth, {}, "px", "margin between the border and the lines, on every side")                           \
  X(AutoRepaint, 32, VARIANT_BOOL, Bool, own, int32_t, 1, AsIs, kRepaintTimer, rw,                                    \
    hidden, _, {}, "", "repaint periodically; when false every block repaints at once")                               \
  X(ShowTicks, 33, VARIANT_BOOL, Bool, own, int32_t, 1, AsIs, kEnableTicks | kPaintNow, rw,                           \
    drawn, showTicks, {}, "", "draw the peak ticks and let them fall")                                                \
  X(FFTWindowType, 34, tagFFTWINDOWTYPE, Enum, own, int32_t, fftWindowHanning, AsIs, kNoSteps, rw,                    \
    hidden, _, kWindowTypes, "", "window applied to each block before the transform")                                 \
  X(FFTViewType, 35, tagFFTVIEWTYPE, Enum, own, int32_t, fftViewLineal, AsIs, kNoSteps, rw,                           \
    hidden, _, kViewTypes, "", "frequency axis: bands of equal width, or growing geometrically")                      \
  X(LineType, 36, tagLINETYPE, Enum, own, int32_t, ltStandart, AsIs, kApplyExtent | kRebuildSurfaces | kPaintNow,     \
    rw, drawn, lineType, kLineTypes, "", "drawing style: bars of spots, or a curve through the levels")                     \
  X(AutoSize, 37, VARIANT_BOOL, Bool, own, int32_t, 0, AsIs, kApplyExtent, rw,                                        \
    drawn, autoSize, {}, "", "snap the bar line types' size to whole lines and spot rows")                            \
  X(ArrayChannels, 38, ChannelsConstants, Enum, own, int32_t, STEREO, AsIs, kNoSteps, ro,                             \
    hidden, _, kChannels, "", "channel layout of the samples, as SetFormatArray (SetFormat in the C++ API) last set it")          \
  X(ArrayFrequency, 39, FrequencyConstants, Enum, own, int32_t, FQ_44_KHZ, AsIs, kNoSteps, ro,                        \
    hidden, _, kFrequencies, "Hz", "sample rate SetFormatArray (SetFormat in the C++ API) was given, kept as given: any positive rate, named or not; nothing else reads it")
// clang-format on

namespace vumara {

// The dispatch ids by name: dispid::BackColor is 11.
namespace dispid {
#define VUMARA_DISPID(Name, Id, ...) inline constexpr int32_t Name = Id;
VUMARA_PROPERTIES(VUMARA_DISPID)
#undef VUMARA_DISPID
}  // namespace dispid

// The steps a put may run after its store. They always run in this order
// (the order of the enumerators), which is the order every property's steps
// take: its own line-list or timer step first, then the extent, the
// surfaces, the repaint.
enum Step : uint32_t {
  kNoSteps = 0,
  kSetHoldTime = 1u << 0,      // the line list's SetHoldTime with the stored value
  kSetTickPeriod = 1u << 1,    // the line list's SetTickPeriod with the stored value
  kRepaintTimer = 1u << 2,     // non-zero: the repaint timer's Start with 10 ms; zero: its Stop
  kEnableTicks = 1u << 3,      // the line list's EnableTicks with the stored value
  kApplyExtent = 1u << 4,      // ApplyExtent
  kSnapExtent = 1u << 5,       // ApplyExtent while sizes snap (AutoSize with a bar line type)
  kRebuildSurfaces = 1u << 6,  // RebuildSurfaces for the current position rectangle
  kPaintNow = 1u << 7,         // PaintNow
};
constexpr Step operator|(Step a, Step b) { return static_cast<Step>(static_cast<uint32_t>(a) | b); }

enum class PropertyKind { kColor, kLong, kEnum, kBool };
enum class Adjustment { kAsIs, kNotNegative, kPercent, kLineCount };

struct Enumerator {
  std::string_view name;
  int32_t value;
};

inline constexpr Enumerator kBorderTypes[] = {
    {"bNone", bNone}, {"bSingle", bSingle}, {"bLowered", bLowered}, {"bRaised", bRaised}};
inline constexpr Enumerator kYPos[] = {{"pxLeft", pxLeft}, {"pyMiddle", pyMiddle}};
inline constexpr Enumerator kXPos[] = {{"pyBottom", pyBottom}, {"pxMiddle", pxMiddle}};
inline constexpr Enumerator kWindowTypes[] = {{"fftWindowNone", fftWindowNone},
                                              {"fftWindowWelch", fftWindowWelch},
                                              {"fftWindowBartlett", fftWindowBartlett},
                                              {"fftWindowHanning", fftWindowHanning},
                                              {"fftWindowHamming", fftWindowHamming}};
inline constexpr Enumerator kViewTypes[] = {{"fftViewLineal", fftViewLineal}, {"fftViewNormal", fftViewNormal}};
// The line types are the rows of the renderer's table.
inline constexpr auto kLineTypes = [] {
  std::array<Enumerator, render::kLineTypeCount> names{};
  for (size_t i = 0; i < names.size(); ++i) {
    names[i] = {render::kLineTypeTable[i].name, render::kLineTypeTable[i].value};
  }
  return names;
}();
inline constexpr Enumerator kChannels[] = {{"MONO", MONO}, {"STEREO", STEREO}};
inline constexpr Enumerator kFrequencies[] = {
    {"FQ_96_KHZ", FQ_96_KHZ}, {"FQ_88_KHZ", FQ_88_KHZ}, {"FQ_48_KHZ", FQ_48_KHZ}, {"FQ_44_KHZ", FQ_44_KHZ},
    {"FQ_32_KHZ", FQ_32_KHZ}, {"FQ_24_KHZ", FQ_24_KHZ}, {"FQ_22_KHZ", FQ_22_KHZ}, {"FQ_16_KHZ", FQ_16_KHZ},
    {"FQ_12_KHZ", FQ_12_KHZ}, {"FQ_11_KHZ", FQ_11_KHZ}, {"FQ_8_KHZ", FQ_8_KHZ},   {"FQ_6_KHZ", FQ_6_KHZ}};

// One row of the table, as plain data.
struct PropertyRow {
  std::string_view name;
  int32_t dispid;
  PropertyKind kind;
  int32_t defaultValue;
  Adjustment adjustment;
  Step steps;
  bool readOnly;
  bool drawn;
  std::span<const Enumerator> enumerators;
  std::string_view unit;
  std::string_view meaning;
};

// The automation type of a kind: OLE_COLOR travels as VT_UI4, long and the
// enumerations as VT_I4, VARIANT_BOOL as VT_BOOL.
constexpr VARTYPE VariantTypeOf(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::kColor:
      return VT_UI4;
    case PropertyKind::kBool:
      return VT_BOOL;
    default:
      return VT_I4;
  }
}

// The lowest and highest value a put can store.
struct StoredRange {
  int64_t low;
  int64_t high;
};
constexpr StoredRange StoredRangeOf(const PropertyRow& row) {
  switch (row.adjustment) {
    case Adjustment::kNotNegative:
      return {0, INT32_MAX};
    case Adjustment::kPercent:
      return {0, 100};
    case Adjustment::kLineCount:
      return {3, CMyLineList::kMaxLineCount};
    case Adjustment::kAsIs:
      break;
  }
  return row.kind == PropertyKind::kColor ? StoredRange{0, UINT32_MAX} : StoredRange{INT32_MIN, INT32_MAX};
}

// The value a put stores of its argument.
constexpr int64_t Adjust(Adjustment adjustment, int64_t value) {
  const auto clamp = [value](int64_t low, int64_t high) { return value < low ? low : value > high ? high : value; };
  switch (adjustment) {
    case Adjustment::kNotNegative:
      return value < 0 ? 0 : value;
    case Adjustment::kPercent:
      return clamp(0, 100);
    case Adjustment::kLineCount:
      return clamp(3, CMyLineList::kMaxLineCount);
    case Adjustment::kAsIs:
      break;
  }
  return value;
}

#define VUMARA_ROW_ACCESS_rw false
#define VUMARA_ROW_ACCESS_ro true
#define VUMARA_ROW_DRAWN_drawn true
#define VUMARA_ROW_DRAWN_hidden false
#define VUMARA_ROW(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust_, Steps, Access, Render, RenderName, \
                   Enums, Unit, Meaning)                                                                          \
  PropertyRow{#Name,                                                                                              \
              Id,                                                                                                 \
              PropertyKind::k##Kind,                                                                              \
              static_cast<int32_t>(Default),                                                                      \
              Adjustment::k##Adjust_,                                                                             \
              Steps,                                                                                              \
              VUMARA_ROW_ACCESS_##Access,                                                                         \
              VUMARA_ROW_DRAWN_##Render,                                                                          \
              Enums,                                                                                              \
              Unit,                                                                                               \
              Meaning},

// Every property, in the order of the interface's table of operations.
inline constexpr PropertyRow kProperties[] = {VUMARA_PROPERTIES(VUMARA_ROW)};

#undef VUMARA_ROW

inline constexpr size_t kPropertyCount = std::size(kProperties);

namespace property_index {

// The dispids span a short range with few holes, so a row is found by one
// table look-up rather than a search: every put and get of a record passes
// through here, and a record load or save makes dozens.
constexpr int32_t kLowestDispid = [] {
  int32_t low = kProperties[0].dispid;
  for (const PropertyRow& row : kProperties) low = row.dispid < low ? row.dispid : low;
  return low;
}();
constexpr int32_t kHighestDispid = [] {
  int32_t high = kProperties[0].dispid;
  for (const PropertyRow& row : kProperties) high = row.dispid > high ? row.dispid : high;
  return high;
}();
constexpr size_t kSpan = static_cast<size_t>(kHighestDispid - kLowestDispid) + 1;
static_assert(kSpan <= 256 && kPropertyCount < 255, "the dispid index is meant for a short range");

constexpr uint8_t kNoRow = 255;
struct Index {
  uint8_t rowOf[kSpan];
};
constexpr Index kIndex = [] {
  Index index{};
  for (uint8_t& slot : index.rowOf) slot = kNoRow;
  for (size_t i = 0; i < kPropertyCount; ++i) {
    uint8_t& slot = index.rowOf[kProperties[i].dispid - kLowestDispid];
    if (slot != kNoRow) throw "two properties share a dispid";
    slot = static_cast<uint8_t>(i);
  }
  return index;
}();

}  // namespace property_index

// The row of a dispid, or null.
constexpr const PropertyRow* FindPropertyRow(int32_t id) {
  // Unsigned, so ids below the range wrap beyond it.
  const uint32_t slot = static_cast<uint32_t>(id) - static_cast<uint32_t>(property_index::kLowestDispid);
  if (slot >= property_index::kSpan) return nullptr;
  const uint8_t row = property_index::kIndex.rowOf[slot];
  return row == property_index::kNoRow ? nullptr : &kProperties[row];
}

}  // namespace vumara
