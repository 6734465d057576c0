// The property values that drawing reads, taken as one snapshot per paint or
// rebuild so that a frame is drawn from one consistent set even while the
// control's thread writes properties. The members are the rows of the
// control's property table that it marks as drawn, under their RenderName,
// with the table's defaults: colours as OLE_COLOR, booleans as bool, the rest
// as signed 32-bit values. lineCount is the line list's count when the
// snapshot was taken.
#pragma once

#include <cstdint>

#include "control/property_table.h"
#include "platform/automation.h"

namespace vumara::render {

template <PropertyKind kind>
struct RenderValue {
  using type = int32_t;
};
template <>
struct RenderValue<PropertyKind::kColor> {
  using type = OLE_COLOR;
};
template <>
struct RenderValue<PropertyKind::kBool> {
  using type = bool;
};

struct RenderProps {
#define VUMARA_RENDER_MEMBER_hidden(RenderName, Kind, Default)
#define VUMARA_RENDER_MEMBER_drawn(RenderName, Kind, Default) \
  RenderValue<PropertyKind::k##Kind>::type RenderName = static_cast<RenderValue<PropertyKind::k##Kind>::type>(Default);
#define VUMARA_RENDER_MEMBER(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust, Steps, Access, Render, \
                             RenderName, ...)                                                                  \
  VUMARA_RENDER_MEMBER_##Render(RenderName, Kind, Default)
  VUMARA_PROPERTIES(VUMARA_RENDER_MEMBER)
#undef VUMARA_RENDER_MEMBER
#undef VUMARA_RENDER_MEMBER_drawn
#undef VUMARA_RENDER_MEMBER_hidden
};

}  // namespace vumara::render
