// The control's side of drawing: the property snapshot (the drawn rows of
// the property table), surface rebuilds for
// its window, and DrawControl.
#include <type_traits>

#include "control/control.h"

namespace vumara {
namespace {

// The snapshot's members are the drawn rows of the table: each of the type
// of its kind, with the row's default.
template <PropertyKind kind>
struct RenderValue {
  using type = int32_t;
};
// Kinds without a specialization fall back to int32_t; a colour needs its own because the check
// below compares exact types, and OLE_COLOR is unsigned.
template <>
struct RenderValue<PropertyKind::kColor> {
  using type = OLE_COLOR;
};
template <>
struct RenderValue<PropertyKind::kBool> {
  using type = bool;
};

#define VUMARA_CHECK_MEMBER_hidden(RenderName, Kind, Default)
// A drawn row whose member is missing, has another type or starts with another default stops the
// build here.
#define VUMARA_CHECK_MEMBER_drawn(RenderName, Kind, Default)                                                          \
  static_assert(std::is_same_v<decltype(render::RenderProps::RenderName), RenderValue<PropertyKind::k##Kind>::type>); \
  static_assert(render::RenderProps{}.RenderName == static_cast<RenderValue<PropertyKind::k##Kind>::type>(Default));
#define VUMARA_CHECK_MEMBER(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust, Steps, Access, Render, \
                            RenderName, ...)                                                                  \
  VUMARA_CHECK_MEMBER_##Render(RenderName, Kind, Default)
VUMARA_PROPERTIES(VUMARA_CHECK_MEMBER)
#undef VUMARA_CHECK_MEMBER
#undef VUMARA_CHECK_MEMBER_drawn
#undef VUMARA_CHECK_MEMBER_hidden

}  // namespace

// Fields are loaded one by one without a lock, so a snapshot taken on the repaint worker during
// several puts can mix old and new values; each single value is whole.
render::RenderProps CVumara2::SnapshotRenderProps() const {
  render::RenderProps p;
#define VUMARA_SNAPSHOT_hidden(Name, RenderName)
// The cast follows the member's type: for a bool member any nonzero value becomes true, so -1
// gives true.
#define VUMARA_SNAPSHOT_drawn(Name, RenderName) p.RenderName = static_cast<decltype(p.RenderName)>(m_##Name.load());
#define VUMARA_SNAPSHOT(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust, Steps, Access, Render, RenderName, \
                        ...)                                                                                          \
  VUMARA_SNAPSHOT_##Render(Name, RenderName)
  VUMARA_PROPERTIES(VUMARA_SNAPSHOT)
#undef VUMARA_SNAPSHOT
#undef VUMARA_SNAPSHOT_drawn
#undef VUMARA_SNAPSHOT_hidden
  return p;
}

void CVumara2::RebuildSurfaces() { RebuildSurfaces(m_rcPos); }

// InPlaceActivate calls this even when the frame reports failure, so there may be no window; the
// surfaces then stay as they were. The window's DC is held only for the rebuild.
void CVumara2::RebuildSurfaces(RECT rect) {
  gfx::Window* window = FrameWindow();
  if (window == nullptr) return;
  gfx::Dc dc = gfx::GetDc(window);
  m_renderer.RebuildSurfaces(dc, rect, m_rcPos, SnapshotRenderProps());
  gfx::ReleaseDc(window, dc);
}

// Properties are passed as a copy fixed for this frame, but the line list is passed live. A null
// rectangle draws nothing and still succeeds.
HRESULT CVumara2::DrawControl(gfx::Dc dc, const RECT* rect) {
  if (rect == nullptr) return S_OK;
  return m_renderer.DrawControl(dc, *rect, SnapshotRenderProps(), Lines());
}

}  // namespace vumara
