// A GDI+ renderer drawing into a headless window, with helpers to open
// frames over a paint region and to read the pixels of the window and of
// the context's surfaces.
#pragma once

#include "Renderer/Gdi/GDIRenderer.h"
#include "UiControl.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace velmora::test {

// Gives each test, under virtual time, a headless 40 × 30 window and the renderer that
// HV::LRenderer::Create(1, window) returns, kept only if it is a GDI renderer, plus a direct (not
// offscreen) render context over the whole window. A test opens a frame with Start, which first
// replaces the context's paint region with the listed rectangles and then calls RenderStart, and
// closes it with Finish. Between the two it reads pixels through Front, from the context's front
// surface, or Screen, from an image of the window. TearDown releases the context, then the
// renderer, then destroys the window.
class GdiRendererFixture : public ::testing::Test
{
protected:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 30;

    void SetUp() override
    {
        platform::UseVirtualTime();
        window = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        made = HV::LRenderer::Create(1, window);
        // Create hands back a const base pointer. The downcast yields nullptr when the renderer is
        // not a GDI one, and the const is cast away so tests can call non-const members. Ownership
        // stays in `made`, and `renderer` is a raw alias that is valid only while `made` holds it.
        renderer = const_cast<HV::LGDIRenderer*>(dynamic_cast<const HV::LGDIRenderer*>(made.Get()));
        ASSERT_NE(renderer, nullptr);
        // The default context covers the whole window and draws into it directly rather than
        // offscreen.
        context = MakeContext({0, 0, kWidth, kHeight}, false);
    }
    void TearDown() override
    {
        // Order matters: the context goes before the renderer that made it, and the window is
        // destroyed only after both are released.
        context = nullptr;
        made = nullptr;
        DestroyWindow(window);
    }

    HV::ConstRCPtr<HV::LRenderContextInfo> MakeContext(const HV::RectT<LONG>& paint, bool offscreen)
    {
        HV::ConstRCPtr<HV::LRenderContextInfo> made;
        // A nonzero result is only recorded as a failure, so the test goes on with whatever
        // pointer came back, possibly null.
        EXPECT_EQ(renderer->InitRenderContextInfo(paint, window, offscreen, made), 0);
        return made;
    }

    static HV::LGDIRenderContextInfo& Gdi(const HV::ConstRCPtr<HV::LRenderContextInfo>& of)
    {
        // The cast is on a reference, so a context that is not a GDI one throws std::bad_cast
        // instead of returning null; the const is removed so the paint region can be edited.
        return const_cast<HV::LGDIRenderContextInfo&>(dynamic_cast<const HV::LGDIRenderContextInfo&>(*of));
    }

    // Opens a frame on `of` whose paint region is the given rectangles
    // (left, top, right, bottom).
    void Start(const HV::ConstRCPtr<HV::LRenderContextInfo>& of, std::initializer_list<HV::RegionRect> region)
    {
        HV::LRectRegion& paint = Gdi(of).GetPaintRegion();
        // Cleared first so the region is exactly the listed rectangles and holds nothing from an
        // earlier frame; an empty list leaves an empty paint region.
        paint.Clear();
        for (const HV::RegionRect& r : region)
            paint.AddRect(r);
        // An ASSERT in a void helper returns only from Start, so the calling test keeps running
        // after a failed RenderStart.
        ASSERT_EQ(renderer->RenderStart(of), 0);
    }
    void Start(std::initializer_list<HV::RegionRect> region) { Start(context, region); }
    void Finish(const HV::ConstRCPtr<HV::LRenderContextInfo>& of) { EXPECT_EQ(renderer->RenderFinish(of), 0); }
    void Finish() { Finish(context); }

    static std::uint32_t SurfacePixel(const HV::LGDIRendererOffscreenSurface& surface, int x, int y)
    {
        // Preset so that a failed read returns a recognisable value alongside the recorded
        // failure.
        Gdiplus::ARGB pixel = 0xDEADBEEF;
        EXPECT_EQ(GdipBitmapGetPixel(surface.GetBitmap().GetImage(), x, y, &pixel), Gdiplus::Ok);
        return pixel;
    }
    // Always reads the fixture's default context; a test with another context calls SurfacePixel
    // itself.
    std::uint32_t Front(int x, int y) const { return SurfacePixel(*Gdi(context).GetFrontSurface(), x, y); }
    platform::PixelImage Screen() const { return *platform::WindowImage(window); }

    HWND window = nullptr;
    HV::ConstRCPtr<HV::LRenderer> made;
    HV::LGDIRenderer* renderer = nullptr;
    HV::ConstRCPtr<HV::LRenderContextInfo> context;
};

// Opaque colours packed as GDI+ ARGB, alpha in the top byte, in the form SurfacePixel returns, so
// they compare directly.
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

// Turns a packed ARGB value such as kRed into a framework colour, so a test draws with the same
// value it later compares against a read pixel.
inline HV::ColorT Colour(std::uint32_t argb)
{
    HV::ColorT c;
    c.FromARGB(argb);
    return c;
}

} // namespace velmora::test
