// Bitmaps: the process cache, views, clones, colorizer tints, filled bitmaps
// and pixel access.
#include "Utilities/Graphics/Bitmap.h"

#include "ObjectBase/RCPtr.h"
#include "UiControl.h"
#include "Utilities/ResourceModule.h"
#include "platform/PathMapping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace HV {
namespace {

using String = StringT<char16_t, char>;

// The test images: slider.png is 4 x 3, pixel (x, y) = (10x + 1, 20y + 2, 30)
// opaque, the last column transparent; hardware-off.png 2 x 2.
DWORD SliderPixel(int x, int y)
{
    // The last column is fully transparent; pixel (2, 1), for example, is 0xFF15161E: red 21,
    // green 22, blue 30.
    const DWORD alpha = x == 3 ? 0 : 0xFF;
    return alpha << 24 | DWORD(10 * x + 1) << 16 | DWORD(20 * y + 2) << 8 | 30;
}

// Packs a colour as 0xAARRGGBB so pixels compare as single numbers.
DWORD Argb(const ColorT& color)
{
    return color.ToARGB();
}

class Bitmaps : public ::testing::Test {
protected:
    // Makes resource look-ups use the test executable, where the "::" names find the embedded
    // images.
    void SetUp() override { SetResourceModule(GetModuleHandleW(nullptr)); }
    // Runs after the test body's locals are destroyed, so every bitmap a test made must be
    // released by then for the count to be 0.
    void TearDown() override
    {
        SetResourceModule(nullptr);
        EXPECT_EQ(velmora::platform::LiveGdiplusImageCount(), 0u) << "every image disposed";
    }

    // A solid colorizer of the given colour, with the other numbers all 0.
    static ConstRCPtr<LColorizer> Solid(const ColorT& color)
    {
        return new LColorizer(u"tint", ColorizerTypeSolid, color, ColorT(), 0, 0, 0, 0);
    }

    // Writes a copy of a test image to a Windows path.
    static void WriteFile(const char16_t* windowsPath, const char16_t* resource)
    {
        // The images are embedded as resources of type "GDIPLUS"; a failed ASSERT_NE returns only
        // from this helper, not from the test.
        const HRSRC found = FindResourceW(nullptr, resource, u"GDIPLUS");
        ASSERT_NE(found, nullptr);
        // Maps the Windows path to a host path and creates its directories before the resource's
        // raw bytes are written there.
        const velmora::platform::MappedPath mapped = velmora::platform::MapWindowsPath(windowsPath);
        std::filesystem::create_directories(mapped.host.parent_path());
        std::ofstream(mapped.host, std::ios::binary)
            .write(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                   SizeofResource(nullptr, found));
    }
};

TEST_F(Bitmaps, ResourcesAreCachedByUpperCasedName)
{
    const ConstRCPtr<LBitmap> slider = LBitmap::GetCachedBitmap(u"::slider.png");
    ASSERT_TRUE(slider);
    // The key is the name upper-cased, while the name keeps the case of the first request; any
    // other casing finds the same object.
    EXPECT_EQ(slider->GetKey(), String(u"::SLIDER.PNG"));
    EXPECT_EQ(slider->GetName(), String(u"::slider.png"));
    // A root bitmap starts at 0, 0 and spans the whole image.
    EXPECT_EQ((std::array{slider->GetX(), slider->GetY(), slider->GetWidth(), slider->GetHeight()}),
              (std::array{0, 0, 4, 3}));
    EXPECT_EQ(LBitmap::GetCachedBitmap(u"::slider.png"), slider);
    EXPECT_EQ(LBitmap::GetCachedBitmap(u"::Slider.PNG"), slider);

    // "-" stays: "::hardware-off.png" is "HARDWARE-OFF_PNG".
    const ConstRCPtr<LBitmap> off = LBitmap::GetCachedBitmap(u"::hardware-off.png");
    ASSERT_TRUE(off);
    EXPECT_EQ(Argb(off->GetPixel(1, 1)), 0xFF0A0B0Cu);
    EXPECT_EQ(Argb(slider->GetPixel(2, 1)), SliderPixel(2, 1));
}

TEST_F(Bitmaps, TheLastUserLettingGoEmptiesTheCacheEntry)
{
    ConstRCPtr<LBitmap> slider = LBitmap::GetCachedBitmap(u"::SLIDER.png");
    ASSERT_TRUE(slider);
    // GetHandle identifies the decoded image, so comparing handles shows whether the image was
    // decoded again.
    const std::uintptr_t firstImage = LBitmap::GetHandle(slider);
    const ConstRCPtr<LBitmap> view = slider->CreateSubBitmap(1, 1, 2, 2);
    // Dropping the direct reference leaves the view as the only user.
    slider = nullptr;
    // The view holds the bitmap: still cached.
    EXPECT_EQ(LBitmap::GetHandle(LBitmap::GetCachedBitmap(u"::slider.png")), firstImage);
    EXPECT_EQ(LBitmap::GetHandle(view), firstImage);

    const LBitmap* root = view->GetParent().Get();
    // Releasing the view, the last user, empties the cache entry and disposes the image; root is
    // kept only to name it in the failure message.
    const_cast<ConstRCPtr<LBitmap>&>(view) = nullptr;
    EXPECT_EQ(velmora::platform::LiveGdiplusImageCount(), 0u) << "released and disposed: " << root;

    const ConstRCPtr<LBitmap> again = LBitmap::GetCachedBitmap(u"::slider.png");
    ASSERT_TRUE(again);
    EXPECT_NE(LBitmap::GetHandle(again), firstImage) << "decoded again";
    EXPECT_EQ(again->GetName(), String(u"::slider.png"));
}

TEST_F(Bitmaps, MissingImagesGiveNullAndAreTriedAgain)
{
    // Neither a resource nor a file of these names exists yet.
    EXPECT_FALSE(LBitmap::GetCachedBitmap(u"::knob.png"));
    EXPECT_FALSE(LBitmap::GetCachedBitmap(u"C:\\Skins\\knob.png"));

    // The file is written after the failed look-up, so the next look-up succeeding shows that a
    // failure is not cached.
    WriteFile(u"C:\\Skins\\Knob.png", u"SLIDER_PNG");
    const ConstRCPtr<LBitmap> knob = LBitmap::GetCachedBitmap(u"c:\\skins\\KNOB.PNG");
    ASSERT_TRUE(knob) << "a failure is not remembered";
    // A file's key is its long path, upper-cased.
    EXPECT_EQ(knob->GetKey(), GetLongPathName(u"c:\\skins\\KNOB.PNG").ToUpper());
    EXPECT_EQ(knob->GetKey(), String(u"C:\\SKINS\\KNOB.PNG"));
    // Another casing of the same path finds the same cache entry.
    EXPECT_EQ(LBitmap::GetCachedBitmap(u"C:\\Skins\\Knob.png"), knob);

    // A file that is no image.
    const velmora::platform::MappedPath text = velmora::platform::MapWindowsPath(u"C:\\Skins\\notes.png");
    // C:\Skins exists because WriteFile above created it, and this write relies on that.
    std::ofstream(text.host) << "not an image";
    // A file that exists but does not decode also gives null.
    EXPECT_FALSE(LBitmap::GetCachedBitmap(u"C:\\Skins\\notes.png"));
}

TEST_F(Bitmaps, SubBitmapsViewTheRootImageAtSummedPositions)
{
    const ConstRCPtr<LBitmap> slider = LBitmap::GetCachedBitmap(u"::slider.png");
    // Width and height 0 view the whole root from its origin, and the view's parent is that root.
    const ConstRCPtr<LBitmap> all = slider->CreateSubBitmap(0, 0, 0, 0);
    EXPECT_EQ((std::array{all->GetX(), all->GetY(), all->GetWidth(), all->GetHeight()}), (std::array{0, 0, 4, 3}));
    EXPECT_EQ(all->GetParent(), slider);

    const ConstRCPtr<LBitmap> part = slider->CreateSubBitmap(1, 1, 3, 2);
    // part starts at (1, 1), so inner at (1, 0) within it lands at (1 + 1, 1 + 0) = (2, 1) of the
    // root, and its pixel (0, 0) is the slider's (2, 1).
    const ConstRCPtr<LBitmap> inner = part->CreateSubBitmap(1, 0, 1, 1);
    EXPECT_EQ(inner->GetParent(), slider) << "the root, not the intermediate view";
    EXPECT_EQ((std::array{inner->GetX(), inner->GetY(), inner->GetWidth(), inner->GetHeight()}),
              (std::array{2, 1, 1, 1}));
    // Views carry no name of their own.
    EXPECT_TRUE(inner->GetName().IsEmpty());
    EXPECT_EQ(Argb(inner->GetPixel(0, 0)), SliderPixel(2, 1));
    // Width or height 0 or below views all of the view, from its own corner.
    const ConstRCPtr<LBitmap> whole = part->CreateSubBitmap(5, 5, 0, 1);
    EXPECT_EQ((std::array{whole->GetX(), whole->GetY(), whole->GetWidth(), whole->GetHeight()}),
              (std::array{1, 1, 3, 2}));
    // Every view shares the root's decoded image.
    EXPECT_EQ(LBitmap::GetHandle(inner), LBitmap::GetHandle(slider));
    // Not clipped to the image.
    const ConstRCPtr<LBitmap> beyond = slider->CreateSubBitmap(3, 2, 5, 5);
    // 3 + 5 runs past the image's width of 4, and the width is kept as given.
    EXPECT_EQ(beyond->GetWidth(), 5);

    // Outside the image: colour 0, the status kept on the image.
    EXPECT_EQ(inner->GetPixel(2, 0), ColorT());
    // inner's (2, 0) is the root's (4, 1), one column past the image, just as (-1, 0) is one
    // column before it.
    EXPECT_EQ(slider->GetPixel(-1, 0), ColorT());
    // The failed read leaves InvalidParameter as the image's last status.
    EXPECT_EQ(slider->GetNativeBitmap()->GetLastStatus(), Gdiplus::InvalidParameter);
    EXPECT_FALSE(LBitmap::GetHandle(nullptr));
}

TEST_F(Bitmaps, BitmapDataLocksTheViewOrHandsOutNothing)
{
    const ConstRCPtr<LBitmap> slider = LBitmap::GetCachedBitmap(u"::slider.png");
    {
        // The lock lives only in this block, so it is released before the view locks below; 4
        // pixels of 4 bytes give a stride of 16.
        const ConstRCPtr<LBitmapData> data = slider->GetBitmapData();
        ASSERT_EQ(data->GetWidth(), 4);
        EXPECT_EQ(data->GetHeight(), 3);
        EXPECT_EQ(data->GetStride(), 16);
        // (3, 2) lies in the transparent column, so its alpha of 0 comes through as stored.
        EXPECT_EQ(static_cast<DWORD>(*data->GetPixelAddress(3, 2)), SliderPixel(3, 2));
        // While locked, no second lock.
        EXPECT_EQ(slider->GetBitmapData()->GetPixelAddress(0, 0), nullptr);
    }
    // A sub-bitmap hands out its parent's pixels, a view its own.
    const ConstRCPtr<LBitmap> view = slider->CreateSubBitmap(1, 1, 2, 2);
    // GetBitmapData on a sub-bitmap returns the root's data, 4 pixels wide.
    EXPECT_EQ(view->GetBitmapData()->GetWidth(), 4);
    // Constructing LBitmapData on the view locks just its 2 x 2 area, whose (1, 1) is the root's
    // (2, 2).
    const LBitmapData viewData(view);
    EXPECT_EQ(viewData.GetWidth(), 2);
    EXPECT_EQ(static_cast<DWORD>(*viewData.GetPixelAddress(1, 1)), SliderPixel(2, 2));
}

TEST_F(Bitmaps, FailedLocksHandOutNoPixels)
{
    const ConstRCPtr<LBitmap> slider = LBitmap::GetCachedBitmap(u"::slider.png");
    // A view outside its image, and a clone of one, have no pixels to lock.
    const ConstRCPtr<LBitmap> beyond = slider->CreateSubBitmap(2, 2, 5, 5);
    // For both the view and its clone, the failed lock reports zero width, height and stride and a
    // null pixel address.
    for (const ConstRCPtr<LBitmap>& bitmap : {beyond, beyond->Clone()}) {
        const LBitmapData data(bitmap);
        EXPECT_EQ(data.GetWidth(), 0);
        EXPECT_EQ(data.GetHeight(), 0);
        EXPECT_EQ(data.GetStride(), 0);
        EXPECT_EQ(data.GetPixelAddress(0, 0), nullptr);
    }
    // The failed locks left the image unlocked.
    EXPECT_EQ(Argb(slider->GetPixel(0, 0)), SliderPixel(0, 0));
}

TEST_F(Bitmaps, SolidTintsChangeColourAndKeepAlpha)
{
    const ConstRCPtr<LBitmap> slider = LBitmap::GetCachedBitmap(u"::slider.png");
    // view covers the root's pixels (2, 1) through (3, 2).
    const ConstRCPtr<LBitmap> view = slider->CreateSubBitmap(2, 1, 2, 2);

    // Alpha 0: every byte stays.
    const ConstRCPtr<LBitmap> unchanged =
        LBitmap::CreatePartBitmap(Solid(ColorT(1, 0, 1, 0)), 1.0f, 0, 0, view, nullptr);
    // Colour alpha 1, factor 1: the tint's colour, each pixel's own alpha.
    const ConstRCPtr<LBitmap> tinted =
        LBitmap::CreatePartBitmap(Solid(ColorT(0.2f, 0.4f, 0.6f, 1)), 1.0f, 0, 0, nullptr, view);
    // A colour alpha of 1 with factor 0 weighs nothing either.
    const ConstRCPtr<LBitmap> faded =
        LBitmap::CreatePartBitmap(Solid(ColorT(0.2f, 0.4f, 0.6f, 1)), 0.0f, 0, 0, view, nullptr);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const DWORD original = SliderPixel(2 + x, 1 + y);
            EXPECT_EQ(Argb(unchanged->GetPixel(x, y)), original);
            EXPECT_EQ(Argb(faded->GetPixel(x, y)), original);
            // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, so the colour is 0x336699 under each
            // pixel's own alpha byte.
            EXPECT_EQ(Argb(tinted->GetPixel(x, y)), (original & 0xFF000000u) | 0x336699u);
        }
    }
    // The result is a new bitmap of the view's size at origin 0, 0 with no parent.
    EXPECT_EQ((std::array{tinted->GetX(), tinted->GetY(), tinted->GetWidth(), tinted->GetHeight()}),
              (std::array{0, 0, 2, 2}));
    EXPECT_FALSE(tinted->GetParent());
    // The shared image is never tinted.
    EXPECT_EQ(Argb(slider->GetPixel(2, 1)), SliderPixel(2, 1));

    // Gradients with equal end colours act as solid ones.
    const ConstRCPtr<LBitmap> copy = view->Clone();
    // ApplyColorizer changes the clone in place; the clone's (1, 1) is the root's (3, 2).
    LBitmap::ApplyColorizer(
        copy, new LColorizer(u"g", ColorizerTypeLinearGradient, ColorT(0.2f, 0.4f, 0.6f, 1), ColorT(0.2f, 0.4f, 0.6f, 1),
                             0, 0, 10, 10),
        1.0f);
    EXPECT_EQ(Argb(copy->GetPixel(1, 1)), (SliderPixel(3, 2) & 0xFF000000u) | 0x336699u);
}

TEST_F(Bitmaps, FilledBitmaps)
{
    // Alpha 0.25 of 255 is 63.75 and green 0.5 is 127.5; they come out as 0x40 and 0x80, so each
    // channel rounds to nearest.
    const ConstRCPtr<LBitmap> filled = LBitmap::CreateFilledBitmap(4, 3, ColorT(1, 0.5f, 0, 0.25f));
    EXPECT_EQ((std::array{filled->GetX(), filled->GetY(), filled->GetWidth(), filled->GetHeight()}),
              (std::array{0, 0, 4, 3}));
    EXPECT_EQ(Argb(filled->GetPixel(3, 2)), 0x40FF8000u);
    EXPECT_TRUE(filled->GetKey().IsEmpty());

    // A colorized bitmap takes the colorizer's colour with its alpha times the factor.
    const ConstRCPtr<LBitmap> part =
        LBitmap::CreatePartBitmap(Solid(ColorT(0, 0, 1, 1)), 0.5f, 2, 1, nullptr, nullptr);
    // With neither image nor mask, the result is a 2 x 1 bitmap filled with the colour: alpha 1
    // times 0.5 gives 0x80, and blue is 0xFF.
    EXPECT_EQ(part->GetWidth(), 2);
    EXPECT_EQ(Argb(part->GetPixel(1, 0)), 0x800000FFu);
}

TEST_F(Bitmaps, ErrorsKeepTheFrameworkMessages)
{
    const ConstRCPtr<LBitmap> slider = LBitmap::GetCachedBitmap(u"::slider.png");
    const ConstRCPtr<LColorizer> gradient =
        new LColorizer(u"g", ColorizerTypeRadialGradient, ColorT(1, 0, 0, 1), ColorT(0, 0, 1, 1), 0, 0, 1, 1);
    // Returns the text of the exception the call throws, or "no error" when it returns normally,
    // so a call that does not throw fails the prefix check.
    const auto messageOf = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    };
    // Each case pairs a call with the start of the message it must throw: the kind of error and
    // the function that raised it.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"filled (0, 5)", [] { LBitmap::CreateFilledBitmap(0, 5, ColorT()); },
         "Runtime Error : HV::LBitmap::CreateFilledBitmap : "},
        {"colorized (4, -1)", [] { LBitmap::CreateColorizedBitmap(Solid(ColorT()), 1, 4, -1); },
         "Runtime Error : HV::LBitmap::CreateColorizedBitmap : "},
        {"a gradient", [&] { LBitmap::CreateColorizedBitmap(gradient, 1, 4, 3); },
         "Domain Error : HV::LBitmap::CreateGradientFilledBitmap : "},
        {"a gradient on a bitmap", [&] { LBitmap::ApplyColorizer(slider->Clone(), gradient, 1); },
         "Domain Error : HV::LBitmap::CreateGradientFilledBitmap : "},
        {"image and mask", [&] { LBitmap::CreatePartBitmap(Solid(ColorT()), 1, 1, 1, slider, slider); },
         "Domain Error : HV::LBitmap::ApplyColorizer : "},
        {"no colorizer", [&] { LBitmap::ApplyColorizer(slider->Clone(), nullptr, 1); },
         "Runtime Error : HV::LBitmap::ApplyColorizer : "},
        {"no bitmap", [] { LBitmap::ApplyColorizer(nullptr, Solid(ColorT()), 1); },
         "Runtime Error : HV::LBitmap::ApplyColorizer : "},
        {"a view outside its image", [&] { LBitmap::ApplyColorizer(slider->CreateSubBitmap(3, 0, 2, 1), Solid(ColorT()), 1); },
         "Runtime Error : HV::LBitmap::ApplyColorizer : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // rfind from position 0 can only match at the start, so this checks the message prefix and
        // leaves the rest of the text free.
        EXPECT_EQ(messageOf(c.call).rfind(c.message, 0), 0u) << messageOf(c.call);
    }
    // The root still reads normally after all the throws, so no failing path left it locked.
    EXPECT_EQ(Argb(slider->GetPixel(0, 0)), SliderPixel(0, 0)) << "nothing left locked";
}

} // namespace
} // namespace HV
