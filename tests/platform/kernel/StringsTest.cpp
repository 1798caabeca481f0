/*
 * Tests the bounded string routines and counted Unicode strings. The copy, cat and printf forms
 * truncate to the byte bound, always terminate, and report overflow. Bounds smaller than one
 * character are invalid. RtlInitUnicodeString counts bytes, and comparison can ignore case.
 */
#include <wdm.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// bytes is the destination size in bytes; a null result means the buffer contents are not checked.
struct CopyCase {
    SIZE_T bytes;
    const char16_t* source;
    NTSTATUS status;
    const char16_t* result;
};

TEST(SafeStrings, CopyAndCatTruncateTerminateAndReportOverflow)
{
    // Ten bytes hold five UTF-16 units, four characters plus the terminator, so "abcde" truncates
    // to "abcd"; a bound of 2 leaves room only for the terminator.
    const CopyCase cases[] = {
        {10, u"abcd", STATUS_SUCCESS, u"abcd"},
        {10, u"abcde", STATUS_BUFFER_OVERFLOW, u"abcd"},
        {9, u"abcde", STATUS_BUFFER_OVERFLOW, u"abc"}, // an odd byte is no character
        {2, u"a", STATUS_BUFFER_OVERFLOW, u""},
        {1, u"a", STATUS_INVALID_PARAMETER, nullptr},
        {0, u"a", STATUS_INVALID_PARAMETER, nullptr},
    };
    for (const CopyCase& c : cases) {
        char16_t buffer[8];
        // Filling with '#' makes any unterminated leftover visible in the comparison.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(RtlStringCbCopyW(buffer, c.bytes, c.source), c.status) << c.bytes;
        if (c.result != nullptr) {
            EXPECT_EQ(std::u16string(buffer), c.result) << c.bytes;
        }
    }

    char16_t path[8] = u"ab";
    // sizeof path is 16 bytes, eight units, so after "abcdef" only "g" and the terminator fit.
    EXPECT_EQ(RtlStringCbCatW(path, sizeof path, u"cdef"), STATUS_SUCCESS);
    EXPECT_EQ(RtlStringCbCatW(path, sizeof path, u"ghij"), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string(path), u"abcdefg");

    char narrow[4];
    // Four bytes hold "abc" plus the terminator.
    EXPECT_EQ(RtlStringCbCopyA(narrow, sizeof narrow, "abcd"), STATUS_BUFFER_OVERFLOW);
    EXPECT_STREQ(narrow, "abc");
}

TEST(SafeStrings, PrintfFormatsWideAndNarrowArgumentsWithinTheBound)
{
    char16_t buffer[64];
    // %ws takes a wide string, %hs a narrow one, and %% writes a literal percent sign.
    EXPECT_EQ(RtlStringCbPrintfW(buffer, sizeof buffer, u"%ws\\%02X-%d %hs %u%%", u"Key", 0xA, -5, "nar", 7u),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"Key\\0A--5 nar 7%");
    // In the wide form %s takes a wide string, and %I64u prints a 64-bit value, here 2 to the
    // 32nd.
    EXPECT_EQ(RtlStringCbPrintfW(buffer, sizeof buffer, u"%s|%-4s|%4s|%I64u", u"w", u"ab", u"cd",
                                 0x1'0000'0000ull),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"w|ab  |  cd|4294967296");
    // Eight bytes hold three digits plus the terminator.
    EXPECT_EQ(RtlStringCbPrintfW(buffer, 8, u"%d", 123456), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string(buffer), u"123");
}

TEST(UnicodeString, InitCountsBytesAndComparesCaseInsensitively)
{
    UNICODE_STRING a;
    UNICODE_STRING b;
    RtlInitUnicodeString(&a, u"Hardware");
    RtlInitUnicodeString(&b, u"HARDWARE");
    // Length excludes the terminator: 8 characters × 2 = 16 bytes, while MaximumLength includes it
    // for 18.
    EXPECT_EQ(a.Length, 16);
    EXPECT_EQ(a.MaximumLength, 18);
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, FALSE));
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &b, TRUE));
}

} // namespace
