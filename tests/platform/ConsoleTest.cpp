// The console emulation: a process has a console only after AllocConsole,
// and what is written to it reaches the standard streams as UTF-8.
#include <windows.h>

#include "ConsoleCrt.h"
#include "ConsoleSocketControl.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

namespace {

TEST(ConsoleTest, ConsoleExistsOnlyAfterAllocConsole)
{
    // freopen_s both reads and writes this; starting it at stderr makes the nullptr check below
    // prove that a refused reopen clears it.
    std::FILE* stream = stderr;
    ASSERT_FALSE(velmora::platform::HasConsole());
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), nullptr);
    // An id that names no standard stream gets INVALID_HANDLE_VALUE, unlike the null handle of a
    // stream with no console.
    EXPECT_EQ(GetStdHandle(42), INVALID_HANDLE_VALUE);
    EXPECT_EQ(freopen_s(&stream, "CONOUT$", "w", stderr), EACCES);
    EXPECT_EQ(stream, nullptr);
    DWORD written = 0;
    EXPECT_FALSE(WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), u"x", 1, &written, nullptr));

    ASSERT_TRUE(AllocConsole());
    // A second AllocConsole fails and leaves the first console in place.
    EXPECT_FALSE(AllocConsole());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_TRUE(in != nullptr && out != nullptr && err != nullptr);
    EXPECT_TRUE(in != out && out != err && in != err);
    // The three console handles are not among the handles LiveHandleCount reports.
    EXPECT_EQ(velmora::platform::LiveHandleCount(), 0u);

    // The C runtime's streams rebind to the console by its device names.
    EXPECT_EQ(freopen_s(&stream, "CONOUT$", "w", stderr), 0);
    EXPECT_EQ(stream, stderr);
    EXPECT_EQ(freopen_s(&stream, "CONIN$", "r", stdin), 0);
    EXPECT_EQ(stream, stdin);
    // CONIN$ opens only for reading, and any name other than the console devices is refused; both
    // answer EINVAL and clear the stream.
    EXPECT_EQ(freopen_s(&stream, "CONIN$", "w", stdout), EINVAL);
    EXPECT_EQ(freopen_s(&stream, "C:\\log.txt", "w", stdout), EINVAL);
    EXPECT_EQ(stream, nullptr);
}

TEST(ConsoleTest, ScreenBufferKeepsItsWidthWhenItsLinesChange)
{
    // The result is not checked; HasConsole below is what the test relies on.
    AllocConsole();
    ASSERT_TRUE(velmora::platform::HasConsole());
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    EXPECT_EQ(info.dwSize.X, 80);
    info.dwSize.Y = 500;
    ASSERT_TRUE(SetConsoleScreenBufferSize(out, info.dwSize));
    EXPECT_EQ(velmora::platform::ConsoleScreenBufferSize().Y, 500);
    EXPECT_EQ(velmora::platform::ConsoleScreenBufferSize().X, 80);
    // A buffer of zero lines is refused.
    EXPECT_FALSE(SetConsoleScreenBufferSize(out, COORD{80, 0}));
    // The input handle is no screen buffer, so it answers ERROR_INVALID_HANDLE.
    EXPECT_FALSE(GetConsoleScreenBufferInfo(GetStdHandle(STD_INPUT_HANDLE), &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ConsoleTest, WideTextReachesStandardErrorAsUtf8)
{
    const char16_t text[] = u"caf\u00e9 \U0001F3B5\n";
    DWORD written = 0;
    AllocConsole();
    ASSERT_TRUE(velmora::platform::HasConsole());
    ::testing::internal::CaptureStderr();
    // The narrow write comes first so the captured text shows the console write landing after it,
    // in order, on the same stream.
    std::fputs("narrow ", stderr);
    // The array holds 9 UTF-16 units (the emoji takes two, plus the terminator), so 18 / 2 - 1 = 8
    // units are written; é becomes C3 A9 and the emoji four bytes.
    EXPECT_TRUE(WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text / 2 - 1, &written, nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "narrow caf\xc3\xa9 \xf0\x9f\x8e\xb5\n");
    // The count is in UTF-16 units written, 8, not the 10 UTF-8 bytes.
    EXPECT_EQ(written, sizeof text / 2 - 1);
}

} // namespace
