// The simulated device on real time: the clock's thread completes and
// resubmits transfers while the test's thread reads the records and sends
// control requests.
#include "UsbTestBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace velmora::usbdevice;
using velmora::usbdevice::test::TestBus;
using namespace std::chrono_literals;

TEST(SimulatedDeviceConcurrencyTest, CompletionsOnTheClockThreadRaceNothing)
{
    velmora::platform::UseRealTime();
    constexpr int kRing = 4;
    constexpr int kTransfers = 60;
    constexpr ULONG kPacket = 48 * 8;
    std::atomic<int> submitted{0};
    std::atomic<int> completed{0};
    {
        TestBus bus;
        ASSERT_EQ(bus.Configure(), STATUS_SUCCESS);
        ASSERT_EQ(bus.SelectInterface(1, 1, 1), STATUS_SUCCESS);

        // A ring of one-packet transfers, each resubmitted from its own
        // completion until the total is reached.
        std::vector<Bytes> buffers(kRing);
        std::vector<std::unique_ptr<velmora::usbdevice::test::UrbBuffer>> urbs;
        for (int i = 0; i < kRing; ++i)
            urbs.push_back(bus.IsoUrb(kAudioOutEndpoint, 1, kPacket, buffers[i], -1));
        Completion resubmit = [&](PURB urb, NTSTATUS status) {
            EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
            EXPECT_EQ(status, STATUS_SUCCESS);
            ++completed;
            if (submitted.fetch_add(1) < kTransfers) {
                urb->UrbIsochronousTransfer.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
                bus.device.SubmitUrb(urb, resubmit);
            } else {
                --submitted;
            }
        };
        for (auto& urb : urbs) {
            ++submitted;
            ASSERT_EQ(bus.device.SubmitUrb(urb->get(), resubmit), STATUS_PENDING);
        }
        Bytes rate = {0x80, 0xBB, 0x00};
        // Far beyond what the transfers take on a busy machine: a transfer
        // never completed fails the test instead of holding it.
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        while (completed.load() < kTransfers && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(bus.ClassRequest(URB_FUNCTION_CLASS_ENDPOINT, false, 0x01, 0x0100, kAudioOutEndpoint, rate),
                      STATUS_SUCCESS);
            (void)bus.device.Stream(kAudioOutEndpoint);
            (void)bus.device.Transfers();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(bus.device.Stream(kAudioOutEndpoint).bytes.size(), kTransfers * kPacket);
    }
    EXPECT_EQ(completed.load(), kTransfers);
}

} // namespace
