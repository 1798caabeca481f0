// What the text half of the GDI+ subset borrows from the drawing half.
#pragma once

#include "gdiplus.h"

#include <cairo.h>

#include <functional>
#include <mutex>

namespace velmora::platform::gdiplus {

using namespace ::Gdiplus;

// The lock every GDI+ drawing object lives under.
std::mutex& ObjectsLock();

// With ObjectsLock held: paints over the pixels the world rectangle
// [x0, x1) x [y0, y1) touches, `paint` getting a Cairo context in world
// coordinates with the brush as its source. InvalidParameter for a graphics
// or brush that is not alive.
Status PaintWorld(GpGraphics* graphics, const GpBrush* brush, double x0, double y0, double x1, double y1,
                  const std::function<void(cairo_t*)>& paint);

// With ObjectsLock held: the graphics' vertical DPI, or InvalidParameter.
Status GraphicsDpi(GpGraphics* graphics, REAL* dpi);

} // namespace velmora::platform::gdiplus
