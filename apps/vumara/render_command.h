// `vumara render`: a clip through a hosted control, drawn frame by frame on
// the virtual clock, to a video, a PNG sequence or one still picture.
#pragma once

#include "apps/vumara/options.h"

namespace vumara::app {

int RunRender(const RenderOptions& options);

}  // namespace vumara::app
