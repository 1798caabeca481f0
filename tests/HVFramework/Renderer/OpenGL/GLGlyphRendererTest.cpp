// The glyph renderer and its atlases: packing, growth, the glyph table,
// bounds, and glyphs drawn from the atlas texture on a real (software)
// OpenGL context.
#include "Renderer/OpenGL/GLGlyphRenderer.h"

#include "GLTestSupport.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "TestApplication.h"
#include "Utilities/Graphics/Font.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace HV {
namespace {

using velmora::test::Feedback;
using velmora::test::GLWindow;
using velmora::test::QuadBoxes;
using Atlas = LGLGlyphRenderer::LCachedFont;
using Glyph = LGlyphProcessor::SGlyphInfo;

RCPtr<LPixelBuffer<unsigned char>> Bitmap(int width, int height, unsigned char value = 200)
{
    RCPtr<LPixelBuffer<unsigned char>> bitmap(new LPixelBuffer<unsigned char>(width, height, width, nullptr));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            *bitmap->GetPixelAddress(x, y) = value;
    }
    return bitmap;
}

// A new glyph of the character with a bitmap of w × h, box (0, -h, w, 0)
// and an advance of w + 1 pixels.
Glyph NewGlyph(int character, int width, int height)
{
    Glyph glyph;
    glyph.character = character;
    glyph.glyphIndex = character + 100;
    glyph.box.right = static_cast<std::int8_t>(std::min(width, 127));
    glyph.box.top = static_cast<std::int8_t>(-std::min(height, 127));
    glyph.advance.x = static_cast<std::int16_t>((std::min(width, 127) + 1) * 64);
    glyph.bitmap = Bitmap(width, height);
    return glyph;
}

class GlyphAtlas : public testing::Test
{
protected:
    // Feeds new glyphs of the sizes through the renderer in `mode`.
    void Add(const ConstRCPtr<LFont>& font, int mode, const std::vector<std::array<int, 2>>& sizes)
    {
        m_renderer->BeginString(font, mode);
        int character = 'A';
        for (const auto& [w, h] : sizes) {
            Glyph glyph = NewGlyph(character++, w, h);
            ASSERT_EQ(m_renderer->IsGlyphCached(glyph), 7);
            m_renderer->ProcessGlyph(glyph);
        }
    }

    velmora::test::TestApplication m_application;
    GLWindow m_window{64, 64};
    RCPtr<LGLGlyphRenderer> m_renderer{new LGLGlyphRenderer};
};

TEST_F(GlyphAtlas, NewAtlasHasRoomForTheFontSize)
{
    const RCPtr<Atlas> atlas(new Atlas(LFont::GetOrCreate(u"DejaVu Sans", 9, 0)));
    ASSERT_NE(atlas->GetPixels(), nullptr);
    EXPECT_EQ(atlas->GetPixels()->GetWidth(), 512);
    EXPECT_EQ(atlas->GetPixels()->GetHeight(), 16);
    EXPECT_EQ(atlas->GetPixels()->GetStride(), 512);
    EXPECT_EQ(atlas->GetShelfHeight(), 9);
    EXPECT_EQ(atlas->GetCursorX(), 0);
    EXPECT_EQ(atlas->GetCursorY(), 0);
    EXPECT_EQ(atlas->GetTextureName(), LGLTexture::kNoTexture);
    // The last byte of the image, and the first past it.
    const int height = atlas->GetPixels()->GetHeight();
    EXPECT_EQ(atlas->GetPixels()->GetPixelAddress(511, height - 1),
              atlas->GetPixels()->GetPixelAddress(0, 0) + 512 * height - 1);
    EXPECT_EQ(atlas->GetPixels()->GetPixelAddress(0, height), nullptr);
}

TEST_F(GlyphAtlas, FirstGlyphSitsInsideItsCell)
{
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"DejaVu Sans", 9, 0);
    Add(font, 3, {{6, 9}});
    const RCPtr<Atlas>& atlas = m_renderer->GetCurrentFont();
    EXPECT_EQ(atlas->GetCursorX(), 8);
    EXPECT_EQ(atlas->GetShelfHeight(), 11);
    EXPECT_EQ(atlas->GetPixels()->GetHeight(), 16);
    const LGlyphProcessor::SCachedGlyph* stored = atlas->GetGlyphs().Find('A', nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->atlasX, 1);
    EXPECT_EQ(stored->atlasY, 1);
    EXPECT_EQ(stored->glyphIndex, 'A' + 100);
    // The image with its transparent border.
    const LPixelBuffer<unsigned char>& pixels = *atlas->GetPixels();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool inside = x >= 1 && x <= 6 && y >= 1 && y <= 9;
            EXPECT_EQ(*pixels.GetPixelAddress(x, y), inside ? 200 : 0) << x << "," << y;
        }
    }
    m_renderer->EndString();
}

TEST_F(GlyphAtlas, CellsReachingTheRightEdgeStartANewShelf)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<int, 2>> sizes;
        int glyph;  // the glyph whose cell is checked
        int atlasX;
        int atlasY;
        int shelfHeight;
    };
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"DejaVu Sans", 9, 0);
    const Case cases[] = {
        // The first shelf is the font size high (9) from the start.
        // 500 + 12 = 512: exactly at the edge, still a new shelf.
        {"exactly512", {{498, 5}, {10, 3}}, 1, 1, 10, 5},
        {"oneShort", {{497, 5}, {10, 3}}, 1, 500, 1, 9},
        // A tall first cell keeps the shelf high for the lower cells after it.
        {"tallFirst", {{200, 20}, {200, 4}, {200, 4}}, 2, 1, 23, 6},
        // Taller than the atlas: grown by powers of two.
        {"tallGlyph", {{4, 40}}, 0, 1, 1, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RCPtr<LGLGlyphRenderer> renderer(new LGLGlyphRenderer);
        m_renderer = renderer;
        Add(LFont::GetOrCreate(u"Synth Atlas Font", 9, static_cast<int>(&c - cases)), 3, c.sizes);
        const RCPtr<Atlas>& atlas = m_renderer->GetCurrentFont();
        const LGlyphProcessor::SCachedGlyph* stored = atlas->GetGlyphs().Find('A' + c.glyph, nullptr);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->atlasX, c.atlasX);
        EXPECT_EQ(stored->atlasY, c.atlasY);
        EXPECT_EQ(atlas->GetShelfHeight(), c.shelfHeight);
        EXPECT_GE(atlas->GetPixels()->GetHeight(), stored->atlasY + c.sizes[c.glyph][1] + 1);
        m_renderer->EndString();
    }
}

TEST_F(GlyphAtlas, GlyphWiderThanTheAtlasIsCut)
{
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"DejaVu Sans", 9, 0);
    Add(font, 3, {{3, 3}, {700, 4}});
    const RCPtr<Atlas>& atlas = m_renderer->GetCurrentFont();
    const LGlyphProcessor::SCachedGlyph* wide = atlas->GetGlyphs().Find('B', nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->atlasX, 1);
    EXPECT_EQ(wide->atlasY, 10);
    EXPECT_EQ(atlas->GetCursorX(), 512);
    const LPixelBuffer<unsigned char>& pixels = *atlas->GetPixels();
    EXPECT_EQ(*pixels.GetPixelAddress(510, 10), 200);
    EXPECT_EQ(*pixels.GetPixelAddress(511, 10), 0);
    EXPECT_EQ(*pixels.GetPixelAddress(0, 11), 0);
    m_renderer->EndString();
}

TEST_F(GlyphAtlas, StoredGlyphsAnswerFromTheTable)
{
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"DejaVu Sans", 9, 0);
    Add(font, 3, {{5, 7}});
    m_renderer->EndString();

    Glyph asked;
    EXPECT_EQ(m_renderer->IsGlyphCached(asked), 0) << "no string begun";
    m_renderer->BeginString(font, 3);
    asked.character = 'A';
    EXPECT_EQ(m_renderer->IsGlyphCached(asked), 0);
    EXPECT_EQ(asked.glyphIndex, 'A' + 100);
    EXPECT_EQ(asked.box.right, 5);
    EXPECT_EQ(asked.box.top, -7);
    EXPECT_EQ(asked.advance.x, 6 * 64);
    Glyph other;
    other.character = 'Z';
    EXPECT_EQ(m_renderer->IsGlyphCached(other), 7);
    m_renderer->EndString();
    EXPECT_EQ(m_renderer->GetCurrentFont(), nullptr);
}

TEST_F(GlyphAtlas, MeasuringStoresGlyphsWithoutUploadOrQuads)
{
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"DejaVu Sans", 9, 0);
    const auto primitives = Feedback(64, [&] {
        Add(font, 3, {{5, 7}, {4, 9}});
    });
    EXPECT_TRUE(primitives.empty());
    const RCPtr<Atlas> atlas = m_renderer->GetCurrentFont();
    EXPECT_EQ(atlas->GetTextureName(), LGLTexture::kNoTexture);
    EXPECT_GT(atlas->GetDirtyRect()[2], 0.0f);
    EXPECT_EQ(atlas->GetGlyphs().GetCount(), 2u);
    float bounds[4];
    m_renderer->GetTextBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    m_renderer->EndString();
    // Both glyphs were given pen x 0: advances of 6 and 5 pixels.
    EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{0, -9, 6, 0}));

    // The next string drawn uploads the atlas in BeginString.
    m_renderer->BeginString(font, 15);
    EXPECT_NE(atlas->GetTextureName(), LGLTexture::kNoTexture);
    EXPECT_EQ(atlas->GetDirtyRect()[2], 0.0f);
    m_renderer->EndString();
}

TEST_F(GlyphAtlas, EmptyStringHasEmptyBounds)
{
    float bounds[4] = {1, 1, 1, 1};
    m_renderer->BeginString(LFont::GetOrCreate(u"DejaVu Sans", 9, 0), 15);
    m_renderer->EndString();
    m_renderer->GetTextBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    EXPECT_EQ(std::vector<float>(bounds, bounds + 4), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(GlyphAtlas, DrawnGlyphIsOneQuadBelowTheAscent)
{
    // The application's measurement renderer gives this font ascent -11.
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"Synth Drawn", 9, 0);
    m_renderer->BeginString(font, 15);
    Glyph glyph = NewGlyph('A', 6, 9);
    glyph.box.left = 1;
    glyph.box.right = 7;
    glyph.box.top = -9;
    glyph.box.bottom = 0;
    glyph.penX = 10;
    ASSERT_EQ(m_renderer->IsGlyphCached(glyph), 7);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const auto primitives = Feedback(64, [&] { m_renderer->ProcessGlyph(glyph); });
    const auto boxes = QuadBoxes(primitives);
    ASSERT_EQ(boxes.size(), 1u);
    // x 10 + 1 .. 10 + 7; y -9 + 11 .. 0 + 11.
    EXPECT_EQ(boxes[0], (std::array<float, 4>{11, 2, 17, 11}));
    // The same glyph held: drawn again, now into the frame.
    Glyph again;
    again.character = 'A';
    again.penX = 20;
    ASSERT_EQ(m_renderer->IsGlyphCached(again), 0);
    m_renderer->ProcessGlyph(again);
    m_renderer->EndString();
    glFinish();
    // White at the atlas's coverage 200 over black, inside the quad only.
    EXPECT_NEAR(m_window.Pixel(23, 6)[0], 200, 1);
    EXPECT_NEAR(m_window.Pixel(26, 10)[0], 200, 1);
    EXPECT_EQ(m_window.Pixel(20, 6)[0], 0);
    EXPECT_EQ(m_window.Pixel(27, 6)[0], 0);
    EXPECT_EQ(m_window.Pixel(23, 1)[0], 0);
    EXPECT_EQ(m_window.Pixel(23, 11)[0], 0);
}

// FreeType's glyphs drawn through the atlas land inside the measured text.
TEST_F(GlyphAtlas, TextDrawsInsideItsMeasuredExtent)
{
    RCPtr<LGlyphProcessor> processor(m_renderer.Get());
    RCPtr<LFreetypeFontRenderer> fonts(new LFreetypeFontRenderer(processor, processor));
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"DejaVu Sans", 12, 0);
    RectT<float> extent;
    fonts->MeasureString(extent, u"Hello", font);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTranslatef(4, 20, 0);
    EXPECT_EQ(fonts->RenderString(u"Hello", font, processor, 0, 0.0f, 15), 5);
    glFinish();
    int inked = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (m_window.Pixel(x, y)[0] == 0)
                continue;
            ++inked;
            // Drawn with the baseline 11 (the recorded ascent) below the origin.
            EXPECT_GE(x, 4 + extent.x) << x << "," << y;
            EXPECT_LT(x, 4 + extent.x + extent.width) << x << "," << y;
            EXPECT_GE(y, 20 + 11 + extent.y) << x << "," << y;
        }
    }
    EXPECT_GT(inked, 20);
}

} // namespace
} // namespace HV
