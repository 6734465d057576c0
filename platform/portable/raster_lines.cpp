// Polyline and Polygon of the portable raster: the calls, which find the
// context and its pixels under the table's lock and draw with the pens of
// raster_pens.cpp and the fills of raster_fills.cpp.
#include <cstdint>
#include <vector>

#include "platform/graphics.h"
#include "platform/portable/raster_objects.h"
#include "platform/portable/raster_shapes.h"

namespace vumara::gfx {
namespace {

using raster::FillPolygon;
using raster::MergerRows;
using raster::Outline;
using raster::PixelBuffer;
using raster::SpanMerger;
using raster::Surface;
using raster::Vertex;
using raster::WideOutline;

// With the lock held: the context and the pixels a polyline or polygon of
// `count` points draws into (null: nothing to draw into), once no one reads
// them. False for an unknown context or too few points.
bool FindDrawing(raster::TableLock& lock, Dc dc, const Point* points, int32_t count, const DeviceContext** context,
                 PixelBuffer** target) {
  do {
    *context = raster::Find<DeviceContext>(dc);
    if (*context == nullptr || points == nullptr || count < 2) return false;
    *target = raster::DrawTarget(**context);
  } while (lock.WaitWhileRead(*target));
  return true;
}

}  // namespace

bool Polyline(Dc dc, const Point* points, int32_t count) {
  raster::TableLock lock;
  const DeviceContext* context = nullptr;
  PixelBuffer* target = nullptr;
  if (!FindDrawing(lock, dc, points, count, &context, &target)) return false;
  if (target == nullptr) return true;
  Outline({*target, context->pen->pixel}, points, count, false, context->pen->width);
  return true;
}

bool Polygon(Dc dc, const Point* points, int32_t count) {
  raster::TableLock lock;
  const DeviceContext* context = nullptr;
  PixelBuffer* target = nullptr;
  if (!FindDrawing(lock, dc, points, count, &context, &target)) return false;
  if (target == nullptr) return true;
  std::vector<Vertex> vertices(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) vertices[i] = {points[i].x, points[i].y};
  const Surface pen{*target, context->pen->pixel};
  if (context->pen->width > 1 && context->brush->pixel == context->pen->pixel) {
    // Outline and interior in one colour (a filled curve): their pixels are
    // the union of both, and the outline's spans mostly join the interior's.
    SpanMerger merger(pen, MergerRows());
    FillPolygon(merger, vertices);
    WideOutline(merger, points, count, true, context->pen->width);
    return true;
  }
  const Surface brush{*target, context->brush->pixel};
  FillPolygon(brush, vertices);
  Outline(pen, points, count, true, context->pen->width);
  return true;
}

}  // namespace vumara::gfx
