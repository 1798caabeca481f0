// Set-up, frames, surfaces and caches of the GDI+ renderer.
#include "GdiRendererFixture.h"

#include "Application/FrameworkApp.h"
#include "ObjectBase/Exception.h"
#include "Renderer/D3D9Renderer.h"
#include "TestApplication.h"
#include "platform/Clock.h"

#include <chrono>
#include <stdexcept>

namespace {

using namespace velmora::test;
using HV::ConstRCPtr;
using HV::LRenderContextInfo;
using HV::RegionRect;

using Frames = GdiRendererFixture;

// Checks the renderer's reported type and screen resolution, the context's largest surface size,
// and that each of the two surfaces is window-sized with the screen's 96 dpi.
TEST_F(Frames, TypeContextsAndTheirSurfaces)
{
    EXPECT_EQ(renderer->GetRendererType(), 1);
    EXPECT_EQ(renderer->GetScreenResolution(), 96);
    LONG width = 0, height = 0;
    context->GetMaximumSize(width, height);
    EXPECT_EQ(width, 4096);
    EXPECT_EQ(height, 4096);
    for (const auto& surface : {Gdi(context).GetFrontSurface(), Gdi(context).GetBackSurface()}) {
        surface->GetSize(width, height);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        // Compatible with the window: the screen's resolution.
        Gdiplus::REAL dpi = 0;
        EXPECT_EQ(GdipGetImageHorizontalResolution(surface->GetBitmap().GetImage(), &dpi), Gdiplus::Ok);
        EXPECT_EQ(dpi, 96.0f);
    }
    EXPECT_NE(Gdi(context).GetFrontSurface(), Gdi(context).GetBackSurface());
    Gdi(context).SwapSurfaces();
    // After SwapSurfaces the context's Graphics belongs to the new front surface, so drawing goes
    // to whichever surface is front at that moment.
    EXPECT_EQ(&Gdi(context).GetGraphics(), &Gdi(context).GetFrontSurface()->GetGraphics());
}

// Which frames start from the previous image and which from new surfaces.
TEST_F(Frames, SurfacesAreRemadeOnASizeChangeOrAFullRepaintOnly)
{
    // One case per frame: the paint rectangle set before the frame, the region painted in it, and
    // whether the front surface must still be the image of the previous frame.
    struct Case {
        const char* what;
        HV::RectT<LONG> paint;
        std::initializer_list<RegionRect> region;
        bool kept;
    };
    // A region counts as a full repaint only when it is one rectangle equal to the paint
    // rectangle; two rectangles that together cover the window keep the surfaces, as does a small
    // region. Any change of width or height remakes them.
    const Case cases[] = {
        {"part of the window", {0, 0, kWidth, kHeight}, {{0, 0, 10, 10}}, true},
        {"two rectangles covering it", {0, 0, kWidth, kHeight}, {{0, 0, 20, kHeight}, {20, 0, kWidth, kHeight}}, true},
        {"exactly the paint rectangle", {0, 0, kWidth, kHeight}, {{0, 0, kWidth, kHeight}}, false},
        {"a grown window", {0, 0, kWidth + 5, kHeight}, {{0, 0, 10, 10}}, false},
        {"a shrunk window", {0, 0, kWidth, kHeight - 5}, {{0, 0, 10, 10}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh context per case, so surfaces remade by one case cannot be mistaken for kept
        // ones in the next.
        const ConstRCPtr<LRenderContextInfo> target = MakeContext({0, 0, kWidth, kHeight}, false);
        // The first frame paints red at 0..9 so that a kept surface still shows red at (5,5) in
        // the second frame.
        Start(target, {{0, 0, 10, 10}});
        renderer->FillRect({0, 0, 10, 10}, Colour(kRed), true);
        Finish(target);
        // The GDI+ image pointer is compared by identity; a remade surface has a new image.
        const Gdiplus::GpImage* before = Gdi(target).GetFrontSurface()->GetBitmap().GetImage();

        Gdi(target).SetPaintRect(c.paint);
        Start(target, c.region);
        LONG width = 0, height = 0;
        for (const auto& surface : {Gdi(target).GetFrontSurface(), Gdi(target).GetBackSurface()}) {
            surface->GetSize(width, height);
            EXPECT_EQ(width, c.paint.width);
            EXPECT_EQ(height, c.paint.height);
        }
        EXPECT_EQ(Gdi(target).GetFrontSurface()->GetBitmap().GetImage() == before, c.kept);
        // Remade surfaces start as 0, transparent black, not the earlier red.
        EXPECT_EQ(SurfacePixel(*Gdi(target).GetFrontSurface(), 5, 5), c.kept ? kRed : 0u);
        Finish(target);
    }
}

// A 0 by 0 paint rectangle still gives 1 by 1 surfaces, and a new image is made in every frame
// rather than kept.
TEST_F(Frames, AnEmptyPaintRectangleGivesOnePixelSurfacesRemadeEveryFrame)
{
    const ConstRCPtr<LRenderContextInfo> empty = MakeContext({0, 0, 0, 0}, true);
    const Gdiplus::GpImage* previous = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        Start(empty, {});
        LONG width = 0, height = 0;
        Gdi(empty).GetFrontSurface()->GetSize(width, height);
        EXPECT_EQ(width, 1);
        EXPECT_EQ(height, 1);
        // On frame 0 previous is null, so only frames 1 and 2 really test that the image was
        // remade.
        EXPECT_NE(Gdi(empty).GetFrontSurface()->GetBitmap().GetImage(), previous);
        previous = Gdi(empty).GetFrontSurface()->GetBitmap().GetImage();
        Finish(empty);
    }
}

// The whole window is filled red, but only pixels inside the two region rectangles may change on
// the screen; all others stay black.
TEST_F(Frames, OnlyThePaintRegionReachesTheWindowAndOffscreenContextsNever)
{
    Start({{0, 0, 10, 10}, {20, 20, 25, 30}});
    renderer->FillRect({0, 0, kWidth, kHeight}, Colour(kRed), true);
    Finish();
    const auto screen = Screen();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The check reads the region's rectangles as left, top, right, bottom edges: the
            // second covers x 20 to 24 from y 20 on.
            const bool painted = (x < 10 && y < 10) || (x >= 20 && x < 25 && y >= 20);
            ASSERT_EQ(screen.At(x, y), painted ? kRed : kBlack) << x << "," << y;
        }

    // Drawing into an offscreen context fills its own surface; the window must be unchanged, pixel
    // for pixel.
    const ConstRCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, kWidth, kHeight}, true);
    Start(offscreen, {{0, 0, kWidth, 10}});
    renderer->FillRect({0, 0, kWidth, kHeight}, Colour(kBlue), true);
    Finish(offscreen);
    EXPECT_EQ(Screen(), screen);
    EXPECT_EQ(SurfacePixel(*Gdi(offscreen).GetFrontSurface(), 0, 0), kBlue);
}

// The window is first set to green, so a pixel the surface leaves transparent must show green
// after the frame.
TEST_F(Frames, TransparentSurfacePixelsLeaveTheWindowAsItWas)
{
    velmora::platform::PixelImage green{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, kGreen)};
    ASSERT_TRUE(velmora::platform::SetWindowImage(window, green));
    Start({{0, 0, kWidth, kHeight}});
    // Alpha 0x80 is 128 of 255: red becomes 255 × 128/255 = 128 and green 255 × 127/255 = 127,
    // each within 1.
    renderer->FillRect({0, 0, 5, 5}, Colour(0x80FF0000u), true);
    Finish();
    const auto screen = Screen();
    EXPECT_EQ(screen.At(10, 10), kGreen);
    // Half red over green.
    const std::uint32_t blended = screen.At(2, 2);
    EXPECT_NEAR(int(blended >> 16 & 0xFF), 128, 1);
    EXPECT_NEAR(int(blended >> 8 & 0xFF), 127, 1);
}

// The offscreen surface is blue with its top two rows red, which makes vertical placement visible
// after drawing and scrolling.
TEST_F(Frames, SurfacesOfOffscreenContextsAreDrawnAndScrolled)
{
    const ConstRCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, kWidth, kHeight}, true);
    Start(offscreen, {{0, 0, 1, 1}});
    renderer->FillRect({0, 0, kWidth, kHeight}, Colour(kBlue), true);
    renderer->FillRect({0, 0, kWidth, 2}, Colour(kRed), true);
    Finish(offscreen);

    // The fixture's window context and a null pointer are both refused by DrawSurface and
    // ClearAndDrawSurface with E_INVALIDARG.
    for (const ConstRCPtr<LRenderContextInfo>& refused : {context, ConstRCPtr<LRenderContextInfo>()}) {
        EXPECT_EQ(renderer->DrawSurface(refused, {0, 0}, {0, 0, 5, 5}), E_INVALIDARG);
        EXPECT_EQ(renderer->ClearAndDrawSurface(refused, {0, 10}), E_INVALIDARG);
    }
    // A context made by a D3D9 renderer is refused as well, even though it is offscreen.
    HV::LD3D9Renderer other;
    ConstRCPtr<LRenderContextInfo> foreign;
    other.InitRenderContextInfo({0, 0, 5, 5}, window, true, foreign);
    EXPECT_EQ(renderer->DrawSurface(foreign, {0, 0}, {0, 0, 5, 5}), E_INVALIDARG);

    Start({{0, 0, kWidth, kHeight}});
    // Source rectangle 0..3 placed at (10,10) covers 10..13: row 10 takes the red source row 0,
    // (13,13) is blue, and (14,14) is left black.
    EXPECT_EQ(renderer->DrawSurface(offscreen, {10, 10}, {0, 0, 4, 4}), 0);
    Finish();
    EXPECT_EQ(Screen().At(10, 10), kRed);
    EXPECT_EQ(Screen().At(13, 13), kBlue);
    EXPECT_EQ(Screen().At(14, 14), kBlack);

    // Redraws the surface into itself shifted 10 rows down, after clearing it.
    EXPECT_EQ(renderer->ClearAndDrawSurface(offscreen, {0, 10}), 0);
    const HV::LGDIRendererOffscreenSurface& front = *Gdi(offscreen).GetFrontSurface();
    for (int y = 0; y < kHeight; ++y) {
        // Rows 0..9 are cleared to 0, rows 10..11 hold the two red rows moved down, and the rest
        // is blue.
        const std::uint32_t expected = y < 10 ? 0u : y < 12 ? kRed : kBlue;
        EXPECT_EQ(SurfacePixel(front, 7, y), expected) << y;
    }
}

// An origin set in an earlier frame stays in the state, so each later frame's fill at (0,0) lands
// at (5,7). (10,14) stays black, where an origin applied twice would put it. The second frame's
// green shows the kept surface is drawn on again rather than left as it was.
TEST_F(Frames, TheStatesOriginPlacesDrawingInEveryFrameOnKeptSurfaces)
{
    renderer->RenderStart(context);
    renderer->SetOrigin({5, 7});
    renderer->RenderFinish(context);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Start({{0, 0, 20, 20}});
        renderer->FillRect({0, 0, 1, 1}, Colour(frame == 0 ? kRed : kGreen), true);
        Finish();
        const auto screen = Screen();
        EXPECT_EQ(screen.At(5, 7), frame == 0 ? kRed : kGreen);
        EXPECT_EQ(screen.At(10, 14), kBlack);
    }
}

TEST_F(Frames, ClipAndOriginFollowTheState)
{
    Start({{0, 0, kWidth, kHeight}});
    // The red fill ends up only in the 5 by 5 square at (10,10), which lies inside both rectangles
    // passed. After PopState the green fill at (0,0) is no longer clipped.
    renderer->PushClip({10, 10, 20, 10}, {10, 10, 5, 5}, nullptr, true);
    renderer->FillRect({-10, -10, 100, 100}, Colour(kRed), true);
    renderer->PopState();
    renderer->FillRect({0, 0, 2, 2}, Colour(kGreen), true);
    Finish();
    const auto screen = Screen();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t expected =
                x < 2 && y < 2 ? kGreen : (x >= 10 && x < 15 && y >= 10 && y < 15) ? kRed : kBlack;
            ASSERT_EQ(screen.At(x, y), expected) << x << "," << y;
        }
}

// Clips and origins set and put back with nothing drawn between them: the
// drawing that follows sees only the state in force, a clip staying where it
// was set whatever origin came after it.
TEST_F(Frames, DrawingSeesTheLastClipAndOriginOfAnUndrawnRun)
{
    // Trace: the first clip allows 10..14. The inner clip is pushed and popped unused, so the red
    // fill under the translation still meets only the first clip where it was set.
    Start({{0, 0, kWidth, kHeight}});
    renderer->PushClip({10, 10, 20, 10}, {10, 10, 5, 5}, nullptr, true);
    renderer->PushTranslation({3, 3});
    renderer->PushClip({0, 0, 50, 50}, {0, 0, 1, 1}, nullptr, true);
    renderer->PopState();
    renderer->FillRect({-20, -20, 100, 100}, Colour(kRed), true);
    renderer->PopState();
    renderer->PopState();
    // SetOrigin moves the origin by its argument: {30,0} puts the green fill at 30..31, and
    // {-30,0} undoes it.
    renderer->SetOrigin({30, 0});
    renderer->FillRect({0, 0, 2, 2}, Colour(kGreen), true);
    renderer->SetOrigin({-30, 0});
    // A translation pushed and popped with nothing drawn must leave no trace: blue lands at
    // exactly (0,0).
    renderer->PushTranslation({1, 1});
    renderer->PopState();
    renderer->FillRect({0, 0, 1, 1}, Colour(kBlue), true);
    Finish();
    const auto screen = Screen();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t expected = x == 0 && y == 0                          ? kBlue
                                           : x >= 30 && x < 32 && y < 2              ? kGreen
                                           : x >= 10 && x < 15 && y >= 10 && y < 15 ? kRed
                                                                                     : kBlack;
            ASSERT_EQ(screen.At(x, y), expected) << x << "," << y;
        }
}

// The same clip under another origin is another place on the surface; an
// origin far from the previous one, whose distance a float cannot hold,
// still lands exactly.
TEST_F(Frames, RepeatedClipsAndDistantOriginsLandWhereTheStatePutsThem)
{
    // Trace: the clip 0..4 takes red; after moving the origin 20 to the right, the same clip
    // rectangle covers surface 20..24 and takes green.
    Start({{0, 0, kWidth, kHeight}});
    renderer->SetClipRect({0, 0, 5, 5});
    renderer->FillRect({-50, -50, 100, 100}, Colour(kRed), true);
    renderer->SetOrigin({20, 0});
    renderer->SetClipRect({0, 0, 5, 5});
    renderer->FillRect({-50, -50, 100, 100}, Colour(kGreen), true);
    renderer->SetOrigin({-20, 0});
    renderer->SetClipRect({0, 0, kWidth, kHeight});
    renderer->SetOrigin({0.75, 0});
    // With the origin at 0.75, the 1-wide fill spans 0.75 to 1.75 and is expected on pixel 1
    // alone.
    renderer->FillRect({0, 10, 1, 1}, Colour(kBlue), true);
    // 2^25 - 0.75 as a float is 2^25: moving by it would leave the origin
    // 0.75 off, a pixel to the right.
    renderer->SetOrigin({33554432.0 - 0.75, 0});
    // The origin is now 0.75 + 2^25 − 0.75 = 2^25, so x = −2^25 + 5 lands on pixel 5.
    renderer->FillRect({-33554432 + 5, 12, 1, 1}, Colour(kBlue), true);
    Finish();
    const auto screen = Screen();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t expected = y < 5 && x < 5                          ? kRed
                                           : y < 5 && x >= 20 && x < 25            ? kGreen
                                           : (y == 10 && x == 1) || (y == 12 && x == 5) ? kBlue
                                                                                        : kBlack;
            ASSERT_EQ(screen.At(x, y), expected) << x << "," << y;
        }
}

// Fills cut to whole-pixel clips, other drawing between them under the clip
// of the moment, and a clip with a fractional edge.
TEST_F(Frames, EveryDrawingKeepsToTheClipInForceWhenItIsDrawn)
{
    // Trace: red fills the clip 0..9, and the green line at y 5 from x 0 to 30 shows only at x
    // 0..9. Blue fills the clip 20..29.
    Start({{0, 0, kWidth, kHeight}});
    renderer->SetClipRect({0, 0, 10, 10});
    renderer->FillRect({-5, -5, 100, 100}, Colour(kRed), true);
    renderer->DrawLine({0, 5}, {30, 5}, Colour(kGreen), 1);
    renderer->SetClipRect({20, 0, 10, 10});
    renderer->FillRect({-5, -5, 100, 100}, Colour(kBlue), true);
    // The clip ends at x 5.5; column 5, half inside it, is expected to stay black.
    renderer->SetClipRect({0, 20, 5.5, 3});
    renderer->FillRect({0, 20, 10, 10}, Colour(kRed), true);
    Finish();
    const auto screen = Screen();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t expected = y == 5 && x < 10                  ? kGreen
                                           : y < 10 && x < 10                ? kRed
                                           : y < 10 && x >= 20 && x < 30     ? kBlue
                                           : y >= 20 && y < 23 && x < 5      ? kRed
                                                                              : kBlack;
            ASSERT_EQ(screen.At(x, y), expected) << x << "," << y;
        }
}

// More colours than the renderer keeps brushes for, used again after they
// made way for others.
TEST_F(Frames, EveryFillHasItsOwnColourHoweverManyColoursAFrameUses)
{
    // Each colour is opaque; with i up to 19 the low part is at most 0xBED1E4 + 1, so it never
    // reaches the alpha byte. The second row uses the same colours in reverse order.
    constexpr int kColours = 20;
    const auto colourOf = [](int i) { return 0xFF000000u | static_cast<std::uint32_t>(i * 0x0A0B0C + 1); };
    Start({{0, 0, kWidth, kHeight}});
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < kColours; ++i) {
            const int which = row == 0 ? i : kColours - 1 - i;
            renderer->FillRect({i, row, 1, 1}, Colour(colourOf(which)), true);
        }
    Finish();
    const auto screen = Screen();
    for (int i = 0; i < kColours; ++i) {
        EXPECT_EQ(screen.At(i, 0), colourOf(i)) << i;
        EXPECT_EQ(screen.At(i, 1), colourOf(kColours - 1 - i)) << i;
    }
}

// Two kinds of refusal: a context from a D3D9 renderer returns E_INVALIDARG and leaves the depth
// at 0, while a null context throws.
TEST_F(Frames, ForeignAndMismatchedContextsAreRefused)
{
    HV::LD3D9Renderer other;
    ConstRCPtr<LRenderContextInfo> foreign;
    other.InitRenderContextInfo({0, 0, 5, 5}, window, false, foreign);
    EXPECT_EQ(renderer->RenderStart(foreign), E_INVALIDARG);
    EXPECT_EQ(renderer->GetContextDepth(), 0u);
    EXPECT_THROW(renderer->RenderStart(ConstRCPtr<LRenderContextInfo>()), HV::Exception<std::runtime_error>);

    // A mismatch is raised before anything reaches the window.
    const ConstRCPtr<LRenderContextInfo> inner = MakeContext({0, 0, kWidth, kHeight}, true);
    Start({{0, 0, kWidth, kHeight}});
    renderer->FillRect({0, 0, kWidth, kHeight}, Colour(kRed), true);
    // The offscreen context is started on top of the window's, so it becomes the current GDI
    // context.
    Start(inner, {});
    EXPECT_EQ(renderer->GetCurrentGdiContext(), &Gdi(inner));
    // Finishing the outer context while the inner one is current throws and leaves both started.
    EXPECT_THROW(renderer->RenderFinish(context), HV::Exception<std::runtime_error>);
    EXPECT_EQ(renderer->GetContextDepth(), 2u);
    Finish(inner);
    EXPECT_EQ(renderer->GetCurrentGdiContext(), &Gdi(context));
    // The window shows the outer frame's red only when that outer frame finishes; finishing the
    // inner one does not copy anything to the window.
    EXPECT_EQ(Screen().At(0, 0), kBlack);
    Finish();
    EXPECT_EQ(Screen().At(0, 0), kRed);
    EXPECT_EQ(renderer->GetCurrentGdiContext(), nullptr);
}

// Before RenderStart the fill, line, string and polygon calls leave the window as it was;
// DrawBitmap instead throws.
TEST_F(Frames, OutsideAFrameNothingIsDrawnAndDrawBitmapRaises)
{
    const auto screen = Screen();
    renderer->FillRect({0, 0, 5, 5}, Colour(kRed), true);
    renderer->FillRect({0, 0, 5, 5}, Colour(kRed), false);
    renderer->DrawLine({0, 0}, {5, 5}, Colour(kRed), 1);
    renderer->DrawString(u"x", HV::LFont::GetOrCreate(u"Arial", 9, 0), {0, 0}, Colour(kRed));
    HV::PolylineT<float> line;
    line.Add({0, 0});
    line.Add({5, 5});
    renderer->FillPolygon(line, Colour(kRed), {0, 0}, {1, 1}, true);
    EXPECT_EQ(Screen(), screen);
    try {
        renderer->DrawBitmap(HV::LBitmap::CreateFilledBitmap(2, 2, Colour(kRed)), {0, 0, 2, 2}, 0);
        FAIL() << "no error";
    } catch (const HV::Exception<std::runtime_error>& e) {
        // rfind from position 0 returning 0 checks that the message starts with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Runtime Error : HV::LGDIRenderer::DrawBitmap : ", 0), 0u) << e.what();
    }
}

TEST(GdiRendererCaches, BitmapsNotUsedSinceThePreviousPurgeAreDroppedAndRebuilt)
{
    using namespace std::chrono_literals;
    // The purges below follow virtual time, which RunFor moves forward.
    velmora::platform::UseVirtualTime(1s);
    TestApplication application;
    const HWND window = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    {
        const ConstRCPtr<HV::LRenderer> made = HV::LRenderer::Create(1, window);
        // The dynamic_cast throws std::bad_cast if Create returned anything but the GDI renderer.
        // The const_cast lets the test reach the bitmap cache.
        auto& renderer = const_cast<HV::LGDIRenderer&>(dynamic_cast<const HV::LGDIRenderer&>(*made));
        ConstRCPtr<LRenderContextInfo> context;
        renderer.InitRenderContextInfo({0, 0, 20, 20}, window, true, context);
        const ConstRCPtr<HV::LBitmap> x = HV::LBitmap::CreateFilledBitmap(2, 2, Colour(kRed));
        const ConstRCPtr<HV::LBitmap> y = HV::LBitmap::CreateFilledBitmap(2, 2, Colour(kGreen));
        // Each frame draws the given bitmaps and lets the given time pass before RenderFinish,
        // where the test expects any purge to happen.
        const auto frame = [&](std::initializer_list<ConstRCPtr<HV::LBitmap>> drawn, std::chrono::milliseconds before) {
            renderer.RenderStart(context);
            for (const ConstRCPtr<HV::LBitmap>& bitmap : drawn)
                renderer.DrawBitmap(bitmap, {0, 0, 2, 2}, 0);
            velmora::platform::RunFor(before);
            renderer.RenderFinish(context);
        };
        auto& cache = renderer.GetBitmapCache();
        // Entries are read by index: x was drawn first and y second.
        const auto held = [&](int entry) { return cache.GetEntryAt(entry).object != nullptr; };

        frame({x, y}, 300000ms); // exactly the interval: no purge yet
        frame({}, 1ms);                      // the first purge empties nothing
        EXPECT_TRUE(held(0));
        EXPECT_TRUE(held(1));
        // This frame ends 299999 ms after the previous purge, just under the interval, so x is
        // still held.
        frame({y}, 299999ms);
        EXPECT_TRUE(held(0));
        frame({y}, 2ms); // x was last used before the previous purge
        EXPECT_FALSE(held(0));
        EXPECT_TRUE(held(1));
        // Drawing x again rebuilds it in entry 0.
        frame({x}, 0ms);
        EXPECT_TRUE(held(0));
        const HV::LGDIRendererOffscreenSurface& front = *dynamic_cast<const HV::LGDIRenderContextInfo&>(*context)
                                                             .GetFrontSurface();
        Gdiplus::ARGB pixel = 0;
        // The rebuilt bitmap must draw red, as the original did.
        GdipBitmapGetPixel(front.GetBitmap().GetImage(), 1, 1, &pixel);
        EXPECT_EQ(pixel, kRed);
    }
    // The window is destroyed only after the block has released the renderer and its context.
    DestroyWindow(window);
}

} // namespace
