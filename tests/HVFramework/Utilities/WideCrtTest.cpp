/*
 * Tests the char16_t forms of C runtime functions from WideCrt.h: the bounded formatters
 * swprintf_s and _snwprintf_s, the number readers, case mapping, and comparison. Formatter tests
 * check the return value and the text, and they check through guard units that nothing lands past
 * the size given. Long precisions are compared with the host C library's snprintf.
 * NumbersAreReadInTheCLocale changes the process locale and restores it only on its last line, so
 * a failed ASSERT in between is not an issue, but the global state differs while it runs.
 */
#include "WideCrt.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(WideCrtTest, SecureFormattersNeverPassTheBuffer)
{
    // size is the buffer size passed in units. count is the most characters to write, or
    // _TRUNCATE. result is the expected return.
    struct Case
    {
        std::size_t size;
        std::size_t count;
        int result;
        std::u16string text;
    };
    // Formatting "abcdef" into a buffer of `size` units (plus guards).
    const Case cases[] = {
        {10, _TRUNCATE, 6, u"abcdef"},
        {4, _TRUNCATE, -1, u"abc"},     // cut at size - 1
        {10, 3, -1, u"abc"},            // cut at count
        {10, 6, 6, u"abcdef"},
        {7, 7, 6, u"abcdef"},           // the text and its terminator just fit
        {6, 6, -1, u""},                // they do not: emptied
        {6, 99, -1, u""},
        {10, 0, -1, u""},
    };
    for (const Case& c : cases) {
        std::u16string buffer(c.size + 2, u'#');
        // The call returns 6 when everything fits. With _TRUNCATE or a smaller count, it cuts the
        // text to min(count, size - 1) and returns -1. If the text and its terminator need more
        // room than size allows and truncation is not asked for, the buffer is emptied: {6, 6}
        // needs 7 units. A count of 0 also empties it.
        EXPECT_EQ(_snwprintf_s(buffer.data(), c.size, c.count, u"%s", u"abcdef"), c.result) << c.size << "/" << c.count;
        EXPECT_EQ(std::u16string(buffer.c_str()), c.text) << c.size << "/" << c.count;
        EXPECT_EQ(buffer.substr(c.size), u"##") << "written past the buffer";
    }

    // The array overloads take the size, 4, from the array. "123" plus a terminator fits, while
    // "1234" empties the buffer and returns -1. _TRUNCATE keeps "123".
    char16_t small[4];
    EXPECT_EQ(swprintf_s(small, u"%d", 123), 3);
    EXPECT_EQ(std::u16string(small), u"123");
    EXPECT_EQ(swprintf_s(small, u"%d", 1234), -1);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(_snwprintf_s(small, _TRUNCATE, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(small), u"123");
}

TEST(WideCrtTest, RefusedFormatsAndArguments)
{
    // Prefilled so that emptying is visible.
    char16_t buffer[16] = u"unchanged";
    int written = 0;
    // %n is refused: -1, an emptied buffer, and written left at 0.
    EXPECT_EQ(swprintf_s(buffer, u"a%nb", &written), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(written, 0);
    // An unknown conversion, a lone trailing %, a null format, a null buffer and a zero size all
    // return -1.
    EXPECT_EQ(swprintf_s(buffer, u"%y"), -1);
    EXPECT_EQ(swprintf_s(buffer, u"trailing %"), -1);
    EXPECT_EQ(swprintf_s(buffer, 16, nullptr), -1);
    EXPECT_EQ(swprintf_s(nullptr, 16, u"x"), -1);
    EXPECT_EQ(swprintf_s(buffer, 0, u"x"), -1);
}

TEST(WideCrtTest, HugeWidthsAndPrecisionsStayBounded)
{
    // Eight units hold seven characters and a terminator.
    char16_t buffer[8];
    // A width of 2000000000 is truncated to the seven padding spaces that fit.
    EXPECT_EQ(_snwprintf_s(buffer, _TRUNCATE, u"%2000000000d", 1), -1);
    EXPECT_EQ(std::u16string(buffer), u"       ");
    EXPECT_EQ(_snwprintf_s(buffer, _TRUNCATE, u"%.100000f", 1.0), -1);
    EXPECT_EQ(std::u16string(buffer), u"1.00000");
    // 1e300 in %f has 301 integer digits, and only the first seven fit.
    EXPECT_EQ(_snwprintf_s(buffer, _TRUNCATE, u"%f", 1e300), -1);
    EXPECT_EQ(std::u16string(buffer), u"1000000");
    // A width too large for an int makes the call fail outright.
    EXPECT_EQ(_snwprintf_s(buffer, _TRUNCATE, u"%99999999999d", 1), -1);   // beyond an int: refused
    EXPECT_EQ(_snwprintf_s(buffer, _TRUNCATE, u"%.2147483647e", 1.0), -1);
    EXPECT_EQ(std::u16string(buffer), u"1.00000");
}

// Long precisions give the C library's digits, whatever part of them is made
// here.
TEST(WideCrtTest, LongPrecisionsMatchTheExactExpansion)
{
    struct Case
    {
        const char* format;
        double value;
    };
    // The cases include the smallest subnormal, 5e-324, plus hex %a, infinity, and zero padding
    // with flags at widths above 1000.
    const Case cases[] = {{"%.1500f", 0.1},  {"%.1500f", 5e-324},   {"%-+1600.1300e", -1.0 / 3.0},
                          {"%#.1500g", 0.1}, {"%.1500g", 1e-300},   {"%.1200a", 0.1},
                          {"%01500.1100f", 2.5}, {"%.1500f", INFINITY}};
    for (const Case& c : cases) {
        std::string expected(4096, '\0');
        // snprintf writes into 4096 chars, and the string is then cut to the length it reports.
        expected.resize(std::size_t(std::snprintf(expected.data(), expected.size(), c.format, c.value)));
        // Widens each char to char16_t; this is exact because the formats are ASCII.
        const std::u16string format(c.format, c.format + std::strlen(c.format));
        std::u16string actual(4096, u'#');
        // ASSERT stops this test when the lengths differ, since the comparison below relies on
        // expected.size().
        ASSERT_EQ(_snwprintf_s(actual.data(), actual.size(), _TRUNCATE, format.c_str(), c.value), int(expected.size()))
            << c.format;
        EXPECT_EQ(std::string(actual.begin(), actual.begin() + std::ptrdiff_t(expected.size())), expected) << c.format;
    }
}

TEST(WideCrtTest, NumbersAreReadInTheCLocale)
{
    // A process locale with a decimal comma must not change what is read or
    // written (the locale may be missing from the machine; then this is the
    // plain "C" case).
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");

    struct IntCase
    {
        const char16_t* text;
        long long value;
    };
    // Leading blanks are skipped and reading stops at the first non-digit. Text with no digits
    // gives 0. Values outside 32 bits clamp to INT32_MAX or INT32_MIN for both _wtoi and _wtol.
    const IntCase ints[] = {{u"  42", 42},      {u"\t-17abc", -17},        {u"+8", 8},  {u"x1", 0},
                            {u"", 0},           {u"2147483648", INT32_MAX}, {u"-2147483649", INT32_MIN},
                            {u"-2147483648", INT32_MIN}};
    for (const IntCase& c : ints) {
        EXPECT_EQ(_wtoi(c.text), c.value) << std::u16string(c.text).size();
        EXPECT_EQ(_wtol(c.text), c.value);
    }
    EXPECT_EQ(_wtoi(nullptr), 0);
    // _wtoi64 clamps the same way, at INT64_MIN and INT64_MAX.
    EXPECT_EQ(_wtoi64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(_wtoi64(u"99999999999999999999"), INT64_MAX);

    EXPECT_DOUBLE_EQ(_wtof(u" 1.5"), 1.5);
    EXPECT_DOUBLE_EQ(_wtof(u"-2.5e3x"), -2500.0);
    // The comma ends the number whatever the locale, so the result is 1.0. "0x10" is read as hex,
    // 16. An overflow gives infinity, and a non-ASCII unit stops the number.
    EXPECT_DOUBLE_EQ(_wtof(u"1,5"), 1.0);
    EXPECT_DOUBLE_EQ(_wtof(u"0x10"), 16.0);
    EXPECT_DOUBLE_EQ(_wtof(u"abc"), 0.0);
    EXPECT_DOUBLE_EQ(_wtof(nullptr), 0.0);
    EXPECT_TRUE(std::isinf(_wtof(u"1e999")));
    EXPECT_DOUBLE_EQ(_wtof(u"1.\u00E95"), 1.0);

    char16_t buffer[32];
    // Output also uses '.', whatever the locale.
    swprintf_s(buffer, u"%.2f %g", 1.25, 0.5);
    EXPECT_EQ(std::u16string(buffer), u"1.25 0.5");

    std::setlocale(LC_ALL, previous.c_str());
}

TEST(WideCrtTest, CaseMappingAndComparison)
{
    struct Case
    {
        char16_t upper;
        char16_t lower;
    };
    // The pairs cover Latin-1, Latin Extended-A and B, Greek, Cyrillic, Armenian, Latin Extended
    // Additional and fullwidth letters. Each is mapped in both directions, and each side must map
    // to itself under its own case.
    const Case pairs[] = {
        {u'A', u'a'},         {u'Z', u'z'},         {u'\u00C0', u'\u00E0'}, {u'\u00DE', u'\u00FE'},
        {u'\u0100', u'\u0101'}, {u'\u0139', u'\u013A'}, {u'\u017D', u'\u017E'}, {u'\u0391', u'\u03B1'},
        {u'\u03A3', u'\u03C3'}, {u'\u0410', u'\u0430'}, {u'\u0401', u'\u0451'}, {u'\u0462', u'\u0463'},
        {u'\u0531', u'\u0561'}, {u'\u1E00', u'\u1E01'}, {u'\uFF21', u'\uFF41'}, {u'\u01CD', u'\u01CE'},
    };
    for (const Case& c : pairs) {
        EXPECT_EQ(towlower(c.upper), c.lower) << int(c.upper);
        EXPECT_EQ(towupper(c.lower), c.upper) << int(c.lower);
        EXPECT_EQ(towlower(c.lower), c.lower) << int(c.lower);
        EXPECT_EQ(towupper(c.upper), c.upper) << int(c.upper);
    }
    // One-way mappings and units without case.
    EXPECT_EQ(towupper(u'\u00FF'), u'\u0178');
    EXPECT_EQ(towupper(u'\u03C2'), u'\u03A3');
    EXPECT_EQ(towlower(u'\u0130'), u'i');
    EXPECT_EQ(towupper(u'\u0131'), u'I');
    EXPECT_EQ(towupper(u'\u00DF'), u'\u00DF');
    EXPECT_EQ(towlower(u'\u00D7'), u'\u00D7');
    EXPECT_EQ(towlower(u'1'), u'1');
    EXPECT_EQ(towupper(u'\xD800'), u'\xD800');

    // Comparison uses the same case mapping, including for É and é. Null sorts before any string.
    // When one string is a prefix of the other, the longer one is greater.
    EXPECT_EQ(_wcsicmp(u"Hello", u"hELLO"), 0);
    EXPECT_EQ(_wcsicmp(u"\u00C9t\u00C9", u"\u00E9t\u00E9"), 0);
    EXPECT_LT(_wcsicmp(u"abc", u"ABD"), 0);
    EXPECT_GT(_wcsicmp(u"abcd", u"ABC"), 0);
    EXPECT_LT(_wcsicmp(nullptr, u"a"), 0);
    // _wcsnicmp compares at most n units, so the differing fourth unit counts only when n is 4.
    EXPECT_EQ(_wcsnicmp(u"abcX", u"ABCy", 3), 0);
    EXPECT_NE(_wcsnicmp(u"abcX", u"ABCy", 4), 0);
    // wcscmp compares raw code units, so 'B' (0x42) sorts before 'a' (0x61).
    EXPECT_LT(wcscmp(u"B", u"a"), 0);
    EXPECT_EQ(wcsncmp(u"abX", u"abY", 2), 0);
    EXPECT_EQ(wcslen(u"four"), 4u);
    // A null string has length 0.
    EXPECT_EQ(wcslen(static_cast<const char16_t*>(nullptr)), 0u);
}

} // namespace
