// What the text half of the GDI+ subset borrows from the drawing half.
#pragma once

#include "gdiplus.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace velmora::platform::gdiplus {

using namespace ::Gdiplus;

// The live objects of one kind, by handle (the object's own address): a
// null or foreign handle finds nothing.
template <class T>
struct Live {
    std::unordered_map<const void*, std::unique_ptr<T>> objects;

    T* Find(const void* handle)
    {
        const auto found = objects.find(handle);
        return found != objects.end() ? found->second.get() : nullptr;
    }
    template <class Handle>
    Status Add(std::unique_ptr<T> object, Handle** handle)
    {
        T* raw = object.get();
        objects.emplace(raw, std::move(object));
        *handle = reinterpret_cast<Handle*>(raw);
        return Ok;
    }
    Status Remove(const void* handle) { return objects.erase(handle) == 1 ? Ok : InvalidParameter; }
};

// The lock every GDI+ drawing object lives under.
std::mutex& ObjectsLock();

// The pixels of a live image, held for drawing from construction to
// destruction: what GdipBitmapLockBits for reading and writing the whole
// image followed by GdipBitmapUnlockBits gives, in one pass under the
// images' lock. Result() is what GdipBitmapLockBits would answer: Ok, or
// InvalidParameter for a null or foreign handle, WrongState for an image
// whose bits are locked. Taken after ObjectsLock when both are held.
class HeldImageBits {
public:
    explicit HeldImageBits(GpImage* image);
    HeldImageBits(const HeldImageBits&) = delete;
    HeldImageBits& operator=(const HeldImageBits&) = delete;

    Gdiplus::Status Result() const { return status_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    unsigned char* Rows() const { return rows_; }

private:
    std::unique_lock<std::mutex> lock_;
    Gdiplus::Status status_ = InvalidParameter;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    unsigned char* rows_ = nullptr;
};

// With ObjectsLock held: paints over the pixels the world rectangle
// [x0, x1) x [y0, y1) touches, `paint` getting a Cairo context in world
// coordinates with the brush as its source. InvalidParameter for a graphics
// or brush that is not alive.
Status PaintWorld(GpGraphics* graphics, const GpBrush* brush, double x0, double y0, double x1, double y1,
                  const std::function<void(cairo_t*)>& paint);

// With ObjectsLock held: the graphics' vertical DPI, or InvalidParameter.
Status GraphicsDpi(GpGraphics* graphics, REAL* dpi);

} // namespace velmora::platform::gdiplus
