// The property values that drawing reads, taken as one snapshot per paint or
// rebuild so that a frame is drawn from one consistent set even while the
// control's thread writes properties.
#pragma once

#include <cstdint>

#include "platform/automation.h"

namespace vumara::render {

struct RenderProps {
  OLE_COLOR backColor = 0x00000000;
  OLE_COLOR borderColor = 0x00000000;
  OLE_COLOR lineLowColor = 0x0000FF00;
  OLE_COLOR lineMidColor = 0x0000FFFF;
  OLE_COLOR lineHighColor = 0x000000FF;
  OLE_COLOR backLineLowColor = 0x00005500;
  OLE_COLOR backLineMidColor = 0x00005555;
  OLE_COLOR backLineHighColor = 0x00000055;
  int32_t borderStyle = 0;
  int32_t spotHeight = 2;
  int32_t spotInterval = 1;
  int32_t lineCount = 100;  // the line list's count when the snapshot was taken
  int32_t midPoint = 60;
  int32_t highPoint = 80;
  int32_t lineInterval = 1;
  int32_t xPos = 0;
  int32_t borderWidth = 0;
  int32_t lineType = 0;
  bool autoSize = false;
  bool showTicks = true;
};

}  // namespace vumara::render
