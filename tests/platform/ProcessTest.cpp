// The command line, the languages and the time of day a process reads.
#include "PlatformControl.h"
#include "win32/Libraries.h"
#include "win32/Process.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// The executable's own path in double quotes, the way the command line begins.
std::u16string Program()
{
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return u"\"" + std::u16string(path) + u"\"";
}

TEST(ProcessTest, CommandLineQuotesWhatWindowsProgramsWouldSplitApart)
{
    EXPECT_EQ(std::u16string(GetCommandLineW()), Program()) << "without arguments: the program alone";
    struct Case {
        std::string argument;
        std::u16string written;
    };
    // An argument without spaces or quotes is written as is. Otherwise it is quoted, inner quotes
    // get a backslash, and backslashes double only when a quote follows them. So in a\\"b the two
    // backslashes become four, plus one escaping the quote: five in all. UTF-8 input is written as
    // UTF-16.
    const Case cases[] = {
        {"-DEBUG_CONSOLE:5000:localhost", u"-DEBUG_CONSOLE:5000:localhost"},
        {"two words", u"\"two words\""},
        {"", u"\"\""},
        {"say \"hi\"", u"\"say \\\"hi\\\"\""},
        {"C:\\plain\\", u"C:\\plain\\"},             // no quotes, so backslashes stay single
        {"C:\\with space\\", u"\"C:\\with space\\\\\""}, // before the closing quote they double
        {"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},
        {"caf\xc3\xa9", u"caf\u00e9"},
    };
    for (const Case& c : cases) {
        // Each call replaces the whole argument list.
        velmora::platform::SetCommandLine({c.argument});
        EXPECT_EQ(std::u16string(GetCommandLineW()), Program() + u" " + c.written) << c.argument;
    }
    velmora::platform::SetCommandLine({"one", "two"});
    EXPECT_EQ(std::u16string(GetCommandLineW()), Program() + u" one two");
    // Emptied again so later tests see the program alone.
    velmora::platform::SetCommandLine({});
}

TEST(ProcessTest, LanguagesAreEnglishUnlessSet)
{
    // 0x0409 is US English; a LANGID is the low 16 bits of its LCID.
    EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
    // The user LCID 0x00010407 gives the user LANGID 0x0407, its low word. The system LANGID is
    // set separately.
    velmora::platform::SetLanguages(0x00010407, 0x040C); // German with a sort order
    EXPECT_EQ(GetUserDefaultLCID(), 0x00010407u);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x040C);
    // Restored so that other tests see the English default.
    velmora::platform::SetLanguages(0x0409, 0x0409);
}

TEST(ProcessTest, SystemTimeIsTheCivilDateOfTheClock)
{
    struct Case {
        std::chrono::nanoseconds sinceVirtualZero;
        SYSTEMTIME expected;
    };
    // Virtual zero is Thursday 1 January 2026 at midnight UTC, and wDayOfWeek counts from Sunday
    // as 0. Day 59 is 1 March (31 + 28 days), which is 59 mod 7 = 3 days after Thursday, a Sunday;
    // the 999 microseconds are cut, leaving 250 ms. Day 789 = 365 + 365 + 59 lands on 29 February
    // 2028. 74 years plus 18 leap days (2028 to 2096) reach 2100, whose February has 28 days.
    const Case cases[] = {
        {0s, {2026, 1, 4, 1, 0, 0, 0, 0}}, // a Thursday
        {59 * 24h + 13h + 45min + 30s + 250ms + 999us, {2026, 3, 0, 1, 13, 45, 30, 250}},
        {789 * 24h, {2028, 2, 2, 29, 0, 0, 0, 0}},     // a leap day
        {365 * 24h - 1ms, {2026, 12, 4, 31, 23, 59, 59, 999}},
        {(365 * 74 + 18) * 24h, {2100, 1, 5, 1, 0, 0, 0, 0}}, // 2100 is no leap year
        {(365 * 74 + 18 + 59) * 24h, {2100, 3, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Sets the clock to this offset from virtual zero before reading it.
        velmora::platform::UseVirtualTime(c.sinceVirtualZero);
        SYSTEMTIME time{};
        GetSystemTime(&time);
        const SYSTEMTIME& e = c.expected;
        // Comparing the fields as two arrays shows all eight at once when a case fails.
        EXPECT_EQ((std::array<WORD, 8>{time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute,
                                       time.wSecond, time.wMilliseconds}),
                  (std::array<WORD, 8>{e.wYear, e.wMonth, e.wDayOfWeek, e.wDay, e.wHour, e.wMinute, e.wSecond,
                                       e.wMilliseconds}))
            << c.sinceVirtualZero.count();
    }
}

} // namespace
