// The portable raster's device contexts and the objects selected into them:
// window, screen and memory contexts, bitmaps, pens and brushes, their
// selection and deletion.
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/portable/raster.h"
#include "platform/portable/raster_objects.h"

namespace vumara::gfx {

using raster::Find;
using raster::PixelBuffer;
using raster::TableLock;

namespace {

std::shared_ptr<DeviceContext> NewContext(DeviceContext::Type type, const Window* window) {
  const raster::detail::StockObjects& stock = raster::detail::Stock();
  auto context = std::make_shared<DeviceContext>(type);
  context->window = window;
  context->bitmap = stock.bitmap.get();
  context->pen = stock.blackPen;
  context->brush = stock.whiteBrush;
  return context;
}

// SelectObject for one kind of object: swaps `slot` of the context.
template <typename T>
T* SelectInto(Dc dc, T* handle, std::shared_ptr<T> DeviceContext::*slot) {
  const TableLock lock;
  DeviceContext* context = Find<DeviceContext>(dc);
  T* object = Find<T>(handle);
  if (context == nullptr || object == nullptr) return nullptr;
  std::shared_ptr<T> previous = std::exchange(context->*slot, raster::Share(object));
  return raster::HandleOf(previous);
}

// With the lock held: `bitmap` leaves its context, and goes if it was
// deleted meanwhile.
void ReleaseSelection(Bitmap* bitmap) {
  if (bitmap->stock) return;
  bitmap->owner = nullptr;
  if (bitmap->deleted) raster::Remove(bitmap);
}

}  // namespace

Dc GetDc(Window* window) {
  if (window == nullptr) {
    auto context = NewContext(DeviceContext::Type::kScreen, nullptr);
    const TableLock lock;
    return raster::Register(std::move(context));
  }
  auto context = NewContext(DeviceContext::Type::kWindow, window);
  const TableLock lock;
  const Window* surface = Find<Window>(window);
  if (surface == nullptr) return nullptr;
  context->windowPixels = surface->buffer;
  return raster::Register(std::move(context));
}

void ReleaseDc(Window* window, Dc dc) {
  std::shared_ptr<DeviceContext> gone;  // destroyed after the lock
  const TableLock lock;
  const DeviceContext* context = Find<DeviceContext>(dc);
  if (context == nullptr || context->type == DeviceContext::Type::kMemory || context->window != window) return;
  gone = raster::Remove(context);
}

Dc CreateCompatibleDc(Dc reference) {
  auto context = NewContext(DeviceContext::Type::kMemory, nullptr);
  const TableLock lock;
  if (reference != nullptr && Find<DeviceContext>(reference) == nullptr) return nullptr;
  return raster::Register(std::move(context));
}

void DeleteDc(Dc dc) {
  // The selected objects stay (the context held only references); its
  // bitmap is free to be selected elsewhere.
  std::shared_ptr<DeviceContext> gone;
  const TableLock lock;
  const DeviceContext* context = Find<DeviceContext>(dc);
  if (context == nullptr) return;
  gone = raster::Remove(context);
  if (gone) ReleaseSelection(gone->bitmap);
}

Bitmap* CreateCompatibleBitmap(Dc reference, int32_t w, int32_t h) {
  {
    const TableLock lock;
    if (reference != nullptr && Find<DeviceContext>(reference) == nullptr) return nullptr;
  }
  // Undefined contents on Windows; black here, so results never depend on
  // stale memory. Made outside the lock: a large bitmap takes a while.
  std::shared_ptr<PixelBuffer> buffer = raster::MakePixelBuffer(w, h, 0x000000);
  if (!buffer) return nullptr;
  auto bitmap = std::make_shared<Bitmap>(std::move(buffer), false);
  const TableLock lock;
  return raster::Register(std::move(bitmap));
}

Bitmap* SelectBitmap(Dc dc, Bitmap* bitmap) {
  const TableLock lock;
  DeviceContext* context = Find<DeviceContext>(dc);
  Bitmap* object = Find<Bitmap>(bitmap);
  if (context == nullptr || context->type != DeviceContext::Type::kMemory || object == nullptr) return nullptr;
  Bitmap* previous = context->bitmap;
  if (!object->stock) {
    if (object->owner != nullptr && object->owner != context) return nullptr;
    object->owner = context;
  }
  if (object == previous) return bitmap;
  // Selected, the bitmap stays in the table until it is deselected: the
  // context needs no counted reference to it.
  context->bitmap = object;
  Bitmap* handle = raster::HandleOf(previous);  // read first: deselected, a deleted bitmap goes
  ReleaseSelection(previous);
  return handle;
}
Pen* SelectPen(Dc dc, Pen* pen) { return SelectInto(dc, pen, &DeviceContext::pen); }
Brush* SelectBrush(Dc dc, Brush* brush) { return SelectInto(dc, brush, &DeviceContext::brush); }

// Stock objects are never deleted. A bitmap still selected goes when it is
// deselected, as on Windows; a pen or brush goes at once (a context that
// has it selected keeps drawing with it until it selects another).
void DeleteBitmap(Bitmap* bitmap) {
  std::shared_ptr<Bitmap> gone;  // its pixels are freed after the lock
  const TableLock lock;
  Bitmap* object = Find<Bitmap>(bitmap);
  if (object == nullptr || object->stock) return;
  if (object->owner != nullptr) {
    object->deleted = true;
  } else {
    gone = raster::Remove(object);
  }
}
void DeletePen(Pen* pen) {
  std::shared_ptr<Pen> gone;
  const TableLock lock;
  gone = raster::Remove(Find<Pen>(pen));
}
void DeleteBrush(Brush* brush) {
  std::shared_ptr<Brush> gone;
  const TableLock lock;
  gone = raster::Remove(Find<Brush>(brush));
}

Size BitmapSize(const Bitmap* bitmap) {
  const TableLock lock;
  const Bitmap* object = Find<Bitmap>(bitmap);
  if (object == nullptr) return {0, 0};
  return {object->buffer->width, object->buffer->height};
}

COLORREF SetBkColor(Dc dc, COLORREF color) {
  const TableLock lock;
  DeviceContext* context = Find<DeviceContext>(dc);
  if (context == nullptr) return 0xFFFFFFFF;  // CLR_INVALID
  return std::exchange(context->bkColor, color);
}

void SetBkModeOpaque(Dc dc) {
  const TableLock lock;
  DeviceContext* context = Find<DeviceContext>(dc);
  if (context != nullptr) context->bkOpaque = true;
}

Pen* CreateSolidPen(int32_t width, COLORREF color) {
  // A negative width is taken as its magnitude, as CreatePen does.
  int32_t magnitude = width == INT32_MIN ? INT32_MAX : (width < 0 ? -width : width);
  auto pen = std::make_shared<Pen>(magnitude, raster::PixelFromColorref(color));
  const TableLock lock;
  return raster::Register(std::move(pen));
}

Brush* CreateSolidBrush(COLORREF color) {
  auto brush = std::make_shared<Brush>(raster::PixelFromColorref(color));
  const TableLock lock;
  return raster::Register(std::move(brush));
}

const uint32_t* BitmapPixels(const Bitmap* bitmap) {
  const TableLock lock;
  const Bitmap* object = Find<Bitmap>(bitmap);
  return object != nullptr ? object->buffer->pixels.data() : nullptr;
}

uint32_t* BitmapPixels(Bitmap* bitmap) {
  const TableLock lock;
  Bitmap* object = Find<Bitmap>(bitmap);
  return object != nullptr && !object->stock ? object->buffer->pixels.data() : nullptr;
}

Bitmap* SelectedBitmap(Dc dc) {
  const TableLock lock;
  const DeviceContext* context = Find<DeviceContext>(dc);
  if (context == nullptr || context->type != DeviceContext::Type::kMemory) return nullptr;
  return raster::HandleOf(context->bitmap);
}

}  // namespace vumara::gfx
