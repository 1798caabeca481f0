#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>
#include <vector>

namespace HV {

class LMeasurementRenderer;

// A text with its font, laid out into lines within a box: split at line
// feeds, or word-wrapped to the box's width, each line placed by the
// horizontal and vertical alignment factors (0 left or top, 0.5 centre, 1
// right or bottom). The lines and their rectangles are kept until a setter
// changes what they depend on. Measures through the application's
// measurement renderer unless one is passed in.
class LFontText : public virtual LRefCountedObject
{
public:
    LFontText(const String& text, const ConstRCPtr<LFont>& font);

    // Each setter returns whether it changed the layout.
    bool SetText(const String& text);
    bool SetFont(const ConstRCPtr<LFont>& font);
    bool SetWordWrap(bool wrap);
    // Keeps the lines, moves them.
    void SetAlignment(float horizontal, float vertical);
    void SetLayoutSize(std::int32_t width, std::int32_t height);

    const String& GetText() const { return m_text; }
    const ConstRCPtr<LFont>& GetFont() const { return m_font; }

    int GetLineCount();
    // The rectangle of line `index`; all zero beyond the last line.
    const RectT<float>& GetLine(int index);
    // The text of line `index` (GetLineCount first); empty beyond the last.
    String GetLineText(int index);
    // The size of the union of the lines with the origin, in whole pixels.
    void GetExtent(std::int32_t& width, std::int32_t& height);
    // The widest line feed-separated piece, rounded up.
    int GetMaxLineWidth() const;
    // The height the text needs when wrapped at `width` (split at line
    // feeds when word wrap is off).
    int GetHeightForWidth(std::int32_t width) const;

    // How many leading characters of `text` go on a line of width `width`.
    int FitLine(const LMeasurementRenderer* renderer, std::int32_t width, const String& text) const;
    // The text's paragraphs broken into lines of at most `width`.
    void WrapLines(const LMeasurementRenderer* renderer, std::int32_t width, StringArray& lines) const;
    // Measures and places the lines.
    void LayoutLines(const LMeasurementRenderer* renderer);

private:
    // The width a string takes: its right edge when it does not start at 0.
    float MeasureWidth(const LMeasurementRenderer* renderer, const String& text) const;
    RectT<float> Measure(const LMeasurementRenderer* renderer, const String& text) const;
    void SplitLines(StringArray& lines) const;
    int FontHeight() const;
    void ClearCaches();

    String m_text;
    ConstRCPtr<LFont> m_font;
    float m_horizontalAlignment = 0;
    float m_verticalAlignment = 0;
    bool m_wordWrap = false;
    std::int32_t m_layoutWidth = 0;
    std::int32_t m_layoutHeight = 0;
    StringArray m_lines;
    std::vector<RectT<float>> m_lineRects;
};

} // namespace HV
