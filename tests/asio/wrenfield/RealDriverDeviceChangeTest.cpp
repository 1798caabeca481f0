// What reaches the host over the kernel driver when the device changes under
// it: a buffer size set from another handle, removal while streaming, and
// the client library's report that the device is back.
#include "RealDriverHarness.h"

namespace wrenfield_test {
namespace {

using namespace std::chrono_literals;
namespace vp = velmora::platform;

TEST_F(RealDriverTest, ADriverWideBufferSizeReachesTheHostAsAChangeThenAResetWhenRefused)
{
    Plug();
    Stream(256);
    ASSERT_TRUE(RunUntilSwitches(2));
    EXPECT_TRUE(host.messages.empty());

    // The control panel's handle owns no direct-buffer client: its size
    // becomes the driver-wide default, which the host hears of as the
    // preferred size. The host's own stream keeps its size.
    struct Case {
        ULONG frames;
        LONG answer;
        std::vector<Message> messages;
    };
    for (const Case& c : {Case{1024, 1, {{kAsioBufferSizeChange, 1024}}},
                          Case{2048, 0, {{kAsioBufferSizeChange, 2048}, {kAsioResetRequest, 0}}}}) {
        SCOPED_TRACE(c.frames);
        host.messages.clear();
        host.bufferSizeChangeAnswer = c.answer;
        SetDriverWideBufferSize(device->ControlPath(), c.frames);
        const std::size_t before = host.switches.size();
        ASSERT_TRUE(RunUntilSwitches(before + 4));
        EXPECT_EQ(host.messages, c.messages);
    }
    for (std::size_t n = 0; n < host.switches.size(); ++n)
        ASSERT_EQ(host.switches[n].half, static_cast<LONG>(n % 2)) << n;
    EXPECT_EQ(host.driver->stop(), ASE_OK);

    // A driver made after the change starts from the new default.
    EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
    host.ReleaseDriver();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(host.driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(preferred, 2048);
}

TEST_F(RealDriverTest, RemovalWhileStreamingEndsInAResetAndTheDeviceBackIsReopened)
{
    Plug();
    Stream();
    ASSERT_TRUE(RunUntilSwitches(4));

    device->Unplug(0);
    vp::RunFor(20ms);
    EXPECT_EQ(host.messages, (std::vector<Message>{{kAsioResetRequest, 0}}));
    const std::size_t switches = host.switches.size();
    vp::RunFor(20ms);
    EXPECT_EQ(host.switches.size(), switches);
    EXPECT_EQ(device->OpenFiles(0), 0u);
    EXPECT_EQ(host.driver->start(), ASE_HWMalfunction);

    // The device comes back on its port; the client library reports it
    // connected, and the driver opens it again and asks for another reset.
    device->Plug(0);
    device->ClearRequests();
    pl::PlugDevice(Listed(0));
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    vp::RunUntilIdle();
    EXPECT_EQ(host.messages, (std::vector<Message>{{kAsioResetRequest, 0}, {kAsioResetRequest, 0}}));
    EXPECT_EQ(device->OpenFiles(0), 1u);
    const auto info = device->Requests(0, true, kInfo);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_TRUE(info[0].succeeded);

    // The host answers the reset as hosts do: a new driver streams again.
    EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
    host.ReleaseDriver();
    host.switches.clear();
    host.messages.clear();
    Stream();
    ASSERT_TRUE(RunUntilSwitches(4));
    EXPECT_EQ(host.driver->stop(), ASE_OK);
    EXPECT_TRUE(host.messages.empty());
}

} // namespace
} // namespace wrenfield_test
