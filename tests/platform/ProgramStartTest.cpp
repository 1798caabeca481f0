// Starting programs by name or address: recorded, answered with what the
// test chose, and never run here (the tests' main keeps addresses away from
// the browser).
#include "PlatformControl.h"
#include "Win32Records.h"
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace vp = velmora::platform;

std::intptr_t Answer(HINSTANCE instance)
{
    return reinterpret_cast<std::intptr_t>(instance);
}

TEST(ProgramStartTest, WideStartsAreRecordedAsUtf8AndAnswerWhatTheTestSet)
{
    vp::ClearWin32Records();
    ASSERT_FALSE(vp::OpensAddressesInBrowser());
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, u"open", u"https://example.org/s\u00fcd", nullptr, nullptr, SW_SHOWNORMAL)),
              42);
    vp::SetProgramStartAnswer(-1);
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, nullptr, u"C:\\Doc.pdf", u"-p", nullptr, SW_SHOW)), -1);
    EXPECT_EQ(Answer(ShellExecuteA(nullptr, "open", "C:\\App.exe", nullptr, nullptr, SW_SHOWNORMAL)), -1);
    EXPECT_EQ(vp::ProgramStarts(), (std::vector<vp::ProgramStart>{{"open", "https://example.org/s\xc3\xbc" "d", "", 1},
                                                                   {"", "C:\\Doc.pdf", "-p", SW_SHOW},
                                                                   {"open", "C:\\App.exe", "", SW_SHOWNORMAL}}));
    // Clearing the records restores the default answer.
    vp::ClearWin32Records();
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, u"open", u"x", nullptr, nullptr, SW_SHOWNORMAL)), 42);
}

TEST(ProgramStartTest, AnEmptyNameStartsNothing)
{
    vp::ClearWin32Records();
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, SW_SHOWNORMAL)), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, u"open", nullptr, nullptr, nullptr, SW_SHOWNORMAL)), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(vp::ProgramStarts().empty());
}

} // namespace
