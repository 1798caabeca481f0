// The OpenGL renderer's drawing slots: what geometry reaches OpenGL
// (feedback mode) and which pixels it writes.
#include "GLRendererFixture.h"

#include "ObjectBase/Exception.h"
#include "ObjectBase/FailedResultException.h"

#include <string>

namespace velmora::test {
namespace {

using Box = std::array<float, 4>;
using Line = std::array<float, 4>;

// Tests the OpenGL renderer's drawing calls inside one open window frame, checking both the
// geometry that reaches OpenGL, captured in feedback mode, and the pixels it writes. SetUp makes
// the renderer, opens a frame over the whole 100 × 200 window and clears it, so every test starts
// from all-zero pixels. TearDown finishes that frame before the base fixture releases contexts,
// renderer and windows. Primitives captures what a callback draws. QuadsAtOrigin shifts drawing by
// (20, 20), so quads starting left of or above the viewport survive feedback's clipping, then
// shifts the boxes back.
class GLDrawing : public GLRendererTest {
protected:
    void SetUp() override
    {
        GLRendererTest::SetUp();
        MakeRenderer();
        frame_ = StartWindowFrame();
        // The non-blending fill clears its rectangle whatever the colour, as the fill test shows,
        // so untouched pixels read as {0, 0, 0, 0} everywhere.
        renderer_->FillRect({0, 0, kWidth, kHeight}, HV::ColorT(), false);
    }
    void TearDown() override
    {
        // Closes the frame opened in SetUp before the base TearDown drops the renderer and its
        // contexts.
        renderer_->RenderFinish(frame_);
        GLRendererTest::TearDown();
    }

    template <class Draw>
    std::vector<Primitive> Primitives(Draw draw)
    {
        return Feedback(kHeight, draw);
    }

    // Quads drawn under an origin of (20, 20), moved back: feedback clips at
    // the viewport, and some of them start left of it.
    template <class Draw>
    std::vector<Box> QuadsAtOrigin(Draw draw)
    {
        // The later call with (-20, -20) undoes this one, so origins passed to SetOrigin add to
        // the current origin rather than replacing it.
        renderer_->SetOrigin({20, 20});
        std::vector<Box> boxes = QuadBoxes(Primitives(draw));
        // Restores the frame's origin for any later drawing in the same test.
        renderer_->SetOrigin({-20, -20});
        // For example, a 20 × 20 bitmap centred in 15 × 15 starts at -2; drawn under origin 20 it
        // is captured at 18 and reported back as -2.
        for (Box& box : boxes) {
            for (float& v : box)
                v -= 20;
        }
        return boxes;
    }

    HV::ConstRCPtr<HV::LRenderContextInfo> frame_;
};

TEST_F(GLDrawing, BitmapsStretchTileAndCentre)
{
    // Both bitmaps are plain red; only their size against the destination matters to the cases.
    const auto small = HV::LBitmap::CreateFilledBitmap(10, 10, HV::ColorT(1, 0, 0, 1));
    const auto large = HV::LBitmap::CreateFilledBitmap(20, 20, HV::ColorT(1, 0, 0, 1));
    struct Case {
        const char* name;
        HV::ConstRCPtr<HV::LBitmap> bitmap;
        HV::RectT<LONG> destination;
        int type;
        std::vector<Box> quads;
    };
    // Destinations are (x, y, width, height). Tiling rounds up to whole tiles: 25 × 15 at (5, 5)
    // gets 3 columns by 2 rows of 10 × 10 quads that run past the destination, 20 × 10 gets
    // exactly 2 × 1, and a zero width gets none. Centring truncates: (15 - 10) / 2 = 2.5 gives 2,
    // and (15 - 20) / 2 = -2.5 gives -2. With equal sizes every type, even an invalid one,
    // stretches.
    const std::vector<Case> cases{
        {"equal sizes: stretched whatever the type", small, {0, 0, 10, 10}, 1, {{0, 0, 10, 10}}},
        {"stretched", small, {0, 0, 30, 5}, 0, {{0, 0, 30, 5}}},
        {"tiled: whole tiles, column by column",
         small,
         {5, 5, 25, 15},
         1,
         {{5, 5, 15, 15}, {15, 5, 25, 15}, {25, 5, 35, 15}, {5, 15, 15, 25}, {15, 15, 25, 25}, {25, 15, 35, 25}}},
        {"tiled into nothing", small, {5, 5, 0, 10}, 1, {}},
        {"tiled: whole tiles that fill the destination, none beyond", small, {5, 5, 20, 10}, 1,
         {{5, 5, 15, 15}, {15, 5, 25, 15}}},
        {"centred, the half pixel truncated", small, {0, 0, 15, 15}, 2, {{2, 2, 12, 12}}},
        {"centred, larger than the destination", large, {0, 0, 15, 15}, 2, {{-2, -2, 18, 18}}},
        {"an invalid type with equal sizes draws stretched", small, {3, 3, 10, 10}, 3, {{3, 3, 13, 13}}},
    };
    for (const Case& c : cases) {
        // Each case draws under the shifted origin so that the negative corner of the larger
        // centred bitmap is not clipped away.
        std::vector<Box> quads = QuadsAtOrigin([&] { renderer_->DrawBitmap(c.bitmap, c.destination, c.type); });
        // Feedback gives the quads in drawing order; the tile order is
        // columns first.
        if (c.type == 1 && quads.size() == 6) {
            EXPECT_EQ(quads[1], (Box{5, 15, 15, 25})) << "each column top to bottom";
            std::sort(quads.begin(), quads.end(), [](const Box& a, const Box& b) {
                return std::tie(a[1], a[0]) < std::tie(b[1], b[0]);
            });
        }
        EXPECT_EQ(quads, c.quads) << c.name;
    }

    // Type 3 with unequal sizes has no path and throws a logic error; rfind at 0 checks only the
    // message prefix, leaving any suffix free.
    try {
        renderer_->DrawBitmap(small, {0, 0, 12, 10}, 3);
        ADD_FAILURE() << "no exception";
    } catch (const HV::Exception<std::logic_error>& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Logic Error : Invalid ResizeType passed to DrawBitmap! : HV::LGLRenderer::DrawBitmap : ", 0),
                  0u)
            << e.what();
    }
    // Two entries, one per bitmap drawn so far: the throwing call got its texture for `small`,
    // which was already cached, before it failed.
    EXPECT_EQ(renderer_->GetCachedObjectCount(), 2) << "the texture work came before the error";
    try {
        // A null bitmap is refused with a failed-result exception that carries the result code,
        // not with a logic error.
        renderer_->DrawBitmap(nullptr, {0, 0, 12, 10}, 0);
        ADD_FAILURE() << "no exception";
    } catch (const HV::Exception<HV::FailedResultException>& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Failed Result : HVRESULT = 80070057 : HV::LGLRenderer::DrawBitmap : ", 0),
                  0u)
            << e.what();
    }
}

TEST_F(GLDrawing, BitmapPixelsAndSharedTextures)
{
    const auto image = HV::LBitmap::CreateFilledBitmap(8, 8, HV::ColorT(0, 1, 0, 1));
    // A 4 × 4 view at (2, 2) of the same image; drawing it reuses the image's texture, so the
    // cache count stays at one.
    const auto view = image->CreateSubBitmap(2, 2, 4, 4);
    // Stretched to its own size, so pixels 10..17 turn green and pixel 18 stays clear.
    renderer_->DrawBitmap(image, {10, 10, 8, 8}, 0);
    renderer_->DrawBitmap(view, {30, 30, 4, 4}, 0);
    EXPECT_EQ(renderer_->GetCachedObjectCount(), 1) << "one texture for every view of an image";
    EXPECT_EQ(Pixel(10, 10), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(17, 17), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(18, 18), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(Pixel(33, 33), (Rgba{0, 255, 0, 255}));

    // Two whole tiles across and one down, under a clip wider and taller
    // than the destination: nothing past its edges.
    renderer_->DrawBitmap(image, {40, 10, 16, 8}, 1);
    // Tiling 16 × 8 with an 8 × 8 image gives exactly two tiles, covering x 40..55 and y 10..17;
    // the pixels just past them, at x 56 and y 18, stay clear.
    EXPECT_EQ(Pixel(55, 17), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(56, 10), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(Pixel(40, 18), (Rgba{0, 0, 0, 0}));
}

// Builds a polyline from (x, y) pairs, in the order given.
HV::PolylineT<float> Points(std::initializer_list<std::pair<float, float>> points)
{
    HV::PolylineT<float> line;
    for (auto [x, y] : points)
        line.Add({x, y});
    return line;
}

TEST_F(GLDrawing, OutlinesAreOpenAndSegmentsComeInPairs)
{
    const HV::ColorT white(1, 1, 1, 1);
    const auto triangle = Points({{10, 10}, {30, 10}, {20, 30}});
    const auto closed = Points({{10, 10}, {30, 10}, {20, 30}, {10, 10}});
    const auto five = Points({{10, 10}, {20, 10}, {10, 20}, {20, 20}, {30, 30}});
    auto lines = [&](auto draw) { return Lines(Primitives(draw)); };

    // Outlines are not closed automatically: three points give two lines, and only a repeated
    // first point at the end adds the third.
    EXPECT_EQ(lines([&] { renderer_->DrawPolygon(triangle, white, {0, 0}, {1, 1}, false); }),
              (std::vector<Line>{{10, 10, 30, 10}, {30, 10, 20, 30}}));
    EXPECT_EQ(lines([&] { renderer_->DrawPolygon(closed, white, {0, 0}, {1, 1}, false); }).size(), 3u);
    // Segments take points in pairs, so the fifth point, which has no partner, draws nothing.
    EXPECT_EQ(lines([&] { renderer_->DrawLineSegments(five, white, {0, 0}, {1, 1}, false); }),
              (std::vector<Line>{{10, 10, 20, 10}, {10, 20, 20, 20}}));
    EXPECT_EQ(lines([&] { renderer_->DrawPolyline(five, white, {0, 0}, {1, 1}, false); }).size(), 4u);
    // Each point is scaled by (2, 1) and then offset by (5, 5): (10, 10) becomes (25, 15), (30,
    // 10) becomes (65, 15) and (20, 30) becomes (45, 35).
    EXPECT_EQ(lines([&] { renderer_->DrawPolyline(triangle, white, {5, 5}, {2, 1}, true); }),
              (std::vector<Line>{{25, 15, 65, 15}, {65, 15, 45, 35}}))
        << "offset and scale apply, also to a cached list";
    EXPECT_EQ(lines([&] { renderer_->DrawLine({1, 2}, {3, 4}, white, 1); }), (std::vector<Line>{{1, 2, 3, 4}}));
}

TEST_F(GLDrawing, AnEditedCachedPolylineIsRebuiltByBothOutlineAndFill)
{
    const HV::ColorT white(1, 1, 1, 1);
    auto shape = Points({{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    // Both calls cache, and each builds its own list from the same unchanged shape.
    renderer_->DrawPolygon(shape, white, {0, 0}, {1, 1}, true);
    renderer_->FillPolygon(shape, white, {0, 0}, {1, 1}, true);
    EXPECT_FALSE(shape.IsChanged()) << "the flag is consumed";

    // Editing a point sets the change flag again; the outline drawn next is the only call that
    // sees it.
    shape.SetAt(2, {50, 50});
    const auto outline = Lines(Primitives([&] { renderer_->DrawPolygon(shape, white, {0, 0}, {1, 1}, true); }));
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(outline[1], (Line{30, 10, 50, 50}));
    const auto fill = Primitives([&] { renderer_->FillPolygon(shape, white, {0, 0}, {1, 1}, true); });
    float right = 0;
    for (const Primitive& p : fill) {
        for (const FeedbackVertex& v : p.vertices)
            right = std::max(right, v.x);
    }
    // The fill sees no change flag, yet its vertices reach x 50, so the outline's rebuild also
    // discarded the fill's cached list.
    EXPECT_EQ(right, 50) << "the fill's list was dropped by the outline that consumed the change";

    // Replayed from the cache: same pixels, no rebuild needed.
    renderer_->FillPolygon(shape, HV::ColorT(0, 0, 1, 1), {0, 0}, {1, 1}, true);
    // The pixel is blue although the list replays from the cache, so the colour is applied on each
    // call and not stored in the list.
    EXPECT_EQ(Pixel(20, 15), (Rgba{0, 0, 255, 255})) << "the colour is set outside the list";
    // Lies beyond (50, 50), the far corner of the edited shape.
    EXPECT_EQ(Pixel(60, 60), (Rgba{0, 0, 0, 0}));
}

TEST_F(GLDrawing, FillsBlendInsideTheClipOrClearWithoutIt)
{
    // A white, blended background for the half-transparent fill to mix with.
    renderer_->FillRect({0, 0, 60, 60}, HV::ColorT(1, 1, 1, 1), true);
    renderer_->SetClipRect({0, 0, 25, 60});
    // Half-transparent red over white: green drops to about 255 × 0.5 = 128, and the same
    // source-alpha blend applied to alpha gives 0.5 × 0.5 + 1 × 0.5 = 0.75, about 191. The clip is
    // (x, y, width, height), so x 30 lies outside it.
    renderer_->FillRect({10, 10, 30, 10}, HV::ColorT(1, 0, 0, 0.5f), true);
    const Rgba blended = Pixel(15, 15);
    EXPECT_EQ(blended[0], 255);
    EXPECT_NEAR(blended[1], 128, 1);
    EXPECT_NEAR(blended[3], 191, 1);
    EXPECT_EQ(Pixel(30, 15), (Rgba{255, 255, 255, 255})) << "clipped";

    // With blending off, the fill leaves zero rather than red, at x 35 outside the clip as well as
    // inside it: this form clears its whole rectangle and ignores the clip.
    renderer_->FillRect({10, 30, 30, 10}, HV::ColorT(1, 0, 0, 1), false);
    EXPECT_EQ(Pixel(15, 35), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(Pixel(35, 35), (Rgba{0, 0, 0, 0})) << "outside the clip as well";
    EXPECT_EQ(Pixel(45, 35), (Rgba{255, 255, 255, 255}));
    // Blue over y 45..54 leaves x 35 white, so the clip of width 25 is in force again after the
    // clearing fill.
    renderer_->FillRect({0, 45, 60, 10}, HV::ColorT(0, 0, 1, 1), true);
    EXPECT_EQ(Pixel(35, 50), (Rgba{255, 255, 255, 255})) << "the clip is back";

    // Alpha of 1/255 or less is never written.
    renderer_->SetClipRect({0, 0, kWidth, kHeight});
    // Alpha 1/255 writes nothing while 2/255 writes something, which puts the cut-off between the
    // two.
    renderer_->FillRect({70, 0, 10, 10}, HV::ColorT(1, 1, 1, 1.0f / 255), true);
    EXPECT_EQ(Pixel(75, 5), (Rgba{0, 0, 0, 0}));
    renderer_->FillRect({70, 0, 10, 10}, HV::ColorT(1, 1, 1, 2.0f / 255), true);
    EXPECT_NE(Pixel(75, 5), (Rgba{0, 0, 0, 0}));
}

TEST_F(GLDrawing, RectanglesDrawOnlyTheVisibleParts)
{
    // The fill colour has alpha 0 and only the four outline lines reach OpenGL, so a fully
    // transparent fill is skipped rather than drawn.
    const auto primitives = Primitives(
        [&] { renderer_->DrawRect({10, 10, 20, 10}, HV::ColorT(1, 0, 0, 0), HV::ColorT(0, 1, 0, 0.5f), 1); });
    EXPECT_EQ(Lines(primitives), (std::vector<Line>{{10, 10, 30, 10}, {30, 10, 30, 20}, {30, 20, 10, 20}, {10, 20, 10, 10}}))
        << "the outline, closed; no fill";
    EXPECT_EQ(primitives.size(), 4u);
    // Width -20 and height -10 from (30, 20) describe the same rectangle as (10, 10, 20, 10), and
    // give identical lines.
    EXPECT_EQ(Lines(Primitives([&] { renderer_->DrawRectOutline({30, 20, -20, -10}, HV::ColorT(1, 1, 1, 1), 1); })),
              (std::vector<Line>{{10, 10, 30, 10}, {30, 10, 30, 20}, {30, 20, 10, 20}, {10, 20, 10, 10}}))
        << "negative extents normalised";
}

TEST_F(GLDrawing, ColourRectanglesDrawLastToFirst)
{
    // Two overlapping 10 × 10 rectangles, later scaled by 2 and moved by (1, 1): red covers 1..21
    // and blue 11..31, so pixel 15 lies in both and pixel 25 in blue only.
    HV::ColorRectListT<float> list;
    list.Add({0, 0, 10, 10}, 0xFFFF0000u);
    list.Add({5, 5, 10, 10}, 0xFF0000FFu);
    list.SetScale(2, 2);
    // Drawn with caching, which gives the renderer one cached object for the list.
    renderer_->DrawColorRectList(list, {1, 1}, true);
    EXPECT_EQ(renderer_->GetCachedObjectCount(), 1);
    EXPECT_EQ(Pixel(15, 15), (Rgba{255, 0, 0, 255})) << "the first rectangle lies on top";
    EXPECT_EQ(Pixel(25, 25), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(0, 0), (Rgba{0, 0, 0, 0})) << "moved by the offset";

    // Drawn uncached and with no offset, the quads come back in reverse order: blue's (10,
    // 10)-(30, 30) first, then red's (0, 0)-(20, 20). That is why the first rectangle ends up on
    // top.
    const auto quads = QuadBoxes(Primitives([&] { renderer_->DrawColorRectList(list, {0, 0}, false); }));
    EXPECT_EQ(quads, (std::vector<Box>{{10, 10, 30, 30}, {0, 0, 20, 20}}));
    // Drawing a previously cached list without keeping it empties its entry, which brings the
    // count to zero.
    EXPECT_EQ(renderer_->GetCachedObjectCount(), 0) << "drawn without keeping: its entry emptied";
}

TEST_F(GLDrawing, OffscreenSurfacesDrawIntoWindows)
{
    // A window context or null as the source returns E_INVALIDARG for both drawing calls.
    EXPECT_EQ(renderer_->DrawSurface(frame_, {0, 0}, {0, 0, 10, 10}), E_INVALIDARG);
    EXPECT_EQ(renderer_->DrawSurface(nullptr, {0, 0}, {0, 0, 10, 10}), E_INVALIDARG);
    EXPECT_EQ(renderer_->ClearAndDrawSurface(frame_, {0, 0}), E_INVALIDARG);

    // Red in the surface's top-left quarter.
    const auto surface = NewContext({0, 0, 20, 20}, true);
    // An offscreen frame of its own, nested inside the window frame opened by SetUp.
    renderer_->RenderStart(surface);
    renderer_->FillRect({0, 0, 10, 10}, HV::ColorT(1, 0, 0, 1), true);
    renderer_->RenderFinish(surface);

    // The whole 20 × 20 surface placed at (40, 40): its red quarter covers 40..49, so pixel 51
    // lies past it on both axes.
    EXPECT_EQ(renderer_->DrawSurface(surface, {40, 40}, {0, 0, 20, 20}), 0);
    EXPECT_EQ(Pixel(41, 41), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(49, 49), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(51, 51), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(Pixel(51, 41), (Rgba{0, 0, 0, 0}));

    // A part of it.
    EXPECT_EQ(renderer_->DrawSurface(surface, {70, 0}, {5, 5, 10, 10}), 0);
    // Source (5, 5, 10, 10) holds red only in its top-left 5 × 5, surface pixels 5..9; placed at
    // (70, 0), that red covers 70..74, so (74, 4) is red and (76, 6) is not.
    EXPECT_EQ(Pixel(74, 4), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(76, 6), (Rgba{0, 0, 0, 0}));

    // Scrolled onto itself by (5, 5).
    EXPECT_EQ(renderer_->ClearAndDrawSurface(surface, {5, 5}), 0);
    // The scroll leaves the renderer's GL context current, so drawing in the window frame can go
    // on.
    EXPECT_EQ(wglGetCurrentContext(), renderer_->GetGLContext());
    // Clears a strip at y 100 before the scrolled surface is copied there, so earlier drawing
    // cannot show through.
    renderer_->FillRect({0, 100, kWidth, 30}, HV::ColorT(), false);
    EXPECT_EQ(renderer_->DrawSurface(surface, {0, 100}, {0, 0, 20, 20}), 0);
    // After the shift by (5, 5), red covers surface pixels 5..14, and the band 0..4 that nothing
    // moved into is cleared.
    EXPECT_EQ(Pixel(2, 102), (Rgba{0, 0, 0, 0})) << "cleared where nothing moved in";
    EXPECT_EQ(Pixel(6, 106), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(14, 114), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(16, 116), (Rgba{0, 0, 0, 0}));
}

} // namespace
} // namespace velmora::test
