/*
 * Tests the UTF-16 and UTF-8 converters, which move the source and target pointers forward in
 * place and return a UtfConversionResult. It also tests IsLegalUtf8Sequence and the HV converters
 * that fill a LIBuffer. Table rows record the output, the result and the count of source units
 * consumed, so each test checks where the conversion stopped as well as what it wrote. For
 * Utf16ToUtf8, a last argument of true lets a lone surrogate be encoded as its own three-byte
 * form, and false makes it UtfSourceIllegal.
 */
#include "Utilities/UtfConversion.h"

#include "Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row: the UTF-16 input, the UTF-8 bytes expected, the result, and the units consumed.
struct Utf16Case
{
    std::u16string units;
    std::string bytes;   // what converted before the conversion stopped
    UtfConversionResult result;
    std::size_t consumed;   // source units before the stop
};

TEST(UtfConversionTest, Utf16ToUtf8)
{
    // A pair such as D83D DE00 consumes two units and writes four bytes. A high surrogate as the
    // last unit gives UtfSourceExhausted, with source left on it and 'a' already written. In
    // lenient mode D800 followed by 'x' encodes the surrogate alone as ED A0 80 and then converts
    // the 'x'.
    const Utf16Case cases[] = {
        {u"A", "\x41", UtfConversionComplete, 1},
        {u"\u00E9", "\xC3\xA9", UtfConversionComplete, 1},
        {u"\u20AC", "\xE2\x82\xAC", UtfConversionComplete, 1},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", UtfConversionComplete, 2},
        {u"\xD800\xDC00", "\xF0\x90\x80\x80", UtfConversionComplete, 2},  // U+10000, the first pair
        {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", UtfConversionComplete, 2},  // U+10FFFF, the last
        {u"a\xD83D", "a", UtfSourceExhausted, 1},              // a high surrogate as the last unit
        {u"\xDC00", "\xED\xB0\x80", UtfConversionComplete, 1},  // lenient: a lone low surrogate as itself
        {u"\xD800x", "\xED\xA0\x80x", UtfConversionComplete, 2},
    };
    for (const Utf16Case& c : cases) {
        // Sixteen bytes hold any row's output, since the longest row writes five bytes.
        char out[16] = {};
        const char16_t* source = c.units.data();
        char* target = out;
        // The target end is one past the buffer, and target comes back one past the last byte
        // written.
        EXPECT_EQ(Utf16ToUtf8(&source, c.units.data() + c.units.size(), &target, out + sizeof out, true), c.result);
        EXPECT_EQ(std::string(out, target), c.bytes);
        EXPECT_EQ(std::size_t(source - c.units.data()), c.consumed);
    }

    // Strict: surrogates that are not a pair are illegal, at the unit.
    for (const std::u16string units : {u"a\xDC00", u"a\xD800x"}) {
        // In strict mode the conversion stops on the unpaired surrogate. 'a' is written, and both
        // pointers are left just past it.
        char out[16];
        const char16_t* source = units.data();
        char* target = out;
        EXPECT_EQ(Utf16ToUtf8(&source, units.data() + units.size(), &target, out + sizeof out, false), UtfSourceIllegal);
        EXPECT_EQ(source, units.data() + 1);
        EXPECT_EQ(target, out + 1);
    }

    // A character that does not fit is not written at all.
    const std::u16string euro = u"a\u20AC";
    // Prefilled with '-' to show partial writes. After 'a', only two bytes are left, but the euro
    // sign needs three, so none of its bytes are written and source stays on it.
    char out[3] = {'-', '-', '-'};
    const char16_t* source = euro.data();
    char* target = out;
    EXPECT_EQ(Utf16ToUtf8(&source, euro.data() + 2, &target, out + 3, true), UtfTargetExhausted);
    EXPECT_EQ(source, euro.data() + 1);
    EXPECT_EQ(std::string(out, 3), "a--");
}

// Like Utf16Case, but consumed counts source bytes.
struct Utf8Case
{
    std::string bytes;
    std::u16string units;
    UtfConversionResult result;
    std::size_t consumed;
};

TEST(UtfConversionTest, Utf8ToUtf16)
{
    // An overlong form, an encoded surrogate, a value above U+10FFFF, a five-byte form and a lone
    // trailing byte are all UtfSourceIllegal, with source stopped at the bad sequence's first byte
    // (1). A sequence cut off by the end gives UtfSourceExhausted instead. EF BF BF (U+FFFF) is
    // accepted.
    const Utf8Case cases[] = {
        {"\x41\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC", UtfConversionComplete, 6},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", UtfConversionComplete, 4},
        {"a\xC0\x80", u"a", UtfSourceIllegal, 1},              // overlong
        {"a\xED\xA0\x80", u"a", UtfSourceIllegal, 1},          // a surrogate
        {"a\xF4\x90\x80\x80", u"a", UtfSourceIllegal, 1},      // above U+10FFFF
        {"a\xF8\x88\x80\x80\x80", u"a", UtfSourceIllegal, 1},  // five bytes
        {"a\x80", u"a", UtfSourceIllegal, 1},                  // a lone trailing byte
        {"a\xE2\x82", u"a", UtfSourceExhausted, 1},            // the end inside a character
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", UtfConversionComplete, 4},
        {"\xEF\xBF\xBF", u"\xFFFF", UtfConversionComplete, 3},
    };
    for (const Utf8Case& c : cases) {
        char16_t out[8] = {};
        const char* source = c.bytes.data();
        char16_t* target = out;
        // The streamed size identifies the failing row.
        EXPECT_EQ(Utf8ToUtf16(&source, c.bytes.data() + c.bytes.size(), &target, out + 8, true), c.result)
            << c.bytes.size();
        EXPECT_EQ(std::u16string(out, target), c.units);
        EXPECT_EQ(std::size_t(source - c.bytes.data()), c.consumed);
    }

    // A pair that does not fit stops before its lead byte.
    const std::string emoji = "a\xF0\x9F\x98\x80";
    // Two slots: 'a' takes one, and the surrogate pair needs two, so the pair is refused whole and
    // both pointers stop after 'a'.
    char16_t out[2];
    const char* source = emoji.data();
    char16_t* target = out;
    EXPECT_EQ(Utf8ToUtf16(&source, emoji.data() + emoji.size(), &target, out + 2, true), UtfTargetExhausted);
    EXPECT_EQ(source, emoji.data() + 1);
    EXPECT_EQ(target, out + 1);
}

TEST(UtfConversionTest, LegalSequences)
{
    struct Case
    {
        std::string bytes;
        bool legal;
    };
    // These rows test the edges of each lead byte. C0 and C1 are always overlong, and C2 80 is the
    // smallest two-byte form. After E0 the next byte must be at least A0. After ED it must be at
    // most 9F, which keeps out surrogates. After F0 it must be at least 90, and after F4 at most
    // 8F. F5 and above never lead. The empty input is not legal.
    const Case cases[] = {
        {"\x7F", true},          {"\x80", false},         {"\xC1\xBF", false},     {"\xC2\x80", true},
        {"\xE0\x9F\x80", false}, {"\xE0\xA0\x80", true},  {"\xED\x9F\xBF", true},  {"\xED\xA0\x80", false},
        {"\xF0\x8F\x80\x80", false}, {"\xF0\x90\x80\x80", true}, {"\xF4\x8F\x80\x80", true},
        {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\xE2\x82\xC0", false},
        {"\xF8\x88\x80\x80\x80", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLegalUtf8Sequence(c.bytes.data(), int(c.bytes.size())), c.legal) << c.bytes.size();
}

TEST(UtfConversionTest, ConvertersMakeExactBuffersAndKeepThePartBeforeAFailure)
{
    HV::ConstRCPtr<HV::LIBuffer> narrow;
    // A length of -1 reads up to the terminator and converts the terminator as well, so "abc"
    // gives 4 bytes.
    EXPECT_EQ(HV::ConvertToUtf8(narrow, u"abc", -1), S_OK);   // the terminator is converted too
    EXPECT_EQ(narrow->GetSize(), 4u);
    EXPECT_STREQ(static_cast<const char*>(narrow->GetData()), "abc");
    // The trailing D800 fails the conversion, yet the buffer still holds "ab", terminated.
    EXPECT_EQ(HV::ConvertToUtf8(narrow, u"ab\xD800", 3), E_FAIL);
    EXPECT_STREQ(static_cast<const char*>(narrow->GetData()), "ab");
    // A null source succeeds and yields the shared EmptyNarrowString buffer itself, not a copy.
    EXPECT_EQ(HV::ConvertToUtf8(narrow, nullptr, -1), S_OK);
    EXPECT_EQ(narrow, HV::EmptyNarrowString.GetBuffer());

    HV::ConstRCPtr<HV::LIBuffer> wide;
    // Conversion stops at 0xFF. The 6 bytes are three char16_t units: 'a', 'b' and a terminator.
    EXPECT_EQ(HV::ConvertFromUtf8(wide, "ab\xFF", -1), E_FAIL);
    EXPECT_EQ(wide->GetSize(), 6u);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(wide->GetData())), u"ab");
    // With an explicit length that excludes the terminator, one is still added: 4 bytes hold
    // U+00E9 and 0.
    EXPECT_EQ(HV::ConvertFromUtf8(wide, "\xC3\xA9", 2), S_OK);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(wide->GetData())), u"\u00E9");
    EXPECT_EQ(wide->GetSize(), 4u);
    // Empty input yields the shared EmptyString buffer.
    EXPECT_EQ(HV::ConvertFromUtf8(wide, "", -1), S_OK);
    EXPECT_EQ(wide, HV::EmptyString.GetBuffer());

    // The string constructors ignore the failure and keep the converted part.
    EXPECT_TRUE(HV::String("ab\xFF" "cd") == u"ab");
    // This path encodes a lone low surrogate leniently, as ED B0 80.
    EXPECT_TRUE(HV::NarrowString(HV::String(u"x\xDC00")) == "x\xED\xB0\x80");
}

} // namespace
