#pragma once

// Windows' headers go before OpenGL's, which needs their calling
// convention markers.
#include <windows.h>

#include <GL/gl.h>

#include <cstdint>

namespace HV {

// Reads OpenGL's error state until it is clean. The OpenGL wrappers do not
// report errors; they only make sure one of theirs is not taken for the
// caller's.
void ClearGLErrors();

// The smallest power of two not below n, at most 16384 (the largest texture
// side drivers of this class accept); 0 for n below 1.
int NextPowerOfTwo(int n);

// Pixels on their way into a texture: a plain record that may own its data.
class LGLPixelImage
{
public:
    LGLPixelImage() = default;
    ~LGLPixelImage() { Free(); }
    LGLPixelImage(const LGLPixelImage&) = delete;
    LGLPixelImage& operator=(const LGLPixelImage&) = delete;
    LGLPixelImage(LGLPixelImage&& other) noexcept { Move(other); }
    LGLPixelImage& operator=(LGLPixelImage&& other) noexcept
    {
        if (this != &other) {
            Free();
            Move(other);
        }
        return *this;
    }

    // Every field 0; owned data is not freed.
    void Clear();
    // Frees owned data, then clears.
    void Free();
    // Takes over `other`'s fields (and ownership) and clears it.
    void Move(LGLPixelImage& other);
    // Describes pixels the record does not own, after freeing its own.
    void SetExternal(void* pixels, std::int32_t stride, std::int32_t pixelBytes, std::int32_t imageWidth,
                     std::int32_t imageHeight, GLenum pixelFormat, GLenum pixelType);

    // Becomes an owned 8-bit alpha image of w x h converted from a 32-bit
    // image: dark pixels opaque, a pixel of all zeros transparent. The
    // source's own alpha is not read.
    void MakeAlpha(std::int32_t w, std::int32_t h, const LGLPixelImage& source);
    void MakeAlpha(std::int32_t w, std::int32_t h);
    // Becomes an owned copy of `source` scaled to w x h (gluScaleImage).
    void Rescale(std::int32_t w, std::int32_t h, const LGLPixelImage& source);
    void Rescale(std::int32_t w, std::int32_t h);
    // Into the bound texture of `target`: level 0 at the top-left corner,
    // or every mipmap level built from the image.
    void Upload(GLenum target, GLint internalFormat, bool mipmaps) const;

    GLenum format = 0;
    GLenum type = 0;
    bool ownsData = false;
    std::uint8_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowStride = 0;
    std::int32_t bytesPerPixel = 0;
};

} // namespace HV
