/*
 * Holds a pixel image that owns or borrows its rows, and converts, rescales and uploads it with
 * the unpack layout taken from its stride. Each conversion builds a new owned image, frees the old
 * data, then moves the new one in, so the image ends up owning its result. Error draining and
 * power-of-two sizing for the renderer live here as well.
 */
#include "Renderer/OpenGL/GLPixelImage.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace HV {
namespace {

constexpr int kLargestTextureSide = 0x4000;

// Rows padded to 4 bytes, as GL's default pack alignment expects them.
std::int32_t PaddedStride(std::int32_t w, std::int32_t pixelBytes)
{
    // E.g. 5 pixels of 3 bytes make 15 bytes, padded to 16.
    return (std::max(w, 0) * pixelBytes + 3) & ~3;
}

// The unpack alignment for rows of `stride` bytes: the smallest power of two
// above the bytes by which a row overhangs whole pixels.
GLint UnpackAlignment(std::int32_t stride, std::int32_t pixelBytes)
{
    // For a 16-byte row of 3-byte pixels the overhang is 1, giving alignment 2, and the row length
    // set from it is 16 / 3 = 5 pixels.
    const std::int32_t overhang = stride % pixelBytes;
    GLint alignment = 1;
    while (alignment <= overhang)
        alignment *= 2;
    return alignment;
}

void SetUnpackLayout(std::int32_t stride, std::int32_t pixelBytes)
{
    // A pixel size of 0 would divide by zero below, so the layout is left unchanged.
    if (pixelBytes <= 0)
        return;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / pixelBytes);
    glPixelStorei(GL_UNPACK_ALIGNMENT, UnpackAlignment(stride, pixelBytes));
}

} // namespace

void ClearGLErrors()
{
    // Bounded: without a current context some implementations keep
    // answering the same error.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

int NextPowerOfTwo(int n)
{
    if (n < 1)
        return 0;
    int power = 1;
    // Doubling stops at 16384, so larger inputs come back smaller than n: 300 gives 512, 20000
    // gives 16384, and anything below 1 gives 0.
    while (power < n && power < kLargestTextureSide)
        power *= 2;
    return power;
}

void LGLPixelImage::Clear()
{
    format = 0;
    type = 0;
    ownsData = false;
    data = nullptr;
    width = 0;
    height = 0;
    rowStride = 0;
    bytesPerPixel = 0;
}

void LGLPixelImage::Free()
{
    if (ownsData)
        delete[] data;
    Clear();
}

void LGLPixelImage::Move(LGLPixelImage& other)
{
    format = other.format;
    type = other.type;
    ownsData = other.ownsData;
    data = other.data;
    width = other.width;
    height = other.height;
    rowStride = other.rowStride;
    bytesPerPixel = other.bytesPerPixel;
    // The other image is left not owning the data, so freeing it later does not delete what this
    // image now holds.
    other.Clear();
}

void LGLPixelImage::SetExternal(void* pixels, std::int32_t stride, std::int32_t pixelBytes, std::int32_t imageWidth,
                                std::int32_t imageHeight, GLenum pixelFormat, GLenum pixelType)
{
    // Free's Clear leaves ownsData false, so the new pixels are only borrowed.
    Free();
    data = static_cast<std::uint8_t*>(pixels);
    rowStride = stride;
    bytesPerPixel = pixelBytes;
    width = imageWidth;
    height = imageHeight;
    format = pixelFormat;
    type = pixelType;
}

void LGLPixelImage::MakeAlpha(std::int32_t w, std::int32_t h, const LGLPixelImage& source)
{
    LGLPixelImage alpha;
    alpha.format = GL_ALPHA;
    alpha.type = GL_UNSIGNED_BYTE;
    alpha.bytesPerPixel = 1;
    alpha.width = std::max(w, 0);
    alpha.height = std::max(h, 0);
    alpha.rowStride = PaddedStride(alpha.width, 1);
    // The buffer is zero-filled, so rows and columns the source does not cover stay transparent.
    alpha.data = new std::uint8_t[static_cast<std::size_t>(alpha.rowStride) * alpha.height]();
    alpha.ownsData = true;

    // Only a 32-bit source has pixels to read; anything else leaves the
    // image transparent.
    if (source.data != nullptr && source.bytesPerPixel == 4) {
        const std::int32_t rows = std::min(alpha.height, source.height);
        const std::int32_t columns = std::min(alpha.width, source.width);
        for (std::int32_t i = 0; i < rows; ++i) {
            const std::uint8_t* in = source.data + static_cast<std::ptrdiff_t>(i) * source.rowStride;
            std::uint8_t* out = alpha.data + static_cast<std::ptrdiff_t>(i) * alpha.rowStride;
            for (std::int32_t j = 0; j < columns; ++j) {
                // Bytes are read as blue, green, red, alpha from lowest to highest.
                const std::uint32_t p = std::uint32_t{in[4 * j]} | std::uint32_t{in[4 * j + 1]} << 8 |
                                        std::uint32_t{in[4 * j + 2]} << 16 | std::uint32_t{in[4 * j + 3]} << 24;
                if (p == 0) {
                    out[j] = 0;
                    continue;
                }
                const double red = (p >> 16) & 0xFF;
                const double green = (p >> 8) & 0xFF;
                const double blue = p & 0xFF;
                // Alpha is 255 minus the weighted brightness, so dark pixels come out opaque:
                // white gives 0, and bytes 0, 0, 0, 255 give 255, while an all-zero pixel stays 0.
                out[j] = static_cast<std::uint8_t>(255 - static_cast<int>(0.59 * green + 0.3 * red + 0.11 * blue));
            }
        }
    }
    Free();
    Move(alpha);
}

void LGLPixelImage::MakeAlpha(std::int32_t w, std::int32_t h)
{
    LGLPixelImage source(std::move(*this));
    MakeAlpha(w, h, source);
}

void LGLPixelImage::Rescale(std::int32_t w, std::int32_t h, const LGLPixelImage& source)
{
    LGLPixelImage scaled;
    scaled.format = source.format;
    scaled.type = source.type;
    scaled.bytesPerPixel = source.bytesPerPixel;
    scaled.width = std::max(w, 0);
    scaled.height = std::max(h, 0);
    scaled.rowStride = PaddedStride(scaled.width, scaled.bytesPerPixel);
    scaled.data = new std::uint8_t[static_cast<std::size_t>(scaled.rowStride) * scaled.height]();
    scaled.ownsData = true;

    // Empty sizes skip scaling and keep the zero-filled buffer.
    if (source.data != nullptr && source.width > 0 && source.height > 0 && scaled.width > 0 && scaled.height > 0) {
        SetUnpackLayout(source.rowStride, source.bytesPerPixel);
        // gluScaleImage writes its result with the pack alignment; 4 matches the padded rows of
        // the new buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gluScaleImage(source.format, source.width, source.height, source.type, source.data, scaled.width,
                      scaled.height, scaled.type, scaled.data);
        ClearGLErrors();
    }
    Free();
    Move(scaled);
}

void LGLPixelImage::Rescale(std::int32_t w, std::int32_t h)
{
    LGLPixelImage source(std::move(*this));
    Rescale(w, h, source);
}

void LGLPixelImage::Upload(GLenum target, GLint internalFormat, bool mipmaps) const
{
    SetUnpackLayout(rowStride, bytesPerPixel);
    // gluBuild2DMipmaps makes every level; otherwise only level 0 is replaced at (0, 0), which
    // needs a texture already at least this large.
    if (mipmaps)
        gluBuild2DMipmaps(target, internalFormat, width, height, format, type, data);
    else
        glTexSubImage2D(target, 0, 0, 0, width, height, format, type, data);
    ClearGLErrors();
}

} // namespace HV
