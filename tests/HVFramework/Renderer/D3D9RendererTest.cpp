/*
 * These tests check that LRenderer::Create with type 2 gives a renderer that draws nothing.
 * Measuring returns an empty rectangle. Font metrics return 0 and leave their outputs untouched. A
 * context is still made with the paint rectangle and offscreen flag it was given, and a maximum
 * size of zero. Start and finish return 0 without nesting, surface drawing returns E_NOTIMPL, and
 * state pushes leave the origin at 0,0. The second test shows that a context made on a window
 * carries that window's device context, and a windowless one carries none.
 */
#include "Renderer/D3D9Renderer.h"

#include "Utilities/Graphics/Font.h"

#include <gtest/gtest.h>

namespace {

using HV::ConstRCPtr;
using HV::LRenderContextInfo;

TEST(D3D9Renderer, DrawsNothingAndOpensNoContext)
{
    const ConstRCPtr<HV::LRenderer> made = HV::LRenderer::Create(2, nullptr);
    HV::LRenderer& renderer = const_cast<HV::LRenderer&>(*made);
    EXPECT_EQ(renderer.GetRendererType(), 2);

    const ConstRCPtr<HV::LFont> font = HV::LFont::GetOrCreate(u"Arial", 9, 0);
    EXPECT_EQ(renderer.MeasureString(u"some text", font), (HV::RectT<float>{0, 0, 0, 0}));
    // The outputs start at unlikely values, so the checks below show that GetFontMetrics returned
    // 0 without writing height or ascent.
    LONG height = -1, ascent = 7, descent = 9;
    EXPECT_EQ(renderer.GetFontMetrics(font, height, ascent, descent), 0);
    EXPECT_EQ(height, -1);
    EXPECT_EQ(ascent, 7);

    ConstRCPtr<LRenderContextInfo> context;
    EXPECT_EQ(renderer.InitRenderContextInfo({1, 2, 30, 40}, nullptr, true, context), 0);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->IsOffscreen());
    EXPECT_EQ(context->GetPaintRect(), (HV::RectT<LONG>{1, 2, 30, 40}));
    // Seeded with 1 so that the zeros checked below can only come from GetMaximumSize.
    LONG width = 1;
    height = 1;
    context->GetMaximumSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    // A real context and a null one are each started and finished with 0, and neither leaves any
    // context depth while it is open.
    for (const ConstRCPtr<LRenderContextInfo>& any : {context, ConstRCPtr<LRenderContextInfo>()}) {
        EXPECT_EQ(renderer.RenderStart(any), 0);
        EXPECT_EQ(renderer.GetContextDepth(), 0u);
        EXPECT_EQ(renderer.RenderFinish(any), 0);
    }
    // A finish with no matching start still returns 0.
    EXPECT_EQ(renderer.RenderFinish(context), 0);

    EXPECT_EQ(renderer.DrawSurface(context, {0, 0}, {0, 0, 1, 1}), E_NOTIMPL);
    EXPECT_EQ(renderer.ClearAndDrawSurface(context, {0, 0}), E_NOTIMPL);

    // After a translation of 4,4 and a clip are pushed and one PopState follows, the current
    // origin still reads 0,0.
    renderer.PushTranslation({4, 4});
    renderer.PushClip({1, 1, 1, 1}, {1, 1, 1, 1}, nullptr, true);
    renderer.PopState();
    EXPECT_EQ(renderer.GetCurrentState().origin, (HV::PointT<double>{0, 0}));
}

TEST(RenderContext, TakesItsWindowsDeviceContext)
{
    const HWND window =
        CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const ConstRCPtr<HV::LRenderer> made = HV::LRenderer::Create(2, window);
    HV::LRenderer& renderer = const_cast<HV::LRenderer&>(*made);
    ConstRCPtr<LRenderContextInfo> onWindow, windowless;
    ASSERT_EQ(renderer.InitRenderContextInfo({0, 0, 40, 30}, window, false, onWindow), 0);
    ASSERT_EQ(renderer.InitRenderContextInfo({0, 0, 40, 30}, nullptr, true, windowless), 0);
    // The context made on the window holds the same device context that GetDC gives for the
    // window.
    EXPECT_EQ(onWindow->GetDeviceContext(), GetDC(window));
    EXPECT_NE(onWindow->GetDeviceContext(), nullptr);
    EXPECT_EQ(windowless->GetDeviceContext(), nullptr);
    // The context holding the window's device context is let go before the window is destroyed.
    onWindow = nullptr;
    EXPECT_TRUE(DestroyWindow(window));
}

} // namespace
