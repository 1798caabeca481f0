// Text through the OpenGL renderer that LRenderer::Create makes: FreeType
// glyphs from the installed faces, drawn from the glyph atlases.
#include "GLRendererFixture.h"

#include "Utilities/Graphics/Font.h"

namespace velmora::test {
namespace {

TEST_F(GLRendererTest, CreatedRendererMeasuresAndDrawsText)
{
    const HV::ConstRCPtr<HV::LRenderer> made = HV::LRenderer::Create(0, window_);
    HV::LRenderer& renderer = const_cast<HV::LRenderer&>(*made);
    EXPECT_EQ(renderer.GetRendererType(), 0);
    // The renderer also measures for the application, as the first root
    // window's does: the font's ascent places the baseline.
    app_.SetMeasurementRenderer(made);
    const HV::ConstRCPtr<HV::LFont> font = HV::LFont::GetOrCreate(u"DejaVu Sans", 13, 0);

    LONG height = 0, ascent = 0, descent = 0;
    EXPECT_EQ(renderer.GetFontMetrics(font, height, ascent, descent), 0);
    EXPECT_GT(height, 0);
    EXPECT_LT(ascent, 0);
    const HV::RectT<float> extent = renderer.MeasureString(u"Velmora", font);
    EXPECT_GT(extent.width, 20);

    HV::ConstRCPtr<HV::LRenderContextInfo> context;
    ASSERT_EQ(renderer.InitRenderContextInfo({0, 0, kWidth, kHeight}, window_, false, context), 0);
    renderer.RenderStart(context);
    renderer.FillRect({0, 0, kWidth, kHeight}, HV::ColorT(), false);
    renderer.DrawString(u"", font, {10, 30}, HV::ColorT(1, 1, 1, 1));
    renderer.DrawString(u"Velmora", font, {10, 30}, HV::ColorT(1, 1, 1, 1));
    EXPECT_EQ(renderer.GetCurrentState().origin, (HV::PointT<double>{0, 0})) << "the origin is given back";

    // Ink only within the measured extent, whose y counts from the
    // baseline, which lies the font's ascent below the string's origin (a
    // pixel of slack for the quads' edges).
    EXPECT_EQ(font->GetAscent(), ascent);
    const float top = 30 - static_cast<float>(ascent) + extent.y;
    int lit = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (Pixel(x, y)[3] == 0)
                continue;
            ++lit;
            EXPECT_GE(x, 10 + extent.x - 1);
            EXPECT_LE(x, 10 + extent.x + extent.width + 1);
            EXPECT_GE(y, top - 1);
            EXPECT_LE(y, top + extent.height + 1);
        }
    }
    EXPECT_GT(lit, 40);
    renderer.RenderFinish(context);
    app_.SetMeasurementRenderer(nullptr);
}

} // namespace
} // namespace velmora::test
