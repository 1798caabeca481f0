// GDI+ images: 32-bit ARGB pixels in our own memory (or the caller's, for
// GdipCreateBitmapFromScan0), behind handles that are never reused.
#include "GdiplusDraw.h"
#include "Png.h"
#include "UiControl.h"
#include "gdiplus.h"
#include "platform/PathMapping.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>

using namespace Gdiplus;

namespace velmora::platform {

namespace {

struct Image {
    int width = 0;
    int height = 0;
    // Bytes from one row to the next.
    int stride = 0;
    unsigned char* rows = nullptr;
    // The pixels, unless the image lies over the caller's memory.
    std::vector<std::uint32_t> own;
    REAL dpiX = 96;
    REAL dpiY = 96;
    // Set between GdipBitmapLockBits and GdipBitmapUnlockBits. Meanwhile pixel reads and writes,
    // clones, a second lock and HeldImageBits get WrongState.
    bool locked = false;

    // No bounds check here; callers test Contains or ContainsArea first.
    std::uint32_t& At(int x, int y) { return reinterpret_cast<std::uint32_t*>(rows + std::ptrdiff_t{y} * stride)[x]; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    bool ContainsArea(INT x, INT y, INT w, INT h) const
    {
        // Written as w <= width - x rather than x + w <= width, so large sizes cannot overflow
        // int. A zero or negative size is rejected.
        return x >= 0 && y >= 0 && w > 0 && h > 0 && w <= width - x && h <= height - y;
    }
};

struct Images {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::unique_ptr<Image>> byHandle;
    // Handles are counter values shifted left by 4: never reused (a cache
    // keyed by an image's handle never meets a dead image's), and spread in
    // bits 4 and up as heap addresses are.
    std::uintptr_t lastHandle = 0;

    Image* FindLocked(const void* handle)
    {
        const auto found = byHandle.find(reinterpret_cast<std::uintptr_t>(handle));
        return found != byHandle.end() ? found->second.get() : nullptr;
    }

    GpBitmap* AddLocked(std::unique_ptr<Image> image)
    {
        // The first image gets handle 16 and the next 32. A disposed image's handle value is not
        // given out again.
        const std::uintptr_t handle = ++lastHandle << 4;
        byHandle.emplace(handle, std::move(image));
        return reinterpret_cast<GpBitmap*>(handle);
    }
};

Images& State()
{
    // Created on first use and never destroyed.
    static auto* images = new Images;
    return *images;
}

// Counts GdiplusStartup calls, only to number the tokens.
std::atomic<unsigned> startups{0};

// A new image in memory of its own, black and transparent; null when there is
// no memory for it.
std::unique_ptr<Image> NewImage(int width, int height)
{
    auto image = std::make_unique<Image>();
    try {
        // The product is taken in size_t, so 50000 x 50000 pixels does not overflow int. A failed
        // allocation returns null instead of throwing.
        image->own.assign(static_cast<std::size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->stride = width * 4;
    image->rows = reinterpret_cast<unsigned char*>(image->own.data());
    image->dpiX = image->dpiY = static_cast<REAL>(GetScreenDpi());
    return image;
}

Status AddDecoded(png::Result result, PixelImage& decoded, GpBitmap** bitmap)
{
    // Maps each decoder result to a status; only Ok goes on to make an image.
    switch (result) {
    case png::Result::NotPng:
        return UnknownImageFormat;
    case png::Result::Damaged:
        return GenericError;
    case png::Result::OutOfMemory:
        return OutOfMemory;
    case png::Result::Ok:
        break;
    }
    auto image = std::make_unique<Image>();
    image->width = decoded.width;
    image->height = decoded.height;
    image->stride = decoded.width * 4;
    // The decoded pixels are moved, not copied, and `rows` is taken from `own` after the move.
    image->own = std::move(decoded.pixels);
    image->rows = reinterpret_cast<unsigned char*>(image->own.data());
    // PNG files here carry no resolution GDI+ would honour differently; the
    // screen's is what a drawing at 1:1 expects.
    image->dpiX = image->dpiY = static_cast<REAL>(GetScreenDpi());
    std::lock_guard guard(State().lock);
    *bitmap = State().AddLocked(std::move(image));
    return Ok;
}

class StreamSource final : public png::Source {
public:
    explicit StreamSource(IStream* stream) : stream_(stream) {}
    std::size_t Read(void* buffer, std::size_t size) override
    {
        ULONG got = 0;
        // The size is cast to ULONG. A failed read gives 0 bytes, the same answer as the end of
        // the stream.
        const HRESULT result = stream_->Read(buffer, static_cast<ULONG>(size), &got);
        return FAILED(result) ? 0 : got;
    }

private:
    IStream* stream_;
};

class FileSource final : public png::Source {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    std::size_t Read(void* buffer, std::size_t size) override
    {
        for (;;) {
            // A read cut short by a signal is retried. Any other error gives 0 bytes, as at the
            // end of the file.
            const ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                return 0;
        }
    }

private:
    int fd_;
};

// Runs `use` on the live image behind a handle, under the table's lock;
// InvalidParameter for a null or foreign handle.
template <class Use>
Status WithImage(const void* handle, Use use)
{
    // The lock is held while `use` runs. `use` may call only lock-free helpers such as AddLocked,
    // never anything that takes this lock again.
    std::lock_guard guard(State().lock);
    Image* image = State().FindLocked(handle);
    if (image == nullptr)
        return InvalidParameter;
    return use(*image);
}

} // namespace

namespace gdiplus {

// The images' lock is taken here and kept by lock_ until destruction. Until then the image cannot
// be disposed, locked or changed through these functions.
HeldImageBits::HeldImageBits(GpImage* handle) : lock_(State().lock)
{
    Image* image = State().FindLocked(handle);
    // A missing image, or one with zero width or height, leaves the status at its default of
    // InvalidParameter.
    if (image == nullptr || !image->ContainsArea(0, 0, image->width, image->height))
        return;
    if (image->locked) {
        status_ = WrongState;
        return;
    }
    status_ = Ok;
    width_ = image->width;
    height_ = image->height;
    stride_ = image->stride;
    rows_ = image->rows;
}

} // namespace gdiplus

// The number of handles not yet disposed.
std::size_t LiveGdiplusImageCount()
{
    std::lock_guard guard(State().lock);
    return State().byHandle.size();
}

std::vector<std::uint8_t> EncodePng(const PixelImage& image, bool withAlpha)
{
    return png::Encode(image, withAlpha);
}

std::optional<PixelImage> DecodePng(std::span<const std::uint8_t> bytes)
{
    class MemorySource final : public png::Source {
    public:
        explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
        std::size_t Read(void* buffer, std::size_t size) override
        {
            // Copies at most `size` of the remaining bytes and consumes them, so the decoder reads
            // each byte once, in order. It returns 0 at the end.
            const std::size_t n = std::min(size, bytes_.size());
            std::memcpy(buffer, bytes_.data(), n);
            bytes_ = bytes_.subspan(n);
            return n;
        }

    private:
        std::span<const std::uint8_t> bytes_;
    } source(bytes);
    PixelImage image;
    // Any decoder result other than Ok, damaged data included, gives no image.
    if (png::Decode(source, image) != png::Result::Ok)
        return std::nullopt;
    return image;
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (token == nullptr || input == nullptr)
        return InvalidParameter;
    // Only version 1 is accepted.
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    if (output != nullptr)
        *output = GdiplusStartupOutput{};
    *token = startups.fetch_add(1, std::memory_order_relaxed) + 1;
    return Ok;
}

// The token is ignored; every call releases the font libraries.
void WINAPI GdiplusShutdown(ULONG_PTR)
{
    ReleaseFontLibraries();
}

Status WINAPI GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap)
{
    // The result is set to null before the other checks, so every failure leaves it null.
    if (bitmap == nullptr)
        return InvalidParameter;
    *bitmap = nullptr;
    if (stream == nullptr)
        return InvalidParameter;
    StreamSource source(stream);
    PixelImage decoded;
    return AddDecoded(png::Decode(source, decoded), decoded, bitmap);
}

Status WINAPI GdipCreateBitmapFromFile(LPCWSTR fileName, GpBitmap** bitmap)
{
    if (bitmap == nullptr)
        return InvalidParameter;
    *bitmap = nullptr;
    if (fileName == nullptr)
        return InvalidParameter;
    // The Windows path is mapped to a host path first. A malformed name gives InvalidParameter,
    // and a name with no host file gives FileNotFound.
    const MappedPath mapped = MapWindowsPath(fileName);
    if (mapped.status != MappedPath::Status::Found)
        return mapped.status == MappedPath::Status::InvalidName ? InvalidParameter : FileNotFound;
    // The descriptor is closed once decoding ends, whatever the result.
    const int fd = OpenBeneathDataRoot(mapped.host, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FileNotFound;
    FileSource source(fd);
    PixelImage decoded;
    const png::Result result = png::Decode(source, decoded);
    ::close(fd);
    return AddDecoded(result, decoded, bitmap);
}

Status WINAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                        GpBitmap** bitmap)
{
    if (bitmap == nullptr)
        return InvalidParameter;
    *bitmap = nullptr;
    // Capping width at INT_MAX / 4 keeps width * 4, the row length in bytes, within int.
    if (width <= 0 || height <= 0 || format != PixelFormat32bppARGB || width > INT_MAX / 4)
        return InvalidParameter;
    std::unique_ptr<Image> image;
    // With no caller memory the stride argument is ignored, and the image gets memory of its own.
    if (scan0 == nullptr) {
        image = NewImage(width, height);
        if (image == nullptr)
            return OutOfMemory;
    } else {
        // Over caller memory the stride must keep rows 4-byte aligned and be at least one row
        // long, in either direction. For width 3, strides 12, 16 and -12 pass; 10 and 8 fail.
        if (stride % 4 != 0 || (stride >= 0 ? stride : -stride) < width * 4)
            return InvalidParameter;
        image = std::make_unique<Image>();
        image->width = width;
        image->height = height;
        image->stride = stride;
        // The pixels stay the caller's. The image only points at them, so they must outlast it.
        image->rows = scan0;
        image->dpiX = image->dpiY = static_cast<REAL>(GetScreenDpi());
    }
    std::lock_guard guard(State().lock);
    *bitmap = State().AddLocked(std::move(image));
    return Ok;
}

Status WINAPI GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format, GpBitmap* source,
                                   GpBitmap** clone)
{
    if (clone == nullptr)
        return InvalidParameter;
    *clone = nullptr;
    return WithImage(source, [&](Image& image) {
        // DontCare is accepted as well; the copy is 32-bit ARGB either way.
        if (format != PixelFormat32bppARGB && format != PixelFormatDontCare)
            return InvalidParameter;
        if (!image.ContainsArea(x, y, width, height))
            return InvalidParameter;
        if (image.locked)
            return WrongState;
        std::unique_ptr<Image> copy = NewImage(width, height);
        if (copy == nullptr)
            return OutOfMemory;
        // The copy keeps the source's resolution, not the screen's that NewImage gave it.
        copy->dpiX = image.dpiX;
        copy->dpiY = image.dpiY;
        // Copied row by row because the source's stride may be longer than the area, or negative,
        // while the copy's rows are packed.
        for (int row = 0; row < height; ++row)
            std::memcpy(&copy->At(0, row), &image.At(x, y + row), std::size_t(width) * 4);
        *clone = State().AddLocked(std::move(copy));
        return Ok;
    });
}

Status WINAPI GdipDisposeImage(GpImage* image)
{
    std::lock_guard guard(State().lock);
    // Erasing destroys the image and frees any pixels of its own. Disposing the same handle again
    // finds nothing and gives InvalidParameter.
    return State().byHandle.erase(reinterpret_cast<std::uintptr_t>(image)) == 1 ? Ok : InvalidParameter;
}

Status WINAPI GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color)
{
    if (color == nullptr)
        return InvalidParameter;
    return WithImage(bitmap, [&](Image& image) {
        if (!image.Contains(x, y))
            return InvalidParameter;
        if (image.locked)
            return WrongState;
        *color = image.At(x, y);
        return Ok;
    });
}

Status WINAPI GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color)
{
    return WithImage(bitmap, [&](Image& image) {
        if (!image.Contains(x, y))
            return InvalidParameter;
        if (image.locked)
            return WrongState;
        image.At(x, y) = color;
        return Ok;
    });
}

Status WINAPI GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                                 BitmapData* data)
{
    if (data == nullptr)
        return InvalidParameter;
    *data = BitmapData{};
    return WithImage(bitmap, [&](Image& image) {
        // No rectangle means the whole image.
        const GpRect area = rect != nullptr ? *rect : GpRect{0, 0, image.width, image.height};
        // At least one of read and write must be set, and no other flag bit.
        const UINT access = ImageLockModeRead | ImageLockModeWrite;
        if ((flags & access) == 0 || (flags & ~access) != 0 || format != PixelFormat32bppARGB ||
            !image.ContainsArea(area.X, area.Y, area.Width, area.Height))
            return InvalidParameter;
        if (image.locked)
            return WrongState;
        image.locked = true;
        data->Width = static_cast<UINT>(area.Width);
        data->Height = static_cast<UINT>(area.Height);
        // The stride is the whole image's, so the caller steps from row to row of the area by it.
        // Scan0 points at the area's top-left pixel.
        data->Stride = image.stride;
        data->PixelFormat = PixelFormat32bppARGB;
        data->Scan0 = &image.At(area.X, area.Y);
        return Ok;
    });
}

Status WINAPI GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data)
{
    if (data == nullptr)
        return InvalidParameter;
    return WithImage(bitmap, [&](Image& image) {
        // Unlocking an image that is not locked gives WrongState. The contents of data are not
        // checked against the lock.
        if (!image.locked)
            return WrongState;
        image.locked = false;
        return Ok;
    });
}

Status WINAPI GdipGetImageWidth(GpImage* handle, UINT* width)
{
    if (width == nullptr)
        return InvalidParameter;
    return WithImage(handle, [&](Image& image) {
        *width = static_cast<UINT>(image.width);
        return Ok;
    });
}

Status WINAPI GdipGetImageHeight(GpImage* handle, UINT* height)
{
    if (height == nullptr)
        return InvalidParameter;
    return WithImage(handle, [&](Image& image) {
        *height = static_cast<UINT>(image.height);
        return Ok;
    });
}

Status WINAPI GdipGetImageBounds(GpImage* handle, GpRectF* bounds, GpUnit* unit)
{
    if (bounds == nullptr || unit == nullptr)
        return InvalidParameter;
    return WithImage(handle, [&](Image& image) {
        *bounds = GpRectF{0, 0, static_cast<REAL>(image.width), static_cast<REAL>(image.height)};
        *unit = UnitPixel;
        return Ok;
    });
}

Status WINAPI GdipGetImagePixelFormat(GpImage* handle, PixelFormat* format)
{
    if (format == nullptr)
        return InvalidParameter;
    // Every image reports 32-bit ARGB.
    return WithImage(handle, [&](Image&) {
        *format = PixelFormat32bppARGB;
        return Ok;
    });
}

Status WINAPI GdipGetImageHorizontalResolution(GpImage* handle, REAL* dpi)
{
    if (dpi == nullptr)
        return InvalidParameter;
    return WithImage(handle, [&](Image& image) {
        *dpi = image.dpiX;
        return Ok;
    });
}

Status WINAPI GdipBitmapSetResolution(GpBitmap* bitmap, REAL dpiX, REAL dpiY)
{
    // Written as !(dpi > 0) so that NaN is rejected along with zero and negative values.
    if (!(dpiX > 0) || !(dpiY > 0))
        return InvalidParameter;
    return WithImage(bitmap, [&](Image& image) {
        image.dpiX = dpiX;
        image.dpiY = dpiY;
        return Ok;
    });
}

Status WINAPI GdipGetImageVerticalResolution(GpImage* handle, REAL* dpi)
{
    if (dpi == nullptr)
        return InvalidParameter;
    return WithImage(handle, [&](Image& image) {
        *dpi = image.dpiY;
        return Ok;
    });
}

} // extern "C"
