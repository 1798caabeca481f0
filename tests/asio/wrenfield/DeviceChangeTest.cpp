// What reaches the host when the device changes under it: a buffer size set
// from elsewhere, removal while streaming, the client library's reconnection.
#include "HostHarness.h"

namespace wrenfield_test {
namespace {

namespace vp = velmora::platform;

class DeviceChangeTest : public WrenfieldTest
{
protected:
    // A opens; B is listed with a path whose filter is not there yet. The
    // library's first batch for B (present) arrives before the host has
    // callbacks; B still does not open.
    void InitWithBAbsent()
    {
        PlugOne();
        pl::PlugDevice(Device("B", 0x20, kPathB));
        host.Create();
        ASSERT_TRUE(pl::WaitUntilDelivered(1000));
        ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    }
    // B's filter appears and the library reports B connected again.
    FakeControlFilter& ReturnB(FakeDeviceConfig config)
    {
        filters.push_back(std::make_unique<FakeControlFilter>(kPathB, std::move(config)));
        pl::PlugDevice(Device("B", 0x20, kPathB));
        EXPECT_TRUE(pl::WaitUntilDelivered(1000));
        vp::RunUntilIdle();
        return *filters.back();
    }
    LONG Outputs()
    {
        LONG inputs = 0, outputs = 0;
        host.driver->getChannels(&inputs, &outputs);
        return outputs;
    }
};

TEST_F(DeviceChangeTest, DriverWideBufferSizeReachesTheHostAsAChangeThenAResetWhenRefused)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(4, 128), ASE_OK);
    ASSERT_EQ(host.driver->start(), ASE_OK);
    vp::RunFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(host.messages.empty());

    // The host's own client keeps its size; the change is only reported.
    SetDriverWideBufferSize(kPathA, 512);
    vp::RunFor(std::chrono::milliseconds(10));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], (Message{kAsioBufferSizeChange, 512}));
    // The status is not reported twice while it stands.
    vp::RunFor(std::chrono::milliseconds(10));
    EXPECT_EQ(host.messages.size(), 1u);

    host.bufferSizeChangeAnswer = 0;
    SetDriverWideBufferSize(kPathA, 1024);
    vp::RunFor(std::chrono::milliseconds(10));
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[1], (Message{kAsioBufferSizeChange, 1024}));
    EXPECT_EQ(host.messages[2], (Message{kAsioResetRequest, 0}));
    EXPECT_EQ(filter.DefaultBufferSize(), 1024u);
    EXPECT_EQ(host.driver->stop(), ASE_OK);
}

TEST_F(DeviceChangeTest, StatusBitsBecomeHostMessagesAsTheVendorFlagsAllow)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(1, 256), ASE_OK);
    ASSERT_EQ(host.driver->start(), ASE_OK);
    vp::RunFor(std::chrono::milliseconds(12));

    // Vendor messages stay off until a vendor selector was used.
    filter.RaiseStatus(0x41);
    vp::RunFor(std::chrono::milliseconds(12));
    EXPECT_TRUE(host.messages.empty());

    LONG value = 0;
    EXPECT_EQ(host.driver->future(Selector("PT05"), &value), ASE_SUCCESS);
    filter.RaiseStatus(0x41 | 0x20);
    vp::RunFor(std::chrono::milliseconds(12));
    EXPECT_EQ(host.messages, (std::vector<Message>{{kAsioResetRequest, 0}, {208, 0}}));

    host.messages.clear();
    value = 1;
    EXPECT_EQ(host.driver->future(Selector("PT05"), &value), ASE_SUCCESS);
    filter.RaiseStatus(0x41);
    vp::RunFor(std::chrono::milliseconds(12));
    EXPECT_EQ(host.messages, (std::vector<Message>{{208, 0}, {201, 0}}));

    // Each refused hand-back counts once; "Dg01" reads and clears the count.
    ULONG refused = 0;
    EXPECT_EQ(host.driver->future(Selector("Dg01"), &refused), ASE_SUCCESS);
    EXPECT_GE(refused, 3u);
    EXPECT_EQ(host.driver->future(Selector("Dg01"), &refused), ASE_SUCCESS);
    EXPECT_EQ(refused, 0u);
}

TEST_F(DeviceChangeTest, RemovalWhileStreamingEndsInAResetRequestAndClosedHandles)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(4, 256), ASE_OK);
    ASSERT_EQ(host.driver->start(), ASE_OK);
    vp::RunFor(std::chrono::milliseconds(20));
    const std::size_t switches = host.switches.size();
    ASSERT_GT(switches, 0u);

    filter.Remove();
    vp::RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(host.messages, (std::vector<Message>{{kAsioResetRequest, 0}}));
    EXPECT_EQ(host.switches.size(), switches);
    EXPECT_EQ(filter.OpenFiles(), 0);
    // The host then releases the driver (the fixture checks no thread or handle is left).
    EXPECT_EQ(host.driver->start(), ASE_HWMalfunction);
    host.Unload();
}

TEST_F(DeviceChangeTest, ReleaseRightAfterADeviceChangeWaitsForTheDeviceEventThread)
{
    FakeControlFilter& filter = PlugOne();
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(4, 256), ASE_OK);
    ASSERT_EQ(host.driver->start(), ASE_OK);
    vp::RunFor(std::chrono::milliseconds(5));
    // The device-change event is signalled, and the host releases before the
    // device-event thread has run.
    filter.Remove();
    host.Unload();
    EXPECT_EQ(filter.OpenFiles(), 0);
}

TEST_F(DeviceChangeTest, ReconnectionReopensTheDeviceThatCouldNotBeOpened)
{
    ASSERT_NO_FATAL_FAILURE(InitWithBAbsent());
    EXPECT_EQ(Outputs(), 4);
    ASSERT_EQ(host.CreateOutputs(1, 256), ASE_OK);

    FakeControlFilter& b = ReturnB({.outputs = 2});
    EXPECT_EQ(host.messages, (std::vector<Message>{{kAsioResetRequest, 0}}));
    EXPECT_EQ(Outputs(), 6);
    EXPECT_EQ(b.OpenFiles(), 1);

    // A batch that says "disconnected", or is malformed, changes nothing.
    pl::UnplugDevice("A");
    HV::Variant malformed;
    malformed.SetBytes("\x05\x00\x00\x00", 4);
    pl::InjectBatch("B", malformed);
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(DeviceChangeTest, ADeviceReturningWithMoreChannelsThanAListHoldsIsRefusedAsAtDiscovery)
{
    ASSERT_NO_FATAL_FAILURE(InitWithBAbsent());
    ASSERT_EQ(host.CreateOutputs(4, 256), ASE_OK);

    // B comes back with 24 outputs: its buffer list could carry only 20.
    FakeControlFilter& b = ReturnB({.outputs = 24});
    EXPECT_EQ(b.OpenFiles(), 0);
    EXPECT_EQ(Outputs(), 4);

    // The host's buffers go to A alone, and it streams.
    ASSERT_EQ(host.CreateOutputs(4, 256), ASE_OK);
    EXPECT_TRUE(b.Requests(false, kOutputBuffers).empty());
    ASSERT_EQ(host.driver->start(), ASE_OK);
    vp::RunFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(host.switches.empty());
    EXPECT_EQ(host.driver->disposeBuffers(), ASE_OK);
}

} // namespace
} // namespace wrenfield_test

namespace wrenfield_test {
namespace {

TEST_F(DeviceChangeTest, LibraryCallbacksForAReleasedDriverAreDropped)
{
    PlugOne();
    host.Create();
    // A second driver object keeps the client library, and with it the
    // first driver's connections, after the first is released.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(host.getClassObject(kDriverClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IASIO* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kDriverClass, reinterpret_cast<void**>(&second)), S_OK);
    factory->Release();
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    host.ReleaseDriver();

    pl::PlugDevice(Device("A", 0x10, kPathA));
    ASSERT_TRUE(pl::WaitUntilDelivered(1000));
    EXPECT_EQ(second->Release(), 0u);
}

} // namespace
} // namespace wrenfield_test
