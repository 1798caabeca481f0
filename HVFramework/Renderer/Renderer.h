#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/ColorRectList.h"
#include "Utilities/Graphics/ColorT.h"
#include "Utilities/Graphics/Polyline.h"
#include "Utilities/Graphics/Region.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"
#include "ui/Windows.h"
#include <windows.h>

#include <cstdint>
#include <vector>

namespace HV {

class LBitmap;
class LFont;

// A stencil carried through the drawing state; renderers do not draw with
// it yet, the state only keeps it.
class LStencil : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LStencil> Create(LONG width, LONG height);
    // A new stencil with the size of `other` (which must not be null).
    static ConstRCPtr<LStencil> CreateSameSize(const ConstRCPtr<LStencil>& other);

    LONG GetWidth() const { return m_width; }
    LONG GetHeight() const { return m_height; }
    // Always (0, 0, width, height).
    const RectT<LONG>& GetRect() const { return m_rect; }

private:
    LStencil(LONG width, LONG height) : m_width(width), m_height(height), m_rect{0, 0, width, height} {}

    LONG m_width;
    LONG m_height;
    RectT<LONG> m_rect;
};

// The drawing state of a render context: where the origin lies on the
// target, the clip relative to it, the opacity painting multiplies into, and
// the stencil. Drawing reads neither alpha nor stencil; the state operations
// carry them through every save and restore.
class RenderState
{
public:
    // The clip of a fresh state, which stands for no clipping: the
    // single-precision values -5e15 and 1e16, widened.
    static constexpr double kUnclippedOrigin = -5000000136282112.0;
    static constexpr double kUnclippedExtent = 10000000272564224.0;

    RenderState() = default;
    RenderState(const RenderState&) = default;
    RenderState& operator=(const RenderState&) = default;
    virtual ~RenderState() = default;

    PointT<double> origin{0, 0};
    RectT<double> clip{kUnclippedOrigin, kUnclippedOrigin, kUnclippedExtent, kUnclippedExtent};
    float alpha = 1.0f;
    bool stencilActive = false;
    ConstRCPtr<LStencil> stencil;
};

// The target of frames: a window or an offscreen surface, with the area to
// repaint, the target rectangle, the drawing state and its saved states.
// Each renderer makes its own kind through InitRenderContextInfo.
class LRenderContextInfo : public virtual LRefCountedObject
{
public:
    LRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen);
    ~LRenderContextInfo() override = default;

    // The largest target the renderer can draw.
    virtual void GetMaximumSize(LONG& width, LONG& height) const = 0;

    HWND GetWindow() const { return m_window; }
    // The window's device context, taken when the context was made; null
    // without a window. A window has one device context, so it is never
    // released.
    HDC GetDeviceContext() const { return m_deviceContext; }
    bool IsOffscreen() const { return m_offscreen != 0; }

    // Filled by the window before a frame starts.
    LRectRegion& GetPaintRegion() { return m_paintRegion; }
    const LRectRegion& GetPaintRegion() const { return m_paintRegion; }
    const RectT<LONG>& GetPaintRect() const { return m_paintRect; }
    void SetPaintRect(const RectT<LONG>& rect) { m_paintRect = rect; }

    RenderState& GetCurrentState() { return m_currentState; }
    const RenderState& GetCurrentState() const { return m_currentState; }
    // Used as a stack: pushed and popped at the back. It keeps its storage
    // from frame to frame, so saving a state takes nothing from the heap.
    std::vector<RenderState>& GetSavedStates() { return m_savedStates; }
    const std::vector<RenderState>& GetSavedStates() const { return m_savedStates; }

private:
    HWND m_window;
    std::int32_t m_offscreen;
    LRectRegion m_paintRegion;
    RectT<LONG> m_paintRect;
    RenderState m_currentState;
    std::vector<RenderState> m_savedStates;
    HDC m_deviceContext;
};

// The text-measuring half of the renderer, which fonts and text layout use
// outside of frames.
class LMeasurementRenderer : public virtual LRefCountedObject
{
public:
    // Line height, ascent (negative, upwards) and descent of the font in
    // pixels.
    virtual int GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const = 0;
    // The text's extent; when x is not 0 the advance is x + width.
    virtual RectT<float> MeasureString(const String& text, const ConstRCPtr<LFont>& font) const = 0;
};

// The one drawing interface. Frames open on a render context with
// RenderStart and close on the same one with RenderFinish; frames on
// different contexts nest, and the innermost is the current one. The state
// operations work on the current context's drawing state; the renderers add
// their device work to SetOrigin, SetClipRect, SetPaintRect, RenderStart and
// RenderFinish after the base has updated the state.
class LRenderer : public LMeasurementRenderer
{
public:
    // 0 OpenGL, 1 GDI+, 2 Direct3D 9.
    static ConstRCPtr<LRenderer> Create(int type, HWND window);

    virtual int GetRendererType() const = 0;
    virtual int InitRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen,
                                      ConstRCPtr<LRenderContextInfo>& context) = 0;
    virtual int SetPaintRect(const RectT<LONG>& rect);
    // Replaces the current state's stencil.
    virtual int SetStencil(const ConstRCPtr<LStencil>& stencil);
    // Makes the context current. It keeps the state it had: a frame
    // continues where the context's last one ended.
    virtual int RenderStart(const ConstRCPtr<LRenderContextInfo>& context);
    // Closes the frame of the current context, which must be `context`.
    virtual int RenderFinish(const ConstRCPtr<LRenderContextInfo>& context);

    virtual void DrawString(const String& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                            const ColorT& color) = 0;
    virtual void DrawRectOutline(const RectT<LONG>& rect, const ColorT& color, float penWidth) = 0;
    // blend false replaces the pixels, ignoring the clip: for clearing
    // offscreen targets.
    virtual void FillRect(const RectT<LONG>& rect, const ColorT& color, bool blend) = 0;
    virtual void DrawRect(const RectT<LONG>& rect, const ColorT& fill, const ColorT& outline, float outlineWidth) = 0;
    // Fills each rectangle, from the last to the first.
    virtual void DrawColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset,
                                   bool keepCached) = 0;
    virtual void DrawLine(const PointT<float>& from, const PointT<float>& to, const ColorT& color, float width) = 0;
    // Point pairs as separate segments.
    virtual void DrawLineSegments(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                                  const PointT<float>& scale, bool keepCached) = 0;
    virtual void DrawPolyline(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                              const PointT<float>& scale, bool keepCached) = 0;
    virtual void DrawPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                             const PointT<float>& scale, bool keepCached) = 0;
    virtual void FillPolygon(const PolylineT<float>& line, const ColorT& color, const PointT<float>& offset,
                             const PointT<float>& scale, bool keepCached) = 0;
    // Resize type 0 stretches, 1 tiles, 2 centres.
    virtual void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, int resizeType) = 0;
    // Draw part of an offscreen context; E_INVALIDARG for a null or
    // window context.
    virtual int DrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& destination,
                            const RectT<LONG>& sourceRect) = 0;
    virtual int ClearAndDrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& offset) = 0;

    // Saves the state and moves the origin by the offset rounded to whole
    // pixels; the clip keeps its place on the target.
    virtual void PushTranslation(const PointT<double>& offset);
    // Saves the state, moves the origin to the area's corner (whole pixels)
    // and clips to `clip`: relative, within the area and the current clip;
    // otherwise `clip` as given, in the new origin's coordinates.
    virtual void PushClip(const RectT<double>& area, const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil,
                          bool relative);
    // PushClip(area, clip, stencil, true), unless it would save a state
    // equal to the one it leaves current (no stencil, the area's corner
    // rounds to the origin and the clip comes out as the current one):
    // drawing without that push draws the same. true when a state was saved,
    // to be popped.
    bool PushRelativeClipIfChanging(const RectT<double>& area, const RectT<double>& clip,
                                    const ConstRCPtr<LStencil>& stencil);
    virtual void PushState();
    // Restores the last saved state, the origin before the clip; nothing
    // without one.
    virtual void PopState();
    // The clip relative to the origin.
    virtual void SetClipRect(const RectT<double>& rect);
    // Moves the origin by the offset.
    virtual void SetOrigin(const PointT<double>& offset);

    // The current context's state. Without an open frame, a scratch state
    // of this renderer with the initial values.
    RenderState& GetCurrentState()
    {
        // Inline: painting reads and writes the state around every draw.
        if (LRenderContextInfo* context = CurrentContext())
            return context->GetCurrentState();
        return ResetScratchState();
    }
    // The current context, or null.
    const LRenderContextInfo* GetCurrentContext() const;
    // The number of open frames.
    std::uint32_t GetContextDepth() const { return static_cast<std::uint32_t>(m_contexts.size()); }

private:
    // Contexts are handed to their owners read-only; the renderer that made
    // them keeps their drawing state.
    LRenderContextInfo* CurrentContext() const
    {
        return m_contexts.empty() ? nullptr : const_cast<LRenderContextInfo*>(m_contexts.back().Get());
    }
    RenderState& ResetScratchState();
    // PushState's work on a context known to be current.
    static void SaveState(LRenderContextInfo& context);
    // PushClip from its corner on: saves the state, sets the clip (in the
    // coordinates before the move), moves the origin to the corner and
    // installs the stencil.
    void PushClipAt(LRenderContextInfo& context, const PointT<double>& corner, const RectT<double>& clip,
                    const ConstRCPtr<LStencil>& stencil, bool relative);

    std::vector<ConstRCPtr<LRenderContextInfo>> m_contexts;
    RenderState m_scratchState;
};

// Pushes a clip (as LRenderer::PushClip) for the guard's lifetime: the state
// comes back even when drawing raises. The renderer outlives the guard.
class CScopedClip
{
public:
    CScopedClip(LRenderer& renderer, const RectT<double>& area, const RectT<double>& clip,
                const ConstRCPtr<LStencil>& stencil, bool relative)
        : m_renderer(renderer), m_pushed(true)
    {
        m_renderer.PushClip(area, clip, stencil, relative);
    }
    // A relative clip, left out when it would change nothing
    // (LRenderer::PushRelativeClipIfChanging).
    static CScopedClip IfChanging(LRenderer& renderer, const RectT<double>& area, const RectT<double>& clip,
                                  const ConstRCPtr<LStencil>& stencil)
    {
        return CScopedClip(renderer, renderer.PushRelativeClipIfChanging(area, clip, stencil));
    }
    ~CScopedClip()
    {
        if (m_pushed)
            m_renderer.PopState();
    }
    CScopedClip(const CScopedClip&) = delete;
    CScopedClip& operator=(const CScopedClip&) = delete;

private:
    CScopedClip(LRenderer& renderer, bool pushed) : m_renderer(renderer), m_pushed(pushed) {}

    LRenderer& m_renderer;
    const bool m_pushed;
};

} // namespace HV
