/*
 * Emulates one process console that exists only after AllocConsole. A single lazily made
 * ConsoleState holds, under its mutex, whether the console is present and its screen buffer size.
 * Each output call first maps its handle to stdout or stderr through OutputStreamOf, which fails
 * with ERROR_INVALID_HANDLE before AllocConsole and for the input handle. WriteConsoleW converts
 * UTF-16 to UTF-8 and writes it to that C stream. freopen_s accepts only the console device names
 * and keeps the stream it was given.
 */
#include "win32/Console.h"
#include "win32/Errors.h"

#include "ConsoleCrt.h"
#include "ConsoleSocketControl.h"

#include "platform/Text.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Console handles are odd numbers, as Windows' first console handles were,
// so they never meet the handle table's multiples of 4.
const HANDLE kInput = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x3));
const HANDLE kOutput = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7));
const HANDLE kError = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0xB));

// size starts at 80 columns by 300 lines. No call in this file sets present back to false.
struct ConsoleState {
    std::mutex lock;
    bool present = false;
    COORD size{80, 300};
};

ConsoleState& Console()
{
    // Allocated with new and never deleted, so the state stays usable even from code that runs
    // during static destruction.
    static auto* state = new ConsoleState;
    return *state;
}

// The lock is held only for the read; callers act on the answer after it is released.
bool HasConsoleNow()
{
    ConsoleState& console = Console();
    std::lock_guard guard(console.lock);
    return console.present;
}

// The C stream an output handle writes to, or null (with the error set).
std::FILE* OutputStreamOf(HANDLE handle)
{
    // The input handle never maps to a stream, so output calls on it fail like calls on an unknown
    // handle.
    if (HasConsoleNow()) {
        if (handle == kOutput)
            return stdout;
        if (handle == kError)
            return stderr;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

} // namespace

extern "C" {

BOOL WINAPI AllocConsole()
{
    ConsoleState& console = Console();
    std::lock_guard guard(console.lock);
    // A second AllocConsole fails with ERROR_ACCESS_DENIED and leaves the console as it was.
    if (console.present) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    console.present = true;
    return TRUE;
}

HANDLE WINAPI GetStdHandle(DWORD which)
{
    // An unknown selector gives INVALID_HANDLE_VALUE with an error set. A valid selector before
    // AllocConsole gives null with no error set, so callers must test for both.
    if (which != STD_INPUT_HANDLE && which != STD_OUTPUT_HANDLE && which != STD_ERROR_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!HasConsoleNow())
        return nullptr;
    return which == STD_INPUT_HANDLE ? kInput : which == STD_OUTPUT_HANDLE ? kOutput : kError;
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE output, PCONSOLE_SCREEN_BUFFER_INFO info)
{
    if (OutputStreamOf(output) == nullptr)
        return FALSE;
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ConsoleState& console = Console();
    std::lock_guard guard(console.lock);
    std::memset(info, 0, sizeof *info);
    info->dwSize = console.size;
    // The window shows at most the first 25 lines. The default 80x300 buffer gives srWindow
    // {0,0,79,24} and a maximum window of 80x25; a 10-line buffer gives {0,0,79,9}.
    const SHORT lines = console.size.Y < 25 ? console.size.Y : SHORT{25};
    info->srWindow = SMALL_RECT{0, 0, static_cast<SHORT>(console.size.X - 1), static_cast<SHORT>(lines - 1)};
    info->dwMaximumWindowSize = COORD{console.size.X, lines};
    info->wAttributes = 0x07; // light grey on black
    return TRUE;
}

BOOL WINAPI SetConsoleScreenBufferSize(HANDLE output, COORD size)
{
    if (OutputStreamOf(output) == nullptr)
        return FALSE;
    // Each side must be from 1 to 32766, which stays inside SHORT's range.
    if (size.X < 1 || size.Y < 1 || size.X > 32766 || size.Y > 32766) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ConsoleState& console = Console();
    std::lock_guard guard(console.lock);
    console.size = size;
    return TRUE;
}

BOOL WINAPI WriteConsoleW(HANDLE output, const void* text, DWORD count, LPDWORD written, LPVOID)
{
    std::FILE* stream = OutputStreamOf(output);
    if (stream == nullptr)
        return FALSE;
    if (text == nullptr && count > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // count is in UTF-16 units, and the UTF-8 written may be longer: for äöü, written reports 3
    // while 6 bytes go out.
    if (count > 0) {
        const std::string utf8 =
            velmora::platform::Utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(text), count));
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        // Flushed so the text has left the C stream's buffer before the call returns.
        std::fflush(stream);
    }
    if (written != nullptr)
        *written = count;
    return TRUE;
}

} // extern "C"

errno_t freopen_s(std::FILE** result, const char* fileName, const char* mode, std::FILE* stream)
{
    if (result != nullptr)
        *result = nullptr;
    if (fileName == nullptr || mode == nullptr || stream == nullptr)
        return EINVAL;
    const std::string_view name(fileName);
    // Writing means any w or a in the mode. CONOUT$ must be opened for writing over stdout or
    // stderr; CONIN$ only for reading over stdin.
    const bool writing = std::strpbrk(mode, "wa") != nullptr;
    const bool output = name == "CONOUT$" && writing && (stream == stdout || stream == stderr);
    const bool input = name == "CONIN$" && !writing && std::strchr(mode, 'r') != nullptr && stream == stdin;
    if (!output && !input)
        return EINVAL;
    // A correct device name with no console gives EACCES, and *result is left null.
    if (!HasConsoleNow())
        return EACCES;
    // The stream already leads to the console: keep it, as fresh as a newly
    // opened one.
    std::clearerr(stream);
    if (result != nullptr)
        *result = stream;
    return 0;
}

namespace velmora::platform {

bool HasConsole()
{
    return HasConsoleNow();
}

// Returns a copy taken under the lock, reflecting the last successful SetConsoleScreenBufferSize.
COORD ConsoleScreenBufferSize()
{
    ConsoleState& console = Console();
    std::lock_guard guard(console.lock);
    return console.size;
}

} // namespace velmora::platform
