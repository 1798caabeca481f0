// The test main's leak check: a test that leaves a handle or an emulated
// thread behind fails, with the leftovers listed.
#include "PlatformControl.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

constexpr const char* kProbeSwitch = "VELMORA_LEAK_PROBE";

DWORD WINAPI NeverRuns(LPVOID)
{
    return 0;
}

// Leaves an event and a suspended thread behind, but only when run as the
// probe of the test below; otherwise it passes without doing anything.
TEST(LeakProbe, LeavesAnEventAndAThreadWhenAsked)
{
    if (std::getenv(kProbeSwitch) == nullptr)
        GTEST_SKIP() << "runs only as the leak check's probe";
    velmora::platform::UseRealTime();
    CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CreateThread(nullptr, 0, NeverRuns, nullptr, CREATE_SUSPENDED, nullptr);
}

TEST(LeakCheckTest, ATestThatLeavesHandlesOrThreadsBehindFails)
{
    ::setenv(kProbeSwitch, "1", 1);
    const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=LeakProbe.LeavesAnEventAndAThreadWhenAsked 2>&1";
    FILE* probe = ::popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    std::string output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, probe) != nullptr)
        output += chunk;
    const int status = ::pclose(probe);
    ::unsetenv(kProbeSwitch);

    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_NE(WEXITSTATUS(status), 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("the test leaves behind:"));
    EXPECT_THAT(output, ::testing::ContainsRegex("handle 0x[0-9a-f]+: Event \\(manual-reset, not signalled\\)"));
    EXPECT_THAT(output, ::testing::ContainsRegex("handle 0x[0-9a-f]+: Thread \\(id [0-9]+, suspended"));
    EXPECT_THAT(output, ::testing::ContainsRegex("emulated thread id [0-9]+, suspended \\(count 1\\)"));
    EXPECT_THAT(output, ::testing::HasSubstr("[  FAILED  ] LeakProbe.LeavesAnEventAndAThreadWhenAsked"));
}

} // namespace
