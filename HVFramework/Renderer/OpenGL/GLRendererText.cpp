// The text slots of the OpenGL renderer, which go through its font renderer.
#include "Renderer/OpenGL/GLRenderer.h"

#include "Renderer/FontRenderer/FontRenderer.h"

namespace HV {

int LGLRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const
{
    return E_FAIL;
}

RectT<float> LGLRenderer::MeasureString(const String& text, const ConstRCPtr<LFont>& font) const
{
    return {0, 0, 0, 0};
}

void LGLRenderer::DrawString(const String& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& position,
                             const ColorT& color)
{
}

} // namespace HV
