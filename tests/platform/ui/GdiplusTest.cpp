// GDI+ images: PNG decoding into 32-bit ARGB, pixels, locks and clones.
#include "UiControl.h"
#include "gdiplus.h"
#include "platform/PathMapping.h"
#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <span>
#include <vector>

using namespace Gdiplus;

namespace {

// Returns a view of a PNG resource embedded in the test executable; the bytes belong to the loaded
// module, so nothing is freed here and callers copy them before changing any.
std::span<const std::uint8_t> ResourceBytes(const char16_t* name)
{
    const HRSRC resource = FindResourceW(nullptr, name, u"PNG");
    EXPECT_NE(resource, nullptr);
    return {static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, resource))),
            SizeofResource(nullptr, resource)};
}

// Decodes bytes through a stream on a movable block, as the framework loads
// its images.
Status DecodeThroughStream(std::span<const std::uint8_t> bytes, GpBitmap** bitmap)
{
    // A movable block has no fixed address, so the copy goes through GlobalLock, and the unlock
    // lets the stream lock it later. For empty input the copy is skipped and the block holds zero
    // bytes, which is the "empty" case of the damaged-bytes test.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!bytes.empty())
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, so releasing the stream frees it and no GlobalFree
    // follows.
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    const Status status = GdipCreateBitmapFromStream(stream, bitmap);
    // The stream is released as soon as decoding returns, and the tests read pixels only after
    // this point.
    stream->Release();
    return status;
}

// Reads every pixel row by row, so index y * width + x holds pixel (x, y); for the 3 by 2 test
// images index 1 is (1, 0) and index 4 is (1, 1).
std::vector<ARGB> Pixels(GpBitmap* bitmap)
{
    UINT width = 0;
    UINT height = 0;
    GdipGetImageWidth(bitmap, &width);
    GdipGetImageHeight(bitmap, &height);
    std::vector<ARGB> pixels;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            ARGB pixel = 0;
            EXPECT_EQ(GdipBitmapGetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y), &pixel), Ok);
            pixels.push_back(pixel);
        }
    }
    return pixels;
}

class GdiplusImages : public ::testing::Test {
protected:
    // Every test must dispose every image it created; a handle still counted as live by the
    // platform fails the test here.
    void TearDown() override { EXPECT_EQ(velmora::platform::LiveGdiplusImageCount(), 0u); }
};

TEST_F(GdiplusImages, EveryPngFormatDecodesToTheSame32BitPixels)
{
    // Each test image is 3 by 2, listed row-major: the first three values are the top row.
    const std::vector<ARGB> greys = {0xFF000000, 0xFF404040, 0xFF808080, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF212121};
    // Alpha values of 0x80, 0x00 and 0x40 sit beside nonzero colour channels, so the comparison
    // checks that colour comes back unpremultiplied even under zero alpha.
    const std::vector<ARGB> colours = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0x40102030, 0xFFFFFFFF, 0xC8010203};
    const struct {
        const char16_t* resource;
        const std::vector<ARGB>& expected;
    } cases[] = {
        {u"GREY_RGBA", greys},        {u"GREY_RGB", greys},         {u"GREY_PALETTE", greys},
        {u"GREY_GREY", greys},        {u"GREY_GREY16", greys},      {u"COLOUR_RGBA", colours},
        {u"COLOUR_PALETTE", colours},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE takes narrow text, so the UTF-16 name is narrowed one code unit at a time;
        // every name here is plain ASCII.
        SCOPED_TRACE(std::string(c.resource, c.resource + std::char_traits<char16_t>::length(c.resource)));
        GpBitmap* bitmap = nullptr;
        ASSERT_EQ(DecodeThroughStream(ResourceBytes(c.resource), &bitmap), Ok);
        PixelFormat format = 0;
        EXPECT_EQ(GdipGetImagePixelFormat(bitmap, &format), Ok);
        // Grey, 16-bit grey, RGB and palette sources all come out as 32-bit ARGB, the format the
        // pixel comparison expects.
        EXPECT_EQ(format, PixelFormat32bppARGB);
        GpRectF bounds{};
        GpUnit unit{};
        EXPECT_EQ(GdipGetImageBounds(bitmap, &bounds, &unit), Ok);
        EXPECT_EQ(bounds.Width, 3.0f);
        EXPECT_EQ(bounds.Height, 2.0f);
        EXPECT_EQ(Pixels(bitmap), c.expected);
        EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
    }
}

TEST_F(GdiplusImages, DamagedOrForeignBytesFailWithoutAnImage)
{
    const std::span<const std::uint8_t> whole = ResourceBytes(u"COLOUR_RGBA");
    const std::vector<std::uint8_t> flipped = [&] {
        std::vector<std::uint8_t> bytes(whole.begin(), whole.end());
        bytes[bytes.size() / 2] ^= 0xFF; // inside the compressed pixels: the checksum fails
        return bytes;
    }();
    const std::uint8_t text[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!'};
    const struct {
        const char* what;
        std::span<const std::uint8_t> bytes;
        Status status;
    } cases[] = {
        {"cut inside the pixels", whole.first(whole.size() - 20), GenericError},
        {"cut after the header", whole.first(20), GenericError},
        {"a damaged byte", flipped, GenericError},
        {"no PNG", text, UnknownImageFormat},
        {"empty", {}, UnknownImageFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A non-null value that the test never dereferences, so the null check after the call
        // proves that a failed decode writes null instead of leaving the output as it was.
        GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(16);
        EXPECT_EQ(DecodeThroughStream(c.bytes, &bitmap), c.status);
        EXPECT_EQ(bitmap, nullptr);
    }
}

TEST_F(GdiplusImages, FilesDecodeByWindowsPath)
{
    const std::span<const std::uint8_t> bytes = ResourceBytes(u"COLOUR_PALETTE");
    // The mapping gives the host folder behind drive C:, so the file is written on the host side
    // and then opened below by its Windows path.
    const velmora::platform::MappedPath folder = velmora::platform::MapWindowsPath(u"C:\\");
    std::ofstream(folder.host / "skin.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    GpBitmap* bitmap = nullptr;
    // The drive letter and the file name differ in case from the file that was written, so the
    // lookup must ignore case.
    ASSERT_EQ(GdipCreateBitmapFromFile(u"c:\\SKIN.png", &bitmap), Ok);
    // Index 1 is pixel (1, 0), the half-transparent green of the colour image, here decoded from
    // the palette file.
    EXPECT_EQ(Pixels(bitmap)[1], 0x8000FF00u);
    GdipDisposeImage(bitmap);

    // bitmap still holds the disposed handle at this point, so the null check shows that the
    // failed call cleared it.
    EXPECT_EQ(GdipCreateBitmapFromFile(u"C:\\missing.png", &bitmap), FileNotFound);
    EXPECT_EQ(bitmap, nullptr);
}

TEST_F(GdiplusImages, PixelsInsideAndOutside)
{
    GpBitmap* bitmap = nullptr;
    // A null Scan0 with a stride of 0 makes the bitmap allocate its own 4 by 3 pixels, 12 values
    // that all start at zero.
    ASSERT_EQ(GdipCreateBitmapFromScan0(4, 3, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    EXPECT_EQ(Pixels(bitmap), std::vector<ARGB>(12, 0)) << "black and transparent";
    EXPECT_EQ(GdipBitmapSetPixel(bitmap, 3, 2, 0x80FF0102), Ok);
    ARGB pixel = 0;
    EXPECT_EQ(GdipBitmapGetPixel(bitmap, 3, 2, &pixel), Ok);
    EXPECT_EQ(pixel, 0x80FF0102u) << "not premultiplied";
    // Each point lies one step outside an edge: x of -1 or 4 for width 4, and y of -1 or 3 for
    // height 3. Both reads and writes must be refused.
    for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}}) {
        EXPECT_EQ(GdipBitmapGetPixel(bitmap, x, y, &pixel), InvalidParameter);
        EXPECT_EQ(GdipBitmapSetPixel(bitmap, x, y, 0), InvalidParameter);
    }
    GdipDisposeImage(bitmap);
    // A zero dimension is refused, and the output comes back null.
    EXPECT_EQ(GdipCreateBitmapFromScan0(0, 3, 0, PixelFormat32bppARGB, nullptr, &bitmap), InvalidParameter);
    EXPECT_EQ(bitmap, nullptr);
}

TEST_F(GdiplusImages, ScreenDpiGoesToNewImages)
{
    // New images take the resolution set here; 96 is set again at the end so that later tests do
    // not start at 120.
    velmora::platform::SetScreenDpi(120);
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    REAL dpi = 0;
    EXPECT_EQ(GdipGetImageHorizontalResolution(bitmap, &dpi), Ok);
    EXPECT_EQ(dpi, 120.0f);
    GdipDisposeImage(bitmap);
    velmora::platform::SetScreenDpi(96);
}

TEST_F(GdiplusImages, LockHandsOutTheRowsOnceAndWritesGoThrough)
{
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(4, 3, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    // The lock covers columns 1 to 2 and rows 1 to 2 of the 4 by 3 image.
    const GpRect area{1, 1, 2, 2};
    BitmapData data{};
    ASSERT_EQ(GdipBitmapLockBits(bitmap, &area, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data),
              Ok);
    EXPECT_EQ(data.Width, 2u);
    EXPECT_EQ(data.Height, 2u);
    // The stride is a whole image row, 4 pixels of 4 bytes, not the 2-pixel locked width, so rows
    // of the locked area lie 16 bytes apart.
    EXPECT_EQ(data.Stride, 16);
    EXPECT_EQ(data.PixelFormat, PixelFormat32bppARGB);
    auto* bytes = static_cast<std::uint8_t*>(data.Scan0);
    // B, G, R, A in memory.
    const std::uint8_t bgra[] = {0x10, 0x20, 0x30, 0x40};
    // One stride down and one pixel across from the area's origin (1, 1) is pixel (2, 2); its
    // bytes must read back as 0x40302010.
    std::memcpy(bytes + data.Stride + 4, bgra, 4);

    BitmapData second{};
    // While the lock is held, a second lock and any pixel read are refused with WrongState.
    EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second), WrongState);
    ARGB pixel = 0;
    EXPECT_EQ(GdipBitmapGetPixel(bitmap, 2, 2, &pixel), WrongState);
    EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &data), Ok);
    // A second unlock is refused, and pixel reads work again only after the first unlock.
    EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &data), WrongState);
    EXPECT_EQ(GdipBitmapGetPixel(bitmap, 2, 2, &pixel), Ok);
    EXPECT_EQ(pixel, 0x40302010u);

    // Refused locks hand out nothing.
    const GpRect refused[] = {{3, 0, 2, 1}, {0, 2, 1, 2}, {-1, 0, 1, 1}, {0, 0, 0, 1}};
    for (const GpRect& rect : refused) {
        BitmapData none{};
        // Scan0 starts non-null, so the check after the call shows that a refusal clears it.
        none.Scan0 = &pixel;
        EXPECT_EQ(GdipBitmapLockBits(bitmap, &rect, ImageLockModeRead, PixelFormat32bppARGB, &none), InvalidParameter);
        EXPECT_EQ(none.Scan0, nullptr);
        EXPECT_EQ(none.Width, 0u);
    }
    EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, 0x00021808 /* 24-bit RGB */, &data),
              InvalidParameter);
    EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok)
        << "the refusals left the image unlocked";
    GdipBitmapUnlockBits(bitmap, &data);
    GdipDisposeImage(bitmap);
}

TEST_F(GdiplusImages, AreaCloneCopiesAndKeepsTheFormat)
{
    GpBitmap* source = nullptr;
    ASSERT_EQ(DecodeThroughStream(ResourceBytes(u"COLOUR_RGBA"), &source), Ok);
    GpBitmap* clone = nullptr;
    // Columns 1 to 2 of both rows of the 3 by 2 colour image, which are indices 1, 2, 4 and 5 of
    // its pixel list.
    ASSERT_EQ(GdipCloneBitmapAreaI(1, 0, 2, 2, PixelFormat32bppARGB, source, &clone), Ok);
    EXPECT_EQ(Pixels(clone), (std::vector<ARGB>{0x8000FF00, 0x000000FF, 0xFFFFFFFF, 0xC8010203}));
    PixelFormat format = 0;
    GdipGetImagePixelFormat(clone, &format);
    EXPECT_EQ(format, PixelFormat32bppARGB);
    // The test writes into the clone and then reads the source, which shows that the two have
    // separate pixels.
    GdipBitmapSetPixel(clone, 0, 0, 0);
    EXPECT_EQ(Pixels(source)[1], 0x8000FF00u) << "a copy, not a view";
    EXPECT_NE(clone, source);

    GpBitmap* outside = reinterpret_cast<GpBitmap*>(16);
    // From x 2, a width of 2 reaches x 4, past the width of 3, so the clone is refused and the
    // output is set to null.
    EXPECT_EQ(GdipCloneBitmapAreaI(2, 0, 2, 2, PixelFormat32bppARGB, source, &outside), InvalidParameter);
    EXPECT_EQ(outside, nullptr);
    GdipDisposeImage(clone);
    GdipDisposeImage(source);
}

TEST_F(GdiplusImages, NullAndForeignHandlesAreInvalidParameters)
{
    GpBitmap* disposed = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &disposed), Ok);
    ASSERT_EQ(GdipDisposeImage(disposed), Ok);
    GpBitmap* next = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &next), Ok);
    // Because handles are not reused, the disposed pointer stays invalid even while another image
    // is live.
    EXPECT_NE(next, disposed) << "handles are never reused";

    int local = 0;
    // Null, a disposed handle, and an address never returned by a create call: every call, dispose
    // included, must reject all three.
    for (GpBitmap* bad : {static_cast<GpBitmap*>(nullptr), disposed, reinterpret_cast<GpBitmap*>(&local)}) {
        ARGB pixel = 0;
        UINT size = 0;
        BitmapData data{};
        GpBitmap* clone = nullptr;
        EXPECT_EQ(GdipBitmapGetPixel(bad, 0, 0, &pixel), InvalidParameter);
        EXPECT_EQ(GdipBitmapSetPixel(bad, 0, 0, 0), InvalidParameter);
        EXPECT_EQ(GdipGetImageWidth(bad, &size), InvalidParameter);
        EXPECT_EQ(GdipBitmapLockBits(bad, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
        EXPECT_EQ(GdipBitmapUnlockBits(bad, &data), InvalidParameter);
        EXPECT_EQ(GdipCloneBitmapAreaI(0, 0, 1, 1, PixelFormat32bppARGB, bad, &clone), InvalidParameter);
        EXPECT_EQ(GdipDisposeImage(bad), InvalidParameter);
    }
    GdipDisposeImage(next);
}

} // namespace
