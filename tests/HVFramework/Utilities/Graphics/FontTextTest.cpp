/*
 * Tests LFontText's line breaking, line rectangles, alignment and extent, and which setters throw
 * away its cached lines and rectangles. The fixture shares one font and fixes the recording
 * renderer's metrics, so expected widths follow from character counts. Make wraps a text and that
 * font in an LFontText, and Lines reads each line back through GetLineText. Parameter tables give
 * each case's input together with the lines and first-line rectangle it must produce.
 */
#include "Utilities/Graphics/FontText.h"

#include "TestApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using HV::ConstRCPtr;
using HV::LFont;
using HV::LFontText;
using HV::RCPtr;
using HV::RectT;
using HV::String;

// Every test measures with the recording renderer: 10 pixels per character,
// 15 high, fonts 15 high.
class FontTextTest : public testing::Test
{
protected:
    // The metrics are set before any test builds a text, so the first layout already measures with
    // them.
    FontTextTest() : font(LFont::GetOrCreate(u"Layout", 9, 0))
    {
        velmora::test::RecordingRenderer& renderer = application.Renderer();
        renderer.charWidth = 10;
        renderer.textHeight = 15;
        renderer.fontHeight = 15;
        renderer.fontAscent = -12;
    }

    // The new LFontText is owned by the returned RCPtr from the start.
    RCPtr<LFontText> Make(const char16_t* text)
    {
        return RCPtr<LFontText>(new LFontText(text, font));
    }

    // Narrows each line so that cases can compare against plain std::string lists.
    static std::vector<std::string> Lines(LFontText& text)
    {
        std::vector<std::string> lines;
        const int count = text.GetLineCount();
        for (int i = 0; i < count; ++i)
            lines.push_back(text.GetLineText(i).ToNarrow().GetData());
        return lines;
    }

    velmora::test::TestApplication application;
    ConstRCPtr<LFont> font;
};

struct LayoutCase
{
    const char* name;
    const char16_t* text;
    bool wrap;
    int width;
    int height;
    float horizontal;
    float vertical;
    std::vector<std::string> lines;
    RectT<float> firstLine;
};

class FontTextLayout : public FontTextTest, public testing::WithParamInterface<LayoutCase> {};

// Wrapping, box and alignment are all set before the first query, so each case's layout is built
// from all three together.
TEST_P(FontTextLayout, BreaksAndPlacesTheLines)
{
    const LayoutCase& c = GetParam();
    RCPtr<LFontText> text = Make(c.text);
    text->SetWordWrap(c.wrap);
    text->SetLayoutSize(c.width, c.height);
    text->SetAlignment(c.horizontal, c.vertical);
    EXPECT_EQ(Lines(*text), c.lines);
    EXPECT_EQ(text->GetLine(0), c.firstLine);
}

// At 10 pixels a character, "hello world" in 80 breaks at the blank and drops it, giving a 50-wide
// first line. "ab cd" fits exactly in 50 but still wraps. "ab   cd" in 40 keeps two of its three
// blanks on the first line. The carriage return counts as a character. The 40-wide "abcd" centred
// in a 20-wide box starts at (20 - 40) / 2 = -10.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontTextLayout,
    testing::Values(
        LayoutCase{"EmptyTextIsOneEmptyLine", u"", false, 100, 100, 0, 0, {""}, {0, 0, 0, 15}},
        LayoutCase{"EmptyParagraphIsALine", u"a\n\nb", false, 100, 100, 0, 0, {"a", "", "b"}, {0, 0, 10, 15}},
        LayoutCase{"CarriageReturnSeparatesNothing", u"a\r\nb", false, 100, 100, 0, 0, {"a\r", "b"}, {0, 0, 20, 15}},
        LayoutCase{"WrapDropsTheBlankAtTheBreak", u"hello world", true, 80, 100, 0, 0, {"hello", "world"},
                   {0, 0, 50, 15}},
        LayoutCase{"BreaksAfterAHyphen", u"well-known", true, 60, 100, 0, 0, {"well-", "known"}, {0, 0, 50, 15}},
        LayoutCase{"BreaksAfterAHyphenInTheLastWord", u"ab well-known", true, 90, 100, 0, 0, {"ab well-", "known"},
                   {0, 0, 80, 15}},
        LayoutCase{"UnbreakableWordStaysWhole", u"unbreakable", true, 30, 100, 0, 0, {"unbreakable"},
                   {0, 0, 110, 15}},
        LayoutCase{"ExactFitIsWrapped", u"ab cd", true, 50, 100, 0, 0, {"ab", "cd"}, {0, 0, 20, 15}},
        LayoutCase{"BlanksBeforeTheLastStayOnTheLine", u"ab   cd", true, 40, 100, 0, 0, {"ab  ", "cd"},
                   {0, 0, 40, 15}},
        LayoutCase{"BottomAlignedBlock", u"a\nb", false, 100, 40, 0, 1, {"a", "b"}, {0, 10, 10, 15}},
        LayoutCase{"RightAlignedLine", u"abc", false, 100, 40, 1, 0, {"abc"}, {70, 0, 30, 15}},
        LayoutCase{"CentredInATooNarrowBox", u"abcd", false, 20, 15, 0.5f, 0.5f, {"abcd"}, {-10, 0, 40, 15}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(FontTextTest, LineRectanglesFollowTheFontHeightAndMeasuredRightEdge)
{
    application.Renderer().originX = 2;
    RCPtr<LFontText> text = Make(u"ab\ncdef");
    EXPECT_EQ(text->GetLine(1), (RectT<float>{0, 15, 42, 15}));
    // An index past the last line or below 0 gives an all-zero rectangle.
    EXPECT_EQ(text->GetLine(2), (RectT<float>{0, 0, 0, 0}));
    EXPECT_EQ(text->GetLine(-1), (RectT<float>{0, 0, 0, 0}));
}

TEST_F(FontTextTest, ExtentIncludesTheOrigin)
{
    RCPtr<LFontText> text = Make(u"abc");
    text->SetLayoutSize(27, 40);
    text->SetAlignment(1, 1);  // the line lies at (-3, 25)
    std::int32_t width = 0, height = 0;
    // The extent spans both the origin and the line: x runs from -3 to 27, giving 30, and y from 0
    // to 25 + 15, giving 40.
    text->GetExtent(width, height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 40);
}

TEST_F(FontTextTest, MaxLineWidthAndHeightForWidthLeaveTheCachesAlone)
{
    // A fractional character width shows how the widest line's width is turned into an integer.
    application.Renderer().charWidth = 10.25f;
    RCPtr<LFontText> text = Make(u"ab\ncdef");
    EXPECT_EQ(text->GetMaxLineWidth(), 41);  // 41 + 0.99, truncated

    application.Renderer().charWidth = 10;
    RCPtr<LFontText> wrapped = Make(u"hello world");
    wrapped->SetWordWrap(true);
    wrapped->SetLayoutSize(200, 100);
    EXPECT_EQ(wrapped->GetLineCount(), 1);
    // Laying out at 80 gives two lines of 15, yet the line count for the set width of 200 stays 1
    // afterwards.
    EXPECT_EQ(wrapped->GetHeightForWidth(80), 30);
    EXPECT_EQ(wrapped->GetLineCount(), 1);
    wrapped->SetWordWrap(false);
    // Without wrapping the width asked about does not matter: one line, 15 high.
    EXPECT_EQ(wrapped->GetHeightForWidth(80), 15);
}

// change calls a setter and returns what that setter reported. reported is the expected answer,
// and linesAfter and firstWidthAfter are what the layout gives once characters are 5 wide.
struct CacheCase
{
    const char* name;
    std::function<bool(LFontText&, const ConstRCPtr<LFont>&)> change;
    bool reported;
    int linesAfter;
    float firstWidthAfter;
};

class FontTextCaches : public FontTextTest, public testing::WithParamInterface<CacheCase> {};

// "aa bb" wraps at 45 into two lines when characters are 10 wide; at 5 wide
// a fresh layout keeps it whole. Which of lines and rectangles a setter
// dropped shows in what the layout gives after the width changed.
TEST_P(FontTextCaches, SettersDropWhatTheyInvalidate)
{
    RCPtr<LFontText> text = Make(u"aa bb");
    text->SetWordWrap(true);
    text->SetLayoutSize(45, 100);
    ASSERT_EQ(text->GetLineCount(), 2);
    // From here a fresh layout of "aa bb" is one 25-wide line, and a re-measured "aa" is 10 wide;
    // a rectangle that was kept still reads 20.
    application.Renderer().charWidth = 5;

    // The size-10 font differs from the fixture's size-9 one, so SetFont sees a real change.
    EXPECT_EQ(GetParam().change(*text, LFont::GetOrCreate(u"Layout", 10, 0)), GetParam().reported);
    EXPECT_EQ(text->GetLineCount(), GetParam().linesAfter);
    EXPECT_EQ(text->GetLine(0).width, GetParam().firstWidthAfter);
}

// Setters that report no change keep both caches (2 lines, width 20). Text, font, a null font and
// layout size drop both (1 line of 25). Alignment keeps the lines but re-measures their rectangles
// (width 10). The layout-size and alignment lambdas return true themselves.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontTextCaches,
    testing::Values(
        CacheCase{"TextChange", [](LFontText& t, auto&) { return t.SetText(u"aa bc"); }, true, 1, 25},
        CacheCase{"SameText", [](LFontText& t, auto&) { return t.SetText(u"aa bb"); }, false, 2, 20},
        CacheCase{"FontChange", [](LFontText& t, auto& other) { return t.SetFont(other); }, true, 1, 25},
        CacheCase{"SameFont", [](LFontText& t, auto&) { return t.SetFont(t.GetFont()); }, false, 2, 20},
        CacheCase{"NoFont", [](LFontText& t, auto&) { return t.SetFont(nullptr); }, true, 1, 25},
        CacheCase{"LayoutSizeChange",
                  [](LFontText& t, auto&) {
                      t.SetLayoutSize(45, 99);
                      return true;
                  },
                  true, 1, 25},
        CacheCase{"AlignmentKeepsTheLines",
                  [](LFontText& t, auto&) {
                      t.SetAlignment(0, 0.5f);
                      return true;
                  },
                  true, 2, 10},
        CacheCase{"WrapUnchanged", [](LFontText& t, auto&) { return t.SetWordWrap(true); }, false, 2, 20}),
    [](const testing::TestParamInfo<CacheCase>& info) { return info.param.name; });

// No TestApplication exists here, so nothing measures: "one two" stays a single line even when
// wrapped at width 10, and its rectangle is all zeros.
TEST(FontTextWithoutRenderer, LaysOutWithNothingMeasured)
{
    RCPtr<LFontText> text(new LFontText(u"one two", LFont::GetOrCreate(u"Unmeasured", 9, 0)));
    text->SetWordWrap(true);
    text->SetLayoutSize(10, 10);
    EXPECT_EQ(text->GetLineCount(), 1);
    EXPECT_EQ(text->GetLine(0), (RectT<float>{0, 0, 0, 0}));
}

} // namespace
