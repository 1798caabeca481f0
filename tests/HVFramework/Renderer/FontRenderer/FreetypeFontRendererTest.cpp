/*
 * Tests the FreeType-backed font renderer by laying text out into recording glyph processors and
 * checking the calls, glyph records, bitmaps and metrics they receive. The fixture builds one
 * renderer with two recording processors, one for drawing and one for measuring, and keeps its own
 * references to both so that tests can read what the renderer handed them. Render lays text out
 * into a fresh processor on each call. The last test drops the fixture's renderer early to show
 * that the font catalogue lives until the last renderer is released.
 */
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"

#include "RecordingGlyphProcessor.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "TestApplication.h"
#include "Utilities/Graphics/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using HV::ConstRCPtr;
using HV::LFont;
using HV::LFreetypeFontRenderer;
using HV::RCPtr;
using velmora::test::RecordingGlyphProcessor;

class FreetypeRenderer : public testing::Test
{
protected:
    // Both processors are passed as new RCPtrs built from Get(), so the fixture's own references
    // stay valid; the MeasureString test relies on this to read m_measuring and to find m_drawing
    // untouched.
    FreetypeRenderer()
        : m_drawing(new RecordingGlyphProcessor), m_measuring(new RecordingGlyphProcessor),
          m_renderer(new LFreetypeFontRenderer(RCPtr<HV::LGlyphProcessor>(m_drawing.Get()),
                                               RCPtr<HV::LGlyphProcessor>(m_measuring.Get())))
    {
    }

    // Lays the text out into a fresh recording processor.
    RCPtr<RecordingGlyphProcessor> Render(const char16_t* text, const char16_t* face, float size, int style = 0,
                                          float maxWidth = 0.0f, int* result = nullptr)
    {
        // A fresh processor gives each call empty call and glyph lists, so two renders of
        // different text can be compared glyph by glyph.
        RCPtr<RecordingGlyphProcessor> processor(new RecordingGlyphProcessor);
        // Flags 0 and mode 15 are passed on; the mode comes back as "BeginString 15". A maxWidth
        // of 0 lays out every glyph, as the full-width renders in these tests show.
        const int count = m_renderer->RenderString(text, LFont::GetOrCreate(face, size, style),
                                                   RCPtr<HV::LGlyphProcessor>(processor.Get()), 0, maxWidth, 15);
        if (result != nullptr)
            *result = count;
        return processor;
    }

    // Declared first, so it is constructed before the processors and renderer and destroyed after
    // them.
    velmora::test::TestApplication m_application;
    RCPtr<RecordingGlyphProcessor> m_drawing;
    RCPtr<RecordingGlyphProcessor> m_measuring;
    RCPtr<LFreetypeFontRenderer> m_renderer;
};

// Sizes below 8 give pixels of only 0 or 255. Sizes of 8 and up give grey levels. The 7.99 case
// shows the switch happens at 8 exactly, not after rounding.
TEST_F(FreetypeRenderer, SmallSizesAreRasterisedInBlackAndWhite)
{
    struct Case
    {
        float size;
        bool greyLevels;
    };
    for (const Case c : {Case{7.5f, false}, Case{7.99f, false}, Case{8.0f, true}, Case{12.0f, true}}) {
        SCOPED_TRACE(c.size);
        const RCPtr<RecordingGlyphProcessor> processor = Render(u"Ag&", u"DejaVu Sans", c.size);
        ASSERT_EQ(processor->glyphs.size(), 3u);
        bool grey = false;
        bool ink = false;
        for (const RecordingGlyphProcessor::Glyph& glyph : processor->glyphs) {
            const HV::LGlyphProcessor::SGlyphInfo& r = glyph.record;
            // Grey bitmaps cover the glyph's pixel box exactly; black and
            // white ones may be trimmed inside it.
            EXPECT_LE(glyph.bitmapWidth, r.box.right - r.box.left);
            // The height bound holds at every size; the exact match is checked only for grey
            // rendering.
            EXPECT_LE(glyph.bitmapHeight, r.box.bottom - r.box.top);
            if (c.greyLevels) {
                EXPECT_EQ(glyph.bitmapWidth, r.box.right - r.box.left);
                EXPECT_EQ(glyph.bitmapHeight, r.box.bottom - r.box.top);
            }
            // Any pixel strictly between 0 and 255 marks grey, and any non-zero pixel marks ink.
            // Requiring ink shows that the absence of grey does not come from empty bitmaps.
            for (unsigned char p : glyph.pixels) {
                grey = grey || (p != 0 && p != 255);
                ink = ink || p != 0;
            }
        }
        EXPECT_TRUE(ink);
        EXPECT_EQ(grey, c.greyLevels);
    }
}

TEST_F(FreetypeRenderer, MissingCharacterIsSkippedWithoutAdvanceAndKerning)
{
    int count = 0;
    // U+FFFF is character 65535. It is asked about through IsGlyphCached but never reaches
    // ProcessGlyph.
    const RCPtr<RecordingGlyphProcessor> gap = Render(u"A\uFFFFV", u"DejaVu Sans", 24, 0, 0.0f, &count);
    const RCPtr<RecordingGlyphProcessor> plain = Render(u"AV", u"DejaVu Sans", 24);
    EXPECT_EQ(count, 3);
    // Every character is offered to IsGlyphCached first. Only those with a glyph go on to
    // ProcessGlyph, and the whole string is bracketed by BeginString and EndString.
    EXPECT_EQ(gap->calls, (std::vector<std::string>{"BeginString 15", "IsGlyphCached 65", "ProcessGlyph 65",
                                                    "IsGlyphCached 65535", "IsGlyphCached 86", "ProcessGlyph 86",
                                                    "EndString"}));
    ASSERT_EQ(gap->glyphs.size(), 2u);
    ASSERT_EQ(plain->glyphs.size(), 2u);
    // V is kerned against A as if nothing stood between them; A V has a
    // negative kerning pair in this face.
    EXPECT_EQ(gap->glyphs[1].record.penX, plain->glyphs[1].record.penX);
    // Advances are in 26.6 fixed point, so dividing by 64 gives pixels. V starting before A's pen
    // plus advance shows a negative kerning pair was applied.
    EXPECT_LT(plain->glyphs[1].record.penX, plain->glyphs[0].record.penX + plain->glyphs[0].record.advance.x / 64.0f);
    // The running position skips over the missing character.
    EXPECT_EQ(gap->glyphs[0].record.flags, 0);
    // V gets 1 in both renders, so the skipped U+FFFF adds nothing to this value.
    EXPECT_EQ(gap->glyphs[1].record.flags, 1);
    EXPECT_EQ(plain->glyphs[1].record.flags, 1);
}

TEST_F(FreetypeRenderer, FirstGlyphStartsAtItsInkOnlyInFacesWithKerning)
{
    struct Case
    {
        const char16_t* face;
        int style;
        bool moved;
    };
    // Liberation Mono has no kerning data; its italic j reaches left of its
    // origin as DejaVu Sans's does.
    for (const Case c : {Case{u"DejaVu Sans", 0, true}, Case{u"Liberation Mono", 2, false}}) {
        // The range constructor narrows the first 10 code units, so each face name must be at
        // least 10 units long.
        SCOPED_TRACE(std::string(c.face, c.face + 10));
        const RCPtr<RecordingGlyphProcessor> processor = Render(u"jj", c.face, 9, c.style);
        ASSERT_EQ(processor->glyphs.size(), 2u);
        const HV::LGlyphProcessor::SGlyphInfo& first = processor->glyphs[0].record;
        // The italic j reaches left of its origin. Where the first glyph is moved, its pen is
        // shifted by that overhang: for example, box.left of -1 puts penX at 1.
        ASSERT_LT(first.box.left, 0);
        EXPECT_EQ(first.penX, c.moved ? -first.box.left : 0.0f);
        // The second glyph follows from the shifted pen, so the shift carries through the rest of
        // the line.
        EXPECT_EQ(processor->glyphs[1].record.penX, first.penX + first.advance.x / 64.0f);
    }
}

// Even empty text gets a BeginString/EndString pair, and the count is 0.
TEST_F(FreetypeRenderer, EmptyTextBeginsAndEndsAString)
{
    int count = -1;
    const RCPtr<RecordingGlyphProcessor> processor = Render(u"", u"DejaVu Sans", 9, 0, 0.0f, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(processor->calls, (std::vector<std::string>{"BeginString 15", "EndString"}));
}

TEST_F(FreetypeRenderer, WhatTheProcessorAsksForIsAllThatIsLoaded)
{
    struct Case
    {
        int answer;
        bool box;
        bool bitmap;
    };
    // The test expects answer 1 to load neither box nor bitmap, answer 2 the box only, and answers
    // 4 and 7 both.
    for (const Case c : {Case{1, false, false}, Case{2, true, false}, Case{4, true, true}, Case{7, true, true}}) {
        SCOPED_TRACE(c.answer);
        RCPtr<RecordingGlyphProcessor> processor(new RecordingGlyphProcessor);
        processor->answer = c.answer;
        m_renderer->RenderString(u"g", LFont::GetOrCreate(u"DejaVu Sans", 12, 0),
                                 RCPtr<HV::LGlyphProcessor>(processor.Get()), 0, 0.0f, 3);
        ASSERT_EQ(processor->glyphs.size(), 1u);
        const RecordingGlyphProcessor::Glyph& glyph = processor->glyphs[0];
        // The glyph index and the advance are filled whatever the answer.
        EXPECT_NE(glyph.record.glyphIndex, 0);
        EXPECT_GT(glyph.record.advance.x, 0);
        // A non-zero bottom stands for a filled box; g reaches below the baseline, so its filled
        // box has a non-zero bottom.
        EXPECT_EQ(glyph.record.box.bottom != 0, c.box);
        EXPECT_EQ(glyph.bitmapWidth > 0, c.bitmap);
    }
}

// For 'H' the processor answers 0 and writes index 43, right edge 5 and advance 640. Those values
// are then used in place of loading the glyph.
TEST_F(FreetypeRenderer, HeldGlyphsAreLaidOutFromTheProcessorsData)
{
    RCPtr<RecordingGlyphProcessor> processor(new RecordingGlyphProcessor);
    HV::LGlyphProcessor::SCachedGlyph held;
    held.character = 'H';
    held.glyphIndex = 43;
    held.box.right = 5;
    held.advance.x = 10 * 64;
    processor->held['H'] = held;
    // Flags 7 reach the first record unchanged.
    m_renderer->RenderString(u"HHi", LFont::GetOrCreate(u"DejaVu Sans Mono", 12, 0),
                             RCPtr<HV::LGlyphProcessor>(processor.Get()), 7, 0.0f, 15);
    ASSERT_EQ(processor->glyphs.size(), 3u);
    EXPECT_EQ(processor->glyphs[0].record.glyphIndex, 43);
    // -1 means ProcessGlyph received no bitmap for the held glyph.
    EXPECT_EQ(processor->glyphs[0].bitmapWidth, -1);
    EXPECT_EQ(processor->glyphs[0].record.flags, 7);
    // 640 / 64 = 10, so each held H advances the pen by 10 pixels, and i lands at 20.
    EXPECT_EQ(processor->glyphs[1].record.penX, 10.0f);
    EXPECT_EQ(processor->glyphs[2].record.penX, 20.0f);
    // i is not held, so the default answer 7 loads its bitmap.
    EXPECT_GT(processor->glyphs[2].bitmapWidth, 0);
}

TEST_F(FreetypeRenderer, MaximumWidthStopsBeforeTheFirstGlyphPassingIt)
{
    const RCPtr<RecordingGlyphProcessor> all = Render(u"iiii", u"DejaVu Sans Mono", 12);
    ASSERT_EQ(all->glyphs.size(), 4u);
    const HV::LGlyphProcessor::SGlyphInfo& third = all->glyphs[2].record;
    // edge is the right end of the third glyph's ink: pen position plus box.right.
    const float edge = third.penX + third.box.right;
    int count = 0;
    // Half a pixel short of that edge stops before the third glyph. The count then matches the 2
    // glyphs laid out, and EndString is still sent.
    const RCPtr<RecordingGlyphProcessor> cut = Render(u"iiii", u"DejaVu Sans Mono", 12, 0, edge - 0.5f, &count);
    EXPECT_EQ(cut->glyphs.size(), 2u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cut->calls.back(), "EndString");
    // A limit equal to the edge admits the glyph, so only passing the limit stops the layout.
    EXPECT_EQ(Render(u"iiii", u"DejaVu Sans Mono", 12, 0, edge)->glyphs.size(), 3u);
}

TEST_F(FreetypeRenderer, FontMetricsFromTheFaceSize)
{
    struct Case
    {
        const char16_t* face;
        float size;
        LONG height;
        LONG ascent;
        LONG descent;
    };
    // DejaVu Sans at 9 points: line height 14, but ascent and descent span 15.
    for (const Case c : {Case{u"DejaVu Sans", 9, 15, -12, 3}, Case{u"Liberation Sans", 9, 14, -11, 3},
                         Case{u"Arial", 9, 14, -11, 3}}) {
        SCOPED_TRACE(std::string(c.face, c.face + 5));
        LONG height = 0;
        LONG ascent = 0;
        LONG descent = 0;
        // 0 is success; the failing case below returns E_FAIL.
        EXPECT_EQ(m_renderer->GetFontMetrics(LFont::GetOrCreate(c.face, c.size, 0), height, ascent, descent), 0);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(ascent, c.ascent);
        EXPECT_EQ(descent, c.descent);
    }
}

TEST_F(FreetypeRenderer, FaceThatCannotBeOpenedFailsQuietly)
{
    // A record whose file is no font.
    const RCPtr<HV::LFontFileInfo> record = HV::LFontFileInfo::CreateRecord();
    // The family resolves to this record, whose file path names no existing file.
    record->SetFamily(u"Synth Unopenable");
    record->SetFile(0, u"C:\\Windows\\Fonts\\no-such-file.ttf");
    LONG height = 0;
    LONG ascent = 0;
    LONG descent = 0;
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"Synth Unopenable", 9, 0);
    EXPECT_EQ(m_renderer->GetFontMetrics(font, height, ascent, descent), E_FAIL);
    RCPtr<RecordingGlyphProcessor> processor(new RecordingGlyphProcessor);
    // RenderString returns 0 and makes no processor calls at all, not even BeginString.
    EXPECT_EQ(m_renderer->RenderString(u"abc", font, RCPtr<HV::LGlyphProcessor>(processor.Get()), 0, 0.0f, 15), 0);
    EXPECT_TRUE(processor->calls.empty());
}

TEST_F(FreetypeRenderer, MeasureStringSpansTheInkAndTheFontsAscentAndDescent)
{
    // The application's measurement renderer gives ascent -12, descent 3.
    struct Case
    {
        float bounds[4];
        HV::RectT<float> expected;
    };
    // The expected values fit x = left, y = min(top, ascent), width = right − left + 1 and height
    // = max(bottom, descent) − y. For the second case: y = min(−14, −12) = −14, width = 30 + 2 + 1
    // = 33, height = 5 + 14 = 19.
    const Case cases[] = {
        {{0, -9, 20, 2}, {0, -12, 21, 15}},
        {{-2, -14, 30, 5}, {-2, -14, 33, 19}},
    };
    for (const Case& c : cases) {
        // The bounds are loaded into the measuring processor for GetTextBounds to report. Clearing
        // its calls makes front() this measurement's BeginString.
        std::copy(std::begin(c.bounds), std::end(c.bounds), m_measuring->bounds);
        m_measuring->calls.clear();
        HV::RectT<float> rect;
        m_renderer->MeasureString(rect, u"ab", LFont::GetOrCreate(u"DejaVu Sans", 9, 0));
        EXPECT_EQ(rect.x, c.expected.x);
        EXPECT_EQ(rect.y, c.expected.y);
        EXPECT_EQ(rect.width, c.expected.width);
        EXPECT_EQ(rect.height, c.expected.height);
        // Measuring uses mode 3, not the drawing mode 15.
        EXPECT_EQ(m_measuring->calls.front(), "BeginString 3");
    }
    // MeasureString goes only through the measuring processor.
    EXPECT_TRUE(m_drawing->calls.empty());
}

TEST_F(FreetypeRenderer, RenderersShareTheFreetypeStateUntilTheLastGoes)
{
    RCPtr<RecordingGlyphProcessor> processor(new RecordingGlyphProcessor);
    RCPtr<LFreetypeFontRenderer> second(new LFreetypeFontRenderer(RCPtr<HV::LGlyphProcessor>(processor.Get()),
                                                                  RCPtr<HV::LGlyphProcessor>(processor.Get())));
    // The file ID is taken while both renderers are alive, to check that it survives the first
    // one's release.
    const std::int32_t id = HV::LFontFileInfo::GetFileID(LFont::GetOrCreate(u"DejaVu Sans", 9, 0));
    // Dropping one renderer keeps the catalogue and its file IDs, and the other renderer still
    // draws with bitmaps.
    m_renderer = nullptr;
    EXPECT_GT(HV::LFontFileInfo::GetCatalogue().GetCount(), 0u);
    EXPECT_EQ(HV::LFontFileInfo::GetFileID(LFont::GetOrCreate(u"DejaVu Sans", 9, 0)), id);
    EXPECT_EQ(second->RenderString(u"Hi", LFont::GetOrCreate(u"DejaVu Sans", 9, 0),
                                   RCPtr<HV::LGlyphProcessor>(processor.Get()), 0, 0.0f, 15),
              2);
    ASSERT_EQ(processor->glyphs.size(), 2u);
    EXPECT_GT(processor->glyphs[1].bitmapWidth, 0);
    // Releasing the last renderer empties the catalogue.
    second = nullptr;
    EXPECT_EQ(HV::LFontFileInfo::GetCatalogue().GetCount(), 0u);
}

} // namespace
