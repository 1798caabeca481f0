#pragma once

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"

#include <gdiplus.h>

#include <memory>

namespace HV {

// A GDI+ graphics owned by the renderer, with the status of the last GDI+
// call that failed on it (Ok while none has).
class GdiGraphics
{
public:
    // Takes ownership of the graphics; null for none.
    explicit GdiGraphics(Gdiplus::GpGraphics* graphics = nullptr) : m_graphics(graphics) {}
    ~GdiGraphics() { Reset(); }
    GdiGraphics(const GdiGraphics&) = delete;
    GdiGraphics& operator=(const GdiGraphics&) = delete;

    Gdiplus::GpGraphics* Get() const { return m_graphics; }
    Gdiplus::Status GetLastStatus() const { return m_lastStatus; }
    // Records a failure as the last status; returns `status`.
    Gdiplus::Status Check(Gdiplus::Status status) const
    {
        if (status != Gdiplus::Ok)
            m_lastStatus = status;
        return status;
    }
    // Deletes the graphics and takes `graphics` in its place, with a clean
    // status.
    void Reset(Gdiplus::GpGraphics* graphics = nullptr);

private:
    Gdiplus::GpGraphics* m_graphics;
    mutable Gdiplus::Status m_lastStatus = Gdiplus::Ok;
};

// One of the two images a GDI+ render context draws into, compatible with
// its window's graphics (the same resolution), with a graphics of its own.
class LGDIRendererOffscreenSurface : public virtual LRefCountedObject
{
public:
    static RCPtr<LGDIRendererOffscreenSurface> Create(const PointT<LONG>& size, HWND window);
    ~LGDIRendererOffscreenSurface() override;

    // Makes the image anew at the size (at least 1 x 1): the content is
    // lost. Returns 0.
    int Resize(const PointT<LONG>& size);
    // The image's size; 0 x 0 without one.
    void GetSize(LONG& width, LONG& height) const;
    // Its image is null when it could not be made.
    const NativeBitmap& GetBitmap() const { return *m_bitmap; }
    const GdiGraphics& GetGraphics() const { return m_graphics; }
    // Draws the image's `source` rectangle at `destination` (pixels, 1:1)
    // through `target`; a failure is recorded on `target` and returned.
    Gdiplus::Status DrawTo(const GdiGraphics& target, const PointT<LONG>& destination,
                           const RectT<LONG>& source) const;

private:
    explicit LGDIRendererOffscreenSurface(HWND window) : m_window(window) {}
    void DeleteImage();

    HWND m_window;
    GdiGraphics m_graphics;
    std::unique_ptr<NativeBitmap> m_bitmap = std::make_unique<NativeBitmap>(nullptr);
};

// The render context of the GDI+ renderer: frames are drawn into the front
// surface, and at the frame's end the paint region's rectangles of it are
// copied to the window (never for an offscreen context). The back surface
// serves scrolling (ClearAndDrawSurface).
class LGDIRenderContextInfo : public LRenderContextInfo
{
public:
    LGDIRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen);

    // 4096 x 4096.
    void GetMaximumSize(LONG& width, LONG& height) const override;

    // Brings the surfaces to the paint rectangle's size. A paint region of
    // exactly the whole paint rectangle remakes them too: a full repaint
    // starts from transparent images rather than the previous frame's.
    void BeginFrame();
    // Flushes the front surface and, unless offscreen, copies the paint
    // region's rectangles of it to the window.
    void EndFrame();
    void SwapSurfaces();
    // The one target every drawing call draws into.
    const GdiGraphics& GetGraphics() const { return m_front->GetGraphics(); }

    const RCPtr<LGDIRendererOffscreenSurface>& GetFrontSurface() const { return m_front; }
    const RCPtr<LGDIRendererOffscreenSurface>& GetBackSurface() const { return m_back; }

private:
    RCPtr<LGDIRendererOffscreenSurface> m_front;
    RCPtr<LGDIRendererOffscreenSurface> m_back;
};

} // namespace HV
