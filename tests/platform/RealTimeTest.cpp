// Real-time scheduling of the service thread and of "Pro Audio" threads.
// Whether the process may have SCHED_FIFO depends on how it runs (root, an
// audio user's limits, or neither), so each check states what must hold in
// both cases; the refusal is forced by giving up the right first.
#include "PlatformControl.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/RealTime.h"
#include "win32/Avrt.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vp = velmora::platform;
namespace rt = velmora::platform::realtime;
using namespace std::chrono_literals;

namespace {

vp::SchedulingPolicy CallingThreadPolicy()
{
    vp::SchedulingPolicy policy;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy.policy, &param);
    policy.priority = param.sched_priority;
    return policy;
}

// Takes away what grants SCHED_FIFO: CAP_SYS_NICE and the real-time limit.
// Each test runs in its own process, so the loss ends with this test.
void GiveUpRealTime()
{
    const rlimit none{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

TEST(RealTimeTest, ProAudioThreadRunsFifoWithinItsBandAndRevertGivesItsPolicyBack)
{
    vp::UseRealTime();
    const vp::SchedulingPolicy before = CallingThreadPolicy();
    DWORD index = 0;
    HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", &index);
    ASSERT_NE(task, nullptr);
    const bool granted = vp::RealTimeStatus() == vp::RealTimeGrant::Granted;
    const auto expect = [&](int priority) {
        return granted ? vp::SchedulingPolicy{SCHED_FIFO, priority} : before;
    };
    EXPECT_EQ(CallingThreadPolicy(), expect(rt::kProAudioPriority));
    const struct {
        AVRT_PRIORITY relative;
        int priority;
    } steps[] = {
        {AVRT_PRIORITY_CRITICAL, rt::kProAudioPriority + rt::kProAudioBand},
        {AVRT_PRIORITY_VERYLOW, rt::kProAudioPriority - rt::kProAudioBand},
        {AVRT_PRIORITY_LOW, rt::kProAudioPriority - 1},
        {AVRT_PRIORITY_NORMAL, rt::kProAudioPriority},
        {static_cast<AVRT_PRIORITY>(3), rt::kProAudioPriority + rt::kProAudioBand}, // kept in the band
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(AvSetMmThreadPriority(task, step.relative));
        EXPECT_EQ(CallingThreadPolicy(), expect(step.priority)) << step.relative;
    }
    EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));
    EXPECT_EQ(CallingThreadPolicy(), before);
    // The band stays between the interrupt threads and the service thread.
    static_assert(rt::kProAudioPriority - rt::kProAudioBand > 50);
    static_assert(rt::kProAudioPriority + rt::kProAudioBand < rt::kServicePriority);
}

TEST(RealTimeTest, ServiceThreadRunsAboveProAudioWhenGranted)
{
    vp::UseRealTime();
    std::atomic<bool> fired{false};
    vp::SchedulingPolicy service;
    vp::ScheduleAt(vp::Now(), [&] {
        service = CallingThreadPolicy();
        fired = true;
    });
    ASSERT_TRUE(vp::RunUntil([&] { return fired.load(); }, 10s));
    if (vp::RealTimeStatus() == vp::RealTimeGrant::Granted)
        EXPECT_EQ(service, (vp::SchedulingPolicy{SCHED_FIFO, rt::kServicePriority}));
    else
        EXPECT_EQ(service.policy, SCHED_OTHER);
}

TEST(RealTimeTest, RefusalLeavesThreadsAsTheyAreAndIsReportedOnce)
{
    GiveUpRealTime();
    std::string output;
    vp::SetDebugOutputSink([&](std::string_view text) { output += text; });
    vp::UseRealTime();
    const vp::SchedulingPolicy before = CallingThreadPolicy();
    EXPECT_FALSE(vp::RaiseCallingThread(rt::kServicePriority));
    HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", nullptr);
    ASSERT_NE(task, nullptr); // registration itself never fails for it
    EXPECT_TRUE(AvSetMmThreadPriority(task, AVRT_PRIORITY_CRITICAL));
    EXPECT_EQ(CallingThreadPolicy(), before);
    EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));
    EXPECT_EQ(CallingThreadPolicy(), before);
    EXPECT_EQ(vp::RealTimeStatus(), vp::RealTimeGrant::Refused);
    vp::SetDebugOutputSink({});
    EXPECT_EQ(output.find("real-time priority refused"), 0u) << output;
    EXPECT_EQ(output.find("real-time priority refused", 1), std::string::npos) << output;
    EXPECT_NE(output.find("rtprio"), std::string::npos) << output; // says how to grant it
}

TEST(RealTimeTest, VirtualTimeRaisesNothing)
{
    vp::UseVirtualTime();
    const vp::SchedulingPolicy before = CallingThreadPolicy();
    // Another test in this process may have asked already: nothing here asks again.
    const vp::RealTimeGrant status = vp::RealTimeStatus();
    EXPECT_FALSE(vp::RaiseCallingThread(rt::kServicePriority));
    HANDLE task = AvSetMmThreadCharacteristicsA("Pro Audio", nullptr);
    EXPECT_TRUE(AvSetMmThreadPriority(task, AVRT_PRIORITY_CRITICAL));
    EXPECT_EQ(CallingThreadPolicy(), before);
    EXPECT_EQ(vp::RealTimeStatus(), status);
}

} // namespace
