// Starting the stream when things go wrong: a pool allocation or the remove
// lock missing anywhere in a start, a device start that failed part-way, and
// a rate switch while the mixer holds the engine.
#include "StreamFixture.h"

#include "KernelTestControl.h"
#include "platform/FailureInjection.h"

#include <algorithm>
#include <string>

namespace velmora::test {
namespace {

class StreamStartTest : public StreamTest {
protected:
    DeviceCore& Core() { return *context->Device()->GetCore(); }

    // The stream runs: its position advances and the device takes packets.
    void ExpectStreaming()
    {
        const ULONGLONG position = Stream().GetSampleCounter();
        const std::size_t bytes = Device().Stream(0x01).bytes.size();
        platform::RunFor(60ms);
        EXPECT_TRUE(Stream().IsStreaming());
        EXPECT_GT(Stream().GetSampleCounter(), position);
        EXPECT_GT(Device().Stream(0x01).bytes.size(), bytes);
    }

    // Stops the stream once a stop is no longer refused as too soon.
    void StopStream()
    {
        platform::RunFor(150ms);
        Core().RequestState(StreamRequest::Stop, false);
        platform::RunUntilIdle();
        ASSERT_FALSE(Core().IsAudioRunning());
    }
};

enum class Fault { Allocation, RemoveLock };

// Whichever pool allocation or remove-lock acquisition of a start fails, the
// start either runs whole or fails whole: it says so, nothing stays in flight,
// the interface is back at alternate setting 0, and the remove lock is given
// back only where it was taken (the kernel ends the process otherwise). The
// next start streams.
TEST_F(StreamStartTest, AStartMissingAnAllocationOrTheRemoveLockFailsCleanlyAndTheNextOneStreams)
{
    AddAndStart();
    // The first start sends the rate and runs from a work item; the ones
    // below start at once, so everything a start takes is taken in the call.
    Core().RequestState(StreamRequest::Start, false);
    platform::RunUntilIdle();
    ASSERT_TRUE(Core().IsAudioRunning());
    ASSERT_NO_FATAL_FAILURE(StopStream());

    const ULONGLONG before = kernel::PoolAllocationCount();
    ASSERT_EQ(Core().RequestState(StreamRequest::Start, false), kRequestDone);
    const ULONG allocations = static_cast<ULONG>(kernel::PoolAllocationCount() - before);
    ASSERT_GT(allocations, 3u * 7) << "each of the seven transfers takes three";
    ASSERT_NO_FATAL_FAILURE(ExpectStreaming());
    ASSERT_NO_FATAL_FAILURE(StopStream());

    // A start takes the remove lock fewer times than it allocates.
    for (Fault fault : {Fault::Allocation, Fault::RemoveLock}) {
        for (ULONG n = 1; n <= allocations; ++n) {
            SCOPED_TRACE((fault == Fault::Allocation ? "allocation " : "remove lock ") + std::to_string(n));
            if (fault == Fault::Allocation)
                kernel::PoolFailNthAllocation(n);
            else
                platform::InjectFailure("IoAcquireRemoveLock", 1, n - 1);
            const LONG result = Core().RequestState(StreamRequest::Start, false);
            kernel::PoolClearFaults();
            platform::ClearInjectedFailures();
            if (!Core().IsAudioRunning()) {
                EXPECT_EQ(result, kRequestImpossible);
                EXPECT_FALSE(Stream().IsStreaming());
                EXPECT_EQ(Device().PendingTransfers(), 0u);
                EXPECT_EQ(Device().AlternateSetting(1), 0);
                ASSERT_EQ(Core().RequestState(StreamRequest::Start, false), kRequestDone);
            }
            ASSERT_NO_FATAL_FAILURE(ExpectStreaming());
            ASSERT_NO_FATAL_FAILURE(StopStream());
        }
    }
}

// A device start that fails part-way (the configuration's length never
// settles) keeps nothing half read: once the device answers, the next start
// reads it afresh, and a client's audio reaches the device.
TEST_F(StreamStartTest, AfterADeviceStartFailedPartWayTheNextStartReadsTheDeviceAfreshAndStreams)
{
    ASSERT_NO_FATAL_FAILURE(LoadDriverWithDevice(BuildProductDescription()));
    Device().GrowConfigurationOnFullRead(8);
    EXPECT_EQ(host->Start(ksDevice), STATUS_DEVICE_DATA_ERROR);
    platform::RunUntilIdle();
    EXPECT_EQ(Device().SelectedConfiguration(), 0);

    Device().GrowConfigurationOnFullRead(0);
    ASSERT_EQ(host->Start(ksDevice), STATUS_SUCCESS);
    platform::RunUntilIdle();
    EXPECT_EQ(Device().SelectedConfiguration(), 1);
    SignalPlayer player(Hub(), 256, 2, 4);
    ASSERT_EQ(player.Configure(), 0);
    player.Start();
    platform::RunFor(200ms);
    EXPECT_TRUE(Stream().IsStreaming());
    const std::vector<std::uint16_t> samples = OutputSamples();
    EXPECT_NE(std::find(samples.begin(), samples.end(), SignalSample(0, 0)), samples.end())
        << "the client's first frame reached the device";
    player.Stop();
}

// A restart whose start keeps failing (the device refuses its alternate
// setting) is tried again every few milliseconds for as long as the client
// wants the stream, and no longer: once the client stops, nothing more is
// asked of the device.
TEST_F(StreamStartTest, ARestartThatCannotStartIsTriedAgainUntilTheClientStops)
{
    AddAndStart();
    SignalPlayer player(Hub(), 256, 2, 4);
    ASSERT_EQ(player.Configure(), 0);
    player.Start();
    platform::RunFor(200ms);
    ASSERT_TRUE(Stream().IsStreaming());
    const auto selections = [&] {
        const auto requests = Device().Requests();
        return std::count_if(requests.begin(), requests.end(), [](const usbdevice::RequestRecord& r) {
            return r.function == URB_FUNCTION_SELECT_INTERFACE;
        });
    };

    Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 1000, USBD_STATUS_STALL_PID);
    Device().FailTransfers(0x01, 1, USBD_STATUS_BAD_START_FRAME);
    const auto before = selections();
    platform::RunFor(100ms);
    EXPECT_FALSE(Stream().IsStreaming());
    // A stop and a start (two selections) per try, a try every 10 ms or so.
    EXPECT_GE(selections() - before, 2 * 5);

    player.Stop();
    platform::RunFor(50ms);
    const auto stopped = selections();
    platform::RunFor(300ms);
    EXPECT_EQ(selections(), stopped);
    Device().FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, 0, USBD_STATUS_STALL_PID);
}

// With the mixer holding the engine and no client, a rate switch stops the
// stream, sends the rate, and starts the stream again, in that order.
TEST_F(StreamStartTest, AMixerHeldRateSwitchStopsSendsTheRateAndStartsInThatOrder)
{
    AddAndStart();
    // The switch is this test's own, as a pin's would be: the driver-wide
    // rate is not put back when the stream stops for it.
    context->SetSuppressRateReapply(true);
    ASSERT_EQ(Engine().SetMixerEnable(true), 0);
    platform::RunFor(200ms);
    ASSERT_TRUE(Stream().IsStreaming());
    Device().ClearRequests();

    SwitchRate(1);
    EXPECT_EQ(plugged->Texts({URB_FUNCTION_SELECT_INTERFACE, URB_FUNCTION_CLASS_ENDPOINT}),
              (std::vector<std::string>{"SELECT_INTERFACE 1 alt 0", "SELECT_INTERFACE 1 alt 1",
                                        "CLASS_ENDPOINT SET_CUR 0x01 freq 48000", "SELECT_INTERFACE 1 alt 0",
                                        "SELECT_INTERFACE 1 alt 1"}));
    EXPECT_TRUE(Stream().IsStreaming());
    platform::RunFor(50ms);
    const auto packets = Device().Stream(0x01).packets;
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().length, 48u * 4 * 2) << "the stream runs at the new rate";
    ASSERT_EQ(Engine().SetMixerEnable(false), 0);
}

} // namespace
} // namespace velmora::test
