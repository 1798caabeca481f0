/*
 * Tests StringArray and String::Split, which yields one. Split ends a piece at every separator
 * character, Find looks for equal text from a start index with or without case, and FindLastByData
 * matches by buffer address instead of by text.
 */
#include "Utilities/Storage/StringArrayT.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using HV::String;
using HV::StringArray;

namespace {

// Copies each element's characters into a standard string so whole arrays compare in one check.
std::vector<std::u16string> Pieces(const StringArray& array)
{
    std::vector<std::u16string> pieces;
    for (std::uint32_t i = 0; i < array.GetCount(); ++i)
        pieces.emplace_back(array.GetAt(i)->GetData());
    return pieces;
}

StringArray Make(std::initializer_list<const char16_t*> texts)
{
    StringArray array;
    for (const char16_t* text : texts)
        array.Append(String(text));
    return array;
}

TEST(StringArray, SplitEndsAPieceAtEverySeparator)
{
    struct Case {
        const char16_t* text;
        const char16_t* separators;
        std::vector<std::u16string> pieces;
    };
    // A trailing separator ends the last piece without starting another, so "a," gives one piece
    // and "a,," gives two. An empty text gives one empty piece, and empty or null separators leave
    // the text whole.
    const Case cases[] = {
        {u"a,b,,c", u",", {u"a", u"b", u"", u"c"}},
        {u",a", u",", {u"", u"a"}},
        {u"a,", u",", {u"a"}},
        {u"a,,", u",", {u"a", u""}},
        {u",", u",", {u""}},
        {u",,", u",", {u"", u""}},
        {u"abc", u",", {u"abc"}},
        {u"", u",", {u""}},
        {u"a b;c ;d", u" ;", {u"a", u"b", u"c", u"", u"d"}},
        {u"a,b", u"", {u"a,b"}},
        {u"a,b", nullptr, {u"a,b"}},
    };
    for (const Case& c : cases) {
        // Narrows each char16_t to char for the trace label, which is enough for these ASCII
        // texts.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(Pieces(String(c.text).Split(c.separators)), c.pieces);
    }
}

TEST(StringArray, SplitWithoutSeparatorSharesTheWholeString)
{
    const String text(u"whole");
    const StringArray pieces = text.Split(u",");
    ASSERT_EQ(pieces.GetCount(), 1);
    // The same data pointer: the single piece shares the original buffer instead of copying it.
    EXPECT_EQ(pieces.GetAt(0)->GetData(), text.GetData());
}

TEST(StringArray, FindComparesFromStartWithOrWithoutCase)
{
    const StringArray array = Make({u"abc", u"Key", u"ABC", u"k\u00C9y"});
    struct Case {
        const char16_t* text;
        bool caseSensitive;
        unsigned start;
        std::int32_t found;
    };
    // Find returns the first equal element at or after start, or -1; a start at or past the count,
    // even 0xFFFFFFFF, finds nothing.
    const Case cases[] = {
        {u"ABC", false, 0, 0},
        {u"ABC", true, 0, 2},
        {u"abc", true, 1, -1},
        {u"abc", false, 1, 2},
        {u"KEY", false, 0, 1},
        {u"K\u00E9Y", false, 0, 3},   // beyond ASCII too
        {u"ab", false, 0, -1},       // prefixes do not match
        {u"abcd", true, 0, -1},
        {u"abc", true, 4, -1},
        {u"abc", false, 0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(array.Find(String(c.text), c.caseSensitive, c.start), c.found);
    }
    EXPECT_EQ(StringArray().Find(String(u""), true, 0), -1);

    // An element found by its buffer: the cheap case of names handed out.
    EXPECT_EQ(array.Find(*array.GetAt(3), true, 0), 3);
    EXPECT_EQ(array.Find(*array.GetAt(3), false, 3), 3);
}

TEST(StringArray, FindLastByDataMatchesTheCharactersNotTheText)
{
    StringArray array = Make({u"name", u"other"});
    const String interned(u"name");
    array.Append(interned);
    array.Append(String(u"tail"));

    // The element appended from interned shares its buffer, so its address finds index 2.
    EXPECT_EQ(array.FindLastByData(interned.GetData()), 2);
    EXPECT_EQ(array.FindLastByData(array.GetAt(0)->GetData()), 0);
    const String equalText(u"name");
    // Equal text in another buffer does not match; null and an empty array give -1.
    EXPECT_EQ(array.FindLastByData(equalText.GetData()), -1);
    EXPECT_EQ(array.FindLastByData(nullptr), -1);
    EXPECT_EQ(StringArray().FindLastByData(interned.GetData()), -1);
}

} // namespace
