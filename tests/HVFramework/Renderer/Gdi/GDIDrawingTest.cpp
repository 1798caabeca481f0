// The drawing and text operations of the GDI+ renderer, on the front surface
// of a fresh frame (transparent before drawing). Shapes are compared with
// exact pixel masks; text with the GDI+ subset's own drawing or within a
// pixel.
#include "GdiRendererFixture.h"

#include "ObjectBase/Exception.h"
#include "Utilities/Graphics/Font.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace velmora::test;
using HV::ConstRCPtr;
using HV::LRenderContextInfo;
using ::testing::StartsWith;

// Pixel (x, y) of the pattern bitmaps: every pixel different.
std::uint32_t Pattern(int x, int y)
{
    // ARGB with full alpha: red 20x+5, green 20y+5, blue 0x40. For example, Pattern(1, 2) =
    // 0xFF192D40. The channels stay within a byte, and so stay distinct, for x and y up to 12; the
    // tests use up to 9.
    return 0xFF000000u | std::uint32_t(x * 20 + 5) << 16 | std::uint32_t(y * 20 + 5) << 8 | 0x40u;
}

ConstRCPtr<HV::LBitmap> PatternBitmap(int width, int height)
{
    // Each pixel is then set through GDI+ on the native image.
    const ConstRCPtr<HV::LBitmap> bitmap = HV::LBitmap::CreateFilledBitmap(width, height, HV::ColorT());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            GdipBitmapSetPixel(bitmap->GetNativeBitmap()->GetImage(), x, y, Pattern(x, y));
    return bitmap;
}

class Drawing : public GdiRendererFixture
{
protected:
    void SetUp() override
    {
        GdiRendererFixture::SetUp();
        // Every Drawing test starts with a frame open over the whole kWidth × kHeight surface.
        Start({{0, 0, kWidth, kHeight}});
    }
    void TearDown() override
    {
        // Finishes every context still open, including ones left open by a test that ended at a
        // failed ASSERT, so the next test starts clean.
        while (renderer->GetContextDepth() != 0)
            renderer->RenderFinish(ConstRCPtr<LRenderContextInfo>(renderer->GetCurrentContext()));
        GdiRendererFixture::TearDown();
    }

    // Every pixel of the front surface against `expected` (x, y).
    void ExpectSurface(const std::function<std::uint32_t(int, int)>& expected) const
    {
        // ASSERT_EQ returns from ExpectSurface at the first differing pixel and reports only that
        // one; the calling test then goes on.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(Front(x, y), expected(x, y)) << "at " << x << "," << y;
    }
};

TEST_F(Drawing, ShapesCoverTheirPixels)
{
    struct Case {
        const char* what;
        std::function<void(HV::LRenderer&)> draw;
        std::function<bool(int, int)> covered;
    };
    const HV::ColorT red = Colour(kRed);
    const HV::ColorT none = Colour(0);
    const Case cases[] = {
        {"fill", [&](HV::LRenderer& r) { r.FillRect({3, 4, 5, 6}, red, true); },
         [](int x, int y) { return x >= 3 && x < 8 && y >= 4 && y < 10; }},
        {"1-pixel outline", [&](HV::LRenderer& r) { r.DrawRectOutline({3, 4, 5, 6}, red, 1); },
         [](int x, int y) {
             // A 1-pixel outline of {3, 4, 5, 6} spans x 3..8 and y 4..10, one pixel further right
             // and down than the fill's x 3..7 and y 4..9.
             return ((x == 3 || x == 8) && y >= 4 && y <= 10) || ((y == 4 || y == 10) && x >= 3 && x <= 8);
         }},
        {"rectangle without fill", [&](HV::LRenderer& r) { r.DrawRect({3, 4, 5, 6}, none, red, 1); },
         [](int x, int y) {
             return ((x == 3 || x == 8) && y >= 4 && y <= 10) || ((y == 4 || y == 10) && x >= 3 && x <= 8);
         }},
        {"rectangle without outline", [&](HV::LRenderer& r) { r.DrawRect({3, 4, 5, 6}, red, none, 1); },
         [](int x, int y) { return x >= 3 && x < 8 && y >= 4 && y < 10; }},
        {"horizontal line", [&](HV::LRenderer& r) { r.DrawLine({2, 5}, {12, 5}, red, 1); },
         [](int x, int y) { return y == 5 && x >= 2 && x <= 12; }},
        {"vertical line", [&](HV::LRenderer& r) { r.DrawLine({7, 1}, {7, 9}, red, 1); },
         [](int x, int y) { return x == 7 && y >= 1 && y <= 9; }},
        {"diagonal line", [&](HV::LRenderer& r) { r.DrawLine({1, 1}, {8, 8}, red, 1); },
         [](int x, int y) { return x == y && x >= 1 && x <= 8; }},
        {"moved origin", [&](HV::LRenderer& r) {
             // Under the translation, fill {1, 1, 2, 2} covers x 11..12 and y 21..22. PopState
             // restores the untranslated origin.
             r.PushTranslation({10, 20});
             r.FillRect({1, 1, 2, 2}, red, true);
             r.PopState();
         },
         [](int x, int y) { return x >= 11 && x < 13 && y >= 21 && y < 23; }},
        {"fill then line at a moved origin", [&](HV::LRenderer& r) {
             r.PushTranslation({10, 20});
             r.FillRect({1, 1, 2, 2}, red, true);
             r.DrawLine({0, 5}, {3, 5}, red, 1);
             r.PopState();
             // Drawn after PopState, so it lands at the untranslated origin: y 0, x 0..1. The
             // translated line before it lands at y 25, x 10..13.
             r.DrawLine({0, 0}, {1, 0}, red, 1);
         },
         [](int x, int y) {
             return (x >= 11 && x < 13 && y >= 21 && y < 23) || (y == 25 && x >= 10 && x <= 13) || (y == 0 && x <= 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A blend-free fill with transparent black clears each case's pixels before the next case
        // draws.
        renderer->FillRect({0, 0, kWidth, kHeight}, none, false);
        c.draw(*renderer);
        ExpectSurface([&](int x, int y) { return c.covered(x, y) ? kRed : 0u; });
    }
}

TEST_F(Drawing, ColourRectanglesAreScaledRoundedAndDrawnFromTheLast)
{
    HV::ColorRectListT<float> list;
    // Scaled by 2 across and offset by 10, red spans x 10..14.5, which rounds to 10..15 exclusive.
    // Green spans x 12..16 exclusive and y 6..8 exclusive.
    list.Add({0, 0, 2.25f, 3}, kRed);
    list.Add({1, 1, 2, 2}, kGreen);
    list.SetScale(2, 1);
    renderer->DrawColorRectList(list, {10, 5}, true);
    // The offset is not left on the renderer's state after drawing.
    EXPECT_EQ(renderer->GetCurrentState().origin, (HV::PointT<double>{0, 0}));
    ExpectSurface([](int x, int y) {
        if (x >= 10 && x < 15 && y >= 5 && y < 8)
            return kRed; // 4.5 rounds to 5; drawn last, on top
        // Red was added first yet covers green, so the list is drawn from its last entry back;
        // green shows only at x 15.
        return x >= 12 && x < 16 && y >= 6 && y < 8 ? kGreen : 0u;
    });
}

TEST_F(Drawing, ABlendFreeFillSetsTheSurfacesPixelsAtItsOwnPlace)
{
    velmora::platform::PixelImage green{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, kGreen)};
    // A green window image lets the composed screen show which surface pixels stayed transparent.
    ASSERT_TRUE(velmora::platform::SetWindowImage(window, green));
    renderer->FillRect({0, 0, kWidth, kHeight}, Colour(kRed), true);
    renderer->PushClip({20, 20, 5, 5}, {20, 20, 5, 5}, nullptr, true);
    // The blend-free fill lands at 4..9 despite the clip at 20..24, while the blended transparent
    // fill that follows changes nothing.
    renderer->FillRect({4, 4, 6, 6}, Colour(0), false);
    renderer->FillRect({0, 0, 30, 30}, Colour(0), true);
    renderer->PopState();
    ExpectSurface([](int x, int y) { return x >= 4 && x < 10 && y >= 4 && y < 10 ? 0u : kRed; });
    // Partly outside: the part inside is set, the refusal recorded.
    renderer->FillRect({kWidth - 2, -3, 10, 5}, Colour(kBlue), false);
    // The rectangle starts at kWidth − 2, so kWidth − 3 keeps the red beneath.
    EXPECT_EQ(Front(kWidth - 1, 1), kBlue);
    EXPECT_EQ(Front(kWidth - 3, 1), kRed);
    // The surface bitmap's last status records the refused part as InvalidParameter.
    EXPECT_EQ(Gdi(context).GetFrontSurface()->GetBitmap().GetLastStatus(), Gdiplus::InvalidParameter);
    Finish();
    // The window shows through the transparent pixels.
    const auto screen = Screen();
    // (5, 5) was left transparent, so the window's green shows; (12, 12) stays red.
    EXPECT_EQ(screen.At(5, 5), kGreen);
    EXPECT_EQ(screen.At(12, 12), kRed);
}

TEST_F(Drawing, TiledBitmapsMatchWhetherFilledOrDrawnTileByTile)
{
    const ConstRCPtr<HV::LBitmap> whole = PatternBitmap(10, 10);
    const ConstRCPtr<HV::LBitmap> part = whole->CreateSubBitmap(2, 3, 4, 4);
    struct Case {
        ConstRCPtr<HV::LBitmap> bitmap;
        int x0, y0; // the view's corner in the pattern
        int side;
        LONG filled, tiled; // widths: three tiles or more, and fewer
    };
    // Widths of three tiles or more take one path and fewer take the other; both must give the
    // same pixels. The part's view starts at (2, 3) in the pattern.
    for (const Case& c : {Case{whole, 0, 0, 10, 30, 29}, Case{part, 2, 3, 4, 12, 11}}) {
        renderer->FillRect({0, 0, kWidth, kHeight}, Colour(0), false);
        renderer->DrawBitmap(c.bitmap, {0, 0, c.filled, c.side}, 1);
        renderer->DrawBitmap(c.bitmap, {0, 12, c.tiled, c.side}, 1);
        for (int y = 0; y < c.side; ++y)
            for (int x = 0; x <= c.filled; ++x) {
                // Tiles repeat the view, not its source bitmap: for the 4-pixel part at x = 5, the
                // pixel is Pattern(2 + 1, 3 + y).
                const std::uint32_t tile = Pattern(c.x0 + x % c.side, c.y0 + y);
                // The loop runs to x == filled inclusive, so the first column past each strip must
                // stay transparent.
                ASSERT_EQ(Front(x, y), x < c.filled ? tile : 0u) << x << "," << y;
                ASSERT_EQ(Front(x, 12 + y), x < c.tiled ? tile : 0u) << x << "," << y;
            }
    }
}

TEST_F(Drawing, TheCacheKeyHoldsNoResizeType)
{
    const ConstRCPtr<HV::LBitmap> bitmap = PatternBitmap(10, 10);
    // Both draws show the bitmap unscaled, centred in its 20 × 20 cell. The second draw, with a
    // different type, gets the same composition as the first.
    renderer->DrawBitmap(bitmap, {0, 0, 20, 20}, 2);
    renderer->DrawBitmap(bitmap, {20, 0, 20, 20}, 0);
    ExpectSurface([](int x, int y) {
        // Each 20-wide cell holds the pattern at offsets 5..14, so u and v map a surface pixel
        // back into it.
        const int u = x % 20 - 5;
        const int v = y - 5;
        return u >= 0 && u < 10 && v >= 0 && v < 10 ? Pattern(u, v) : 0u;
    });
    // Another size is composed anew: stretched.
    renderer->DrawBitmap(bitmap, {0, 20, 20, 5}, 0);
    // At 20 × 5 the bitmap is stretched: the corners map to pattern (0, 0) and (9, 8).
    EXPECT_EQ(Front(0, 20), Pattern(0, 0));
    EXPECT_EQ(Front(19, 24), Pattern(9, 8));
}

TEST_F(Drawing, BitmapErrors)
{
    const ConstRCPtr<HV::LBitmap> bitmap = PatternBitmap(10, 10);
    // Equal sizes draw a copy whatever the type.
    renderer->DrawBitmap(bitmap, {3, 3, 10, 10}, 7);
    EXPECT_EQ(Front(3, 3), Pattern(0, 0));
    EXPECT_EQ(Front(12, 12), Pattern(9, 9));
    // The second attempt checks that the refusal repeats after the first has already thrown.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            renderer->DrawBitmap(bitmap, {0, 0, 5, 5}, 7);
            ADD_FAILURE() << "no error";
        } catch (const HV::Exception<std::invalid_argument>& e) {
            EXPECT_THAT(e.what(), StartsWith("Invalid Argument : Invalid ResizeType passed to DrawBitmap. : "
                                             "HV::LGDIRenderer::DrawBitmap : "));
        }
    }
    // A null bitmap fails with a different exception type than a bad resize type.
    EXPECT_THROW(renderer->DrawBitmap(nullptr, {0, 0, 5, 5}, 0), HV::Exception<HV::FailedResultException>);
    // A bitmap that could not be loaded has an empty view: nothing is drawn.
    const ConstRCPtr<HV::LBitmap> missing(new HV::LBitmap(u"::NO_SUCH_IMAGE", u""));
    // An unloadable bitmap draws nothing and throws nothing.
    renderer->DrawBitmap(missing, {20, 20, 5, 5}, 1);
    EXPECT_EQ(Front(20, 20), 0u);
}

TEST_F(Drawing, PolylinePathsAreCachedPerPolylineAcrossTheirKinds)
{
    HV::PolylineT<float> line;
    for (const HV::PointT<float>& p : std::initializer_list<HV::PointT<float>>{{0, 0}, {9, 0}, {0, 2}, {9, 2}, {0, 4}})
        line.Add(p);
    const auto segments = [](int x, int y) { return (y == 0 || y == 2) && x >= 0 && x <= 9 ? kRed : 0u; };
    // Five points: two segments, the fifth point alone draws nothing.
    renderer->DrawLineSegments(line, Colour(kRed), {0, 0}, {1, 1}, true);
    ExpectSurface(segments);
    // Drawing leaves the polyline marked unchanged, which lets the path be reused.
    EXPECT_FALSE(line.IsChanged());
    // The same unchanged polyline reuses the segments' path.
    renderer->FillRect({0, 0, kWidth, kHeight}, Colour(0), false);
    // A different kind of drawing with the same unchanged polyline still shows the two segments,
    // so the cache is per polyline, not per kind.
    renderer->DrawPolyline(line, Colour(kRed), {0, 0}, {1, 1}, false);
    ExpectSurface(segments);
    // Released: built again, now as one connected line.
    renderer->DrawPolyline(line, Colour(kRed), {0, 0}, {1, 1}, true);
    // Rows 1 and 3 get ink only from the diagonals of a connected line, so inked counts them to
    // tell the two paths apart.
    const auto inked = [&](int y) {
        int count = 0;
        for (int x = 0; x < 10; ++x)
            count += Front(x, y) == kRed;
        return count;
    };
    EXPECT_GT(inked(1), 0);
    EXPECT_GT(inked(3), 0);
    // A change rebuilds it.
    line.SetAt(4, {0, 6});
    renderer->FillRect({0, 0, kWidth, kHeight}, Colour(0), false);
    renderer->DrawLineSegments(line, Colour(kRed), {20, 10}, {1, 1}, true);
    ExpectSurface([&](int x, int y) { return segments(x - 20, y - 10); });
}

TEST_F(Drawing, ScalesWithinAMillionthOfOneDrawTheCachedPath)
{
    HV::PolylineT<float> triangle;
    triangle.Add({1, 1});
    triangle.Add({8, 1});
    triangle.Add({1, 8});
    // Scales of 1.000001, 1.00001 and 1.0 must give identical pixels at offsets 0, 10 and 20.
    renderer->FillPolygon(triangle, Colour(kRed), {0, 0}, {1.000001f, 1.0f}, true);
    renderer->FillPolygon(triangle, Colour(kRed), {10, 0}, {1.00001f, 1.0f}, true);
    renderer->FillPolygon(triangle, Colour(kRed), {0, 10}, {2.0f, 1.0f}, true);
    renderer->FillPolygon(triangle, Colour(kRed), {20, 0}, {1.0f, 1.0f}, true);
    renderer->DrawPolygon(triangle, Colour(kGreen), {30, 10}, {1.0f, 1.0f}, true);
    int area = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            area += Front(x, y) == kRed;
            ASSERT_EQ(Front(x + 10, y), Front(x, y)) << x << "," << y;
            ASSERT_EQ(Front(x + 20, y), Front(x, y)) << x << "," << y;
        }
    // More than 20 red pixels shows the triangle was filled, so the equal columns are not just
    // empty.
    EXPECT_GT(area, 20);
    // Twice as wide, scaled from the origin the offset moved.
    EXPECT_EQ(Front(1, 11), 0u);
    // Scaled before the offset is added: x = 1 becomes 2 and x = 8 becomes 16, so x 2..15 is
    // filled and x 1 and 16 are not.
    EXPECT_EQ(Front(2, 11), kRed);
    EXPECT_EQ(Front(14, 11), kRed);
    EXPECT_EQ(Front(16, 11), 0u);
    // The outline of the same path.
    EXPECT_EQ(Front(31, 11), kGreen);
    EXPECT_EQ(Front(33, 13), 0u);
}

TEST_F(Drawing, StringsAreDrawnOneRowAboveTheirPositionAtNinetySixDpi)
{
    const ConstRCPtr<HV::LFont> font = HV::LFont::GetOrCreate(u"Liberation Sans", 9, 0);
    renderer->DrawString(u"Hg", font, {10, 12}, Colour(kBlue));

    Gdiplus::GpBitmap* image = nullptr;
    Gdiplus::GpGraphics* graphics = nullptr;
    Gdiplus::GpFontFamily* family = nullptr;
    Gdiplus::GpFont* gdiFont = nullptr;
    Gdiplus::GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(kWidth, kHeight, 0, Gdiplus::PixelFormat32bppARGB, nullptr, &image),
              Gdiplus::Ok);
    ASSERT_EQ(GdipGetImageGraphicsContext(image, &graphics), Gdiplus::Ok);
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Liberation Sans", nullptr, &family), Gdiplus::Ok);
    ASSERT_EQ(GdipCreateFont(family, 9, 0, Gdiplus::UnitPoint, &gdiFont), Gdiplus::Ok);
    ASSERT_EQ(GdipCreateSolidFill(kBlue, &brush), Gdiplus::Ok);
    // y 11 is the drawn position 12 less one row; GDI+ draws the reference at that position.
    const Gdiplus::GpRectF layout{10, 11, 0, 0};
    ASSERT_EQ(GdipDrawString(graphics, u"Hg", -1, gdiFont, &layout, nullptr, brush), Gdiplus::Ok);
    int ink = 0;
    // The reference bitmap's pixels serve as the expected surface. Counting ink shows the
    // reference is not blank.
    ExpectSurface([&](int x, int y) {
        Gdiplus::ARGB pixel = 0;
        GdipBitmapGetPixel(image, x, y, &pixel);
        ink += pixel != 0;
        return pixel;
    });
    EXPECT_GT(ink, 20);
    GdipDeleteBrush(brush);
    GdipDeleteFont(gdiFont);
    GdipDeleteFontFamily(family);
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(image);
}

TEST(GdiMetrics, FontMetricsFollowTheFacesTablesAtNinetySixDpi)
{
    velmora::platform::UseVirtualTime();
    const ConstRCPtr<HV::LRenderer> renderer = HV::LRenderer::Create(1, nullptr);
    Gdiplus::GpFontFamily* family = nullptr;
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Liberation Sans", nullptr, &family), Gdiplus::Ok);
    USHORT em = 0, ascent = 0, descent = 0, spacing = 0;
    GdipGetEmHeight(family, 0, &em);
    GdipGetCellAscent(family, 0, &ascent);
    GdipGetCellDescent(family, 0, &descent);
    GdipGetLineSpacing(family, 0, &spacing);
    GdipDeleteFontFamily(family);
    // Rounds half away from zero; negative ascents round downward.
    const auto round = [](double v) { return static_cast<LONG>(v < 0 ? v - 0.5 : v + 0.5); };

    LONG h = 0, a = 0, d = 0;
    EXPECT_EQ(renderer->GetFontMetrics(HV::LFont::GetOrCreate(u"Liberation Sans", 9, 0), h, a, d), 0);
    // 9 points at 96 dpi is 12 pixels per em. Adding 0.499 before rounding turns any fraction
    // above a thousandth into a round up: 13.1 becomes 14.
    EXPECT_EQ(h, round(9.0 * spacing / em * 96 / 72 + 0.499));
    EXPECT_EQ(a, round(ascent * 9.0 * -96 / (em * 72.0) - 0.499));
    EXPECT_EQ(d, round(descent * 9.0 * 96 / (em * 72.0) + 0.499));
    EXPECT_EQ(h, 14);
    EXPECT_EQ(a, -11);
    EXPECT_EQ(d, 3);

    // A face not installed measures in the generic sans-serif family.
    LONG gh = 0, ga = 0, gd = 0;
    // An unknown face measures the same as the sans face in the second call.
    renderer->GetFontMetrics(HV::LFont::GetOrCreate(u"No Such Face", 9, 0), h, a, d);
    renderer->GetFontMetrics(HV::LFont::GetOrCreate(u"DejaVu Sans", 9, 0), gh, ga, gd);
    EXPECT_EQ(h, gh);
    EXPECT_EQ(a, ga);
    EXPECT_EQ(d, gd);
}

TEST(GdiMetrics, MeasuredWidthsAreRoundedUpAndWidenedByThree)
{
    velmora::platform::UseVirtualTime();
    const ConstRCPtr<HV::LRenderer> renderer = HV::LRenderer::Create(1, nullptr);
    const ConstRCPtr<HV::LFont> font = HV::LFont::GetOrCreate(u"Liberation Sans", 9, 0);
    LONG height = 0, ascent = 0, descent = 0;
    renderer->GetFontMetrics(font, height, ascent, descent);

    // Empty text measures as an all-zero rectangle.
    EXPECT_EQ(renderer->MeasureString(u"", font), (HV::RectT<float>{0, 0, 0, 0}));
    EXPECT_GT(renderer->MeasureString(u" ", font).width, 3.0f);
    const HV::RectT<float> two = renderer->MeasureString(u"ab\ncd", font);
    // Two lines still give one line's height, with the top at the ascent.
    EXPECT_EQ(two.y, float(ascent));
    EXPECT_EQ(two.height, float(height));

    // The right edge is rounded up and widened by 3: 40.2 becomes 41 + 3 = 44. 40.00005 counts as
    // 40, giving 43. A right edge of 0 stays 0.
    for (const auto& [right, width] : {std::pair{40.00005f, 43.0f}, std::pair{40.2f, 44.0f}, std::pair{0.0f, 0.0f}}) {
        // right is copied by an init-capture because a structured binding can't be captured by a
        // lambda in C++17.
        velmora::platform::SetMeasurementHook([right = right](const velmora::platform::MeasuredRange& m) {
            return velmora::platform::MeasuredRange{0, m.y, right, m.height};
        });
        EXPECT_EQ(renderer->MeasureString(u"text", font).width, width) << right;
    }
    // Clears the hook so later measurements are not rewritten.
    velmora::platform::SetMeasurementHook(nullptr);
}

// The box of the pixels with ink, or nullopt.
std::optional<HV::RectT<int>> InkBox(const HV::LGDIRendererOffscreenSurface& surface, int width, int height)
{
    // The start values are past each edge, so any inked pixel moves them; x1 still at −1
    // afterwards means no ink.
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Gdiplus::ARGB pixel = 0;
            GdipBitmapGetPixel(surface.GetBitmap().GetImage(), x, y, &pixel);
            // Only pixels with alpha above 0x40 count as ink, so faint edge pixels are ignored.
            if (pixel >> 24 > 0x40) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    if (x1 < 0)
        return std::nullopt;
    // The extents are inclusive: ink from x 4 to 50 is 47 wide.
    return HV::RectT<int>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST(GdiMetrics, TextHasOneSizeAtAnyScreenResolution)
{
    velmora::platform::UseVirtualTime();
    const ConstRCPtr<HV::LFont> font = HV::LFont::GetOrCreate(u"DejaVu Sans", 9, 0);
    struct Seen {
        HV::RectT<int> ink;
        float measured;
        float scale;
    };
    std::vector<Seen> seen;
    for (int dpi : {96, 144}) {
        // The screen DPI is set before the window and renderer are created for each pass.
        velmora::platform::SetScreenDpi(dpi);
        const HWND window = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 120, 40, nullptr, nullptr, nullptr, nullptr);
        {
            const ConstRCPtr<HV::LRenderer> made = HV::LRenderer::Create(1, window);
            // Create returns a const pointer, but drawing needs a mutable renderer.
            auto& renderer = const_cast<HV::LRenderer&>(*made);
            ConstRCPtr<LRenderContextInfo> context;
            renderer.InitRenderContextInfo({0, 0, 120, 40}, window, true, context);
            renderer.RenderStart(context);
            renderer.DrawString(u"Velmora Hg", font, {4, 8}, Colour(kBlack));
            const auto& gdi = dynamic_cast<const HV::LGDIRenderContextInfo&>(*context);
            const auto ink = InkBox(*gdi.GetFrontSurface(), 120, 40);
            ASSERT_TRUE(ink.has_value());
            seen.push_back({*ink, renderer.MeasureString(u"Velmora Hg", font).width,
                            dynamic_cast<const HV::LGDIRenderer&>(renderer).GetFontScale()});
            renderer.RenderFinish(context);
        }
        // The inner braces release the renderer before its window is destroyed.
        DestroyWindow(window);
    }
    // Restores 96 dpi for later tests.
    velmora::platform::SetScreenDpi(96);
    EXPECT_EQ(seen[0].scale, 1.0f);
    // At 144 dpi the font scale is 96/144, two thirds, which cancels the larger DPI so the ink
    // boxes match within a pixel.
    EXPECT_FLOAT_EQ(seen[1].scale, 96.0f / 144);
    EXPECT_NEAR(seen[0].ink.x, seen[1].ink.x, 1);
    EXPECT_NEAR(seen[0].ink.width, seen[1].ink.width, 1);
    EXPECT_NEAR(seen[0].ink.height, seen[1].ink.height, 1);
    EXPECT_NEAR(seen[0].measured, seen[1].measured, 1);
    // The measured width covers all of the drawn ink.
    EXPECT_GE(seen[0].measured, seen[0].ink.width);
}

} // namespace
