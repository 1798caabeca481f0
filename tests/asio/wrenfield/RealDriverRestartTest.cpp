// A host streaming through the kernel driver while the bus fails it: every
// restart the driver's stream asks for is carried out, so a host that keeps
// answering keeps being served.
#include "RealDriverHarness.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

namespace wrenfield_test {
namespace {

using namespace std::chrono_literals;
namespace vp = velmora::platform;
using Failure = RealDevice::OutputFailure;

constexpr LONG kFrames = 256;

struct BusFault {
    const char* name; // as the test's name shows it
    std::function<void(RealDevice&)> inject;
};

// Faults at the bus under the output endpoint. Each ends a pass of the
// stream's ring of transfers, so the stream restarts.
const BusFault kFaults[] = {
    {"LateSubmission", [](RealDevice& d) { d.FailOutputTransfers(1, Failure::LateStart); }},
    {"CompletionsHeldUpPastTheRing",
     [](RealDevice& d) {
         d.DelayCompletions(20);
         vp::RunFor(30ms);
         d.DelayCompletions(0);
     }},
    {"OneTransferCancelledByTheBus", [](RealDevice& d) { d.FailOutputTransfers(1, Failure::Cancelled); }},
    {"AWholeRingCancelledByTheBus", [](RealDevice& d) { d.FailOutputTransfers(15, Failure::Cancelled); }},
    // The restart's stop selects alternate setting 0 and its start 1. From
    // then on the first transfer completes inside its submission, and so does
    // the one sent again from that completion: a second restart is asked for
    // while the first is still starting the stream.
    {"ARestartAskedForWhileOneIsUnderWay",
     [](RealDevice& d) {
         d.FailOutputTransfers(1, Failure::LateStart);
         d.CompleteTransfersInline(2, 2);
     }},
    // The restart's stop and start each select an alternate setting; both
    // fail once, so the restart's start fails.
    {"ARestartWhoseStartFailsOnce",
     [](RealDevice& d) {
         d.FailOutputTransfers(1, Failure::LateStart);
         d.FailInterfaceSelections(2);
     }},
};

// Where in the run the fault comes: the host's switches before it (0: the
// stream's first transfers, before the first switch).
constexpr std::size_t kPoints[] = {0, 1, 40};

class RestartTest : public RealDriverTest, public testing::WithParamInterface<BusFault>
{
};

TEST_P(RestartTest, TheStreamRunsAgainAndTheHostsLaterHalvesReachTheDevice)
{
    const BusFault& fault = GetParam();
    for (const std::size_t point : kPoints) {
        SCOPED_TRACE("after " + std::to_string(point) + " switches");
        Plug();
        ASSERT_NO_FATAL_FAILURE(Stream(kFrames));
        ASSERT_TRUE(vp::RunUntil([&] { return host.switches.size() >= point; }, 500ms));
        const std::size_t before = host.switches.size();
        fault.inject(*device);

        // The stream runs again: the switches go on, well past the fault.
        ASSERT_TRUE(vp::RunUntil([&] { return host.switches.size() >= before + 60; }, 2s))
            << host.switches.size() << " switches";
        EXPECT_EQ(host.driver->stop(), ASE_OK);
        vp::RunFor(20ms);
        // A half the host wrote after the fault went out whole.
        const auto n = static_cast<std::int16_t>(host.switches.size() - 4);
        const auto played = device->Played(0);
        EXPECT_NE(std::search_n(played.begin(), played.end(), kFrames, n), played.end()) << "switch " << n << "'s half";
        // The host was never asked to start over.
        EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), Message{kAsioResetRequest, 0}), 0);

        EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
        host.Unload();
        host.switches.clear();
        host.messages.clear();
        device.reset();
        pl::ResetLibrary();
    }
}

INSTANTIATE_TEST_SUITE_P(BusFaults, RestartTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<BusFault>& info) { return std::string(info.param.name); });

// Restarts the driver makes on its own whose start the hub refuses: the
// client stays stopped, no switch comes, and the host is asked for a reset
// within a bounded time, once.
struct RefusedRestart {
    const char* name;
    std::function<void(RealDevice&)> cause;
};

const RefusedRestart kRefusedRestarts[] = {
    {"FormatChange", [](RealDevice& d) { d.ChangeFormat(); }},
    // The stream restarts under the client, which restarts at the host's
    // next hand-back of half 1.
    {"StreamRestartAtHalfDone", [](RealDevice& d) { d.FailOutputTransfers(1, Failure::LateStart); }},
};

class RefusedRestartTest : public RealDriverTest, public testing::WithParamInterface<RefusedRestart>
{
};

TEST_P(RefusedRestartTest, TheHostIsAskedForAReset)
{
    Plug();
    ASSERT_NO_FATAL_FAILURE(Stream(kFrames));
    ASSERT_TRUE(RunUntilSwitches(8));
    const auto resets = [&] {
        return std::count(host.messages.begin(), host.messages.end(), Message{kAsioResetRequest, 0});
    };
    device->RefuseClientStarts(true);
    GetParam().cause(*device);
    EXPECT_TRUE(vp::RunUntil([&] { return resets() > 0; }, 1s));
    const std::size_t switches = host.switches.size();
    vp::RunFor(1s);
    EXPECT_EQ(resets(), 1);
    EXPECT_EQ(host.switches.size(), switches) << "the stream the host was told of runs";
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedRestartTest, testing::ValuesIn(kRefusedRestarts),
                         [](const testing::TestParamInfo<RefusedRestart>& info) { return std::string(info.param.name); });

// The START after a rate change refused by the driver: setSampleRate fails,
// and the host is asked for a reset.
TEST_F(RealDriverTest, ARateChangeWhoseStartIsRefusedFailsAndAsksForAReset)
{
    Plug();
    ASSERT_NO_FATAL_FAILURE(Stream(kFrames));
    ASSERT_TRUE(RunUntilSwitches(8));
    device->RefuseClientStarts(true);
    EXPECT_NE(host.driver->setSampleRate(48000.0), ASE_OK);
    EXPECT_TRUE(vp::RunUntil(
        [&] { return std::count(host.messages.begin(), host.messages.end(), Message{kAsioResetRequest, 0}) > 0; },
        1s));
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
}

} // namespace
} // namespace wrenfield_test
