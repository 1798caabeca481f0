#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Renderer/FontRenderer/GlyphProcessor.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

namespace HV {

class LFont;

// Turns the text of a font into positioned glyphs for a glyph processor, and
// answers font metrics and text extents. It is given two processors: the
// first is the drawing one, the second the one measuring goes through; in
// the OpenGL renderer both are its glyph renderer.
class LFontRenderer : public virtual LRefCountedObject
{
public:
    LFontRenderer(const RCPtr<LGlyphProcessor>& processor, const RCPtr<LGlyphProcessor>& measureProcessor);

    // The text's extent with the font: x and width from the ink of its
    // glyphs (width = right + 1 - left), y and height reaching at least the
    // font's ascent and descent.
    virtual void MeasureString(RectT<float>& rect, const String& text, const ConstRCPtr<LFont>& font) const;
    // Line height, ascent (negative, upwards) and descent in pixels: 0, or
    // E_FAIL when the font's face cannot be had.
    virtual int GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const = 0;
    // Lays the text out from `start` (the position the glyph records carry
    // at first) and hands each glyph to `processor` with `mode`, which the
    // processor interprets. `maxWidth` 0 means no limit; a positive one stops
    // before the first glyph whose right edge would pass it. Returns the
    // number of characters gone through.
    virtual int RenderString(const String& text, const ConstRCPtr<LFont>& font,
                             const RCPtr<LGlyphProcessor>& processor, int start, float maxWidth, int mode) const = 0;
    // The measuring processor's text bounds (left, top, right, bottom); zeros
    // without one.
    virtual void GetTextBounds(float& left, float& top, float& right, float& bottom) const;

    const RCPtr<LGlyphProcessor>& GetProcessor() const { return m_processor; }
    const RCPtr<LGlyphProcessor>& GetMeasureProcessor() const { return m_measureProcessor; }

    // Modes of RenderString for a glyph processor.
    static constexpr int kModeMeasure = LGlyphProcessor::kModeCollectBounds | 1;
    static constexpr int kModeDraw = LGlyphProcessor::kModeDraw | LGlyphProcessor::kModeUploadTexture |
                                     LGlyphProcessor::kModeCollectBounds | 1;

private:
    RCPtr<LGlyphProcessor> m_processor;
    RCPtr<LGlyphProcessor> m_measureProcessor;
};

HV_TYPE_NAME("class HV::LFontRenderer", LFontRenderer);

} // namespace HV
