// The test main's leak check: a test that leaves a handle or an emulated
// thread behind fails, with the leftovers listed.
#include "PlatformControl.h"
#include "ThisProgram.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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
    velmora::test::ChildProcess::Options options;
    options.output = std::string(std::getenv("VELMORA_ROOT")) + "/leak-probe.log";
    velmora::test::ThisProgram probe("LeakProbe.LeavesAnEventAndAThreadWhenAsked", std::string(kProbeSwitch) + "=1",
                                     options);
    ASSERT_TRUE(probe.Started()) << probe.SpawnError();
    const std::optional<int> status = probe.Wait();
    const std::string output = probe.Output();

    ASSERT_TRUE(status.has_value()) << output;
    EXPECT_EQ(*status, 1) << output; // a failed test, not a crash
    EXPECT_THAT(output, ::testing::HasSubstr("the test leaves behind:"));
    EXPECT_THAT(output, ::testing::ContainsRegex("handle 0x[0-9a-f]+: Event \\(manual-reset, not signalled\\)"));
    EXPECT_THAT(output, ::testing::ContainsRegex("handle 0x[0-9a-f]+: Thread \\(id [0-9]+, suspended"));
    EXPECT_THAT(output, ::testing::ContainsRegex("emulated thread id [0-9]+, suspended \\(count 1\\)"));
    EXPECT_THAT(output, ::testing::HasSubstr("[  FAILED  ] LeakProbe.LeavesAnEventAndAThreadWhenAsked"));
}

} // namespace
