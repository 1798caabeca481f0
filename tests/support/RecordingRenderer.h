// A renderer for tests, on the real renderer base: it draws nothing, records
// every device-facing call as a line of text ("SetOrigin 3 -3"), and measures
// text by a fixed width per character with scripted font metrics.
#pragma once

#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Font.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velmora::test {

class RecordingRenderContext : public HV::LRenderContextInfo
{
public:
    using HV::LRenderContextInfo::LRenderContextInfo;
    void GetMaximumSize(LONG& width, LONG& height) const override
    {
        width = 4096;
        height = 4096;
    }
};

class RecordingRenderer : public HV::LRenderer
{
public:
    // What MeasureString answers: characters × charWidth wide, textHeight
    // high, starting at x = originX.
    float charWidth = 10.0f;
    float textHeight = 15.0f;
    float originX = 0.0f;
    // What GetFontMetrics writes.
    LONG fontHeight = 15;
    LONG fontAscent = -12;
    LONG fontDescent = 3;

    // What GetRendererType answers.
    int rendererType = 1;

    mutable int fontMetricsCalls = 0;
    mutable int measureCalls = 0;
    std::vector<std::string> calls;
    // The state's alpha at each drawing call, for painting's opacity.
    std::vector<float> drawAlphas;
    // The bitmaps handed to DrawBitmap.
    std::vector<const HV::LBitmap*> bitmaps;

    int GetFontMetrics(const HV::ConstRCPtr<HV::LFont>&, LONG& height, LONG& ascent, LONG& descent) const override
    {
        ++fontMetricsCalls;
        height = fontHeight;
        ascent = fontAscent;
        descent = fontDescent;
        return 0;
    }

    HV::RectT<float> MeasureString(const HV::String& text, const HV::ConstRCPtr<HV::LFont>&) const override
    {
        ++measureCalls;
        return {originX, 0.0f, charWidth * static_cast<float>(text.GetLength()), textHeight};
    }

    int GetRendererType() const override { return rendererType; }

    int InitRenderContextInfo(const HV::RectT<LONG>& paintRect, HWND window, bool offscreen,
                              HV::ConstRCPtr<HV::LRenderContextInfo>& context) override
    {
        context = HV::ConstRCPtr<HV::LRenderContextInfo>(new RecordingRenderContext(paintRect, window, offscreen));
        return 0;
    }

    int SetStencil(const HV::ConstRCPtr<HV::LStencil>& stencil) override
    {
        Record("SetStencil %p", static_cast<const void*>(stencil.Get()));
        return LRenderer::SetStencil(stencil);
    }
    void SetClipRect(const HV::RectT<double>& rect) override
    {
        Record("SetClipRect %g %g %g %g", rect.x, rect.y, rect.width, rect.height);
        LRenderer::SetClipRect(rect);
    }
    void SetOrigin(const HV::PointT<double>& offset) override
    {
        Record("SetOrigin %g %g", offset.x, offset.y);
        LRenderer::SetOrigin(offset);
    }

    void DrawString(const HV::String& text, const HV::ConstRCPtr<HV::LFont>&, const HV::PointT<LONG>& at,
                    const HV::ColorT&) override
    {
        Draw("DrawString %s %d %d", text.ToNarrow().GetData(), at.x, at.y);
    }
    void DrawRectOutline(const HV::RectT<LONG>& r, const HV::ColorT&, float width) override
    {
        Draw("DrawRectOutline %d %d %d %d %g", r.x, r.y, r.width, r.height, width);
    }
    void FillRect(const HV::RectT<LONG>& r, const HV::ColorT&, bool blend) override
    {
        Draw("FillRect %d %d %d %d %d", r.x, r.y, r.width, r.height, blend ? 1 : 0);
    }
    void DrawRect(const HV::RectT<LONG>& r, const HV::ColorT&, const HV::ColorT&, float width) override
    {
        Draw("DrawRect %d %d %d %d %g", r.x, r.y, r.width, r.height, width);
    }
    void DrawColorRectList(const HV::ColorRectListT<float>& list, const HV::PointT<double>&, bool) override
    {
        Draw("DrawColorRectList %u", list.GetCount());
    }
    void DrawLine(const HV::PointT<float>& from, const HV::PointT<float>& to, const HV::ColorT&, float width) override
    {
        Draw("DrawLine %g %g %g %g %g", from.x, from.y, to.x, to.y, width);
    }
    void DrawLineSegments(const HV::PolylineT<float>& line, const HV::ColorT&, const HV::PointT<float>&,
                          const HV::PointT<float>&, bool) override
    {
        Draw("DrawLineSegments %u", line.GetCount());
    }
    void DrawPolyline(const HV::PolylineT<float>& line, const HV::ColorT&, const HV::PointT<float>&,
                      const HV::PointT<float>&, bool) override
    {
        Draw("DrawPolyline %u", line.GetCount());
    }
    void DrawPolygon(const HV::PolylineT<float>& line, const HV::ColorT&, const HV::PointT<float>&,
                     const HV::PointT<float>&, bool) override
    {
        Draw("DrawPolygon %u", line.GetCount());
    }
    void FillPolygon(const HV::PolylineT<float>& line, const HV::ColorT&, const HV::PointT<float>&,
                     const HV::PointT<float>&, bool) override
    {
        Draw("FillPolygon %u", line.GetCount());
    }
    void DrawBitmap(const HV::ConstRCPtr<HV::LBitmap>& bitmap, const HV::RectT<LONG>& r, int resizeType) override
    {
        bitmaps.push_back(bitmap.Get());
        Draw("DrawBitmap %d %d %d %d %d", r.x, r.y, r.width, r.height, resizeType);
    }
    int DrawSurface(const HV::ConstRCPtr<HV::LRenderContextInfo>& source, const HV::PointT<LONG>&,
                    const HV::RectT<LONG>&) override
    {
        return source != nullptr && source->IsOffscreen() ? 0 : E_INVALIDARG;
    }
    int ClearAndDrawSurface(const HV::ConstRCPtr<HV::LRenderContextInfo>& source, const HV::PointT<LONG>&) override
    {
        return source != nullptr && source->IsOffscreen() ? 0 : E_INVALIDARG;
    }

private:
    template <class... Args>
    void Record(const char* format, Args... args)
    {
        char line[256];
        std::snprintf(line, sizeof line, format, args...);
        calls.emplace_back(line);
    }
    template <class... Args>
    void Draw(const char* format, Args... args)
    {
        drawAlphas.push_back(GetCurrentState().alpha);
        Record(format, args...);
    }
};

} // namespace velmora::test
