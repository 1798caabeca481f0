/*
 * Declares the Direct3D 9 renderer and its render context as overrides of LRenderer and
 * LRenderContextInfo, with the context taking its base constructors unchanged. The renderer makes
 * contexts of this class through InitRenderContextInfo, and it answers font queries, frame
 * bracketing, primitive drawing and surface copies through the overrides below, each of which the
 * definitions give a fixed result.
 */
#pragma once

#include "Renderer/Renderer.h"

namespace HV {

// The render context of the Direct3D 9 renderer: nothing of its own, and a
// target size of 0 x 0.
class LD3D9RenderContextInfo : public LRenderContextInfo
{
public:
    using LRenderContextInfo::LRenderContextInfo;
    // The context's only override; it writes both out parameters and never reads them.
    void GetMaximumSize(LONG& width, LONG& height) const override;
};

// A renderer that draws nothing and calls no Direct3D interface. Its frames
// open no context, so its state operations find none and do nothing.
class LD3D9Renderer : public LRenderer
{
public:
    // Height, ascent and descent are left as the caller set them, so a caller should initialise
    // them before the call.
    int GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const override;
    RectT<float> MeasureString(const String& text, const ConstRCPtr<LFont>& font) const override;
    int GetRendererType() const override;
    // On return `context` holds a new LD3D9RenderContextInfo, whatever it held before, and the
    // result is 0.
    int InitRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen,
                              ConstRCPtr<LRenderContextInfo>& context) override;
    int RenderStart(const ConstRCPtr<LRenderContextInfo>& context) override;
    int RenderFinish(const ConstRCPtr<LRenderContextInfo>& context) override;

    void DrawString(const String& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                    const ColorT& color) override;
    void DrawRectOutline(const RectT<LONG>& rect, const ColorT& color, float penWidth) override;
    void FillRect(const RectT<LONG>& rect, const ColorT& color, bool blend) override;
    void DrawRect(const RectT<LONG>& rect, const ColorT& fill, const ColorT& outline, float outlineWidth) override;
    // Offset, scale and keepCached are accepted to match the LRenderer signatures and ignored, as
    // are the other drawing arguments.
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
    // The two surface methods are the only ones here returning a failure code, E_NOTIMPL.
    int DrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& destination,
                    const RectT<LONG>& sourceRect) override;
    int ClearAndDrawSurface(const ConstRCPtr<LRenderContextInfo>& source, const PointT<LONG>& offset) override;
};

} // namespace HV
