#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "Renderer/OpenGL/GLDisplayList.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/ObjectCache.h"
#include "Utilities/Graphics/ObjectHandle.h"
#include "Utilities/Storage/HashedList.h"
#include "ui/Wgl.h"

#include <string>

namespace HV {

class LFontRenderer;
class LGLRenderContextInfo;

// The renderer that draws a window's controls with OpenGL 1.x through WGL.
// It owns one OpenGL context, made on a temporary window of the chosen pixel
// format and made current on a render context's window for each frame;
// geometry and bitmaps drawn again and again are kept as display lists and
// textures in its caches. User-interface thread only.
class LGLRenderer : public LRenderer
{
public:
    // Chooses the pixel format and makes the OpenGL context; shows a message
    // box and raises a runtime error when the driver refuses.
    LGLRenderer(const ConstRCPtr<LFontRenderer>& fontRenderer, HWND window);
    ~LGLRenderer() override;

    int GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const override;
    RectT<float> MeasureString(const String& text, const ConstRCPtr<LFont>& font) const override;
    int GetRendererType() const override;
    int InitRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen,
                              ConstRCPtr<LRenderContextInfo>& context) override;
    int SetPaintRect(const RectT<LONG>& rect) override;
    int RenderStart(const ConstRCPtr<LRenderContextInfo>& context) override;
    int RenderFinish(const ConstRCPtr<LRenderContextInfo>& context) override;

    void DrawString(const String& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                    const ColorT& color) override;
    void DrawRectOutline(const RectT<LONG>& rect, const ColorT& color, float penWidth) override;
    void FillRect(const RectT<LONG>& rect, const ColorT& color, bool blend) override;
    void DrawRect(const RectT<LONG>& rect, const ColorT& fill, const ColorT& outline, float outlineWidth) override;
    void DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset, bool keepCached) override;
    void DrawLine(const PointT<float>& from, const PointT<float>& to, const ColorT& color, float width) override;
    void DrawLineSegments(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                          const PointT<float>& scale, bool keepCached) override;
    void DrawPolyline(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                      const PointT<float>& scale, bool keepCached) override;
    void DrawPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                     const PointT<float>& scale, bool keepCached) override;
    void FillPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                     const PointT<float>& scale, bool keepCached) override;
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType) override;
    int DrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& destination,
                    const RectT<LONG>& sourceRect) override;
    int ClearAndDrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& offset) override;

    void SetClipRect(const RectT<double>& rect) override;
    void SetOrigin(const PointT<double>& offset) override;

    // Whether the driver's WGL extension list names `name` as a whole word.
    // A missing list entry is reported in a message box and counts as no.
    bool HasWGLExtension(HDC dc, const char* name);
    // The state every render context starts from.
    void InitGLState();
    // Copies the back buffer of the viewport to the front buffer.
    void CopyBackToFront();
    // Scissors to (x, y, width, height), y downwards in the current context.
    void SetScissor(const RectT<double>& rect);
    // Empties the cache entries not used since the last purge.
    void PurgeCaches();

    bool IsDoubleBuffered() const { return m_doubleBuffered; }
    bool IsSwapCopy() const { return m_swapCopy; }
    int GetPixelFormatIndex() const { return m_pixelFormatIndex; }
    const PIXELFORMATDESCRIPTOR& GetPixelFormat() const { return m_pixelFormat; }
    HGLRC GetGLContext() const { return m_glContext; }
    // The application's clock at construction and at the last purge.
    DWORD GetLastPurgeTime() const { return static_cast<DWORD>(m_lastPurgeTime); }
    // Display lists and textures held by the six caches.
    int GetCachedObjectCount();

private:
    using PolylineCache = PurgableObjectCache<LGLDisplayList, PolylineT<float>, ObjectHandle,
                                              &DrawingIdentity::GetHandle, 8, &GetBits<8, 4, ObjectHandle>>;
    using ColorRectCache = PurgableObjectCache<LGLDisplayList, ColorRectListT<float>, ObjectHandle,
                                               &DrawingIdentity::GetHandle, 8, &GetBits<8, 4, ObjectHandle>>;
    using TextureCache = PurgableObjectCache<LGLTexture, ConstRCPtr<LBitmap>, std::uintptr_t, &LBitmap::GetHandle,
                                             8, &GetBits<8, 4, std::uintptr_t>>;
    enum class PolylineSlot { kSegments, kPolyline, kOutline, kFill };

    // The text of a framework string, empty when the table lacks it.
    static std::u16string FrameworkText(const char16_t* id);
    // The box of a refused set-up step: its text, the update hint, the
    // caption, an exclamation mark.
    void ShowErrorMessage(const char16_t* id) const;
    // The box of a failed WGL call with its error code and the system's text
    // for it.
    void ShowSystemErrorMessage(const char16_t* id, DWORD code, UINT type) const;
    // Makes the OpenGL context current on `dc`; the first failure is shown.
    bool MakeCurrent(HDC dc);
    // Makes the context current on the context's window and directs drawing
    // at it (its offscreen surface, or the window).
    void SelectTarget(const LRenderContextInfo& context);
    // Sets the viewport, projection, scissor and modelview of the open frame
    // of `context` (the current one) from its paint rectangle and state.
    void ResumeFrame(const LRenderContextInfo& context);
    // Scissors to the current state's clip, placed by its origin.
    void ApplyClip();
    void DrawPolylineSlot(PolylineSlot slot, const PolylineT<float>& line, const ColorT& color,
                          const PointT<float>& offset, const PointT<float>& scale, bool keepCached);
    void ReleaseContext();
    void DeleteContext();

    ConstRCPtr<LFontRenderer> m_fontRenderer;
    HWND m_window;
    bool m_doubleBuffered = true;
    bool m_swapCopy = true;
    std::int32_t m_lastPurgeTime;
    PolylineCache m_fillPolygonCache{256};
    PolylineCache m_polygonOutlineCache{256};
    PolylineCache m_lineSegmentsCache{256};
    PolylineCache m_polylineCache{256};
    ColorRectCache m_colorRectCache{256};
    TextureCache m_bitmapTextureCache{64};
    HGLRC m_glContext = nullptr;
    PIXELFORMATDESCRIPTOR m_pixelFormat{};
    std::int32_t m_pixelFormatIndex = 0;
    std::u16string m_caption;
    std::u16string m_updateHint;
    bool m_makeCurrentReported = false;
};

} // namespace HV
