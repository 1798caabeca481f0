// GDI+ text: family lookup and substitution, the face's metrics, layout
// measurements and drawn text (within stated tolerances, so that a font
// package update does not fail them).
#include "UiControl.h"
#include "gdiplus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Gdiplus;

namespace {

TEST(FontFamilies, AreFoundInAnyCaseThroughTheSubstitutesOrNotAtAll)
{
    struct Case {
        const char16_t* name;
        Status status;
        const char16_t* drawnIn;
    };
    // Names match in any case. ARIAL and Segoe UI are drawn in the substitute named in the third
    // column. Unknown and empty names fail and return no family.
    const Case cases[] = {
        {u"dejavu SANS", Ok, u"DejaVu Sans"},
        {u"Liberation Sans", Ok, u"Liberation Sans"},
        {u"ARIAL", Ok, u"Liberation Sans"},
        {u"Segoe UI", Ok, u"DejaVu Sans"},
        {u"No Such Face", FontFamilyNotFound, u""},
        {u"", FontFamilyNotFound, u""},
    };
    for (const Case& c : cases) {
        GpFontFamily* family = nullptr;
        EXPECT_EQ(GdipCreateFontFamilyFromName(c.name, nullptr, &family), c.status);
        // ResolveFontFamily reports the face that actually draws, which the status alone cannot
        // show for a substituted name.
        EXPECT_EQ(velmora::platform::ResolveFontFamily(c.name), c.drawnIn);
        EXPECT_EQ(family != nullptr, c.status == Ok);
        if (family != nullptr) {
            EXPECT_EQ(GdipDeleteFontFamily(family), Ok);
        }
    }
    GpFontFamily* sans = nullptr;
    ASSERT_EQ(GdipGetGenericFontFamilySansSerif(&sans), Ok);
    EXPECT_EQ(GdipDeleteFontFamily(sans), Ok);
    int foreign = 0;
    USHORT value = 0;
    // A pointer to a plain int stands for a handle the library never issued; it is rejected, and
    // so is null.
    EXPECT_EQ(GdipGetEmHeight(reinterpret_cast<GpFontFamily*>(&foreign), 0, &value), InvalidParameter);
    EXPECT_EQ(GdipGetEmHeight(nullptr, 0, &value), InvalidParameter);
    EXPECT_EQ(GdipDeleteFont(reinterpret_cast<GpFont*>(&foreign)), InvalidParameter);
}

class Text : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every Text test starts with Liberation Sans, a white 120 by 60 ARGB image with its
        // graphics, a string format and a region. The white clear is what InkOf measures against.
        ASSERT_EQ(GdipCreateFontFamilyFromName(u"Liberation Sans", nullptr, &family_), Ok);
        ASSERT_EQ(GdipCreateBitmapFromScan0(120, 60, 0, PixelFormat32bppARGB, nullptr, &image_), Ok);
        ASSERT_EQ(GdipGetImageGraphicsContext(image_, &g_), Ok);
        ASSERT_EQ(GdipGraphicsClear(g_, 0xFFFFFFFF), Ok);
        ASSERT_EQ(GdipCreateStringFormat(0, 0, &format_), Ok);
        ASSERT_EQ(GdipCreateRegion(&region_), Ok);
    }
    void TearDown() override
    {
        // Objects are deleted in the reverse order of their creation, so the graphics goes before
        // the image it draws into.
        GdipDeleteRegion(region_);
        GdipDeleteStringFormat(format_);
        GdipDeleteGraphics(g_);
        GdipDisposeImage(image_);
        GdipDeleteFontFamily(family_);
    }

    // On failure the EXPECT records the error and the helper returns a null font.
    GpFont* Font(REAL size, Unit unit, INT style = FontStyleRegular)
    {
        GpFont* font = nullptr;
        EXPECT_EQ(GdipCreateFont(family_, size, style, unit, &font), Ok);
        return font;
    }

    // Measures one character range and returns the bounds of its region. The shared format gets
    // its flags and its single range again on each call, so nothing carries over from an earlier
    // call.
    GpRectF Measure(GpFont* font, const std::u16string& text, INT first, INT length, INT flags = 0)
    {
        const CharacterRange range{first, length};
        EXPECT_EQ(GdipSetStringFormatFlags(format_, flags), Ok);
        EXPECT_EQ(GdipSetStringFormatMeasurableCharacterRanges(format_, 1, &range), Ok);
        // The layout starts at (3, 4) so tests can check that boxes are placed relative to it, and
        // its size is large enough that nothing wraps.
        const GpRectF layout{3, 4, 9999, 9999};
        EXPECT_EQ(GdipMeasureCharacterRanges(g_, text.c_str(), static_cast<INT>(text.size()), font, &layout, format_,
                                             1, &region_),
                  Ok);
        // The bounds start at -1 so that a call which left them untouched cannot pass for a real
        // measurement.
        GpRectF bounds{-1, -1, -1, -1};
        EXPECT_EQ(GdipGetRegionBounds(region_, g_, &bounds), Ok);
        return bounds;
    }

    GpFontFamily* family_ = nullptr;
    GpBitmap* image_ = nullptr;
    GpGraphics* g_ = nullptr;
    GpStringFormat* format_ = nullptr;
    GpRegion* region_ = nullptr;
};

TEST_F(Text, MetricsComeFromTheFacesTables)
{
    USHORT em = 0, ascent = 0, descent = 0, spacing = 0;
    ASSERT_EQ(GdipGetEmHeight(family_, 0, &em), Ok);
    ASSERT_EQ(GdipGetCellAscent(family_, 0, &ascent), Ok);
    ASSERT_EQ(GdipGetCellDescent(family_, 0, &descent), Ok);
    ASSERT_EQ(GdipGetLineSpacing(family_, 0, &spacing), Ok);
    // Liberation Sans keeps the metrics of the face it stands in for.
    EXPECT_EQ(em, 2048);
    EXPECT_EQ(ascent, 1854);
    EXPECT_EQ(descent, 434);
    EXPECT_EQ(spacing, 2355);

    GpFont* pixel = Font(12, UnitPixel);
    GpFont* point = Font(9, UnitPoint);
    REAL size = 0, h72 = 0, h144 = 0;
    ASSERT_EQ(GdipGetFontSize(pixel, &size), Ok);
    EXPECT_EQ(size, 12);
    ASSERT_EQ(GdipGetFontHeightGivenDPI(pixel, 72, &h72), Ok);
    ASSERT_EQ(GdipGetFontHeightGivenDPI(pixel, 144, &h144), Ok);
    // A 12-pixel font is 12 pixels at any DPI, so its height is 12 * 2355 / 2048, about 13.8, at
    // both 72 and 144 DPI.
    EXPECT_FLOAT_EQ(h72, 12.0f * spacing / em);
    EXPECT_EQ(h72, h144);
    ASSERT_EQ(GdipGetFontHeightGivenDPI(point, 96, &h72), Ok);
    // A 9-point font at 96 DPI is 9 * 96 / 72 = 12 pixels, so its height is also about 13.8.
    EXPECT_FLOAT_EQ(h72, 9.0f * 96 / 72 * spacing / em);
    GdipDeleteFont(pixel);
    GdipDeleteFont(point);
}

TEST_F(Text, RangesAreMeasuredFromTheLayoutOrigin)
{
    GpFont* font = Font(20, UnitPixel);
    // One line of a 20-pixel font is 20 * 2355 / 2048, about 23.0.
    const REAL line = 20.0f * 2355 / 2048;
    const GpRectF i = Measure(font, u"i", 0, 1);
    // The box starts exactly at the layout origin (3, 4) that Measure passes.
    EXPECT_EQ(i.X, 3);
    EXPECT_EQ(i.Y, 4);
    EXPECT_GT(i.Width, 2);
    EXPECT_FLOAT_EQ(i.Height, line);
    // No kerning between two i: twice the advance.
    EXPECT_NEAR(Measure(font, u"ii", 0, 2).Width, 2 * i.Width, 1e-3);
    // The second character starts where the first ends.
    EXPECT_NEAR(Measure(font, u"ii", 1, 1).X, 3 + i.Width, 1e-3);
    // A trailing space counts only with MeasureTrailingSpaces.
    EXPECT_NEAR(Measure(font, u"i ", 0, 2).Width, i.Width, 1e-3);
    EXPECT_GT(Measure(font, u"i ", 0, 2, StringFormatFlagsMeasureTrailingSpaces).Width, i.Width + 1);
    EXPECT_GT(Measure(font, u" ", 0, 1, StringFormatFlagsMeasureTrailingSpaces).Width, 0);
    // A line feed starts a second line.
    EXPECT_FLOAT_EQ(Measure(font, u"i\ni", 0, 3).Height, 2 * line);
    const GpRectF empty = Measure(font, u"", 0, 0);
    // The check uses the sum; four untouched -1 values would sum to -4.
    EXPECT_EQ(empty.X + empty.Y + empty.Width + empty.Height, 0);
    // A range beyond the text is refused.
    const CharacterRange beyond{1, 5};
    EXPECT_EQ(GdipSetStringFormatMeasurableCharacterRanges(format_, 1, &beyond), Ok);
    const GpRectF layout{0, 0, 0, 0};
    EXPECT_EQ(GdipMeasureCharacterRanges(g_, u"ab", 2, font, &layout, format_, 1, &region_), InvalidParameter);
    GdipDeleteFont(font);
}

TEST_F(Text, TheMeasurementHookRewritesEachRangesBoxUntilRemoved)
{
    GpFont* font = Font(20, UnitPixel);
    const GpRectF measured = Measure(font, u"ii", 0, 2);
    // The hook moves each box 1 to the right and stretches it so that its right edge lands on
    // 40.00005.
    velmora::platform::SetMeasurementHook([](const velmora::platform::MeasuredRange& m) {
        return velmora::platform::MeasuredRange{m.x + 1, m.y, 40.00005f - (m.x + 1), m.height};
    });
    const GpRectF hooked = Measure(font, u"ii", 0, 2);
    EXPECT_EQ(hooked.X, measured.X + 1);
    // EXPECT_EQ on a float: the right edge from the hook must reach the caller without rounding.
    EXPECT_EQ(hooked.X + hooked.Width, 40.00005f);
    EXPECT_EQ(hooked.Height, measured.Height);
    // Passing null removes the hook, and the measurement returns to the unhooked width.
    velmora::platform::SetMeasurementHook(nullptr);
    EXPECT_EQ(Measure(font, u"ii", 0, 2).Width, measured.Width);
    GdipDeleteFont(font);
}

// The box of the pixels darker than white, or nullopt.
struct Ink {
    // The box starts empty, with x0 and y0 at INT_MAX and x1 and y1 at -1, so the first ink pixel
    // sets all four. x1 and y1 end one past the last inked column and row. With no ink, these
    // starting values remain.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
};
Ink InkOf(GpBitmap* image)
{
    Ink ink;
    UINT w = 0, h = 0;
    GdipGetImageWidth(image, &w);
    GdipGetImageHeight(image, &h);
    for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x) {
            ARGB c = 0;
            GdipBitmapGetPixel(image, x, y, &c);
            // Only the red channel is tested: a pixel counts as ink when its red is below 0xF0, so
            // both the black brush and the pure blue brush leave ink on white.
            if ((c >> 16 & 0xFF) < 0xF0) {
                ink.x0 = std::min(ink.x0, x);
                ink.y0 = std::min(ink.y0, y);
                ink.x1 = std::max(ink.x1, x + 1);
                ink.y1 = std::max(ink.y1, y + 1);
            }
        }
    return ink;
}

TEST_F(Text, DrawnTextSitsBelowTheLayoutPointInTheBrushColour)
{
    GpFont* font = Font(20, UnitPixel);
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF0000FF, &brush), Ok);
    // A zero width and height make the rectangle a layout point at (10, 20).
    const GpRectF at{10, 20, 0, 0};
    ASSERT_EQ(GdipDrawString(g_, u"HH", -1, font, &at, nullptr, brush), Ok);
    const Ink ink = InkOf(image_);
    const GpRectF measured = Measure(font, u"HH", 0, 2);
    // Cap height of Liberation Sans is 1409/2048 em; the cell ascent 1854.
    const double capTop = 20 + 20.0 * (1854 - 1409) / 2048;
    EXPECT_NEAR(ink.y0, capTop, 1.0);
    EXPECT_NEAR(ink.y1, 20 + 20.0 * 1854 / 2048, 1.0);
    EXPECT_GE(ink.x0, 10);
    // The ink may reach at most one pixel past the measured width.
    EXPECT_LE(ink.x1, 10 + measured.Width + 1);
    // The darkest ink is the brush's colour.
    ARGB c = 0;
    // The test expects full coverage one pixel in from the left edge of the ink and halfway down,
    // so that pixel must carry the brush colour exactly.
    GdipBitmapGetPixel(image_, ink.x0 + 1, (ink.y0 + ink.y1) / 2, &c);
    EXPECT_EQ(c, 0xFF0000FFu);
    GdipDeleteBrush(brush);
    GdipDeleteFont(font);
}

TEST_F(Text, PointFontsScaleWithTheDpiPixelFontsDoNot)
{
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF000000, &brush), Ok);
    const GpRectF at{2, 2, 0, 0};
    // Each call sets the image resolution, takes a new graphics context, clears it, and draws with
    // a new 12-unit font. It returns the ink's width and height.
    const auto inkAt = [&](REAL dpi, Unit unit) {
        GdipBitmapSetResolution(image_, dpi, dpi);
        GpGraphics* g = nullptr;
        EXPECT_EQ(GdipGetImageGraphicsContext(image_, &g), Ok);
        GdipGraphicsClear(g, 0xFFFFFFFF);
        GpFont* font = Font(12, unit);
        EXPECT_EQ(GdipDrawString(g, u"HH", -1, font, &at, nullptr, brush), Ok);
        GdipDeleteFont(font);
        GdipDeleteGraphics(g);
        const Ink ink = InkOf(image_);
        return std::pair{ink.x1 - ink.x0, ink.y1 - ink.y0};
    };
    // A 12-pixel font draws at the same size whatever the DPI.
    EXPECT_EQ(inkAt(96, UnitPixel), inkAt(144, UnitPixel));
    const auto [w96, h96] = inkAt(96, UnitPoint);
    const auto [w144, h144] = inkAt(144, UnitPoint);
    // 12 points is 16 pixels at 96 DPI and 24 pixels at 144 DPI, a ratio of 1.5; two pixels of
    // slack cover the rounding of the ink box.
    EXPECT_NEAR(w144, 1.5 * w96, 2);
    EXPECT_NEAR(h144, 1.5 * h96, 2);
    GdipDeleteBrush(brush);
}

// Fonts of one family and style share the face: what one font did to it
// (another size, a measurement, its deletion) leaves the others' pixels alone.
TEST_F(Text, FontsOfOneFaceDrawTheSameWhateverTheOthersDid)
{
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF000000, &brush), Ok);
    // Clears the image, draws "Wave 0" at (2, 2) and returns all 7200 pixels row by row, so two
    // draws can be compared pixel for pixel.
    const auto draw = [&](GpFont* font) {
        GdipGraphicsClear(g_, 0xFFFFFFFF);
        const GpRectF at{2, 2, 0, 0};
        EXPECT_EQ(GdipDrawString(g_, u"Wave 0", -1, font, &at, nullptr, brush), Ok);
        std::vector<ARGB> pixels;
        for (INT y = 0; y < 60; ++y)
            for (INT x = 0; x < 120; ++x) {
                ARGB c = 0;
                GdipBitmapGetPixel(image_, x, y, &c);
                pixels.push_back(c);
            }
        return pixels;
    };
    GpFont* first = Font(20, UnitPixel);
    const std::vector<ARGB> alone = draw(first);
    GpFont* small = Font(9, UnitPoint);
    GpFont* bold = Font(20, UnitPixel, FontStyleBold);
    // The 9-point font measures now and draws below, both at a different size from the 20-pixel
    // fonts.
    Measure(small, u"Wave 0", 0, 6);
    // The bold font must draw differently, which shows that the comparison can detect a change.
    EXPECT_NE(draw(bold), alone);
    draw(small);
    EXPECT_EQ(GdipDeleteFont(first), Ok);
    GpFont* second = Font(20, UnitPixel);
    // After the first font is deleted, a new font of the same size and style must draw exactly as
    // the first one did.
    EXPECT_EQ(draw(second), alone);
    EXPECT_EQ(GdipDeleteFont(small), Ok);
    EXPECT_EQ(GdipDeleteFont(bold), Ok);
    // Deleting the other two fonts leaves the drawing of the remaining font unchanged.
    EXPECT_EQ(draw(second), alone);
    GdipDeleteFont(second);
    GdipDeleteBrush(brush);
}

} // namespace
