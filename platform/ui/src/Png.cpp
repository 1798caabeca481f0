/*
 * Decodes PNG data from a Source into a PixelImage of 32-bit pixels and encodes a PixelImage back
 * into a byte vector, using libpng. Decode checks the 8-byte signature itself, then gives libpng
 * the source through ReadFromSource and runs DecodeRows, the only part under setjmp. libpng errors
 * reach OnError, which long-jumps back there. Encode mirrors this: it builds row pointers into the
 * image first, then runs EncodeRows, which writes through WriteToVector. The callers free the
 * rows, destroy the libpng structures and reset the output on failure; warnings are dropped.
 */
#include "Png.h"

#include <png.h>

#include <cstring>
#include <new>

namespace velmora::platform::png {

namespace {

// Bigger images are refused as out of memory: GDI+ strides are 32-bit, and no
// skin image comes near.
constexpr std::size_t kMaxImageBytes = std::size_t{1} << 30;

[[noreturn]] void OnError(png_structp png, png_const_charp)
{
    // The message is ignored; the jump lands at the setjmp in DecodeRows or EncodeRows, which then
    // reports failure.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromSource(png_structp png, png_bytep data, png_size_t size)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    std::size_t done = 0;
    // Source::Read may return fewer bytes than asked, so the loop keeps reading. A zero read means
    // end or failure and becomes a libpng error, so a truncated file yields Damaged.
    while (done < size) {
        const std::size_t got = source->Read(data + done, size - done);
        if (got == 0)
            png_error(png, "cut short");
        done += got;
    }
}

// The part between set-up and clean-up, where libpng may jump back to the
// setjmp on an error: it holds no object with a destructor, and everything it
// fills lives in the caller.
Result DecodeRows(png_structp png, png_infop info, PixelImage& image, png_bytep* volatile& rows)
{
    // A nonzero return means OnError jumped back; `rows` may already be allocated by then, and
    // Decode frees it.
    if (setjmp(png_jmpbuf(png)))
        return Result::Damaged;

    // Decode has already consumed the signature, so libpng must not read it again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // These transforms leave every pixel as 4 bytes in B,G,R,A order, which is one 0xAARRGGBB
    // value in a little-endian uint32.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // If the transforms did not give exactly 4 bytes per pixel, the rows would not fit the pixel
    // buffer.
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4)
        return Result::Damaged;
    // Example: 20000 by 20000 pixels at 4 bytes is 1.6e9 bytes, which exceeds 1 << 30
    // (1073741824), so it is refused before any allocation.
    if (std::size_t{width} * height * 4 > kMaxImageBytes)
        return Result::OutOfMemory;
    try {
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.pixels.assign(std::size_t{width} * height, 0);
        rows = new png_bytep[height];
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    // Each row pointer points at element y*width of image.pixels, so libpng writes straight into
    // the image.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(image.pixels.data() + std::size_t{y} * width);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return Result::Ok;
}

void WriteToVector(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        // libpng may call this several times; each chunk is appended after the previous ones.
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    // Outside the handler: libpng leaves by a long jump.
    if (!stored)
        png_error(png, "out of memory");
}

void Flush(png_structp) {}

// As DecodeRows: where libpng may jump back to the setjmp, nothing with a
// destructor, and nothing of the caller's changed that the jump could undo.
bool EncodeRows(png_structp png, png_infop info, const PixelImage& image, bool withAlpha, png_bytepp rows,
                std::vector<std::uint8_t>& out)
{
    // On a jump, Encode clears whatever partial output was appended.
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_write_fn(png, &out, WriteToVector, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // In write mode, the filler setting tells libpng that each input pixel carries a fourth byte
    // to drop, so RGB output still reads 4-byte pixels.
    png_set_bgr(png);
    if (!withAlpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

Result Decode(Source& source, PixelImage& image)
{
    png_byte signature[8];
    std::size_t got = 0;
    while (got < sizeof signature) {
        const std::size_t n = source.Read(signature + got, sizeof signature - got);
        if (n == 0)
            break;
        got += n;
    }
    // Too few bytes or a mismatch gives NotPng before any libpng structure is created.
    if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0)
        return Result::NotPng;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr)
        return Result::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Result::OutOfMemory;
    }
    png_set_read_fn(png, &source, ReadFromSource);
    // The pointer is volatile so a value assigned before a long jump is still seen here and freed.
    png_bytep* volatile rows = nullptr;
    const Result result = DecodeRows(png, info, image, rows);
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    // On every failure the image is reset, so a caller never keeps a partly filled one.
    if (result != Result::Ok)
        image = PixelImage{};
    return result;
}

std::vector<std::uint8_t> Encode(const PixelImage& image, bool withAlpha)
{
    std::vector<std::uint8_t> out;
    // The const_cast below only satisfies libpng's row type; writing reads these rows and does not
    // change them.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(
            const_cast<std::uint32_t*>(image.pixels.data() + static_cast<std::size_t>(y) * image.width));

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr)
        return {};
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    const bool written = EncodeRows(png, info, image, withAlpha, rows.data(), out);
    png_destroy_write_struct(&png, &info);
    if (!written)
        out.clear();
    return out;
}

} // namespace velmora::platform::png
