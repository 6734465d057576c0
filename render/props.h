// The property values that drawing reads, taken as one snapshot per paint or
// rebuild so that a frame is drawn from one consistent set even while the
// control's thread writes properties: colours as OLE_COLOR, booleans as
// bool, the rest as signed 32-bit values, each with a new control's value.
// lineCount is the line list's count when the snapshot was taken.
//
// The control fills it from the rows of its property table that are drawn,
// and checks at compile time that every such row has its member here, of its
// kind and with its default (control/drawing.cpp).
#pragma once

#include <cstdint>

#include "platform/automation.h"

namespace vumara::render {

struct RenderProps {
  OLE_COLOR backColor = 0x00000000;
  int32_t borderStyle = bNone;
  OLE_COLOR borderColor = 0x00000000;
  OLE_COLOR lineLowColor = 0x0000FF00;
  OLE_COLOR lineMidColor = 0x0000FFFF;
  OLE_COLOR lineHighColor = 0x000000FF;
  OLE_COLOR backLineLowColor = 0x00005500;
  OLE_COLOR backLineMidColor = 0x00005555;
  OLE_COLOR backLineHighColor = 0x00000055;
  int32_t spotHeight = 2;
  int32_t spotInterval = 1;
  int32_t lineCount = 100;
  int32_t midPoint = 60;
  int32_t highPoint = 80;
  int32_t lineInterval = 1;
  int32_t xPos = pyBottom;
  int32_t borderWidth = 0;
  bool showTicks = true;
  int32_t lineType = ltStandart;
  bool autoSize = false;
};

}  // namespace vumara::render
