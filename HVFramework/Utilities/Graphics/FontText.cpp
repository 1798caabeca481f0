/*
 * Lays out a string in a font as lines inside a box of m_layoutWidth by m_layoutHeight, either
 * split at line feeds or word-wrapped by WrapLines. WrapLines uses FitLine to break each paragraph
 * at blanks or just after hyphens. GetLineCount builds m_lines and then m_lineRects on demand, and
 * the other line queries call it first, so the layout is rebuilt only on the first query after a
 * change. Each setter clears caches only when its value really changes, and alignment clears only
 * the rectangles. Without a measurement renderer every string measures zero.
 */
#include "Utilities/Graphics/FontText.h"

#include "Application/FrameworkApp.h"
#include "Renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace HV {
namespace {

// Only the line feed separates paragraphs.
const char16_t kLineSeparator[] = u"\n";

} // namespace

LFontText::LFontText(const String& text, const ConstRCPtr<LFont>& font) : m_text(text), m_font(font) {}

void LFontText::ClearCaches()
{
    // Both caches go together: rectangles measured from old lines would not match new ones, and
    // GetLineCount rebuilds only what is empty.
    m_lines.SetCount(0);
    m_lineRects.clear();
}

bool LFontText::SetText(const String& text)
{
    // The pointer comparison catches a string shared with the current text without comparing
    // characters; equal text leaves the caches alone.
    if (text.GetData() == m_text.GetData() || text == m_text)
        return false;
    m_text = text;
    ClearCaches();
    return true;
}

bool LFontText::SetFont(const ConstRCPtr<LFont>& font)
{
    // Changed when exactly one side is null, or both are set and the fonts compare unequal by
    // value; a different pointer to an equal font keeps the layout.
    const bool changed = (font == nullptr) != (m_font == nullptr) ||
                         (font != nullptr && *font != *m_font);
    if (changed)
        ClearCaches();
    m_font = font;
    return changed;
}

bool LFontText::SetWordWrap(bool wrap)
{
    if (wrap == m_wordWrap)
        return false;
    m_wordWrap = wrap;
    ClearCaches();
    return true;
}

void LFontText::SetAlignment(float horizontal, float vertical)
{
    if (horizontal != m_horizontalAlignment) {
        m_horizontalAlignment = horizontal;
        // The next GetLineCount places the kept lines again without rebreaking them.
        m_lineRects.clear();
    }
    if (vertical != m_verticalAlignment) {
        m_verticalAlignment = vertical;
        m_lineRects.clear();
    }
}

void LFontText::SetLayoutSize(std::int32_t width, std::int32_t height)
{
    if (width == m_layoutWidth && height == m_layoutHeight)
        return;
    m_layoutWidth = width;
    m_layoutHeight = height;
    // The width decides wrapping and the height decides vertical placement, so both caches go.
    ClearCaches();
}

RectT<float> LFontText::Measure(const LMeasurementRenderer* renderer, const String& text) const
{
    // Without a renderer (no window exists yet) nothing has a size.
    return renderer != nullptr ? renderer->MeasureString(text, m_font) : RectT<float>{};
}

float LFontText::MeasureWidth(const LMeasurementRenderer* renderer, const String& text) const
{
    const RectT<float> extent = Measure(renderer, text);
    // With x 2 and width 30 the string takes 32; a negative x takes away from the width the same
    // way.
    return extent.x != 0 ? extent.width + extent.x : extent.width;
}

int LFontText::FontHeight() const
{
    return m_font != nullptr ? m_font->GetHeight() : 0;
}

void LFontText::SplitLines(StringArray& lines) const
{
    lines = m_text.Split(kLineSeparator);
}

int LFontText::FitLine(const LMeasurementRenderer* renderer, std::int32_t width, const String& text) const
{
    const float maxWidth = static_cast<float>(width);
    // Strictly narrower: a text exactly as wide as the box still goes through the breaking loop.
    if (MeasureWidth(renderer, text) < maxWidth)
        return text.GetLength();

    // Each pass either ends or shortens candidate to a prefix ending before its last blank or just
    // after a hyphen, so the loop terminates.
    String candidate = text;
    int result;
    for (;;) {
        const int blank = candidate.ReverseFind(' ');
        // A blank at index 0 does not count, so a leading space never yields an empty line.
        if (blank > 0) {
            const String before = candidate.Left(static_cast<std::uint32_t>(blank));
            // Even the text before the last blank is too wide: drop the last word and try the
            // blank before it.
            if (MeasureWidth(renderer, before) > maxWidth) {
                candidate = before;
                continue;
            }
            // The text before the last blank fits; a hyphen inside the last
            // word may let more of it on the line.
            const int hyphenEnd = candidate.ReverseFind('-') + 1;
            // The hyphen must lie after the blank, inside the last word: for "one well-known" with
            // "one" fitting, hyphenEnd is 9, and "one well-" goes on the line if it fits.
            if (hyphenEnd > before.GetLength() &&
                MeasureWidth(renderer, candidate.Left(static_cast<std::uint32_t>(hyphenEnd))) <= maxWidth)
                result = hyphenEnd;
            else
                result = before.GetLength();
            break;
        }
        const int length = candidate.GetLength();
        // The last character is left out of the search, so a word whose only hyphen ends it counts
        // as unbreakable.
        const int hyphenEnd =
            length > 0 ? candidate.Left(static_cast<std::uint32_t>(length - 1)).ReverseFind('-') + 1 : 0;
        if (hyphenEnd == 0) {
            // One word without a break: it stays whole, too wide or not.
            result = length;
            break;
        }
        const String head = candidate.Left(static_cast<std::uint32_t>(hyphenEnd));
        if (MeasureWidth(renderer, head) <= maxWidth) {
            result = hyphenEnd;
            break;
        }
        // Too wide even up to this hyphen: look for an earlier hyphen in the part before it.
        candidate = head;
    }
    // Only an empty text gives 0; every other result is at least 1, so WrapLines always moves
    // forward.
    return result >= 1 ? result : candidate.GetLength();
}

void LFontText::WrapLines(const LMeasurementRenderer* renderer, std::int32_t width, StringArray& lines) const
{
    // Each paragraph adds at least one line, so an empty paragraph keeps its place as an empty
    // line.
    lines.SetCount(0);
    const StringArray paragraphs = m_text.Split(kLineSeparator);
    for (std::uint32_t p = 0; p < paragraphs.GetCount(); ++p) {
        String remaining = *paragraphs.GetAt(p);
        int fit = FitLine(renderer, width, remaining);
        String line = fit < remaining.GetLength() ? remaining.Left(static_cast<std::uint32_t>(fit)) : remaining;
        // Blanks at a break are dropped; when only blanks follow, the paragraph ends without an
        // extra empty line.
        while (fit < remaining.GetLength()) {
            remaining = remaining.MidToEnd(fit).TrimLeft();
            if (remaining.IsEmpty())
                break;
            // A line is appended only once something follows it, so the final piece is added after
            // the loop.
            lines.Append(line);
            fit = FitLine(renderer, width, remaining);
            line = remaining.Left(static_cast<std::uint32_t>(fit));
        }
        lines.Append(line);
    }
}

void LFontText::LayoutLines(const LMeasurementRenderer* renderer)
{
    m_lineRects.clear();
    // An empty text still gets one empty line, so GetLineCount never returns 0.
    if (m_lines.GetCount() == 0)
        m_lines.Append(String());
    const int fontHeight = FontHeight();
    // Height 100, font height 20, three lines and vertical 0.5 give a top of (100 − 60) × 0.5 =
    // 20; more lines than fit make the top negative.
    const float top = (static_cast<float>(m_layoutHeight) -
                       static_cast<float>(fontHeight * static_cast<int>(m_lines.GetCount()))) *
                      m_verticalAlignment;
    for (std::uint32_t i = 0; i < m_lines.GetCount(); ++i) {
        const RectT<float> extent = Measure(renderer, *m_lines.GetAt(i));
        const float width = extent.x != 0 ? extent.width + extent.x : extent.width;
        // Lines step down by the font height, not by their measured height; x applies the
        // horizontal factor to the free width.
        m_lineRects.push_back({(static_cast<float>(m_layoutWidth) - width) * m_horizontalAlignment,
                               top + static_cast<float>(fontHeight * static_cast<int>(i)), width, extent.height});
    }
}

int LFontText::GetLineCount()
{
    // Lines laid out stay until the text or its layout changes; only laying
    // them out needs the application's measurement renderer.
    if (m_lines.GetCount() != 0 && !m_lineRects.empty())
        return static_cast<int>(m_lineRects.size());
    const ConstRCPtr<LMeasurementRenderer> renderer = LFrameworkApp::GetMeasurementRendererOfApp();
    if (m_lines.GetCount() == 0) {
        if (m_wordWrap)
            WrapLines(renderer.Get(), m_layoutWidth, m_lines);
        else
            SplitLines(m_lines);
    }
    if (m_lineRects.empty())
        LayoutLines(renderer.Get());
    return static_cast<int>(m_lineRects.size());
}

const RectT<float>& LFontText::GetLine(int index)
{
    // Returned by reference, so every out-of-range index gets this one shared zero rectangle.
    static const RectT<float> kNoLine{};
    if (index < 0 || index >= GetLineCount())
        return kNoLine;
    return m_lineRects[static_cast<std::size_t>(index)];
}

String LFontText::GetLineText(int index)
{
    if (index < 0 || index >= GetLineCount())
        return String();
    return *m_lines.GetAt(static_cast<std::uint32_t>(index));
}

void LFontText::GetExtent(std::int32_t& width, std::int32_t& height)
{
    const int count = GetLineCount();
    RectT<float> extent{};
    for (int i = 0; i < count; ++i)
        RectT<float>::Union(extent, extent, m_lineRects[static_cast<std::size_t>(i)]);
    static constexpr float kLimit = 8388608.0f;  // 2^23
    const auto toInt = [](float v) {
        // Clamped so the cast stays in range, then rounded half away from zero: 12.5 gives 13,
        // −12.5 gives −13.
        v = std::clamp(v, -kLimit, kLimit);
        return static_cast<std::int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
    };
    width = toInt(extent.width);
    height = toInt(extent.height);
}

int LFontText::GetMaxLineWidth() const
{
    const ConstRCPtr<LMeasurementRenderer> renderer = LFrameworkApp::GetMeasurementRendererOfApp();
    StringArray pieces;
    SplitLines(pieces);
    float widest = 0;
    // Splits at line feeds whether or not word wrap is on, and ignores the cached lines.
    for (std::uint32_t i = pieces.GetCount(); i-- > 0;)
        widest = std::max(widest, MeasureWidth(renderer.Get(), *pieces.GetAt(i)));
    // Adds 0.99 and truncates, so 10.2 gives 11 and 10.0 stays 10; the cap keeps the value within
    // int range.
    return static_cast<int>(std::min(widest + 0.99f, 2147483520.0f));
}

int LFontText::GetHeightForWidth(std::int32_t width) const
{
    // Breaks a fresh list at the given width, leaving the cached layout untouched; each line
    // counts one font height.
    StringArray lines;
    if (m_wordWrap)
        WrapLines(LFrameworkApp::GetMeasurementRendererOfApp().Get(), width, lines);
    else
        SplitLines(lines);
    return static_cast<int>(lines.GetCount()) * FontHeight();
}

} // namespace HV
