#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/TypeName.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/LPixelBuffer.h"
#include "Utilities/Graphics/ObjectCache.h"
#include "Utilities/Storage/HashedList.h"

#include <cstdint>

namespace HV {

// The OpenGL renderer's glyph processor. Per font it keeps a glyph atlas: one
// 8-bit coverage image 512 pixels wide holding every glyph of the font once,
// packed in shelves, which is also the alpha texture the glyphs are drawn
// from, one quad each. Strings drawn or measured through it collect their
// bounds. Needs the renderer's context current while drawing.
class LGLGlyphRenderer : public LGlyphProcessor
{
public:
    // The atlas of one font, which is its own texture. Each glyph sits in a
    // cell one pixel larger on every side than its image, so that nearest
    // filtering never shows a neighbour; cells fill shelves left to right,
    // shelves stack downwards, and the image grows by powers of two.
    class LCachedFont : public LGLTexture
    {
    public:
        static constexpr int kAtlasWidth = 512;

        using GlyphTable =
            HashedList<SCachedGlyph, long, &SCachedGlyph::GetUniqueID, 8, &GetBits<8, 0, long>>;

        explicit LCachedFont(const ConstRCPtr<LFont>& font);
        ~LCachedFont() override;

        // Makes room for a cell of w × h at (cursor x, cursor y), starting a
        // new shelf when the cell would reach the right edge.
        void Reserve(int cellWidth, int cellHeight);
        // Copies the bitmap's rows to (x, y) and marks the cell dirty.
        void Blit(const LPixelBuffer<unsigned char>& bitmap, int x, int y);
        // Uploads the whole atlas when something changed since the last
        // upload.
        void UploadTexture();
        // Forgets every glyph and the image.
        void Reset();

        const ConstRCPtr<LFont>& GetFont() const { return m_font; }
        int GetCursorX() const { return m_cursorX; }
        int GetCursorY() const { return m_cursorY; }
        int GetShelfHeight() const { return m_shelfHeight; }
        const RCPtr<LPixelBuffer<unsigned char>>& GetPixels() const { return m_pixels; }
        // x, y, width, height; all 0 when nothing changed.
        const float* GetDirtyRect() const { return m_dirty; }
        GlyphTable& GetGlyphs() { return m_glyphs; }

    private:
        // The glyph renderer moves the cursor past each cell it fills.
        friend class LGLGlyphRenderer;

        ConstRCPtr<LFont> m_font;
        std::int32_t m_cursorX = 0;
        std::int32_t m_cursorY = 0;
        std::int32_t m_shelfHeight = 0;
        RCPtr<LPixelBuffer<unsigned char>> m_pixels;
        float m_dirty[4] = {0, 0, 0, 0};
        GlyphTable m_glyphs;
    };

    using FontCache = PurgableObjectCache<LCachedFont, ConstRCPtr<LFont>, int, &LFont::GetUniqueID, 8,
                                          &GetBits<8, 0, int>>;

    LGLGlyphRenderer();
    ~LGLGlyphRenderer() override;

    LGLGlyphRenderer(const LGLGlyphRenderer&) = delete;
    LGLGlyphRenderer& operator=(const LGLGlyphRenderer&) = delete;

    void BeginString(const ConstRCPtr<LFont>& font, int mode) override;
    void EndString() override;
    int IsGlyphCached(SGlyphInfo& glyph) override;
    void ProcessGlyph(SGlyphInfo& glyph) override;
    void GetTextBounds(float& left, float& top, float& right, float& bottom) override;

    // Places the bitmap in the current font's atlas as the current glyph's
    // image.
    void AddGlyphToAtlas(const RCPtr<LPixelBuffer<unsigned char>>& bitmap);

    // The atlas of the string being processed; null outside one.
    const RCPtr<LCachedFont>& GetCurrentFont() const { return m_currentFont; }

private:
    FontCache m_fontCache;
    RCPtr<LCachedFont> m_currentFont;
    SCachedGlyph m_currentGlyph;
    float m_bounds[4] = {0, 0, 0, 0};
    std::int32_t m_mode = 0;
};

HV_TYPE_NAME("class HV::LGLGlyphRenderer", LGLGlyphRenderer);
HV_TYPE_NAME("class HV::LGLGlyphRenderer::LCachedFont", LGLGlyphRenderer::LCachedFont);

} // namespace HV
