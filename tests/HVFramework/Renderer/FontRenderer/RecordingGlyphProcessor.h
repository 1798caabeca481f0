// A glyph processor for tests: it records every call and the records it is
// handed, answers IsGlyphCached from a table of glyphs it is told it holds,
// and reports the bounds it is given.
#pragma once

#include "Renderer/FontRenderer/GlyphProcessor.h"

#include <map>
#include <string>
#include <vector>

namespace velmora::test {

class RecordingGlyphProcessor : public HV::LGlyphProcessor
{
public:
    // A processed record, with a copy of its bitmap's pixels.
    struct Glyph
    {
        SGlyphInfo record;
        int bitmapWidth = -1;
        int bitmapHeight = -1;
        std::vector<unsigned char> pixels;
    };

    // What IsGlyphCached answers for characters not in `held`.
    int answer = 7;
    // Glyphs answered as held (0), with the data written into the record.
    std::map<std::int32_t, SCachedGlyph> held;
    // What GetTextBounds reports.
    float bounds[4] = {0, 0, 0, 0};

    std::vector<std::string> calls;
    std::vector<Glyph> glyphs;
    int lastMode = -1;

    void BeginString(const HV::ConstRCPtr<HV::LFont>&, int mode) override
    {
        lastMode = mode;
        calls.push_back("BeginString " + std::to_string(mode));
    }
    void EndString() override { calls.push_back("EndString"); }
    int IsGlyphCached(SGlyphInfo& glyph) override
    {
        calls.push_back("IsGlyphCached " + std::to_string(glyph.character));
        const auto found = held.find(glyph.character);
        if (found == held.end())
            return answer;
        glyph.glyphIndex = found->second.glyphIndex;
        glyph.box = found->second.box;
        glyph.advance = found->second.advance;
        return 0;
    }
    void ProcessGlyph(SGlyphInfo& glyph) override
    {
        calls.push_back("ProcessGlyph " + std::to_string(glyph.character));
        Glyph copy;
        copy.record = glyph;
        if (glyph.bitmap != nullptr) {
            copy.bitmapWidth = glyph.bitmap->GetWidth();
            copy.bitmapHeight = glyph.bitmap->GetHeight();
            for (int y = 0; y < copy.bitmapHeight; ++y) {
                const unsigned char* row = glyph.bitmap->GetPixelAddress(0, y);
                if (row != nullptr)
                    copy.pixels.insert(copy.pixels.end(), row, row + copy.bitmapWidth);
            }
        }
        glyphs.push_back(std::move(copy));
    }
    void GetTextBounds(float& left, float& top, float& right, float& bottom) override
    {
        left = bounds[0];
        top = bounds[1];
        right = bounds[2];
        bottom = bounds[3];
    }

    const Glyph* Find(std::int32_t character) const
    {
        for (const Glyph& glyph : glyphs) {
            if (glyph.record.character == character)
                return &glyph;
        }
        return nullptr;
    }
};

} // namespace velmora::test
