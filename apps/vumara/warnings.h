// Warnings for settings that will show nothing: the control draws what its
// properties say, and some combinations leave the picture empty or the
// lines still. These are said on standard error before the work starts;
// they never change what is drawn (they look at a copy of the settings).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/vumara/pixel_size.h"
#include "vumara/vumara.h"

namespace vumara::app {

// For a control configured as the command asks (record, then settings),
// drawn in a window of `requested` pixels (nothing: it is not drawn), fed
// blocks of `block` samples per channel (nothing: it is not fed).
std::vector<std::string> SettingWarnings(const vumara::Control& control, std::optional<PixelSize> requested,
                                         std::optional<int32_t> block);

// The width of each bar in a picture `width` pixels wide, from the control's
// LineCount, LineInterval and BorderWidth (the drawing area lies inside a
// one-pixel border and the margin); 0 or less: the bars have no width.
int64_t BarWidth(const vumara::Control& control, int64_t width);

// For `vumara record`: the settings a record has no place for.
std::vector<std::string> RecordWarnings(const std::vector<std::string>& sets);

}  // namespace vumara::app
