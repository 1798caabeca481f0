// Text through the OpenGL renderer that LRenderer::Create makes: FreeType
// glyphs from the installed faces, drawn from the glyph atlases.
#include "GLRendererFixture.h"

#include "Utilities/Graphics/Font.h"

#include <algorithm>
#include <ranges>
#include <vector>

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

HV::LRenderer& Mutable(const HV::ConstRCPtr<HV::LRenderer>& renderer)
{
    return const_cast<HV::LRenderer&>(*renderer);
}

// Two windows with renderers of their own, the first measuring for the
// application as the first root window's does. Measuring with 16 more fonts
// while the second window's frame is open evicts the atlas the first window
// drew with: its texture dies in the first window's context, not in the
// current one, where the same number names the second window's atlas. A
// renderer going away during another's frame leaves that frame its context.
TEST_F(GLRendererTest, AnEvictedAtlasDiesInItsOwnContext)
{
    HV::ConstRCPtr<HV::LRenderer> first = HV::LRenderer::Create(0, window_);
    const HV::ConstRCPtr<HV::LRenderer> second = HV::LRenderer::Create(0, NewWindow(kWidth, kHeight));
    app_.SetMeasurementRenderer(first);
    std::vector<HV::ConstRCPtr<HV::LFont>> fonts;
    for (int i = 0; i < 17; ++i)
        fonts.push_back(HV::LFont::GetOrCreate(u"DejaVu Sans", static_cast<float>(10 + i), 0));
    HV::ConstRCPtr<HV::LRenderContextInfo> firstContext;
    HV::ConstRCPtr<HV::LRenderContextInfo> secondContext;
    ASSERT_EQ(Mutable(first).InitRenderContextInfo({0, 0, kWidth, kHeight}, window_, false, firstContext), 0);
    ASSERT_EQ(Mutable(second).InitRenderContextInfo({0, 0, kWidth, kHeight}, windows_.back(), false, secondContext),
              0);
    auto drawText = [&](HV::LRenderer& renderer) {
        renderer.FillRect({0, 0, kWidth, kHeight}, HV::ColorT(), false);
        renderer.DrawString(u"Velmora", fonts[0], {10, 30}, HV::ColorT(1, 1, 1, 1));
    };
    auto textPixels = [&] {
        std::vector<Rgba> pixels;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.push_back(Pixel(x, y));
        return pixels;
    };
    auto differing = [](const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
        return std::ranges::count_if(std::views::iota(std::size_t{0}, a.size()),
                                     [&](std::size_t i) { return a[i] != b[i]; });
    };
    Mutable(first).RenderStart(firstContext);
    drawText(Mutable(first));
    Mutable(first).RenderFinish(firstContext);

    HV::LRenderer& renderer = Mutable(second);
    renderer.RenderStart(secondContext);
    drawText(renderer);
    const std::vector<Rgba> drawn = textPixels();
    EXPECT_GT(std::ranges::count_if(drawn, [](const Rgba& p) { return p[3] != 0; }), 40);
    for (int i = 1; i < 17; ++i)
        first->MeasureString(u"Velmora", fonts[i]);
    drawText(renderer);
    EXPECT_EQ(differing(textPixels(), drawn), 0);

    app_.SetMeasurementRenderer(nullptr);
    const HGLRC current = wglGetCurrentContext();
    first = nullptr;
    EXPECT_EQ(wglGetCurrentContext(), current);
    drawText(renderer);
    EXPECT_EQ(differing(textPixels(), drawn), 0);
    renderer.RenderFinish(secondContext);
}

// Atlases evicted outside any frame (by fonts measured for the application)
// and offscreen surfaces let go outside any frame leave no texture behind in
// the context that made them.
TEST_F(GLRendererTest, ObjectsDyingOutsideFramesLeaveNoTextures)
{
    const HV::ConstRCPtr<HV::LRenderer> made = HV::LRenderer::Create(0, window_);
    HV::LRenderer& renderer = Mutable(made);
    app_.SetMeasurementRenderer(made);
    HV::ConstRCPtr<HV::LRenderContextInfo> context;
    ASSERT_EQ(renderer.InitRenderContextInfo({0, 0, kWidth, kHeight}, window_, false, context), 0);
    auto liveTextures = [] {
        int live = 0;
        for (GLuint name = 1; name < 512; ++name)
            live += glIsTexture(name) ? 1 : 0;
        return live;
    };
    for (int round = 0; round < 6; ++round) {
        renderer.RenderStart(context);
        EXPECT_EQ(liveTextures(), 0) << "round " << round;
        renderer.DrawString(u"Velmora", HV::LFont::GetOrCreate(u"DejaVu Sans", static_cast<float>(30 + round), 0),
                            {10, 30}, HV::ColorT(1, 1, 1, 1));
        EXPECT_EQ(liveTextures(), 1);
        HV::ConstRCPtr<HV::LRenderContextInfo> surface;
        ASSERT_EQ(renderer.InitRenderContextInfo({0, 0, 8, 8}, window_, true, surface), 0);
        renderer.RenderStart(surface);
        renderer.RenderFinish(surface);
        EXPECT_EQ(liveTextures(), 3) << "the surface's two";
        renderer.RenderFinish(context);
        surface = nullptr;
        // Sixteen other fonts: the atlas drawn with is the one evicted.
        for (int i = 0; i < 16; ++i)
            renderer.MeasureString(u"Velmora", HV::LFont::GetOrCreate(u"DejaVu Sans", static_cast<float>(10 + i), 0));
    }
    app_.SetMeasurementRenderer(nullptr);
}

} // namespace
} // namespace velmora::test
