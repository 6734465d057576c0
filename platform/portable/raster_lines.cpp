// Pens, polylines and polygons of the portable raster.
#include "platform/portable/raster_objects.h"

namespace vumara::gfx {

bool Polyline(Dc, const Point*, int32_t) { return false; }
bool Polygon(Dc, const Point*, int32_t) { return false; }

}  // namespace vumara::gfx
