// A renderer for tests, on the real renderer base (which keeps the drawing
// state): it draws nothing. Every drawing operation appends a RenderRecord
// (what was drawn, where the origin and the clip stood on the window, the
// alpha and whether a stencil was active); every device-facing call is also
// kept as a line of text ("SetOrigin 3 -3"). Text is measured by a fixed
// width per character, with scripted font metrics.
#pragma once

#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Graphics/Font.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::test {

// One drawing call. Arguments are in drawing coordinates (relative to the
// origin); origin and clip are in window coordinates.
struct RenderRecord
{
    std::string operation;
    // Left empty when logText is false, so record comparisons then depend only on the operation,
    // origin, clip, alpha and stencil.
    std::string arguments;
    HV::PointT<double> origin;
    // Window coordinates: Draw adds the origin to the state's clip corner. For example, a state
    // clip at (2, 2) under origin (10, 20) is recorded at (12, 22), with width and height
    // unchanged.
    HV::RectT<double> clip;
    float alpha = 1.0f;
    bool stencil = false;

    // The defaulted equality compares all six fields, the float alpha exactly; RecordDifference
    // and the tests' list comparisons rest on it.
    friend bool operator==(const RenderRecord&, const RenderRecord&) = default;
};

inline std::string ToString(const RenderRecord& r)
{
    // Lines longer than 511 characters are cut by snprintf.
    char line[512];
    std::snprintf(line, sizeof line, "%s(%s) origin (%g, %g) clip (%g, %g, %g, %g) alpha %g%s", r.operation.c_str(),
                  r.arguments.c_str(), r.origin.x, r.origin.y, r.clip.x, r.clip.y, r.clip.width, r.clip.height,
                  r.alpha, r.stencil ? " stencil" : "");
    return line;
}

// Found by argument lookup, so gtest prints a record through ToString in its failure messages.
inline void PrintTo(const RenderRecord& r, std::ostream* out)
{
    *out << ToString(r);
}

// The records as ToString writes them, one a line.
inline std::vector<std::string> Draws(const std::vector<RenderRecord>& records)
{
    std::vector<std::string> lines;
    for (const RenderRecord& r : records)
        lines.push_back(ToString(r));
    return lines;
}

// A readable difference of two record lists, empty when they are equal:
// records of both in order ("  "), only expected ("- "), only recorded ("+ ").
inline std::string RecordDifference(const std::vector<RenderRecord>& expected,
                                    const std::vector<RenderRecord>& recorded)
{
    // Equal lists give an empty string, so a test can expect the result to be empty and print it
    // otherwise.
    if (expected == recorded)
        return {};
    // Longest common subsequence: the lists are short.
    const std::size_t n = expected.size();
    const std::size_t m = recorded.size();
    // common[i][j] is the length of the longest common subsequence of expected[i..] and
    // recorded[j..]; the extra zero row and column stand for the empty suffixes.
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    // Filled from the ends backward, because each cell reads the cells below and to the right of
    // it; `i-- > 0` runs i from n-1 down to 0 without the unsigned index wrapping.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = expected[i] == recorded[j] ? common[i + 1][j + 1] + 1
                                                       : std::max(common[i + 1][j], common[i][j + 1]);
    std::string text = "records differ (- expected only, + recorded only):\n";
    std::size_t i = 0;
    std::size_t j = 0;
    // A match prints both sides and advances both indices. Otherwise the side whose skip keeps the
    // longer common subsequence is printed, and ties print the recorded record first. For example,
    // expected {A, B} and recorded {A, C} give "  A", then "+ C" (common[1][2] = 0 >= common[2][1]
    // = 0), then "- B".
    while (i < n || j < m) {
        if (i < n && j < m && expected[i] == recorded[j]) {
            text += "  " + ToString(expected[i++]) + "\n";
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            text += "+ " + ToString(recorded[j++]) + "\n";
        } else {
            text += "- " + ToString(expected[i++]) + "\n";
        }
    }
    return text;
}

// A colour as #AARRGGBB.
inline std::string ColorText(const HV::ColorT& color)
{
    char text[16];
    // Zero-padded to eight upper-case hex digits from the packed 32-bit value.
    std::snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(color.ToARGB()));
    return text;
}

class RecordingRenderContext : public HV::LRenderContextInfo
{
public:
    using HV::LRenderContextInfo::LRenderContextInfo;
    // A fixed 4096 x 4096, whatever the window or paint rectangle.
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
    float charWidth = 7.0f;
    float textHeight = 14.0f;
    float originX = 0.0f;
    // What GetFontMetrics writes.
    LONG fontHeight = 14;
    LONG fontAscent = -11;
    LONG fontDescent = 3;

    // What GetRendererType answers.
    int rendererType = 1;

    // Mutable so that the const GetFontMetrics and MeasureString can count their calls;
    // ClearRecords leaves both counters as they are.
    mutable int fontMetricsCalls = 0;
    mutable int measureCalls = 0;
    // Every drawing call, in order.
    std::vector<RenderRecord> records;
    // Drawing and device-facing state calls as text lines, and the drawing
    // records' argument texts. Benchmarks turn the text off to time the
    // painting rather than the formatting of this log.
    bool logText = true;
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
        // The width counts the string's length, not its glyphs. With the defaults, "abc" measures
        // 21 wide and 14 high, starting at x = 0.
        return {originX, 0.0f, charWidth * static_cast<float>(text.GetLength()), textHeight};
    }

    int GetRendererType() const override { return rendererType; }

    int InitRenderContextInfo(const HV::RectT<LONG>& paintRect, HWND window, bool offscreen,
                              HV::ConstRCPtr<HV::LRenderContextInfo>& context) override
    {
        // A RecordingRenderContext, so that GetMaximumSize on this renderer's contexts answers
        // 4096.
        context = HV::ConstRCPtr<HV::LRenderContextInfo>(new RecordingRenderContext(paintRect, window, offscreen));
        return 0;
    }

    int SetStencil(const HV::ConstRCPtr<HV::LStencil>& stencil) override
    {
        // Logs the stencil's address, then hands the stencil to the base, which keeps the drawing
        // state that later records read their stencil flag from.
        Record("SetStencil %p", static_cast<const void*>(stencil.Get()));
        return LRenderer::SetStencil(stencil);
    }
    void SetClipRect(const HV::RectT<double>& rect) override
    {
        Record("SetClipRect %g %g %g %g", rect.x, rect.y, rect.width, rect.height);
        // Logged as given, in drawing coordinates; the base then updates the state that Draw
        // reads.
        LRenderer::SetClipRect(rect);
    }
    void SetOrigin(const HV::PointT<double>& offset) override
    {
        Record("SetOrigin %g %g", offset.x, offset.y);
        LRenderer::SetOrigin(offset);
    }

    void DrawString(const HV::String& text, const HV::ConstRCPtr<HV::LFont>&, const HV::PointT<LONG>& at,
                    const HV::ColorT& color) override
    {
        // The text is narrowed and written in quotes, followed by the integer position and the
        // colour.
        Draw("DrawString", "\"%s\" %d %d %s", text.ToNarrow().GetData(), at.x, at.y, ColorText(color).c_str());
    }
    void DrawRectOutline(const HV::RectT<LONG>& r, const HV::ColorT& color, float width) override
    {
        Draw("DrawRectOutline", "%d %d %d %d %s %g", r.x, r.y, r.width, r.height, ColorText(color).c_str(), width);
    }
    void FillRect(const HV::RectT<LONG>& r, const HV::ColorT& color, bool blend) override
    {
        Draw("FillRect", "%d %d %d %d %s %d", r.x, r.y, r.width, r.height, ColorText(color).c_str(), blend ? 1 : 0);
    }
    void DrawRect(const HV::RectT<LONG>& r, const HV::ColorT& fill, const HV::ColorT& outline, float width) override
    {
        Draw("DrawRect", "%d %d %d %d %s %s %g", r.x, r.y, r.width, r.height, ColorText(fill).c_str(),
             ColorText(outline).c_str(), width);
    }
    void DrawColorRectList(const HV::ColorRectListT<float>& list, const HV::PointT<double>& offset,
                           bool keepCached) override
    {
        Draw("DrawColorRectList", "%u %g %g %d", list.GetCount(), offset.x, offset.y, keepCached ? 1 : 0);
    }
    void DrawLine(const HV::PointT<float>& from, const HV::PointT<float>& to, const HV::ColorT& color,
                  float width) override
    {
        Draw("DrawLine", "%g %g %g %g %s %g", from.x, from.y, to.x, to.y, ColorText(color).c_str(), width);
    }
    void DrawLineSegments(const HV::PolylineT<float>& line, const HV::ColorT& color, const HV::PointT<float>& offset,
                          const HV::PointT<float>& scale, bool keepCached) override
    {
        DrawLines("DrawLineSegments", line, color, offset, scale, keepCached);
    }
    void DrawPolyline(const HV::PolylineT<float>& line, const HV::ColorT& color, const HV::PointT<float>& offset,
                      const HV::PointT<float>& scale, bool keepCached) override
    {
        DrawLines("DrawPolyline", line, color, offset, scale, keepCached);
    }
    void DrawPolygon(const HV::PolylineT<float>& line, const HV::ColorT& color, const HV::PointT<float>& offset,
                     const HV::PointT<float>& scale, bool keepCached) override
    {
        DrawLines("DrawPolygon", line, color, offset, scale, keepCached);
    }
    void FillPolygon(const HV::PolylineT<float>& line, const HV::ColorT& color, const HV::PointT<float>& offset,
                     const HV::PointT<float>& scale, bool keepCached) override
    {
        DrawLines("FillPolygon", line, color, offset, scale, keepCached);
    }
    void DrawBitmap(const HV::ConstRCPtr<HV::LBitmap>& bitmap, const HV::RectT<LONG>& r, int resizeType) override
    {
        // Kept even when null; a null bitmap is recorded with the size 0x0.
        bitmaps.push_back(bitmap.Get());
        const int width = bitmap ? bitmap->GetWidth() : 0;
        const int height = bitmap ? bitmap->GetHeight() : 0;
        Draw("DrawBitmap", "%dx%d %d %d %d %d %d", width, height, r.x, r.y, r.width, r.height, resizeType);
    }
    int DrawSurface(const HV::ConstRCPtr<HV::LRenderContextInfo>& source, const HV::PointT<LONG>& at,
                    const HV::RectT<LONG>& r) override
    {
        Draw("DrawSurface", "%p %d %d %d %d %d %d", static_cast<const void*>(source.Get()), at.x, at.y, r.x, r.y,
             r.width, r.height);
        // Recorded in every case; the answer is 0 only for a non-null offscreen source, otherwise
        // E_INVALIDARG.
        return source != nullptr && source->IsOffscreen() ? 0 : E_INVALIDARG;
    }
    int ClearAndDrawSurface(const HV::ConstRCPtr<HV::LRenderContextInfo>& source,
                            const HV::PointT<LONG>& offset) override
    {
        Draw("ClearAndDrawSurface", "%p %d %d", static_cast<const void*>(source.Get()), offset.x, offset.y);
        return source != nullptr && source->IsOffscreen() ? 0 : E_INVALIDARG;
    }

    // Forgets what was recorded.
    void ClearRecords()
    {
        // Clears the four lists only; the measurement settings, the call counters and logText stay
        // as they are.
        records.clear();
        calls.clear();
        drawAlphas.clear();
        bitmaps.clear();
    }

private:
    template <class... Args>
    static std::string Format(const char* format, Args... args)
    {
        char line[512];
        // The arguments are passed by value to the varargs call, so only scalars and C strings can
        // be used; the formatted text is cut at 511 characters.
        std::snprintf(line, sizeof line, format, args...);
        return line;
    }
    template <class... Args>
    void Record(const char* format, Args... args)
    {
        // With logText off, nothing is added to calls, while drawing calls still add records.
        if (logText)
            calls.push_back(Format(format, args...));
    }
    template <class... Args>
    void Draw(const char* operation, const char* format, Args... args)
    {
        // Origin, clip, alpha and stencil flag are read at the moment of the call, as the base's
        // current state holds them after the latest SetOrigin, SetClipRect, SetStencil or state
        // push.
        const HV::RenderState& state = GetCurrentState();
        // Formatting is skipped when logText is off, but the record is still appended, so the
        // counts in records and drawAlphas do not depend on logging.
        RenderRecord record{operation, logText ? Format(format, args...) : std::string(), state.origin, state.clip,
                            state.alpha, state.stencilActive};
        record.clip.x += state.origin.x;
        record.clip.y += state.origin.y;
        if (logText)
            calls.push_back(record.operation + " " + record.arguments);
        // drawAlphas receives the same alpha as the record, one entry for each drawing call.
        drawAlphas.push_back(state.alpha);
        records.push_back(std::move(record));
    }
    void DrawLines(const char* operation, const HV::PolylineT<float>& line, const HV::ColorT& color,
                   const HV::PointT<float>& offset, const HV::PointT<float>& scale, bool keepCached)
    {
        // All four polyline operations share one argument text: the point count, colour, offset,
        // scale and the keepCached flag as 0 or 1; the points themselves are not recorded.
        Draw(operation, "%u %s %g %g %g %g %d", line.GetCount(), ColorText(color).c_str(), offset.x, offset.y,
             scale.x, scale.y, keepCached ? 1 : 0);
    }
};

} // namespace velmora::test
