// The text slots of the OpenGL renderer, which go through its font renderer.
#include "Renderer/OpenGL/GLRenderer.h"

#include "Renderer/FontRenderer/FontRenderer.h"

#include <GL/gl.h>

namespace HV {

int LGLRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const
{
    if (m_fontRenderer == nullptr)
        return E_FAIL;
    return m_fontRenderer->GetFontMetrics(font, height, ascent, descent);
}

RectT<float> LGLRenderer::MeasureString(const String& text, const ConstRCPtr<LFont>& font) const
{
    RectT<float> rect{0, 0, 0, 0};
    if (m_fontRenderer != nullptr)
        m_fontRenderer->MeasureString(rect, text, font);
    return rect;
}

void LGLRenderer::DrawString(const String& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                             const ColorT& color)
{
    if (m_fontRenderer == nullptr || text.GetLength() == 0 || text.GetData()[0] == 0)
        return;
    glColor4f(color.r, color.g, color.b, color.a);
    // The glyphs are placed from the string's origin.
    const PointT<double> at = position.ToDouble();
    SetOrigin(at);
    // The glyph processor stores missing glyphs in the font's atlas, keeps
    // its texture current and draws each glyph as a quad of the current
    // colour, the coverage multiplying its alpha.
    m_fontRenderer->RenderString(text, font, m_fontRenderer->GetMeasureProcessor(), 0, 0.0f,
                                 LFontRenderer::kModeDraw);
    float left = 0, top = 0, right = 0, bottom = 0;
    m_fontRenderer->GetTextBounds(left, top, right, bottom);
    SetOrigin({-at.x, -at.y});
}

} // namespace HV
