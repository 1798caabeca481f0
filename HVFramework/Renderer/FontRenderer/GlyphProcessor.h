#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/LPixelBuffer.h"

#include <cstdint>

namespace HV {

class LFont;

// What receives the glyphs of a string from a font renderer, one by one:
// it caches them, draws them and collects the text's bounds. For one string
// the font renderer calls BeginString, then for each character
// IsGlyphCached and (unless the font lacks the glyph or it cannot be
// rasterised) ProcessGlyph, then EndString; GetTextBounds afterwards.
class LGlyphProcessor : public virtual LRefCountedObject
{
public:
    // Bits of the mode given to BeginString.
    static constexpr int kModeCollectBounds = 2;
    static constexpr int kModeUploadTexture = 4;
    static constexpr int kModeDraw = 8;

    // Bits of IsGlyphCached's answer: the glyph must be loaded (any bit), its
    // box is needed (2 or 4), its bitmap is needed (4).
    static constexpr int kNeedGlyph = 1;
    static constexpr int kNeedBox = 2;
    static constexpr int kNeedBitmap = 4;

    // A glyph's box in whole pixels relative to its origin, y downwards.
    struct SBox
    {
        std::int8_t left = 0;
        std::int8_t top = 0;
        std::int8_t right = 0;
        std::int8_t bottom = 0;
    };
    // A glyph's advance in 1/64 pixel.
    struct SAdvance
    {
        std::int16_t x = 0;
        std::int16_t y = 0;
    };

    // One glyph as the font renderer hands it over.
    struct SGlyphInfo
    {
        // The font renderer's running position in the text.
        std::int32_t flags = 0;
        // The UTF-16 code unit.
        std::int32_t character = 0;
        float penX = 0.0f;
        float penY = 0.0f;
        SBox box;
        SAdvance advance;
        // 0: not in the font.
        std::int32_t glyphIndex = 0;
        // One byte of coverage per pixel, when rasterised for this call.
        RCPtr<LPixelBuffer<unsigned char>> bitmap;
    };

    // A glyph as a processor stores it: the record's geometry and where its
    // image lies in the processor's atlas.
    struct SCachedGlyph
    {
        std::int32_t character = 0;
        std::int32_t glyphIndex = 0;
        SBox box;
        SAdvance advance;
        std::uint16_t atlasX = 0;
        std::uint16_t atlasY = 0;

        static long GetUniqueID(const SCachedGlyph& glyph) { return glyph.character; }
    };

    virtual void BeginString(const ConstRCPtr<LFont>& font, int mode) = 0;
    virtual void EndString() = 0;
    // 0 when the glyph is held (its index, box and advance are written into
    // the record); otherwise the bits of what the caller must supply.
    virtual int IsGlyphCached(SGlyphInfo& glyph) = 0;
    virtual void ProcessGlyph(SGlyphInfo& glyph) = 0;
    // The box of what was processed since BeginString.
    virtual void GetTextBounds(float& left, float& top, float& right, float& bottom) = 0;
};

HV_TYPE_NAME("class HV::LGlyphProcessor", LGlyphProcessor);

} // namespace HV
