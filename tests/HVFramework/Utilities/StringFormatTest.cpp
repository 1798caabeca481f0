/*
 * Checks HV::String::Format, which takes a char16_t printf-style format that also accepts
 * Microsoft's conversion letters, and the HV::FormatFixedPoint and HV::FormatDouble helpers. Each
 * test formats values and compares the result, turned into a std::u16string by Text, with the
 * exact expected text. The tests share no state.
 */
#include "Utilities/StringFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using HV::String;

// Copies exactly GetLength units starting at GetData, so the comparison does not depend on a
// terminator.
std::u16string Text(const String& s)
{
    return std::u16string(s.GetData(), std::size_t(s.GetLength()));
}

TEST(StringFormatTest, FormatsWithMicrosoftsWideConversions)
{
    // %s, %ls and %ws read char16_t strings, while %hs and %S read char strings; here %S is the
    // opposite width to %s.
    EXPECT_EQ(Text(String::Format(u"%s|%ls|%hs|%S|%ws", u"wide", u"long", "narrow", "upper", u"w")),
              u"wide|long|narrow|upper|w");
    EXPECT_EQ(Text(String::Format(u"%c%hc%lc%C", u'\u00E9', 'n', u'l', 'C')), u"\u00E9nlC");
    // %I64 is the 64-bit size prefix; 18446744073709551615 is 2^64-1, so this row shows that %I64u
    // prints it without a sign.
    EXPECT_EQ(Text(String::Format(u"%I64d %I64u %I64X", -9000000000LL, 18446744073709551615ULL, 0xABCDEF0123ULL)),
              u"-9000000000 18446744073709551615 ABCDEF0123");
    EXPECT_EQ(Text(String::Format(u"%d %u %x %X %o %%", -5, 4000000000u, 255u, 255u, 8u)), u"-5 4000000000 ff FF 10 %");
    // With %05d the sign counts toward the width of 5, and zeros go after it: -42 gives "-0042".
    // With %.3d, 5 is padded to three digits: "005".
    EXPECT_EQ(Text(String::Format(u"%5d|%-5d|%05d|%+d|% d|%.3d|%#x|%#o", 42, 42, -42, 7, 7, 5, 255u, 8u)),
              u"   42|42   |-0042|+7| 7|005|0xff|010");
    // Each * takes the next argument, in order: width 4 then 1 gives "   1", width 3 then 2 gives
    // "2  ", and precision 2 then 3.14159 gives "3.14".
    EXPECT_EQ(Text(String::Format(u"%*d|%-*d|%.*f", 4, 1, 3, 2, 2, 3.14159)), u"   1|2  |3.14");
    // 2.005 gives "2.00" because the nearest double lies just below 2.005. %g keeps 0.0001 in
    // fixed form, since its exponent is -4, and writes 1e20 in exponent form, since 20 is at least
    // the precision of 6.
    EXPECT_EQ(Text(String::Format(u"%f %lf %.2f %e %g %g", 1.5, 2.25, 2.005, 12345.678, 0.0001, 1e20)),
              u"1.500000 2.250000 2.00 1.234568e+04 0.0001 1e+20");
    // The tie 2.5 at zero decimals rounds to the even 2.
    EXPECT_EQ(Text(String::Format(u"%08.2f|%-8.1f|%+.0f", -3.14159, 2.5, 2.5)), u"-0003.14|2.5     |+2");
    // The precision 3 reads only three units of "abcdef". A null string pointer prints "(null)".
    EXPECT_EQ(Text(String::Format(u"%.3s|%6s|%-6s|%s", u"abcdef", u"ab", u"ab", static_cast<const char16_t*>(nullptr))),
              u"abc|    ab|ab    |(null)");
}

TEST(StringFormatTest, PointerIsUpperCaseHexOfFullWidth)
{
    // %p writes 2 * sizeof(void*) upper-case hex digits padded with zeros. On a 64-bit build that
    // is 13 zeros followed by ABC.
    const String text = String::Format(u"%p", reinterpret_cast<void*>(std::uintptr_t(0xABC)));
    EXPECT_EQ(Text(text), std::u16string(2 * sizeof(void*) - 3, u'0') + u"ABC");
}

// A result of 16383 units is kept whole, and one more unit gives an empty String rather than a cut
// one.
TEST(StringFormatTest, LimitIs16383Characters)
{
    const std::u16string longest(16383, u'x');
    EXPECT_EQ(String::Format(u"%s", longest.c_str()).GetLength(), 16383);
    const std::u16string tooLong(16384, u'x');
    EXPECT_TRUE(String::Format(u"%s", tooLong.c_str()).IsEmpty());
}

TEST(StringFormatTest, FixedPoint)
{
    struct Case
    {
        std::int32_t value;
        int decimals;
        std::u16string expected;
    };
    // Each row divides the value by 10^decimals. No zero is written before the point: 5 with 2
    // decimals gives ".05" and -5 gives "-.05". Negative decimals act as 0. INT32_MIN shows that
    // its full magnitude, 2147483648, survives.
    const Case cases[] = {
        {0, 2, u".00"},  {-1234, 2, u"-12.34"}, {7, 0, u"7"},     {5, 2, u".05"},
        {1234, 2, u"12.34"}, {5, 1, u".5"},     {-5, 2, u"-.05"}, {-7, -1, u"-7"},
        {INT32_MIN, 3, u"-2147483.648"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(HV::FormatFixedPoint(c.value, c.decimals)), c.expected) << c.value << "/" << c.decimals;
    // The unsigned overload prints 4294967295 with 4 decimals as "429496.7295".
    EXPECT_EQ(Text(HV::FormatFixedPoint(4294967295u, 4)), u"429496.7295");
    EXPECT_EQ(Text(HV::FormatFixedPoint(5u, 3)), u".005");
}

TEST(StringFormatTest, Double)
{
    EXPECT_EQ(Text(HV::FormatDouble(1.5, 2)), u"1.50");
    // Decimals of -1 fall back to six digits.
    EXPECT_EQ(Text(HV::FormatDouble(1.5, -1)), u"1.500000");
    // -0.125 at 0 decimals keeps its sign: "-0".
    EXPECT_EQ(Text(HV::FormatDouble(-0.125, 0)), u"-0");
    EXPECT_EQ(Text(HV::FormatDouble(2.0 / 3.0, 3)), u"0.667");
}

} // namespace
