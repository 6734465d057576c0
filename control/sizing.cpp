// Extent, AutoSize snapping, moves and resizes.
#include "control/control.h"

namespace vumara {

HRESULT CVumara2::SetExtent(DWORD aspect, SIZEL* size) { return FrameSetExtent(aspect, size); }

void CVumara2::ApplyExtent() {}

HRESULT CVumara2::FitRectToExtent(RECT*) { return S_FALSE; }

SIZEL CVumara2::SnapSize(LONG width, LONG height) const { return SIZEL{width, height}; }

LRESULT CVumara2::OnMove(UINT, WPARAM, LPARAM) { return 0; }

LRESULT CVumara2::OnSize(UINT, WPARAM, LPARAM) { return 0; }

}  // namespace vumara
