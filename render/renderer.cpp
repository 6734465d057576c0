#include "render/render.h"

namespace vumara::render {

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

void Renderer::RebuildSurfaces(gfx::Dc, const RECT&, const RECT&, const RenderProps&) {}

HRESULT Renderer::DrawControl(gfx::Dc, const RECT&, const RenderProps&, CMyLineList&) { return S_OK; }

}  // namespace vumara::render
