// GDI+ drawing: shapes against exact pixel masks on a background whose
// low-alpha pixels would not survive a premultiplied round trip, so every
// mask also checks that pixels a call does not touch keep their bytes.
#include "UiControl.h"
#include "gdiplus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

using namespace Gdiplus;

namespace {

// Small enough that every pixel is checked after each case.
constexpr int kWidth = 24;
constexpr int kHeight = 16;
constexpr ARGB kRed = 0xFFFF0000;

// For x = 0, y = 0, v is 0, giving alpha 1 and colour 0, i.e. 0x01000000. Neighbouring pixels get
// different alphas and scattered colours.
ARGB Background(int x, int y)
{
    const unsigned v = static_cast<unsigned>(x * 37 + y * 91);
    // Alphas 1..7 mixed with bright colours: a premultiplied round trip
    // changes these bytes.
    return (v % 7 + 1) << 24 | (v * 2654435761u & 0x00FFFFFF);
}

class Drawing : public ::testing::Test {
protected:
    // A fresh bitmap filled with the background, a graphics on it, and a red pen of width 1 plus a
    // red brush. Stride 0 with no scan0 lets GDI+ allocate the pixels.
    void SetUp() override
    {
        ASSERT_EQ(GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, &image_), Ok);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                GdipBitmapSetPixel(image_, x, y, Background(x, y));
        ASSERT_EQ(GdipGetImageGraphicsContext(image_, &g_), Ok);
        ASSERT_EQ(GdipCreatePen1(kRed, 1, UnitWorld, &pen_), Ok);
        ASSERT_EQ(GdipCreateSolidFill(kRed, &brush_), Ok);
    }

    // Frees in reverse order of creation. The shape test also calls it between cases.
    void TearDown() override
    {
        EXPECT_EQ(GdipDeleteBrush(brush_), Ok);
        EXPECT_EQ(GdipDeletePen(pen_), Ok);
        EXPECT_EQ(GdipDeleteGraphics(g_), Ok);
        EXPECT_EQ(GdipDisposeImage(image_), Ok);
    }

    ARGB Pixel(GpBitmap* image, int x, int y)
    {
        ARGB color = 0;
        // Returns 0 and records a failure if the read fails.
        EXPECT_EQ(GdipBitmapGetPixel(image, x, y, &color), Ok);
        return color;
    }

    // Every pixel is red where `mask` holds and the background elsewhere.
    void ExpectMask(const std::function<bool(int, int)>& mask)
    {
        // ASSERT stops at the first wrong pixel and names it.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(Pixel(image_, x, y), mask(x, y) ? kRed : Background(x, y)) << "at " << x << ", " << y;
    }

    GpBitmap* image_ = nullptr;
    GpGraphics* g_ = nullptr;
    GpPen* pen_ = nullptr;
    GpSolidFill* brush_ = nullptr;
};

// Half-open: lo is included, hi is not.
bool In(int v, int lo, int hi)
{
    return v >= lo && v < hi;
}

struct ShapeCase {
    const char* name;
    std::function<void(GpGraphics*, GpPen*, GpBrush*)> draw;
    std::function<bool(int, int)> mask;
};

// Adds one closed figure and returns the path so calls can chain.
GpPath* Polygon(GpPath* path, std::vector<GpPointF> points)
{
    EXPECT_EQ(GdipAddPathPolygon(path, points.data(), static_cast<INT>(points.size())), Ok);
    return path;
}

TEST_F(Drawing, ShapesLightExactlyTheirPixels)
{
    const ShapeCase cases[] = {
        {"fill covers [x, x + w) x [y, y + h)",
         [](GpGraphics* g, GpPen*, GpBrush* b) { EXPECT_EQ(GdipFillRectangleI(g, b, 3, 4, 10, 5), Ok); },
         [](int x, int y) { return In(x, 3, 13) && In(y, 4, 9); }},
        {"1-pixel outline covers columns x, x + w and rows y, y + h",
         [](GpGraphics* g, GpPen* p, GpBrush*) { EXPECT_EQ(GdipDrawRectangleI(g, p, 3, 4, 10, 5), Ok); },
         [](int x, int y) {
             // A 10 x 5 outline at (3, 4) lights columns 3 and 13 and rows 4 and 9, ends included:
             // one pixel more than the fill each way.
             return ((x == 3 || x == 13) && In(y, 4, 10)) || ((y == 4 || y == 9) && In(x, 3, 14));
         }},
        {"horizontal line, both ends",
         [](GpGraphics* g, GpPen* p, GpBrush*) { EXPECT_EQ(GdipDrawLine(g, p, 2, 5, 12, 5), Ok); },
         [](int x, int y) { return y == 5 && In(x, 2, 13); }},
        {"vertical line, both ends",
         [](GpGraphics* g, GpPen* p, GpBrush*) { EXPECT_EQ(GdipDrawLine(g, p, 7, 1, 7, 14), Ok); },
         [](int x, int y) { return x == 7 && In(y, 1, 15); }},
        {"diagonal line",
         [](GpGraphics* g, GpPen* p, GpBrush*) { EXPECT_EQ(GdipDrawLine(g, p, 2, 2, 12, 12), Ok); },
         [](int x, int y) { return x == y && In(x, 2, 13); }},
        {"translated fill",
         [](GpGraphics* g, GpPen*, GpBrush* b) {
             // Append order: the offset (5, 2) applies after the existing transform, moving the 3
             // x 3 fill to 5..8 by 2..5.
             EXPECT_EQ(GdipTranslateWorldTransform(g, 5, 2, MatrixOrderAppend), Ok);
             EXPECT_EQ(GdipFillRectangleI(g, b, 0, 0, 3, 3), Ok);
         },
         [](int x, int y) { return In(x, 5, 8) && In(y, 2, 5); }},
        {"a clip set before a translation stays in place",
         [](GpGraphics* g, GpPen*, GpBrush* b) {
             // The clip is fixed in device space before the translation. The fill, moved to 5..25,
             // is cut to 5..10 on both axes.
             EXPECT_EQ(GdipSetClipRect(g, 0, 0, 10, 10, CombineModeReplace), Ok);
             EXPECT_EQ(GdipTranslateWorldTransform(g, 5, 5, MatrixOrderPrepend), Ok);
             EXPECT_EQ(GdipFillRectangleI(g, b, 0, 0, 20, 20), Ok);
         },
         [](int x, int y) { return In(x, 5, 10) && In(y, 5, 10); }},
        {"the no-clip rectangle clips nothing",
         [](GpGraphics* g, GpPen* p, GpBrush* b) {
             // A huge clip covering everything changes nothing. The line from -1e15 to 1e15 lights
             // the whole of row 12.
             EXPECT_EQ(GdipSetClipRect(g, -5.0e15f, -5.0e15f, 1.0e16f, 1.0e16f, CombineModeReplace), Ok);
             EXPECT_EQ(GdipFillRectangleI(g, b, 0, 0, 2, 2), Ok);
             EXPECT_EQ(GdipDrawLine(g, p, -1.0e15f, 12, 1.0e15f, 12), Ok);
         },
         [](int x, int y) { return (x < 2 && y < 2) || y == 12; }},
        {"an offset of 2^52 puts everything out of sight",
         [](GpGraphics* g, GpPen* p, GpBrush* b) {
             // 2^52 is 4503599627370496, far outside the image. The INT_MIN rectangle, ending at
             // -1, also lands nowhere.
             EXPECT_EQ(GdipTranslateWorldTransform(g, 4503599627370496.0f, -4503599627370496.0f, MatrixOrderPrepend),
                       Ok);
             EXPECT_EQ(GdipFillRectangleI(g, b, 0, 0, 5, 5), Ok);
             EXPECT_EQ(GdipDrawRectangleI(g, p, 0, 0, 5, 5), Ok);
             EXPECT_EQ(GdipFillRectangleI(g, b, INT_MIN, INT_MIN, INT_MAX, INT_MAX), Ok);
         },
         [](int, int) { return false; }},
        {"alternate fill leaves the inner figure open",
         [](GpGraphics* g, GpPen*, GpBrush* b) {
             GpPath* path = nullptr;
             // ASSERT inside the lambda returns only from the lambda.
             ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
             Polygon(path, {{2, 2}, {12, 2}, {12, 8}, {2, 8}});
             // The inner rectangle 5..9 by 4..6 is crossed twice under alternate fill, leaving a
             // hole.
             Polygon(path, {{5, 4}, {9, 4}, {9, 6}, {5, 6}});
             EXPECT_EQ(GdipFillPath(g, b, path), Ok);
             GdipDeletePath(path);
         },
         [](int x, int y) { return In(x, 2, 12) && In(y, 2, 8) && !(In(x, 5, 9) && In(y, 4, 6)); }},
        {"figures of a path are not joined",
         [](GpGraphics* g, GpPen* p, GpBrush*) {
             GpPath* path = nullptr;
             ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
             // Each figure starts anew, so the end of the first line is not joined to the second:
             // only rows 2 and 6 are lit.
             EXPECT_EQ(GdipStartPathFigure(path), Ok);
             EXPECT_EQ(GdipAddPathLine(path, 2, 2, 10, 2), Ok);
             EXPECT_EQ(GdipStartPathFigure(path), Ok);
             EXPECT_EQ(GdipAddPathLine(path, 2, 6, 10, 6), Ok);
             EXPECT_EQ(GdipDrawPath(g, p, path), Ok);
             GdipDeletePath(path);
         },
         [](int x, int y) { return (y == 2 || y == 6) && In(x, 2, 11); }},
        {"a line strip joins its points",
         [](GpGraphics* g, GpPen* p, GpBrush*) {
             GpPath* path = nullptr;
             ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
             const GpPointF points[] = {{2, 2}, {10, 2}, {10, 6}};
             // One open figure of two joined segments: row 2 from x 2 to 10, and column 10 from y
             // 2 to 6, ends included.
             EXPECT_EQ(GdipAddPathLine2(path, points, 3), Ok);
             EXPECT_EQ(GdipDrawPath(g, p, path), Ok);
             GdipDeletePath(path);
         },
         [](int x, int y) { return (y == 2 && In(x, 2, 11)) || (x == 10 && In(y, 2, 7)); }},
        {"a clone scaled by a matrix, the original unchanged",
         [](GpGraphics* g, GpPen*, GpBrush* b) {
             GpPath* path = nullptr;
             GpPath* clone = nullptr;
             GpMatrix* m = nullptr;
             ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
             Polygon(path, {{1, 1}, {5, 1}, {5, 3}, {1, 3}});
             ASSERT_EQ(GdipClonePath(path, &clone), Ok);
             ASSERT_EQ(GdipCreateMatrix(&m), Ok);
             // A scale of 2 and 3 turns (1,1)-(5,3) into (2,3)-(10,9). The original, moved by 12,
             // fills 13..17 by 1..3.
             EXPECT_EQ(GdipScaleMatrix(m, 2, 3, MatrixOrderPrepend), Ok);
             EXPECT_EQ(GdipTransformPath(clone, m), Ok);
             EXPECT_EQ(GdipFillPath(g, b, clone), Ok);
             EXPECT_EQ(GdipTranslateWorldTransform(g, 12, 0, MatrixOrderPrepend), Ok);
             EXPECT_EQ(GdipFillPath(g, b, path), Ok);
             GdipDeleteMatrix(m);
             GdipDeletePath(clone);
             GdipDeletePath(path);
         },
         [](int x, int y) { return (In(x, 2, 10) && In(y, 3, 9)) || (In(x, 13, 17) && In(y, 1, 3)); }},
        {"clear sets the clip's pixels, unblended",
         [](GpGraphics* g, GpPen*, GpBrush*) {
             // Clear replaces the clip's pixels with opaque red and leaves the rest alone.
             EXPECT_EQ(GdipSetClipRect(g, 1, 1, 3, 2, CombineModeReplace), Ok);
             EXPECT_EQ(GdipGraphicsClear(g, kRed), Ok);
         },
         [](int x, int y) { return In(x, 1, 4) && In(y, 1, 3); }},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds image, graphics, pen and brush, so no case's transform or clip carries into the
        // next.
        TearDown();
        SetUp();
        c.draw(g_, pen_, brush_);
        ExpectMask(c.mask);
    }
}

TEST_F(Drawing, SourceOverBlendsNonPremultipliedPixels)
{
    // Opaque white at (0, 0) and fully transparent at (1, 0), each half-covered by a half-alpha
    // red.
    GdipBitmapSetPixel(image_, 0, 0, 0xFFFFFFFF);
    GdipBitmapSetPixel(image_, 1, 0, 0x00000000);
    GpSolidFill* half = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0x80FF0000, &half), Ok);
    ASSERT_EQ(GdipFillRectangleI(g_, half, 0, 0, 2, 1), Ok);
    GdipDeleteBrush(half);
    // Allows a difference of 1 per channel for rounding.
    const auto near = [](ARGB got, ARGB want) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 1)
                return false;
        return true;
    };
    // Over white, alpha 0x80 leaves about half of green and blue: 255 * 0.5 is about 0x7F, giving
    // 0xFFFF7F7F.
    EXPECT_TRUE(near(Pixel(image_, 0, 0), 0xFFFF7F7F)) << std::hex << Pixel(image_, 0, 0);
    // Over a transparent pixel, the result is the source colour itself.
    EXPECT_TRUE(near(Pixel(image_, 1, 0), 0x80FF0000)) << std::hex << Pixel(image_, 1, 0);
}

// A 2 x 2 image of four colours.
GpBitmap* Quad()
{
    GpBitmap* quad = nullptr;
    // The colours differ only in the low byte; QuadAt gives the same values, e.g. (1, 1) is
    // 0xFF000004.
    EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, &quad), Ok);
    GdipBitmapSetPixel(quad, 0, 0, 0xFF000001);
    GdipBitmapSetPixel(quad, 1, 0, 0xFF000002);
    GdipBitmapSetPixel(quad, 0, 1, 0xFF000003);
    GdipBitmapSetPixel(quad, 1, 1, 0xFF000004);
    return quad;
}

ARGB QuadAt(int x, int y)
{
    return 0xFF000001 + x + 2 * y;
}

TEST_F(Drawing, ImagesAreDrawnNearestNeighbourAndReadNothingOutside)
{
    GpBitmap* quad = Quad();
    GpCachedBitmap* cached = nullptr;
    // Drawn 1:1 at (1, 1).
    ASSERT_EQ(GdipDrawImagePointRectI(g_, quad, 1, 1, 0, 0, 2, 2, UnitPixel), Ok);
    // Scaled 2 x into 4..8 by 0..4. With nearest-neighbour sampling, each image pixel becomes a 2
    // x 2 block.
    ASSERT_EQ(GdipDrawImageRectRect(g_, quad, 4, 0, 4, 4, 0, 0, 2, 2, UnitPixel, nullptr, nullptr, nullptr), Ok);
    // A source reaching one pixel past each side: only the image's own
    // 2 x 2 pixels land, at x2, inside the destination.
    ASSERT_EQ(GdipDrawImageRectRect(g_, quad, 10, 0, 8, 8, -1, -1, 4, 4, UnitPixel, nullptr, nullptr, nullptr), Ok);
    // The cached bitmap drawn at (1, 1) under a translation of (0, 10) lands at 1..3 by 11..13.
    ASSERT_EQ(GdipCreateCachedBitmap(quad, g_, &cached), Ok);
    ASSERT_EQ(GdipTranslateWorldTransform(g_, 0, 10, MatrixOrderPrepend), Ok);
    ASSERT_EQ(GdipDrawCachedBitmap(g_, cached, 1, 1), Ok);
    // One region per draw above; everything else must keep the background bytes.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            ARGB want = Background(x, y);
            if (In(x, 1, 3) && In(y, 1, 3))
                want = QuadAt(x - 1, y - 1);
            else if (In(x, 4, 8) && In(y, 0, 4))
                want = QuadAt((x - 4) / 2, y / 2);
            else if (In(x, 12, 16) && In(y, 2, 6))
                want = QuadAt((x - 12) / 2, (y - 2) / 2);
            else if (In(x, 1, 3) && In(y, 11, 13))
                want = QuadAt(x - 1, y - 11);
            ASSERT_EQ(Pixel(image_, x, y), want) << x << ", " << y;
        }
    EXPECT_EQ(GdipDeleteCachedBitmap(cached), Ok);
    GdipDisposeImage(quad);
}

TEST_F(Drawing, TransparentImagePixelsLeaveTheTargetOverAndClearItInCopy)
{
    GpBitmap* quad = Quad();
    // A fully transparent pixel with a nonzero colour.
    GdipBitmapSetPixel(quad, 1, 0, 0x00123456);
    GpCachedBitmap* cached = nullptr;
    ASSERT_EQ(GdipCreateCachedBitmap(quad, g_, &cached), Ok);
    ASSERT_EQ(GdipDrawImagePointRectI(g_, quad, 1, 1, 0, 0, 2, 2, UnitPixel), Ok);
    ASSERT_EQ(GdipDrawCachedBitmap(g_, cached, 4, 1), Ok);
    // In source-copy mode the transparent pixel replaces the target, which then reads 0.
    ASSERT_EQ(GdipSetCompositingMode(g_, CompositingModeSourceCopy), Ok);
    ASSERT_EQ(GdipDrawCachedBitmap(g_, cached, 7, 1), Ok);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            ARGB want = Background(x, y);
            for (const int left : {1, 4, 7})
                if (In(x, left, left + 2) && In(y, 1, 3))
                    want = x - left == 1 && y == 1 ? (left == 7 ? 0u : want) : QuadAt(x - left, y - 1);
            ASSERT_EQ(Pixel(image_, x, y), want) << x << ", " << y;
        }
    EXPECT_EQ(GdipDeleteCachedBitmap(cached), Ok);
    GdipDisposeImage(quad);
}

TEST_F(Drawing, TextureBrushesAreAnchoredAtTheWorldOrigin)
{
    GpBitmap* quad = Quad();
    GpTexture* texture = nullptr;
    ASSERT_EQ(GdipCreateTextureIA(quad, nullptr, 0, 0, 2, 2, &texture), Ok);
    GdipDisposeImage(quad); // the brush keeps its own copy
    ASSERT_EQ(GdipTranslateWorldTransform(g_, 3, 1, MatrixOrderPrepend), Ok);
    // The fill at 1..6 by 0..3 lands at 4..9 by 1..4. The tiles start at the world origin, device
    // (3, 1), so x 4 reads image column (4 - 3) % 2 = 1.
    ASSERT_EQ(GdipFillRectangleI(g_, texture, 1, 0, 5, 3), Ok);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool in = In(x, 4, 9) && In(y, 1, 4);
            ASSERT_EQ(Pixel(image_, x, y), in ? QuadAt((x - 3) % 2, (y - 1) % 2) : Background(x, y)) << x << ", " << y;
        }
    EXPECT_EQ(GdipDeleteBrush(texture), Ok);
}

TEST_F(Drawing, NullAndForeignHandlesAreRefused)
{
    // The address of an int, which is no GDI+ object.
    int foreign = 0;
    auto* alien = reinterpret_cast<void*>(&foreign);
    GpGraphics* noGraphics = nullptr;
    GpPath* noPath = nullptr;
    // Every call is tried once with null and once with the foreign pointer.
    for (void* bad : {static_cast<void*>(nullptr), alien}) {
        auto* g = static_cast<GpGraphics*>(bad);
        EXPECT_EQ(GdipFillRectangleI(g, brush_, 0, 0, 1, 1), InvalidParameter);
        EXPECT_EQ(GdipFillRectangleI(g_, static_cast<GpBrush*>(bad), 0, 0, 1, 1), InvalidParameter);
        EXPECT_EQ(GdipDrawRectangleI(g_, static_cast<GpPen*>(bad), 0, 0, 1, 1), InvalidParameter);
        EXPECT_EQ(GdipDrawLine(g, pen_, 0, 0, 1, 1), InvalidParameter);
        EXPECT_EQ(GdipFillPath(g_, brush_, static_cast<GpPath*>(bad)), InvalidParameter);
        EXPECT_EQ(GdipDrawImagePointRectI(g_, static_cast<GpImage*>(bad), 0, 0, 0, 0, 1, 1, UnitPixel),
                  InvalidParameter);
        EXPECT_EQ(GdipDrawCachedBitmap(g_, static_cast<GpCachedBitmap*>(bad), 0, 0), InvalidParameter);
        EXPECT_EQ(GdipScaleMatrix(static_cast<GpMatrix*>(bad), 2, 2, MatrixOrderPrepend), InvalidParameter);
        EXPECT_EQ(GdipGraphicsClear(g, 0), InvalidParameter);
        EXPECT_EQ(GdipDeleteGraphics(g), InvalidParameter);
        EXPECT_EQ(GdipGetImageGraphicsContext(static_cast<GpImage*>(bad), &noGraphics), InvalidParameter);
        EXPECT_EQ(GdipClonePath(static_cast<GpPath*>(bad), &noPath), InvalidParameter);
        EXPECT_EQ(GdipCreateFromHWND(static_cast<HWND>(bad), &noGraphics), InvalidParameter);
    }
    // A refused call leaves its out-parameter null.
    EXPECT_EQ(noGraphics, nullptr);
    // No refused call drew anything.
    ExpectMask([](int, int) { return false; });
}

TEST_F(Drawing, GraphicsTakeTheirTargetsDpi)
{
    REAL dpi = 0;
    // The graphics made after this reads the bitmap's resolution.
    ASSERT_EQ(GdipBitmapSetResolution(image_, 144, 144), Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(image_, &g), Ok);
    ASSERT_EQ(GdipGetDpiX(g, &dpi), Ok);
    EXPECT_EQ(dpi, 144);
    GpBitmap* compatible = nullptr;
    // The new bitmap takes the graphics' 144 dpi, and its pixels start at 0.
    ASSERT_EQ(GdipCreateBitmapFromGraphics(3, 2, g, &compatible), Ok);
    ASSERT_EQ(GdipGetImageHorizontalResolution(compatible, &dpi), Ok);
    EXPECT_EQ(dpi, 144);
    EXPECT_EQ(Pixel(compatible, 2, 1), 0u);
    GdipDisposeImage(compatible);
    GdipDeleteGraphics(g);
}

TEST(WindowDrawing, DrawsIntoTheScreenImageAtTheScreenDpi)
{
    // Restored to 96 at the end for later tests.
    velmora::platform::SetScreenDpi(120);
    HWND window = CreateWindowExW(0, u"Panel", nullptr, 0, 0, 0, 20, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    GpGraphics* g = nullptr;
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateFromHWND(window, &g), Ok);
    REAL dpi = 0;
    ASSERT_EQ(GdipGetDpiX(g, &dpi), Ok);
    EXPECT_EQ(dpi, 120);
    // A snapshot to compare against: only the filled rectangle may change.
    const std::optional<velmora::platform::PixelImage> before = velmora::platform::WindowImage(window);
    ASSERT_TRUE(before);
    ASSERT_EQ(GdipCreateSolidFill(kRed, &brush), Ok);
    ASSERT_EQ(GdipFillRectangleI(g, brush, 2, 3, 4, 5), Ok);
    // A synchronous flush, so the window image already shows the fill.
    EXPECT_EQ(GdipFlush(g, FlushIntentionSync), Ok);
    const std::optional<velmora::platform::PixelImage> after = velmora::platform::WindowImage(window);
    ASSERT_TRUE(after);
    for (int y = 0; y < after->height; ++y)
        for (int x = 0; x < after->width; ++x)
            ASSERT_EQ(after->At(x, y), In(x, 2, 6) && In(y, 3, 8) ? kRed : before->At(x, y)) << x << ", " << y;
    // Replacing pixels by translucent ones leaves the screen opaque.
    ASSERT_EQ(GdipSetClipRect(g, 0, 0, 1, 1, CombineModeReplace), Ok);
    // Clearing with translucent white inside a 1 x 1 clip gives opaque white on the screen; the
    // pixel next to it keeps its value.
    ASSERT_EQ(GdipGraphicsClear(g, 0x40FFFFFF), Ok);
    EXPECT_EQ(velmora::platform::WindowImage(window)->At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(velmora::platform::WindowImage(window)->At(1, 0), before->At(1, 0));
    GdipDeleteBrush(brush);
    GdipDeleteGraphics(g);
    DestroyWindow(window);
    velmora::platform::SetScreenDpi(96);
}

} // namespace
