/*
 * Gives every override of the Direct3D 9 renderer a fixed answer: zero sizes, metrics and extents,
 * a renderer type of 2, success from context creation and from frame start and finish, and
 * E_NOTIMPL from the two surface copies. Each drawing call returns without reading its arguments.
 * Only InitRenderContextInfo creates anything: a new LD3D9RenderContextInfo, built from the paint
 * rectangle, window and offscreen flag, which the caller receives through its out parameter.
 */
#include "Renderer/D3D9Renderer.h"

namespace HV {

// Both dimensions come back as 0 whatever paint rectangle or window the context was built with, so
// a target sized from them is 0 x 0.
void LD3D9RenderContextInfo::GetMaximumSize(LONG& width, LONG& height) const
{
    width = 0;
    height = 0;
}

// Leaves the metrics unwritten: a font measured here stays unmeasured.
int LD3D9Renderer::GetFontMetrics(const ConstRCPtr<LFont>&, LONG&, LONG&, LONG&) const
{
    return 0;
}

RectT<float> LD3D9Renderer::MeasureString(const String&, const ConstRCPtr<LFont>&) const
{
    // An empty rectangle at the origin for any text, and for any font, null included, since the
    // font is never dereferenced.
    return {0, 0, 0, 0};
}

int LD3D9Renderer::GetRendererType() const
{
    return 2;
}

int LD3D9Renderer::InitRenderContextInfo(const RectT<LONG>& paintRect, HWND window, bool offscreen,
                                         ConstRCPtr<LRenderContextInfo>& context)
{
    // Whatever `context` held before is replaced; through the counted pointer, the old context is
    // destroyed if this was its last reference.
    context = ConstRCPtr<LRenderContextInfo>(new LD3D9RenderContextInfo(paintRect, window, offscreen));
    return 0;
}

// Start and finish both return 0 without touching the context, so pairing them has no effect here.
int LD3D9Renderer::RenderStart(const ConstRCPtr<LRenderContextInfo>&)
{
    return 0;
}

int LD3D9Renderer::RenderFinish(const ConstRCPtr<LRenderContextInfo>&)
{
    return 0;
}

void LD3D9Renderer::DrawString(const String&, const ConstRCPtr<LFont>&, const PointT<LONG>&, const ColorT&) {}
void LD3D9Renderer::DrawRectOutline(const RectT<LONG>&, const ColorT&, float) {}
void LD3D9Renderer::FillRect(const RectT<LONG>&, const ColorT&, bool) {}
void LD3D9Renderer::DrawRect(const RectT<LONG>&, const ColorT&, const ColorT&, float) {}
void LD3D9Renderer::DrawColorRectList(const ColorRectListT<float>&, const PointT<double>&, bool) {}
void LD3D9Renderer::DrawLine(const PointT<float>&, const PointT<float>&, const ColorT&, float) {}
void LD3D9Renderer::DrawLineSegments(const PolylineT<float>&, const ColorT&, const PointT<float>&,
                                     const PointT<float>&, bool)
{
}
void LD3D9Renderer::DrawPolyline(const PolylineT<float>&, const ColorT&, const PointT<float>&, const PointT<float>&,
                                 bool)
{
}
void LD3D9Renderer::DrawPolygon(const PolylineT<float>&, const ColorT&, const PointT<float>&, const PointT<float>&,
                                bool)
{
}
void LD3D9Renderer::FillPolygon(const PolylineT<float>&, const ColorT&, const PointT<float>&, const PointT<float>&,
                                bool)
{
}
void LD3D9Renderer::DrawBitmap(const ConstRCPtr<LBitmap>&, const RectT<LONG>&, int) {}

int LD3D9Renderer::DrawSurface(const ConstRCPtr<LRenderContextInfo>&, const PointT<LONG>&, const RectT<LONG>&)
{
    // The surface copies alone report a failure HRESULT, so a caller checking the result sees an
    // error only from these two.
    return E_NOTIMPL;
}

int LD3D9Renderer::ClearAndDrawSurface(const ConstRCPtr<LRenderContextInfo>&, const PointT<LONG>&)
{
    return E_NOTIMPL;
}

} // namespace HV
