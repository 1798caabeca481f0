// The OpenGL resources: pixel images, textures, display lists, the polygon
// tessellator and the render context, on a real (software) OpenGL context.
#include "Renderer/OpenGL/GLDisplayList.h"
#include "Renderer/OpenGL/GLPixelImage.h"
#include "Renderer/OpenGL/GLPolygon.h"
#include "Renderer/OpenGL/GLRenderContextInfo.h"
#include "Renderer/OpenGL/GLTexture.h"

#include "GLTestSupport.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace HV {
namespace {

using velmora::test::Feedback;
using velmora::test::GLWindow;
using velmora::test::Rgba;

// A 32-bit BGRA image whose pixel (x, y) is (red x, green y, blue 7, opaque).
struct PatternImage {
    // Packs each pixel so that, read as little-endian BGRA bytes, blue is 7, green is y, red is x
    // and alpha is 255. At only matches for coordinates up to 255, because larger values would
    // spill into the next channel.
    PatternImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h)
    {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                pixels[static_cast<std::size_t>(y) * w + x] = 0xFF000000u | std::uint32_t(x) << 16 | y << 8 | 7;
        }
    }
    // Described, not owned.
    LGLPixelImage Describe()
    {
        // SetExternal is given the pixels, a row stride of width × 4 bytes, 4 bytes per pixel, the
        // size and the BGRA layout, so the returned image points into this vector. The
        // PatternImage must outlive it.
        LGLPixelImage image;
        image.SetExternal(pixels.data(), width * 4, 4, width, height, GL_BGRA, GL_UNSIGNED_BYTE);
        return image;
    }
    // The RGBA bytes that glGetTexImage or a pixel read gives back for pattern pixel (x, y).
    static Rgba At(int x, int y) { return {std::uint8_t(x), std::uint8_t(y), 7, 255}; }

    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

// Non-positive inputs give 0, exact powers come back unchanged, 65 rounds up to 128, and anything
// past 16384 is clamped to 16384.
TEST(GLPixelImage, NextPowerOfTwo)
{
    const std::vector<std::pair<int, int>> cases{{-5, 0}, {0, 0},       {1, 1},        {3, 4},
                                                 {64, 64}, {65, 128}, {16384, 16384}, {20000, 16384}};
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(NextPowerOfTwo(n), expected) << n;
}

TEST(GLPixelImage, MakeAlphaTurnsDarknessIntoCoverage)
{
    // 0x00000000, opaque black, white, pure red (0.3 x 255 = 76.5), and a
    // black pixel whose zero alpha is not read.
    std::vector<std::uint32_t> source{0x00000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0x00000001u};
    // The source is 5 by 1 with a 20-byte stride, but MakeAlpha is asked for 5 by 2. The second
    // row exists only in the new buffer.
    LGLPixelImage image;
    image.SetExternal(source.data(), 20, 4, 5, 1, GL_BGRA, GL_UNSIGNED_BYTE);
    image.MakeAlpha(5, 2);
    EXPECT_TRUE(image.ownsData);
    EXPECT_EQ(image.format, GLenum{GL_ALPHA});
    EXPECT_EQ(image.bytesPerPixel, 1);
    EXPECT_EQ(image.rowStride, 8) << "rows padded to 4 bytes";
    // Coverage is 255 minus the luminance: white gives 0 and red gives 255 − 76 = 179. The
    // all-zero word gives 0, while 0x00000001, which has the same zero alpha, gives 255.
    EXPECT_EQ(std::vector<int>(image.data, image.data + 5), (std::vector<int>{0, 255, 0, 179, 255}));
    EXPECT_EQ(std::vector<int>(image.data + 8, image.data + 13), (std::vector<int>(5, 0)))
        << "rows past the source stay transparent";

    // The move leaves the source's data null, so only the moved-to image releases the owned
    // buffer.
    LGLPixelImage moved(std::move(image));
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(moved.width, 5);
}

// Each test gets its own 160 by 64 window and context from GLWindow, so textures and lists start
// fresh.
class GLResources : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 64;
    GLWindow gl_{kWidth, kHeight};
};

TEST_F(GLResources, ATextureHoldsItsImageInTheTopLeftCorner)
{
    PatternImage pattern(100, 30);
    LGLPixelImage image = pattern.Describe();
    const RCPtr<LGLTexture> texture(new LGLTexture);
    // The last argument divides the image size to give the logical size: 100 by 30 at 2.0 gives 50
    // by 15. The texture is padded to the next powers of two, 128 by 32.
    texture->Create(image, GL_RGBA8, 0, 2.0f);
    EXPECT_EQ(texture->GetTextureWidth(), 128);
    EXPECT_EQ(texture->GetTextureHeight(), 32);
    EXPECT_EQ(texture->GetImageWidth(), 100);
    EXPECT_EQ(texture->GetImageHeight(), 30);
    EXPECT_EQ(texture->GetLogicalWidth(), 50);
    EXPECT_EQ(texture->GetLogicalHeight(), 15);

    GLint width = 0;
    // Create leaves the new texture bound to GL_TEXTURE_2D, which is why these queries read it
    // back.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 128);
    std::vector<Rgba> texels(128 * 32);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 29}, {99, 29}, {42, 17}})
        EXPECT_EQ(texels[y * 128 + x], PatternImage::At(x, y)) << x << ", " << y;

    // Feedback records what Draw emits: two triangles forming one quad. Their largest texture
    // coordinates are the image's share of the texture, 100/128 = 0.78125 and 30/32 = 0.9375.
    const auto primitives =
        Feedback(kHeight, [&] { texture->Draw(0, 0, 100, 30, 10, 20, 110, 50); });
    ASSERT_EQ(primitives.size(), 2u);
    float maxS = 0, maxT = 0;
    for (const auto& p : primitives) {
        for (const auto& v : p.vertices) {
            maxS = std::max(maxS, v.s);
            maxT = std::max(maxT, v.t);
        }
    }
    EXPECT_FLOAT_EQ(maxS, 0.78125f);
    EXPECT_FLOAT_EQ(maxT, 0.9375f);
    EXPECT_EQ(velmora::test::QuadBoxes(primitives), (std::vector<std::array<float, 4>>{{10, 20, 110, 50}}));

    // Drawn one to one, the pixels are the image's.
    texture->Draw(0, 0, 100, 30, 10, 20, 110, 50);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "texturing is switched off again";
    for (auto [x, y] : {std::pair{0, 0}, {99, 29}, {57, 3}})
        EXPECT_EQ(gl_.Pixel(10 + x, 20 + y), PatternImage::At(x, y)) << x << ", " << y;
}

TEST_F(GLResources, RepeatingTexturesAreScaledToTheirPowerOfTwoSize)
{
    std::vector<std::uint32_t> pixels(100 * 30, 0xFF204080u);
    LGLPixelImage image;
    image.SetExternal(pixels.data(), 400, 4, 100, 30, GL_BGRA, GL_UNSIGNED_BYTE);
    const RCPtr<LGLTexture> texture(new LGLTexture);
    // With kRepeat the image itself is rescaled to 128 by 32 before upload, so the repeat wraps at
    // the image edge rather than at padding. The image then reports 128 and no longer 100.
    texture->Create(image, GL_RGBA8, LGLTexture::kRepeat, 1.0f);
    EXPECT_EQ(texture->GetImageWidth(), 128);
    EXPECT_EQ(texture->GetImageHeight(), 32);
    EXPECT_EQ(image.width, 128) << "the image was rescaled in place";
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    std::vector<Rgba> texels(128 * 32);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // 0xFF204080 read as BGRA bytes is red 0x20, green 0x40, blue 0x80, opaque.
    EXPECT_EQ(texels.back(), (Rgba{0x20, 0x40, 0x80, 0xFF})) << "the whole texture holds the image";
}

TEST_F(GLResources, AlphaTexturesAndTheirLife)
{
    std::vector<std::uint32_t> pixels{0xFF000000u, 0xFFFFFFFFu, 0x00000000u, 0xFF000000u};
    LGLPixelImage image;
    image.SetExternal(pixels.data(), 8, 4, 2, 2, GL_BGRA, GL_UNSIGNED_BYTE);
    RCPtr<LGLTexture> texture(new LGLTexture);
    // A BGRA source stored as GL_ALPHA8 goes through the same darkness-to-coverage rule: black
    // gives 255, white gives 0 and the zero word gives 0.
    texture->Create(image, GL_ALPHA8, LGLTexture::kNearest, 1.0f);
    std::vector<std::uint8_t> alpha(4);
    // With an alignment of 1, the 2-byte alpha rows are read back without padding into the 4-byte
    // vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
    EXPECT_EQ(alpha, (std::vector<std::uint8_t>{255, 0, 0, 255}));
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);

    const GLuint name = texture->GetTextureName();
    EXPECT_TRUE(glIsTexture(name));
    // Dropping the last reference deletes the GL texture name.
    texture = nullptr;
    EXPECT_FALSE(glIsTexture(name)) << "deleted with its object";
}

TEST_F(GLResources, ABitmapTextureServesEveryViewOfItsImage)
{
    const ConstRCPtr<LBitmap> filled = LBitmap::CreateFilledBitmap(12, 10, ColorT(1, 0, 0, 1));
    // The view is the 4 by 4 region at (2, 3) of a 12 by 10 bitmap. The texture still uploads the
    // whole parent, padded to 16.
    const ConstRCPtr<LBitmap> view = filled->CreateSubBitmap(2, 3, 4, 4);
    const RCPtr<LGLTexture> texture(new LGLTexture);
    texture->SetFromBitmap(view);
    EXPECT_EQ(texture->GetSourceBitmap(), view);
    EXPECT_EQ(texture->GetImageWidth(), 12) << "the parent's whole image";
    EXPECT_EQ(texture->GetTextureWidth(), 16);
    texture->Draw(0, 0, 12, 10, 0, 0, 12, 10);
    EXPECT_EQ(gl_.Pixel(11, 9), (Rgba{255, 0, 0, 255}));
}

TEST_F(GLResources, DisplayLists)
{
    // A count of 0 yields no object at all.
    EXPECT_EQ(LGLDisplayList::Create(0), nullptr);

    const RCPtr<LGLDisplayList> neverBegun = LGLDisplayList::Create(2);
    EXPECT_EQ(neverBegun->GetBase(), -1) << "nothing allocated before the first list";
    // Before BeginList no block of names exists, so both calls fail with E_FAIL.
    EXPECT_EQ(neverBegun->CallLists(0, 1), E_FAIL);
    EXPECT_EQ(neverBegun->EndList(), E_FAIL);

    const RCPtr<LGLDisplayList> lists = LGLDisplayList::Create(2);
    ASSERT_EQ(lists->BeginList(1), 0);
    glColor4f(0, 1, 0, 1);
    glRectf(5, 5, 15, 15);
    ASSERT_EQ(lists->EndList(), 0);
    EXPECT_EQ(gl_.Pixel(10, 10), (Rgba{0, 0, 0, 0})) << "compiled, not drawn";
    // Starting at 0, three lists would run past the two that were created.
    EXPECT_EQ(lists->CallLists(0, 3), E_INVALIDARG);
    EXPECT_EQ(lists->CallLists(1, 1), 0);
    EXPECT_EQ(gl_.Pixel(10, 10), (Rgba{0, 255, 0, 255}));

    const GLuint base = static_cast<GLuint>(lists->GetBase());
    EXPECT_TRUE(glIsList(base + 1));
    // The pointer is declared const, so it is cast to be able to release it and see the list block
    // deleted.
    const_cast<RCPtr<LGLDisplayList>&>(lists) = nullptr;
    EXPECT_FALSE(glIsList(base + 1)) << "the block is deleted with its object";
}

TEST_F(GLResources, PolygonsAreFilledThroughTheTessellator)
{
    // An L: the notch at the top right stays empty.
    PolylineT<float> shape;
    // The vertices trace an L: (30, 20) falls in the cut-away top right, and (45, 35) lies beyond
    // the right edge.
    for (auto [x, y] : {std::pair{10.f, 10.f}, {20.f, 10.f}, {20.f, 30.f}, {40.f, 30.f}, {40.f, 40.f}, {10.f, 40.f}})
        shape.Add({x, y});
    glColor4f(1, 1, 1, 1);
    // Tessellate fills the shape with the current colour set just above.
    CGLPolygon().Tessellate(shape);
    EXPECT_EQ(gl_.Pixel(15, 15), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(gl_.Pixel(35, 35), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(gl_.Pixel(30, 20), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(gl_.Pixel(45, 35), (Rgba{0, 0, 0, 0}));
}

TEST_F(GLResources, RenderContextKnowsTheLargestViewportAndPresents)
{
    GLint dimensions[2] = {};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
    const ConstRCPtr<LGLRenderContextInfo> onWindow(new LGLRenderContextInfo({0, 0, 20, 10}, gl_.Window(), false));
    LONG width = 0, height = 0;
    // The maximum size is the driver's GL_MAX_VIEWPORT_DIMS, whatever the context's own rectangle
    // is.
    onWindow->GetMaximumSize(width, height);
    EXPECT_EQ(width, dimensions[0]);
    EXPECT_EQ(height, dimensions[1]);
    EXPECT_GT(width, 0);

    // Clears the recorded swap calls so that only the two SwapBuffers calls below are counted.
    velmora::platform::ClearSwapCalls();
    const ConstRCPtr<LGLRenderContextInfo> offscreen(new LGLRenderContextInfo({0, 0, 20, 10}, gl_.Window(), true));
    // An offscreen context presents nothing. Only the window context swaps its device context's
    // main plane.
    offscreen->SwapBuffers();
    EXPECT_TRUE(velmora::platform::SwapCalls().empty());
    onWindow->SwapBuffers();
    EXPECT_EQ(velmora::platform::SwapCalls(),
              (std::vector<velmora::platform::SwapCall>{{gl_.Dc(), WGL_SWAP_MAIN_PLANE}}));
}

} // namespace
} // namespace HV
