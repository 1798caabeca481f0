/*
 * Caches glyph images per font in a shelf-packed coverage atlas that is also the font's texture,
 * and draws or measures strings from it. BeginString finds or makes the font's atlas. For each
 * glyph, IsGlyphCached loads the cached record into m_currentGlyph or reports what must be
 * rendered, and ProcessGlyph, called after it, adds a new glyph to atlas and table, then draws its
 * quad and widens m_bounds. Reserve and Blit keep a dirty rectangle, and UploadTexture sends the
 * atlas only when it is non-empty.
 */
#include "Renderer/OpenGL/GLGlyphRenderer.h"

#include "Renderer/OpenGL/GLPixelImage.h"
#include "Utilities/Graphics/Bitmap.h"

#include <algorithm>
#include <cstring>

namespace HV {
namespace {

// The widest glyph image a cell holds with its border inside the atlas.
constexpr int kWidestGlyph = LGLGlyphRenderer::LCachedFont::kAtlasWidth - 2;
// Below this a dirty extent counts as none.
constexpr float kNoExtent = 1.1920929e-7f;

// Extends (left, top, right, bottom) to hold the rectangle. Bounds start as
// all zeros, which count as the point (0, 0), so they always hold the origin.
void Include(float bounds[4], float left, float top, float right, float bottom)
{
    bounds[0] = std::min(bounds[0], left);
    bounds[1] = std::min(bounds[1], top);
    bounds[2] = std::max(bounds[2], right);
    bounds[3] = std::max(bounds[3], bottom);
}

} // namespace

LGLGlyphRenderer::LCachedFont::LCachedFont(const ConstRCPtr<LFont>& font)
{
    Reset();
    m_font = font;
    m_shelfHeight = 0;
    // Reserving a zero-wide cell of the font's height makes the first image: for size 12 it is 512
    // × 12, and since the bottom 12 is not below that height it grows at once to
    // NextPowerOfTwo(12) = 16 rows, marked dirty whole.
    Reserve(0, static_cast<int>(font->GetSize()));
}

LGLGlyphRenderer::LCachedFont::~LCachedFont()
{
    Reset();
    m_font = nullptr;
}

void LGLGlyphRenderer::LCachedFont::Reset()
{
    m_glyphs.Clear();
    m_pixels = nullptr;
    m_cursorX = 0;
    m_cursorY = 0;
    std::fill(std::begin(m_dirty), std::end(m_dirty), 0.0f);
}

void LGLGlyphRenderer::LCachedFont::Reserve(int cellWidth, int cellHeight)
{
    int needed = cellHeight;
    // A cell starts a new shelf when its right edge would reach 512, e.g. a 14-wide cell at x 500
    // (514); the finished shelf's height is added to the cursor and to the height checked below.
    if (m_cursorX + cellWidth >= kAtlasWidth) {
        m_cursorX = 0;
        m_cursorY += m_shelfHeight;
        needed += m_shelfHeight;
        m_shelfHeight = 0;
    }
    m_shelfHeight = std::max(m_shelfHeight, cellHeight);
    if (m_pixels == nullptr)
        m_pixels = RCPtr<LPixelBuffer<unsigned char>>(
            new LPixelBuffer<unsigned char>(kAtlasWidth, m_shelfHeight, kAtlasWidth, nullptr));
    const int bottom = m_cursorY + needed;
    if (bottom >= m_pixels->GetHeight()) {
        // The height becomes the next power of two of the bottom, e.g. 20 gives 32; past
        // NextPowerOfTwo's cap of 16384 the loop keeps doubling. Growing marks the whole image
        // dirty.
        int height = NextPowerOfTwo(bottom);
        while (height < bottom)
            height *= 2;
        m_pixels->SetHeight(height);
        m_dirty[0] = 0;
        m_dirty[1] = 0;
        m_dirty[2] = static_cast<float>(kAtlasWidth);
        m_dirty[3] = static_cast<float>(height);
    }
}

void LGLGlyphRenderer::LCachedFont::Blit(const LPixelBuffer<unsigned char>& bitmap, int x, int y)
{
    // Rows are cut to the same width AddGlyphToAtlas reserved for the cell.
    const int width = std::min(bitmap.GetWidth(), kWidestGlyph);
    const int height = bitmap.GetHeight();
    if (height == 0)
        return;
    for (int r = 0; r < height && width > 0; ++r) {
        const unsigned char* source = bitmap.GetPixelAddress(0, r);
        unsigned char* target = m_pixels->GetPixelAddress(x, y + r);
        // Both rows lie wholly inside their buffers: the atlas made room for
        // the cell, and a bitmap's stride covers its width.
        if (source == nullptr || target == nullptr || bitmap.GetPixelAddress(width - 1, r) == nullptr ||
            m_pixels->GetPixelAddress(x + width - 1, y + r) == nullptr)
            break;
        std::memcpy(target, source, static_cast<std::size_t>(width));
    }
    // The dirty rectangle always holds the origin (an empty one counts as
    // the point (0, 0)), so its edges extend like bounds.
    float edges[4] = {m_dirty[0], m_dirty[1], m_dirty[0] + m_dirty[2], m_dirty[1] + m_dirty[3]};
    // The dirty rectangle takes in the cell with its one-pixel border.
    Include(edges, static_cast<float>(x - 1), static_cast<float>(y - 1), static_cast<float>(x + 1 + width),
            static_cast<float>(y + 1 + height));
    m_dirty[0] = edges[0];
    m_dirty[1] = edges[1];
    m_dirty[2] = edges[2] - edges[0];
    m_dirty[3] = edges[3] - edges[1];
}

void LGLGlyphRenderer::LCachedFont::UploadTexture()
{
    // An extent at or below kNoExtent counts as no change, so nothing is uploaded.
    if (m_dirty[2] <= kNoExtent || m_dirty[3] <= kNoExtent || m_pixels == nullptr)
        return;
    LGLPixelImage image;
    // The atlas is described as an 8-bit alpha image with 512-byte rows; SetExternal leaves the
    // pixels borrowed, not owned by the image.
    image.SetExternal(m_pixels->GetPixelAddress(0, 0), kAtlasWidth, 1, kAtlasWidth, m_pixels->GetHeight(), GL_ALPHA,
                      GL_UNSIGNED_BYTE);
    Create(image, GL_ALPHA, kNearest, 1.0f);
    // With the rectangle cleared, later calls skip the upload until Reserve or Blit marks it
    // again.
    std::fill(std::begin(m_dirty), std::end(m_dirty), 0.0f);
}

LGLGlyphRenderer::LGLGlyphRenderer() : m_fontCache(16) {}

LGLGlyphRenderer::~LGLGlyphRenderer() = default;

void LGLGlyphRenderer::BeginString(const ConstRCPtr<LFont>& font, int mode)
{
    m_mode = mode;
    std::fill(std::begin(m_bounds), std::end(m_bounds), 0.0f);
    RCPtr<LCachedFont>& entry = m_fontCache.Get(font, false);
    if (entry == nullptr)
        entry = RCPtr<LCachedFont>(new LCachedFont(font));
    m_currentFont = entry;
    // In upload mode, changes left over from earlier strings reach the texture before anything is
    // drawn.
    if ((m_mode & kModeUploadTexture) != 0)
        m_currentFont->UploadTexture();
}

void LGLGlyphRenderer::EndString()
{
    m_currentFont = nullptr;
}

int LGLGlyphRenderer::IsGlyphCached(SGlyphInfo& glyph)
{
    if (m_currentFont == nullptr)
        return 0;
    const SCachedGlyph* found = m_currentFont->GetGlyphs().Find(glyph.character, nullptr);
    m_currentGlyph = found != nullptr ? *found : SCachedGlyph{};
    // A character of 0 marks an empty record: a glyph not found asks for its outline data, box and
    // bitmap, while a found one takes box, advance and index from the cache and needs nothing.
    if (m_currentGlyph.character == 0)
        return kNeedGlyph | kNeedBox | kNeedBitmap;
    glyph.box = m_currentGlyph.box;
    glyph.advance = m_currentGlyph.advance;
    glyph.glyphIndex = m_currentGlyph.glyphIndex;
    return 0;
}

void LGLGlyphRenderer::ProcessGlyph(SGlyphInfo& glyph)
{
    if (m_currentFont == nullptr)
        return;
    // m_currentGlyph comes from the IsGlyphCached call just before; an empty record means a new
    // glyph, which is filled from the caller's data, placed in the atlas and added to the table.
    if (m_currentGlyph.character == 0) {
        m_currentGlyph.character = glyph.character;
        m_currentGlyph.box = glyph.box;
        m_currentGlyph.advance = glyph.advance;
        m_currentGlyph.glyphIndex = glyph.glyphIndex;
        AddGlyphToAtlas(glyph.bitmap);
        m_currentFont->GetGlyphs().Add(m_currentGlyph);
    }
    if ((m_mode & (kModeCollectBounds | kModeDraw)) == 0)
        return;

    const float left = m_currentGlyph.box.left;
    const float top = m_currentGlyph.box.top;
    const float right = m_currentGlyph.box.right;
    const float bottom = m_currentGlyph.box.bottom;
    const float atlasX = m_currentGlyph.atlasX;
    const float atlasY = m_currentGlyph.atlasY;
    // The baseline lies -ascent pixels below the string's origin.
    const float baseline = static_cast<float>(m_currentFont->GetFont()->GetAscent()) + glyph.penY;
    if ((m_mode & kModeDraw) != 0)
        m_currentFont->Draw(atlasX, atlasY, atlasX + right - left, atlasY + bottom - top, glyph.penX + left,
                            top - baseline, glyph.penX + right, bottom - baseline);
    if ((m_mode & kModeCollectBounds) != 0) {
        // Shifting right by 6 drops six fraction bits: an advance of 1088 gives 17 pixels.
        const float advance = static_cast<float>(glyph.advance.x >> 6);
        Include(m_bounds, glyph.penX, glyph.penY + glyph.box.top, glyph.penX + advance,
                glyph.penY + glyph.box.bottom);
    }
}

void LGLGlyphRenderer::GetTextBounds(float& left, float& top, float& right, float& bottom)
{
    left = m_bounds[0];
    top = m_bounds[1];
    right = m_bounds[2];
    bottom = m_bounds[3];
}

void LGLGlyphRenderer::AddGlyphToAtlas(const RCPtr<LPixelBuffer<unsigned char>>& bitmap)
{
    // A glyph wider than the atlas is cut, so that its rows stay inside it.
    const int width = bitmap != nullptr ? std::min(bitmap->GetWidth(), kWidestGlyph) : 0;
    const int height = bitmap != nullptr ? bitmap->GetHeight() : 0;
    // The cell is two pixels larger than the image each way for the border; a null bitmap still
    // takes a 2 × 2 cell.
    m_currentFont->Reserve(width + 2, height + 2);
    const int x = m_currentFont->GetCursorX() + 1;
    const int y = m_currentFont->GetCursorY() + 1;
    m_currentGlyph.atlasX = static_cast<std::uint16_t>(x);
    m_currentGlyph.atlasY = static_cast<std::uint16_t>(y);
    if (bitmap != nullptr)
        m_currentFont->Blit(*bitmap, x, y);
    m_currentFont->m_cursorX += width + 2;
    if ((m_mode & kModeUploadTexture) != 0)
        m_currentFont->UploadTexture();
}

} // namespace HV
