#include "win32/Process.h"

#include "win32/Libraries.h"

#include "platform/Clock.h"
#include "platform/Text.h"

#include <atomic>
#include <mutex>

namespace {

// English (United States).
constexpr LCID kDefaultLocale = 0x0409;

std::atomic<LCID> g_userLocale{kDefaultLocale};
std::atomic<LANGID> g_systemLanguage{static_cast<LANGID>(kDefaultLocale)};

struct CommandLine {
    std::mutex lock;
    std::u16string text; // empty until first asked for or set
};

CommandLine& TheCommandLine()
{
    static CommandLine line;
    return line;
}

// An argument as Windows programs split it back: quoted when it is empty or
// holds a blank or a quote; inside quotes, backslashes count only before a
// quote, so those are doubled, and the quote itself is escaped.
void AppendQuoted(std::u16string& line, std::u16string_view argument)
{
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
        line += argument;
        return;
    }
    line += u'"';
    std::size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, u'\\');
    line += u'"';
}

std::u16string ProgramPart()
{
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The program's path is always quoted, as the shell starts programs.
    std::u16string part = u"\"";
    part += path;
    part += u'"';
    return part;
}

} // namespace

namespace velmora::platform {

void SetCommandLine(const std::vector<std::string>& arguments)
{
    std::u16string line = ProgramPart();
    for (const std::string& argument : arguments) {
        line += u' ';
        AppendQuoted(line, Utf8ToUtf16(argument));
    }
    CommandLine& commandLine = TheCommandLine();
    const std::lock_guard guard(commandLine.lock);
    commandLine.text = std::move(line);
}

LPWSTR CommandLineArguments()
{
    LPWSTR text = GetCommandLineW();
    // The program's path is quoted (ProgramPart) and holds no quote itself.
    if (*text == u'"') {
        ++text;
        while (*text != 0 && *text != u'"')
            ++text;
        if (*text == u'"')
            ++text;
    } else {
        while (*text != 0 && *text != u' ' && *text != u'\t')
            ++text;
    }
    while (*text == u' ' || *text == u'\t')
        ++text;
    return text;
}

void SetLanguages(LCID userLocale, LANGID systemLanguage)
{
    g_userLocale.store(userLocale, std::memory_order_relaxed);
    g_systemLanguage.store(systemLanguage, std::memory_order_relaxed);
}

} // namespace velmora::platform

extern "C" {

LPWSTR WINAPI GetCommandLineW()
{
    CommandLine& commandLine = TheCommandLine();
    const std::lock_guard guard(commandLine.lock);
    if (commandLine.text.empty())
        commandLine.text = ProgramPart();
    return commandLine.text.data();
}

LCID WINAPI GetUserDefaultLCID()
{
    return g_userLocale.load(std::memory_order_relaxed);
}

LANGID WINAPI GetUserDefaultLangID()
{
    return static_cast<LANGID>(g_userLocale.load(std::memory_order_relaxed) & 0xFFFF);
}

LANGID WINAPI GetSystemDefaultLangID()
{
    return g_systemLanguage.load(std::memory_order_relaxed);
}

UINT WINAPI GetACP()
{
    return CP_UTF8;
}

void WINAPI GetSystemTime(LPSYSTEMTIME time)
{
    if (time == nullptr)
        return;
    const std::int64_t ticks = velmora::platform::SystemTimeAt(velmora::platform::Now()); // 100 ns since 1601
    constexpr std::int64_t kTicksPerDay = 864'000'000'000LL;
    const std::int64_t days = ticks / kTicksPerDay;
    std::int64_t rest = ticks % kTicksPerDay;

    // The civil date of a day count (days since 1600-03-01, a year after
    // which the leap days fall at the end of each 400-year era).
    const std::int64_t shifted = days + 306; // 1601-01-01 is day 306 after 1600-03-01
    const std::int64_t era = shifted / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = 1600 + yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    time->wYear = static_cast<WORD>(year);
    time->wMonth = static_cast<WORD>(month);
    time->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    time->wDay = static_cast<WORD>(day);
    time->wHour = static_cast<WORD>(rest / 36'000'000'000LL);
    rest %= 36'000'000'000LL;
    time->wMinute = static_cast<WORD>(rest / 600'000'000);
    rest %= 600'000'000;
    time->wSecond = static_cast<WORD>(rest / 10'000'000);
    time->wMilliseconds = static_cast<WORD>(rest % 10'000'000 / 10'000);
}

} // extern "C"
