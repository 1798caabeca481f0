/*
 * Holds the drawing and measuring glyph processors and measures text by laying it out through the
 * measuring processor, then reading back the bounds that pass collected.
 */
#include "Renderer/FontRenderer/FontRenderer.h"

#include "Utilities/Graphics/Font.h"

#include <algorithm>

namespace HV {

LFontRenderer::LFontRenderer(const RCPtr<LGlyphProcessor>& processor, const RCPtr<LGlyphProcessor>& measureProcessor)
    : m_processor(processor), m_measureProcessor(measureProcessor)
{
}

void LFontRenderer::MeasureString(RectT<float>& rect, const String& text, const ConstRCPtr<LFont>& font) const
{
    // This pass must run before GetTextBounds reads the bounds; start 0 and maxWidth 0 lay out the
    // whole text.
    RenderString(text, font, m_measureProcessor, 0, 0.0f, kModeMeasure);
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    GetTextBounds(left, top, right, bottom);
    const float ascent = static_cast<float>(font->GetAscent());
    const float descent = static_cast<float>(font->GetDescent());
    rect.x = left;
    rect.y = std::min(top, ascent);
    // Example: ink from 2 to 9 gives width 9 + 1 - 2 = 8.
    rect.width = right + 1.0f - left;
    rect.height = std::max(bottom, descent) - rect.y;
}

void LFontRenderer::GetTextBounds(float& left, float& top, float& right, float& bottom) const
{
    if (m_measureProcessor == nullptr) {
        left = top = right = bottom = 0.0f;
        return;
    }
    m_measureProcessor->GetTextBounds(left, top, right, bottom);
}

} // namespace HV
