/*
 * Manages double-buffered GDI+ drawing targets for a window. Each render context holds two
 * offscreen surfaces, each a bitmap made from the window's graphics together with a graphics that
 * draws into that bitmap. BeginFrame remakes both surfaces when the paint rectangle's size changes
 * or a whole-rectangle repaint starts, all drawing goes to the front surface's graphics, and
 * EndFrame flushes it and copies the paint region's rectangles to the window. A surface's graphics
 * is always dropped before its image is replaced.
 */
#include "Renderer/Gdi/GDIRenderContext.h"

#include "Utilities/Storage/Array.h"

#include <utility>

namespace HV {

using namespace Gdiplus;

// The old graphics is deleted before the new one is taken, and the status is cleared so that a
// failure on the old graphics is not reported against the new one.
void GdiGraphics::Reset(GpGraphics* graphics)
{
    if (m_graphics != nullptr)
        GdipDeleteGraphics(m_graphics);
    m_graphics = graphics;
    m_lastStatus = Ok;
}

RCPtr<LGDIRendererOffscreenSurface> LGDIRendererOffscreenSurface::Create(const PointT<LONG>& size, HWND window)
{
    // The constructor is private, so every surface comes through here and gets an image attempt at
    // once; the image can still be null if GDI+ fails.
    RCPtr<LGDIRendererOffscreenSurface> surface(new LGDIRendererOffscreenSurface(window));
    surface->Resize(size);
    return surface;
}

LGDIRendererOffscreenSurface::~LGDIRendererOffscreenSurface()
{
    DeleteImage();
}

void LGDIRendererOffscreenSurface::DeleteImage()
{
    // The graphics draws into the image: it goes first.
    m_graphics.Reset();
    // An empty NativeBitmap replaces the image, so GetSize and GetBitmap see no image until Resize
    // makes one.
    m_bitmap = std::make_unique<NativeBitmap>(nullptr);
}

int LGDIRendererOffscreenSurface::Resize(const PointT<LONG>& size)
{
    DeleteImage();
    // Sizes of zero or less become 1, e.g. a paint rect of 0 x 300 gives a 1 x 300 image.
    const INT width = size.x > 0 ? size.x : 1;
    const INT height = size.y > 0 ? size.y : 1;
    GpGraphics* windowGraphics = nullptr;
    GpBitmap* image = nullptr;
    // The window graphics only serves as the template for the new bitmap and is deleted at once.
    // If it cannot be made, the surface keeps a null image and a null graphics.
    if (GdipCreateFromHWND(m_window, &windowGraphics) == Ok) {
        GdipCreateBitmapFromGraphics(width, height, windowGraphics, &image);
        GdipDeleteGraphics(windowGraphics);
    }
    m_bitmap = std::make_unique<NativeBitmap>(image);
    GpGraphics* graphics = nullptr;
    if (image != nullptr)
        m_bitmap->SetStatus(GdipGetImageGraphicsContext(image, &graphics));
    m_graphics.Reset(graphics);
    return 0;
}

void LGDIRendererOffscreenSurface::GetSize(LONG& width, LONG& height) const
{
    width = 0;
    height = 0;
    GpRectF bounds{};
    GpUnit unit = UnitPixel;
    if (m_bitmap->GetImage() != nullptr &&
        m_bitmap->SetStatus(GdipGetImageBounds(m_bitmap->GetImage(), &bounds, &unit)) == Ok) {
        // GDI+ gives the bounds as floats; they are truncated to whole pixels.
        width = static_cast<LONG>(bounds.Width);
        height = static_cast<LONG>(bounds.Height);
    }
}

Status LGDIRendererOffscreenSurface::DrawTo(const GdiGraphics& target, const PointT<LONG>& destination,
                                            const RectT<LONG>& source) const
{
    return target.Check(GdipDrawImagePointRectI(target.Get(), m_bitmap->GetImage(), destination.x, destination.y,
                                                source.x, source.y, source.width, source.height, UnitPixel));
}

LGDIRenderContextInfo::LGDIRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen)
    : LRenderContextInfo(paintRect, window, offscreen),
      m_front(LGDIRendererOffscreenSurface::Create({paintRect.width, paintRect.height}, window)),
      m_back(LGDIRendererOffscreenSurface::Create({paintRect.width, paintRect.height}, window))
{
}

void LGDIRenderContextInfo::GetMaximumSize(LONG& width, LONG& height) const
{
    // A fixed limit that does not depend on the window or the screen.
    width = 4096;
    height = 4096;
}

void LGDIRenderContextInfo::SwapSurfaces()
{
    std::swap(m_front, m_back);
}

void LGDIRenderContextInfo::BeginFrame()
{
    const RectT<LONG>& paint = GetPaintRect();
    LONG width = 0;
    LONG height = 0;
    m_front->GetSize(width, height);
    // For example, a front surface of 800 x 600 under a paint rect of 800 x 601 is remade.
    bool remake = width != paint.width || height != paint.height;
    // A region of one node covering the whole paint rect, e.g. (0,0)-(800,600) for a paint rect of
    // (0,0,800,600), also remakes the surfaces.
    if (!remake && GetPaintRegion().GetCount() == 1) {
        const LRectRegion::Node& only = *GetPaintRegion().GetHead();
        remake = only.left == paint.x && only.top == paint.y && only.right - only.left == paint.width &&
                 only.bottom - only.top == paint.height;
    }
    if (remake) {
        m_front->Resize({paint.width, paint.height});
        m_back->Resize({paint.width, paint.height});
    }
}

void LGDIRenderContextInfo::EndFrame()
{
    const GdiGraphics& graphics = GetGraphics();
    graphics.Check(GdipFlush(graphics.Get(), FlushIntentionSync));
    // An offscreen context keeps its frame in the front surface, where DrawSurface reads it.
    if (IsOffscreen())
        return;
    GpGraphics* handle = nullptr;
    // The window graphics is owned by `window` and deleted when this method returns.
    GdipCreateFromHWND(GetWindow(), &handle);
    const GdiGraphics window(handle);
    Array<RectT<LONG>> rects;
    GetPaintRegion().GetRects(rects);
    // Each rectangle is copied 1:1 to the same position, so the front surface's pixels line up
    // with the window's client coordinates.
    for (std::uint32_t i = rects.GetCount(); i-- > 0;) {
        const RectT<LONG>& r = *rects.GetAt(i);
        m_front->DrawTo(window, {r.x, r.y}, r);
    }
}

} // namespace HV
