// Looks and visual parts drawn on the recording renderer: colours at points
// for every resize type, layout of docked parts, one draw per region
// rectangle under its clip, image parts, label text, and the colour order of
// a look.
#include "ControlBase/Look.h"
#include "ControlBase/VisualPart.h"

#include "RecordingRenderer.h"
#include "TestApplication.h"
#include "UiControl.h"
#include "platform/PathMapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace HV {
namespace {

using velmora::test::RecordDifference;
using velmora::test::RecordingRenderer;
using velmora::test::RenderRecord;

// Every non-image part in these tests is filled by one such colorizer; only the first colour
// carries the given ARGB value.
RCPtr<LColorizer> Solid(DWORD argb)
{
    return new LColorizer(u"fill", ColorizerTypeSolid, ColorT().FromARGB(argb), ColorT(), 0, 0, 0, 0);
}

// Stretch and full alpha are the defaults, and a part made here shows up in the records as a
// FillRect.
RCPtr<LVisualPartDescriptor> ColorPart(DWORD argb, std::int32_t width, std::int32_t height,
                                       ResizeType resize = ResizeTypeStretch, float alphaModifier = 1.0f)
{
    return LVisualPartDescriptor::FromColorizer(u"part", Solid(argb), width, height, resize, alphaModifier,
                                                ImageSource{});
}

RCPtr<LDockedPart> Docked(const RCPtr<LVisualPartDescriptor>& part, const DockedPartPlacement& placement)
{
    return new LDockedPart(part, placement);
}

// Docks on every side, with right and bottom given as negative insets from the far edges:
// Client(part, 10, 10, -10, -10) on a 100 x 60 look gives an 80 x 40 client rectangle at (10, 10).
RCPtr<LDockedPart> Client(const RCPtr<LVisualPartDescriptor>& part, std::int32_t left = 0, std::int32_t top = 0,
                          std::int32_t right = 0, std::int32_t bottom = 0)
{
    return Docked(part, DockedPartPlacement{kDockAll, left, top, right, bottom});
}

// Gives back the message of any std::exception the call throws, or "no error" when it returns;
// anything not derived from std::exception still propagates to the test.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// Writes a PNG of `image` to a Windows path.
void WritePng(const char16_t* windowsPath, const velmora::platform::PixelImage& image)
{
    const std::vector<std::uint8_t> bytes = velmora::platform::EncodePng(image, true);
    // The Windows-style path is mapped onto the host file system, and its folders are made before
    // the file is opened for writing.
    const velmora::platform::MappedPath mapped = velmora::platform::MapWindowsPath(windowsPath);
    std::filesystem::create_directories(mapped.host.parent_path());
    std::ofstream(mapped.host, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets a 400 x 300 render context that is started before the test body and finished
// after it. The destructor then checks that no GDI+ image is still alive, so every part or bitmap
// a test makes must be released by the end of its body.
class LookTest : public testing::Test
{
protected:
    LookTest() : renderer(application.Renderer())
    {
        renderer.InitRenderContextInfo({0, 0, 400, 300}, nullptr, false, context);
        renderer.RenderStart(context);
    }
    ~LookTest() override
    {
        renderer.RenderFinish(context);
        EXPECT_EQ(velmora::platform::LiveGdiplusImageCount(), 0u) << "every image let go";
    }

    // The drawing calls as "operation arguments".
    std::vector<std::string> Drawn() const
    {
        std::vector<std::string> drawn;
        for (const RenderRecord& record : renderer.records)
            drawn.push_back(record.operation + " " + record.arguments);
        return drawn;
    }

    // Takes a width and height and stores the far edges: (20, 30, 40, 30) becomes left 20, top 30,
    // right 60, bottom 60.
    static void AddRect(LRectRegion& region, LONG x, LONG y, LONG width, LONG height)
    {
        region.AddRect(RegionRect{x, y, x + width, y + height});
    }

    velmora::test::TestApplication application;
    RecordingRenderer& renderer;
    ConstRCPtr<LRenderContextInfo> context;
};

// --- Visual parts -----------------------------------------------------------------

struct FillCase
{
    const char* name;
    ResizeType resize;
    float alphaModifier;
    float targetWidth;
    float targetHeight;
    std::vector<std::string> drawn;
};

class ColorPartDraw : public LookTest, public testing::WithParamInterface<FillCase> {};

TEST_P(ColorPartDraw, FillsByResizeType)
{
    const FillCase& c = GetParam();
    const RCPtr<LVisualPart> part = ColorPart(0xFF102030, 10, 10, c.resize, c.alphaModifier)->GetVisualPart();
    ASSERT_TRUE(part);
    // Draw is expected to return 0 in every case, including the zero-alpha one that records
    // nothing.
    EXPECT_EQ(part->Draw(renderer, c.targetWidth, c.targetHeight), 0);
    EXPECT_EQ(Drawn(), c.drawn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorPartDraw,
    testing::Values(FillCase{"CenterSitsInTheMiddle", ResizeTypeCenter, 1, 25, 25, {"FillRect 7 7 10 10 #FF102030 1"}},
                    FillCase{"CenterInASmallerTargetStartsBefore", ResizeTypeCenter, 1, 5, 5,
                             {"FillRect -2 -2 10 10 #FF102030 1"}},
                    FillCase{"StretchFillsTheTarget", ResizeTypeStretch, 1, 25, 25, {"FillRect 0 0 25 25 #FF102030 1"}},
                    FillCase{"TileFillsTheTarget", ResizeTypeTile, 1, 30, 30, {"FillRect 0 0 30 30 #FF102030 1"}},
                    FillCase{"HalvesRoundAwayFromZero", ResizeTypeStretch, 1, 24.5f, 3.49f,
                             {"FillRect 0 0 25 3 #FF102030 1"}},
                    FillCase{"AlphaModifierScalesTheAlpha", ResizeTypeStretch, 0.5f, 4, 4,
                             {"FillRect 0 0 4 4 #80102030 1"}},
                    FillCase{"AlphaModifierZeroDrawsNothing", ResizeTypeStretch, 0, 64, 64, {}}),
    [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

// The integer overload tests a point against the part's own 64 x 64 box, which is half-open: 63 is
// inside, while 64 and -1 are outside. The colour returned carries the alpha modifier, so 0xFF is
// halved to 0x80.
TEST_F(LookTest, AColorPartAnswersItsColorInsideOnly)
{
    const RCPtr<LVisualPart> half = ColorPart(0xFF102030, 64, 64, ResizeTypeStretch, 0.5f)->GetVisualPart();
    EXPECT_EQ(half->GetColorAtPoint(PointT<LONG>{0, 0}), 0x80102030u);
    EXPECT_EQ(half->GetColorAtPoint(PointT<LONG>{63, 63}), 0x80102030u);
    EXPECT_EQ(half->GetColorAtPoint(PointT<LONG>{64, 0}), kNoColor);
    EXPECT_EQ(half->GetColorAtPoint(PointT<LONG>{0, -1}), kNoColor);

    const RCPtr<LVisualPart> none = ColorPart(0xFF102030, 64, 64, ResizeTypeStretch, 0)->GetVisualPart();
    // The float overload takes a target size; with alpha modifier 0 only the alpha byte is
    // checked, and it must be zero.
    EXPECT_EQ(none->GetColorAtPoint(PointT<float>{10, 10}, 128, 128) >> 24, 0u);

    // Nothing to repeat, and no division by its size.
    const RCPtr<LVisualPart> empty = ColorPart(0xFF102030, 0, 0, ResizeTypeTile)->GetVisualPart();
    EXPECT_EQ(empty->GetColorAtPoint(PointT<float>{3, 3}, 10, 10), kNoColor);
}

// A 10 x 10 image: pixel (x, y) is (10x + 1, 20y + 2, 0x30), opaque, except
// (0, 0) transparent, (0, 1) half transparent and the block of columns and
// rows 4 to 7 transparent.
DWORD ImagePixel(int x, int y)
{
    DWORD alpha = 0xFF;
    if (x == 0 && y == 0)
        alpha = 0;
    else if (x == 0 && y == 1)
        alpha = 0x80;
    else if (x >= 4 && x <= 7 && y >= 4 && y <= 7)
        alpha = 0;
    // Packs alpha, red, green and blue from high byte to low. ImagePixel(2, 1) has red 21 (0x15)
    // and green 22 (0x16), so it is 0xFF151630.
    return alpha << 24 | DWORD(10 * x + 1) << 16 | DWORD(20 * y + 2) << 8 | 0x30;
}

RCPtr<LVisualPartDescriptor> ImagePart(const char16_t* path, ResizeType resize)
{
    velmora::platform::PixelImage image{10, 10, {}};
    // Row by row, so pixel (x, y) sits at index 10y + x of pixels.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            image.pixels.push_back(ImagePixel(x, y));
    WritePng(path, image);
    // The descriptor names the file and the full 10 x 10 source rectangle, and the image is read
    // from that path, so the PNG is written before any GetVisualPart call.
    return LVisualPartDescriptor::FromImage(u"image", ImageSource{path, 0, 0, 10, 10}, resize, nullptr, 1.0f,
                                            ImageSource{});
}

struct PointCase
{
    const char* name;
    ResizeType resize;
    float targetWidth;
    float targetHeight;
    PointT<float> point;
    DWORD color;
};

class ImagePartColor : public LookTest, public testing::WithParamInterface<PointCase> {};

TEST_P(ImagePartColor, FollowsTheResizeType)
{
    const PointCase& c = GetParam();
    const RCPtr<LVisualPart> part = ImagePart(u"C:\\Looks\\Parts\\grid.png", c.resize)->GetVisualPart();
    ASSERT_TRUE(part);
    // The part's width comes from the 10 x 10 source rectangle, whatever the target size.
    EXPECT_EQ(part->GetWidth(), 10);
    EXPECT_EQ(part->GetColorAtPoint(c.point, c.targetWidth, c.targetHeight), c.color);
}

// Stretched to 20, the point (5, 3) scales by 10/20 to (2.5, 1.5) and truncates to pixel (2, 1).
// Tiled at 30, 14.6 wraps to 4.6 and rounds to column 5. Centred in 25, the part starts at 7.5, so
// (9.2, 8.6) becomes (1.7, 1.1) and rounds to (2, 1). Shrunk to 5, each point covers a 2 x 2
// block: at (0, 0) the search skips transparent (0, 0) and takes half-transparent (0, 1), while at
// (2, 2) the block 4..5 is all transparent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImagePartColor,
    testing::Values(
        PointCase{"OwnSizeRoundsThePoint", ResizeTypeStretch, 10, 10, {2.4f, 0.6f}, ImagePixel(2, 1)},
        PointCase{"TargetWidthIsOutside", ResizeTypeStretch, 20, 20, {20, 0}, kNoColor},
        PointCase{"NegativeIsOutside", ResizeTypeTile, 20, 20, {-0.5f, 3}, kNoColor},
        PointCase{"EnlargedStretchScalesAndTruncates", ResizeTypeStretch, 20, 20, {5, 3}, ImagePixel(2, 1)},
        PointCase{"ShrunkStretchTakesTheFirstVisiblePixelByColumns", ResizeTypeStretch, 5, 5, {0, 0},
                  ImagePixel(0, 1)},
        PointCase{"ShrunkStretchOverATransparentBlockIsNothing", ResizeTypeStretch, 5, 5, {2, 2}, kNoColor},
        PointCase{"ShrunkOnOneAxisOnly", ResizeTypeStretch, 20, 5, {1, 0}, ImagePixel(0, 1)},
        PointCase{"TileRepeats", ResizeTypeTile, 30, 30, {14.6f, 3.2f}, ImagePixel(5, 3)},
        PointCase{"CenterMovesByHalfTheDifference", ResizeTypeCenter, 25, 25, {9.2f, 8.6f}, ImagePixel(2, 1)},
        PointCase{"CenterOutsideThePartIsNothing", ResizeTypeCenter, 25, 25, {2, 2}, kNoColor}),
    [](const testing::TestParamInfo<PointCase>& info) { return info.param.name; });

TEST_F(LookTest, AnImagePartDrawsItsBitmapByItsResizeType)
{
    const RCPtr<LVisualPart> part = ImagePart(u"C:\\Looks\\Parts\\tile.png", ResizeTypeTile)->GetVisualPart();
    ASSERT_TRUE(part);
    // Tiling draws one bitmap over the whole target, with its size rounded: 30.4 gives 30 and 29.5
    // gives 30.
    part->Draw(renderer, 30.4f, 29.5f);
    EXPECT_THAT(Drawn(), testing::ElementsAre("DrawBitmap 10x10 0 0 30 30 1"));
    // The pointer comparison shows the renderer is handed the part's own bitmap object.
    EXPECT_EQ(renderer.bitmaps.at(0), part->GetImage().Get());
}

// While any part is held, GetVisualPart returns that same part, and the part holds one reference
// to its descriptor, which makes the count 2. Once both handles go, the part is freed, the count
// falls back to 1, and the next call has to build a part again.
TEST_F(LookTest, ADescriptorSharesItsPartWhileItIsHeldAndLetsGoAfter)
{
    const RCPtr<LVisualPartDescriptor> descriptor = ColorPart(0xFF000000, 4, 4);
    {
        const RCPtr<LVisualPart> first = descriptor->GetVisualPart();
        const RCPtr<LVisualPart> second = descriptor->GetVisualPart();
        EXPECT_EQ(first, second);
        EXPECT_EQ(descriptor->GetReferenceCount(), 2) << "the part holds its descriptor";
    }
    EXPECT_EQ(descriptor->GetReferenceCount(), 1) << "the part and its cache are gone";
    EXPECT_TRUE(descriptor->GetVisualPart());
}

TEST_F(LookTest, AMissingImageGivesNoPartUntilItAppears)
{
    const RCPtr<LVisualPartDescriptor> descriptor = LVisualPartDescriptor::FromImage(
        u"late", ImageSource{u"C:\\Looks\\Late\\late.png", 0, 0, 2, 2}, ResizeTypeStretch, nullptr, 1, ImageSource{});
    // A missing file yields a null part rather than an error, and the failure is not kept: the
    // first call after the PNG is written succeeds.
    EXPECT_FALSE(descriptor->GetVisualPart());
    WritePng(u"C:\\Looks\\Late\\late.png", {2, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}});
    const RCPtr<LVisualPart> part = descriptor->GetVisualPart();
    ASSERT_TRUE(part);
    // Pixel (1, 1) of the 2 x 2 row-major image is the fourth value.
    EXPECT_EQ(part->GetColorAtPoint(PointT<LONG>{1, 1}), 0xFF000004u);
}

TEST_F(LookTest, AGradientPartRaisesWhenBuilt)
{
    const RCPtr<LColorizer> gradient(new LColorizer(u"fade", ColorizerTypeLinearGradient, ColorT(1, 0, 0, 1),
                                                    ColorT(0, 0, 1, 1), 0, 0, 1, 1));
    const RCPtr<LVisualPartDescriptor> descriptor =
        LVisualPartDescriptor::FromColorizer(u"fade", gradient, 8, 8, ResizeTypeStretch, 1, ImageSource{});
    // The gradient fill throws when the part is built, so the error shows at GetVisualPart and not
    // when the descriptor is made.
    EXPECT_THAT(ErrorOf([&] { descriptor->GetVisualPart(); }),
                testing::StartsWith("Domain Error : HV::LBitmap::CreateGradientFilledBitmap"));
}

// --- Layout -------------------------------------------------------------------------

struct DockCase
{
    const char* name;
    DockedPartPlacement placement;
    std::int32_t partWidth;
    std::int32_t lookWidth;
    std::int32_t lookHeight;
    // The expected non-client rectangle, given as x, y, width and height within the look.
    RectT<LONG> rect;
};

class DockedLayout : public LookTest, public testing::WithParamInterface<DockCase> {};

TEST_P(DockedLayout, PlacesTheNonClientPart)
{
    const DockCase& c = GetParam();
    const RCPtr<LLookDescriptor> descriptor(new LLookDescriptor(u"look"));
    descriptor->SetClientPart(Client(ColorPart(0xFF000000, 1, 1)));
    descriptor->GetNonClientParts().Append(Docked(ColorPart(0xFFFF0000, c.partWidth, 6), c.placement));
    const RCPtr<LLook> look = LLook::Create(descriptor, false);
    EXPECT_EQ(look->GetNonClientPart(0), nullptr) << "not laid out before its first size";
    // SetSize is expected to return 1 here, and the layout it runs is what fills
    // GetNonClientRect(0).
    EXPECT_EQ(look->SetSize(c.lookWidth, c.lookHeight), 1);
    EXPECT_EQ(look->GetNonClientRect(0), c.rect);
    EXPECT_TRUE(look->GetNonClientPart(0));
}

// Docked left and right with offsets 10 and -10 on width 100, the part spans 10 to 90, a width of
// 80. An undocked axis centres the height 6 in 50 at 22. The trailing placement fields give a size
// (2, or 6 by 3) in place of the part's own, so 2 centred in 9 gives x 3. Docked right and bottom,
// x is 100 - 4 - 6 = 90 and y is 50 - 2 - 3 = 45. Docked top and bottom, the height is 50 - 3 - 2
// = 45.
INSTANTIATE_TEST_SUITE_P(
    Cases, DockedLayout,
    testing::Values(
        DockCase{"BothSidesSpanBetweenTheOffsets", {kDockLeft | kDockRight, 10, 0, -10, 0}, 4, 100, 50,
                 {10, 22, 80, 6}},
        DockCase{"NeitherSideIsCentred", {0, 0, 0, 0, 0, true, 2, false, 0}, 4, 9, 50, {3, 22, 2, 6}},
        DockCase{"NearSideTakesThePartsWidth", {kDockLeft | kDockTop, 5, 1, 0, 0}, 4, 100, 50, {5, 1, 4, 6}},
        DockCase{"FarSideEndsAtItsOffset", {kDockRight | kDockBottom, 0, 0, -4, -2, true, 6, true, 3}, 4, 100, 50,
                 {90, 45, 6, 3}},
        DockCase{"TopAndBottomSpanTheHeight", {kDockLeft | kDockTop | kDockBottom, 0, 2, 0, -3}, 4, 100, 50,
                 {0, 2, 4, 45}}),
    [](const testing::TestParamInfo<DockCase>& info) { return info.param.name; });

TEST_F(LookTest, TheClientRectangleIsHeldInsideTheLook)
{
    const RCPtr<LLookDescriptor> descriptor(new LLookDescriptor(u"look"));
    // On a 20 x 20 look, the top of 30 is held at 20, and the right edge 20 - 26 = -6 falls before
    // the left edge 8, so both width and height come out 0, never negative.
    descriptor->SetClientPart(Client(ColorPart(0xFF000000, 1, 1), 8, 30, -26, 0));
    const RCPtr<LLook> look = LLook::Create(descriptor, false);
    look->SetSize(20, 20);
    EXPECT_EQ(look->GetClientRect(), (RectT<LONG>{8, 20, 0, 0}));
    EXPECT_EQ(look->GetChildrenClipRect(), look->GetClientRect());
    EXPECT_EQ(look->SetSize(20, 20), 1);
}

// --- Drawing --------------------------------------------------------------------------

// A look of 100 x 60 with a client part inset by 10 on every side, at (20, 30)
// of the window; the renderer clips to the control's left 50 pixels.
class LookDrawing : public LookTest
{
protected:
    // The client part covers 10..90 by 10..50 of the look, which at the look's window position
    // (20, 30) is window 30..110 by 40..80; the clip keeps window x 20..70. Setup records are
    // cleared so that each test sees only its own drawing.
    LookDrawing()
    {
        descriptor = new LLookDescriptor(u"look");
        descriptor->SetClientPart(Client(ColorPart(0xFF0000FF, 1, 1), 10, 10, -10, -10));
        look = LLook::Create(descriptor, false);
        look->SetSize(100, 60);
        renderer.PushClip({20, 30, 100, 60}, {20, 30, 50, 60}, nullptr, true);
        renderer.ClearRecords();
    }

    // Builds an expected record with the origin and clip the renderer holds when it draws; the
    // last two fields are 1.0f and false for every drawing here.
    static RenderRecord At(const char* operation, const char* arguments, PointT<double> origin,
                           RectT<double> clip)
    {
        return {operation, arguments, origin, clip, 1.0f, false};
    }

    RCPtr<LLookDescriptor> descriptor;
    RCPtr<LLook> look;
};

TEST_F(LookDrawing, DrawsOncePerRegionRectangleUnderItsClip)
{
    LRectRegion region;
    AddRect(region, 20, 30, 40, 30);  // the client's top-left corner
    AddRect(region, 60, 35, 40, 10);  // crosses the clip's right edge
    AddRect(region, 20, 82, 20, 8);   // below the client part
    AddRect(region, 80, 50, 20, 10);  // inside the part, outside the clip
    // (20, 30, 40, 30) meets the client at 30..60 by 40..60, giving clip {30, 40, 30, 20}. (60,
    // 35, 40, 10) meets it at 60..100 by 40..45, and the clip cuts that to 60..70, giving {60, 40,
    // 10, 5}. (20, 82) lies below the client's bottom at 80, and (80, 50) lies right of the clip's
    // edge at 70. Each piece redraws the whole 80 x 40 fill from origin (30, 40) under its own
    // clip.
    EXPECT_EQ(look->DrawClientPart(renderer, region), 0);
    // In the region's order (the last added first).
    const std::vector<RenderRecord> expected{
        At("FillRect", "0 0 80 40 #FF0000FF 1", {30, 40}, {60, 40, 10, 5}),
        At("FillRect", "0 0 80 40 #FF0000FF 1", {30, 40}, {30, 40, 30, 20}),
    };
    EXPECT_EQ(RecordDifference(expected, renderer.records), "");
    EXPECT_EQ(renderer.GetCurrentContext()->GetSavedStates().size(), 1u) << "every piece's clip popped";
}

TEST_F(LookDrawing, ItsOwnRegionLimitsDrawing)
{
    // The own region is in look coordinates, so x 0..30 becomes window 20..50. With the client
    // starting at 30 and the region reaching down to 80, the single piece is clipped to {30, 40,
    // 20, 40}.
    AddRect(look->GetOwnRegion(), 0, 0, 30, 60);
    LRectRegion region;
    AddRect(region, 20, 30, 50, 50);
    look->DrawClientPart(renderer, region);
    const std::vector<RenderRecord> expected{At("FillRect", "0 0 80 40 #FF0000FF 1", {30, 40}, {30, 40, 20, 40})};
    EXPECT_EQ(RecordDifference(expected, renderer.records), "");
}

TEST_F(LookDrawing, NonClientPartsDrawAtTheirRectangles)
{
    descriptor->GetNonClientParts().Append(
        Docked(ColorPart(0xFF00FF00, 5, 5), DockedPartPlacement{kDockLeft | kDockTop, 2, 3, 0, 0}));
    descriptor->GetNonClientParts().Append(
        Docked(ColorPart(0xFFFF0000, 8, 4), DockedPartPlacement{kDockRight | kDockBottom, 0, 0, 0, 0}));
    look = LLook::Create(descriptor, false);
    look->SetSize(100, 60);
    LRectRegion region;
    AddRect(region, 0, 0, 400, 300);
    // The green part sits at (2, 3) of the look, which is window (22, 33). The red one is docked
    // to the far corner with its left edge at 100 - 8 = 92, which is window 112, beyond the clip's
    // 70.
    EXPECT_EQ(look->DrawNonClientParts(renderer, region), 0);
    // The second part lies outside the clip: it is not drawn.
    const std::vector<RenderRecord> expected{At("FillRect", "0 0 5 5 #FF00FF00 1", {22, 33}, {22, 33, 5, 5})};
    EXPECT_EQ(RecordDifference(expected, renderer.records), "");
}

struct ImagePartCase
{
    const char* name;
    bool replace;
    std::vector<std::string> drawn;
};

class LookImagePart : public LookDrawing, public testing::WithParamInterface<ImagePartCase> {};

TEST_P(LookImagePart, DrawsOverOrInsteadOfTheClientPart)
{
    const ConstRCPtr<LBitmap> image = LBitmap::CreateFilledBitmap(3, 2, ColorT().FromARGB(0xFF00FF00));
    // SetImagePart is expected to return false when it sets an image and when it drops one, and
    // true when there is none to drop. With replace false the client fill is recorded before the
    // image; with replace true only the image is drawn.
    EXPECT_FALSE(look->SetImagePart(image, ResizeTypeCenter, GetParam().replace));
    LRectRegion region;
    AddRect(region, 0, 0, 400, 300);
    look->DrawClientPart(renderer, region);
    EXPECT_EQ(Drawn(), GetParam().drawn);

    EXPECT_FALSE(look->SetImagePart(nullptr, ResizeTypeCenter, false)) << "an image part was dropped";
    EXPECT_TRUE(look->SetImagePart(nullptr, ResizeTypeCenter, false)) << "nothing to drop";
    EXPECT_FALSE(look->GetImagePart());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookImagePart,
    testing::Values(ImagePartCase{"Over", false, {"FillRect 0 0 80 40 #FF0000FF 1", "DrawBitmap 3x2 0 0 80 40 2"}},
                    ImagePartCase{"Instead", true, {"DrawBitmap 3x2 0 0 80 40 2"}}),
    [](const testing::TestParamInfo<ImagePartCase>& info) { return info.param.name; });

// --- Label text -----------------------------------------------------------------------

// A 100 x 40 look at (20, 30) whose text box is inset by (5, 4), centred both
// ways, in half-transparent 0x102030.
class LookLabel : public LookTest
{
protected:
    LookLabel()
    {
        renderer.PushTranslation({20, 30});
        renderer.ClearRecords();
    }

    RCPtr<LLook> MakeLook(const RCPtr<LVisualPartDescriptor>& foreground)
    {
        const RCPtr<LLookDescriptor> descriptor(new LLookDescriptor(u"label"));
        descriptor->SetClientPart(Client(ColorPart(0xFF000000, 1, 1)));
        // Left 5, right 1 x width - 5, top 4 and bottom 1 x height - 4: on 100 x 40 the text box
        // is 5..95 by 4..36, which is 90 x 32.
        LookTextProperties text;
        text.leftAbs = 5;
        text.rightRel = 1;
        text.rightAbs = -5;
        text.hAlign = 0.5f;
        text.topAbs = 4;
        text.bottomRel = 1;
        text.bottomAbs = -4;
        text.vAlign = 0.5f;
        // The foreground part supplies the text colour with its alpha modifier applied, so
        // 0xFF102030 at 0.5 becomes #80102030.
        descriptor->SetTextProperties(text, foreground);
        RCPtr<LLook> look = LLook::Create(descriptor, false);
        look->SetSize(100, 40);
        look->SetFont(LFont::GetOrCreate(u"LookLabel", 9, 0));
        look->SetText(u"ab\ncd");
        return look;
    }
};

TEST_F(LookLabel, LinesAreDrawnAtTheTextOriginPlusTheirOwnClippedToTheTextBox)
{
    const RCPtr<LLook> look = MakeLook(ColorPart(0xFF102030, 1, 1, ResizeTypeStretch, 0.5f));
    EXPECT_EQ(look->GetTextOrigin(), (PointT<LONG>{5, 4}));
    LRectRegion region;
    AddRect(region, 20, 30, 100, 20);  // the look's top half
    // The region is window y 30..50, which is look y 0..20, so the box's 4..36 is clipped to 4..20
    // (height 16) at window (25, 34). Both lines get that same clip, even though the second line
    // runs past it.
    EXPECT_EQ(look->DrawLabelText(renderer, region, {0, 0}), 0);
    // Box 90 x 32; lines 14 wide (2 x 7) and 14 high: x (90 - 14) / 2, y
    // (32 - 28) / 2 and 14 below.
    const std::vector<RenderRecord> expected{
        {"DrawString", "\"ab\" 38 2 #80102030", {25, 34}, {25, 34, 90, 16}, 1.0f, false},
        {"DrawString", "\"cd\" 38 16 #80102030", {25, 34}, {25, 34, 90, 16}, 1.0f, false},
    };
    EXPECT_EQ(RecordDifference(expected, renderer.records), "");

    renderer.ClearRecords();
    // x is 38 - 2.5 = 35.5, which gives 36, and y is 2 + 1.4 = 3.4, which gives 3.
    look->DrawLabelText(renderer, region, {2.5, -1.4});
    EXPECT_EQ(renderer.records.at(0).arguments, "\"ab\" 36 3 #80102030") << "moved back by the offset, rounded";

    renderer.ClearRecords();
    LRectRegion outside;
    // Window x 20..24 lies left of the text box, which starts at window x 25.
    AddRect(outside, 20, 30, 4, 40);  // left of the text box
    look->DrawLabelText(renderer, outside, {0, 0});
    EXPECT_TRUE(renderer.records.empty());
}

TEST_F(LookLabel, AnImageForegroundRaisesAndALookWithoutLabelDrawsNone)
{
    const RCPtr<LLook> look = MakeLook(ImagePart(u"C:\\Looks\\Label\\ink.png", ResizeTypeStretch));
    LRectRegion region;
    AddRect(region, 0, 0, 400, 300);
    // The look accepts the image foreground when it is made; the error comes only from
    // DrawLabelText.
    EXPECT_THAT(ErrorOf([&] { look->DrawLabelText(renderer, region, {0, 0}); }),
                testing::StartsWith("Domain Error : Bitmap fill for text foreground part not yet implemented. : "
                                    "HV::LLook::DrawLabelText"));
    EXPECT_EQ(renderer.GetCurrentContext()->GetSavedStates().size(), 1u) << "the clips were popped";
    EXPECT_TRUE(renderer.records.empty());

    const RCPtr<LLookDescriptor> plain(new LLookDescriptor(u"plain"));
    const RCPtr<LLook> unlabelled = LLook::Create(plain, false);
    unlabelled->SetSize(100, 40);
    // Without text properties, DrawLabelText returns 1 and SetText still returns true, and neither
    // records a drawing.
    EXPECT_EQ(unlabelled->DrawLabelText(renderer, region, {0, 0}), 1);
    EXPECT_TRUE(unlabelled->SetText(u"x"));
    EXPECT_TRUE(renderer.records.empty());
}

// --- Colour at a point ----------------------------------------------------------------

TEST_F(LookTest, ColorAtAPointTriesNonClientThenImageThenClientParts)
{
    const RCPtr<LLookDescriptor> descriptor(new LLookDescriptor(u"look"));
    // The client part starts at x 5, so (10, 10) hits the client, while (2, 10) hits the strips on
    // the left 5 x 20.
    descriptor->SetClientPart(Client(ColorPart(0xFF0000FF, 1, 1), 5, 0, 0, 0));
    // A transparent strip first, then an opaque one under it.
    descriptor->GetNonClientParts().Append(
        Docked(ColorPart(0x00FFFF00, 5, 20), DockedPartPlacement{kDockLeft | kDockTop, 0, 0, 0, 0}));
    descriptor->GetNonClientParts().Append(
        Docked(ColorPart(0xFFFF0000, 5, 20), DockedPartPlacement{kDockLeft | kDockTop, 0, 0, 0, 0}));
    const RCPtr<LLook> look = LLook::Create(descriptor, false);
    look->SetSize(20, 20);

    // A fully transparent non-client colour does not end the search, so the answer is the second
    // strip's red.
    EXPECT_EQ(look->GetColorAtPoint({2, 10}), 0xFFFF0000u);
    EXPECT_EQ(look->GetColorAtPoint({10, 10}), 0xFF0000FFu);

    // An image part over the client answers before the client, unless its pixel is transparent.
    look->SetImagePart(LBitmap::CreateFilledBitmap(2, 2, ColorT().FromARGB(0x00000000)), ResizeTypeStretch, false);
    EXPECT_EQ(look->GetColorAtPoint({10, 10}), 0xFF0000FFu) << "through a transparent image";
    look->SetImagePart(LBitmap::CreateFilledBitmap(2, 2, ColorT().FromARGB(0xFF00FF00)), ResizeTypeStretch, false);
    EXPECT_EQ(look->GetColorAtPoint({10, 10}), 0xFF00FF00u);
    EXPECT_EQ(look->GetColorAtPoint({2, 10}), 0xFFFF0000u) << "non-client parts come first";
    // x 20 equals the look's width, so it lies just outside and no part answers.
    EXPECT_EQ(look->GetColorAtPoint({20, 10}), kNoColor);
}

} // namespace
} // namespace HV
