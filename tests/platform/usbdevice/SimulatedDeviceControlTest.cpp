// The simulated device's control path: enumeration, configuration and
// interface selection, class requests, the bus interface and the hub's
// IOCTLs, and the control faults.
#include "UsbTestBus.h"

#include "usbaudio.h"
#include "usbbusif.h"
#include "usbioctl.h"

#include <gtest/gtest.h>

namespace {

using namespace velmora::usbdevice;
using velmora::usbdevice::test::TestBus;
using namespace std::string_literals;

class SimulatedDeviceControlTest : public testing::Test {
protected:
    void SetUp() override { velmora::platform::UseVirtualTime(); }
};

// The product's descriptors, parsed the way the driver walks them, give the
// configuration the driver expects: one streaming interface with a 4-channel
// 16-bit OUT endpoint in alternate setting 1 and two discrete rates, and MIDI
// bulk endpoints OUT before IN.
TEST_F(SimulatedDeviceControlTest, TheProductEnumeratesAsTheDriverExpects)
{
    TestBus bus;
    Bytes device;
    ASSERT_EQ(bus.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, device, 18), STATUS_SUCCESS);
    ASSERT_EQ(device.size(), 18u);
    const auto& d = *reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(device.data());
    EXPECT_EQ(d.bDescriptorType, USB_DEVICE_DESCRIPTOR_TYPE);
    EXPECT_EQ(+d.bcdUSB, 0x0110);
    EXPECT_EQ(+d.idVendor, kProductVendorId);
    EXPECT_EQ(+d.idProduct, kProductProductId);
    EXPECT_EQ(+d.bcdDevice, kProductRelease);
    EXPECT_EQ(d.bNumConfigurations, 1);

    // The header first, then the whole configuration.
    Bytes header;
    ASSERT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, header, 9), STATUS_SUCCESS);
    ASSERT_EQ(header.size(), 9u);
    const USHORT total = static_cast<USHORT>(header[2] | header[3] << 8);
    Bytes configuration;
    ASSERT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, configuration, total), STATUS_SUCCESS);
    ASSERT_EQ(configuration.size(), total);
    auto* cfg = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data());
    EXPECT_EQ(cfg->bNumInterfaces, 3);

    auto* control = USBD_ParseConfigurationDescriptorEx(cfg, cfg, 0, 0, -1, -1, -1);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->bInterfaceSubClass, USB_AUDIO_SUBCLASS_AUDIOCONTROL);
    EXPECT_EQ(control->bNumEndpoints, 0);

    auto* streaming = USBD_ParseConfigurationDescriptorEx(cfg, cfg, 1, 1, -1, -1, -1);
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(streaming->bInterfaceSubClass, USB_AUDIO_SUBCLASS_AUDIOSTREAMING);
    // Descriptors are byte-packed: fields are read by value (+field).
    // Between the interface and its endpoint: the class 1 AS_GENERAL (7 bytes,
    // not the 16-byte form) and FORMAT_TYPE I with channels at byte 4,
    // subframe size at 5 and the number of discrete rates at 7.
    const UCHAR* at = reinterpret_cast<const UCHAR*>(streaming) + streaming->bLength;
    EXPECT_EQ(at[0], 7);
    EXPECT_EQ(at[1], USB_AUDIO_CS_INTERFACE);
    EXPECT_EQ(at[2], USB_AUDIO_AS_GENERAL);
    at += at[0];
    ASSERT_EQ(at[1], USB_AUDIO_CS_INTERFACE);
    ASSERT_EQ(at[2], USB_AUDIO_FORMAT_TYPE);
    EXPECT_EQ(at[0], 14);
    EXPECT_EQ(at[3], USB_AUDIO_FORMAT_TYPE_I);
    EXPECT_EQ(at[4], 4);
    EXPECT_EQ(at[5], 2);
    EXPECT_EQ(at[7], 2);
    EXPECT_EQ(at[8] | at[9] << 8 | at[10] << 16, 44100);
    EXPECT_EQ(at[11] | at[12] << 8 | at[13] << 16, 48000);
    at += at[0];
    const auto* out = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(at);
    EXPECT_EQ(out->bDescriptorType, USB_ENDPOINT_DESCRIPTOR_TYPE);
    EXPECT_EQ(out->bEndpointAddress, kAudioOutEndpoint);
    EXPECT_EQ(out->bmAttributes & 0x11, USB_ENDPOINT_TYPE_ISOCHRONOUS); // data, not feedback
    EXPECT_GE(+out->wMaxPacketSize, 49 * 8);

    auto* midi = USBD_ParseConfigurationDescriptorEx(cfg, cfg, 2, 0, -1, -1, -1);
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->bInterfaceSubClass, USB_AUDIO_SUBCLASS_MIDISTREAMING);
    std::vector<UCHAR> addresses;
    for (auto* e = USBD_ParseDescriptors(cfg, total, midi, USB_ENDPOINT_DESCRIPTOR_TYPE); e != nullptr;
         e = USBD_ParseDescriptors(cfg, total, reinterpret_cast<UCHAR*>(e) + e->bLength, USB_ENDPOINT_DESCRIPTOR_TYPE)) {
        EXPECT_EQ(reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(e)->bmAttributes, USB_ENDPOINT_TYPE_BULK);
        addresses.push_back(reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(e)->bEndpointAddress);
    }
    EXPECT_EQ(addresses, (std::vector<UCHAR>{kMidiOutEndpoint, kMidiInEndpoint}));

    // Strings: 4 bytes to learn bLength, then the whole text.
    for (auto [index, text] : {std::pair{kManufacturerString, std::u16string(u"Corvane Professional")},
                               std::pair{kProductString, std::u16string(u"Velmora")}}) {
        Bytes head;
        ASSERT_EQ(bus.GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, head, 4, kLanguageEnglishUs), STATUS_SUCCESS);
        Bytes whole;
        ASSERT_EQ(bus.GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, whole, head[0] + 2u, kLanguageEnglishUs),
                  STATUS_SUCCESS);
        ASSERT_EQ(whole.size(), head[0]); // a string answers with what it has
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(whole.data() + 2), (whole.size() - 2) / 2), text);
    }
    EXPECT_EQ(bus.device.HardwareIds(), u"USB\\VID_2B7A&PID_0107&REV_1234\0USB\\VID_2B7A&PID_0107\0\0"s);
}

TEST_F(SimulatedDeviceControlTest, SelectingTheConfigurationAndAlternateSettingsBuildsPipes)
{
    TestBus bus;
    ASSERT_EQ(bus.Configure(), STATUS_SUCCESS);
    EXPECT_EQ(bus.device.SelectedConfiguration(), 1);
    EXPECT_EQ(bus.device.AlternateSetting(1), 0);
    ASSERT_EQ(bus.pipes.size(), 2u); // MIDI only: the streaming interface has no endpoint in alternate setting 0
    EXPECT_EQ(bus.pipes[kMidiOutEndpoint].PipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(bus.pipes[kMidiOutEndpoint].MaximumPacketSize, 64);
    EXPECT_EQ(bus.pipes[kMidiInEndpoint].PipeType, UsbdPipeTypeBulk);

    ASSERT_EQ(bus.SelectInterface(1, 1, 1), STATUS_SUCCESS);
    const USBD_PIPE_INFORMATION out = bus.pipes[kAudioOutEndpoint];
    EXPECT_EQ(out.PipeType, UsbdPipeTypeIsochronous);
    EXPECT_EQ(out.Interval, 1);
    EXPECT_NE(out.PipeHandle, nullptr);
    EXPECT_EQ(bus.device.AlternateSetting(1), 1);

    // Back to 0 and to 1 again: the old handle is dead, a transfer on it is refused.
    ASSERT_EQ(bus.SelectInterface(1, 0, 0), STATUS_SUCCESS);
    ASSERT_EQ(bus.SelectInterface(1, 1, 1), STATUS_SUCCESS);
    EXPECT_NE(bus.pipes[kAudioOutEndpoint].PipeHandle, out.PipeHandle);
    Bytes buffer;
    auto stale = bus.IsoUrb(kAudioOutEndpoint, 1, 8, buffer, -1);
    (*stale)->UrbIsochronousTransfer.PipeHandle = out.PipeHandle;
    EXPECT_EQ(bus.Submit(stale->get()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ((*stale)->UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);

    // Requests that do not fit what the device has.
    EXPECT_EQ(bus.SelectInterface(1, 2, 1), STATUS_INVALID_PARAMETER); // no such alternate setting
    EXPECT_EQ(bus.SelectInterface(1, 1, 0), STATUS_INVALID_PARAMETER); // no room for the endpoint's pipe

    EXPECT_EQ(bus.device.RequestTexts({URB_FUNCTION_SELECT_CONFIGURATION, URB_FUNCTION_SELECT_INTERFACE}),
              (std::vector<std::string>{"SELECT_CONFIGURATION 1", "SELECT_INTERFACE 1 alt 1", "SELECT_INTERFACE 1 alt 0",
                                        "SELECT_INTERFACE 1 alt 1", "SELECT_INTERFACE 1 alt 2",
                                        "SELECT_INTERFACE 1 alt 1"}));

    // Un-configuring: the request without a descriptor ends after its two pointers.
    velmora::usbdevice::test::UrbBuffer none(sizeof(_URB_SELECT_CONFIGURATION));
    std::memset(none.get(), 0, sizeof(_URB_SELECT_CONFIGURATION));
    UsbBuildSelectConfigurationRequest(none.get(), static_cast<USHORT>(GET_UNCONFIGURE_REQUEST_SIZE()), nullptr);
    EXPECT_EQ(bus.Call(none.get()), STATUS_SUCCESS);
    EXPECT_EQ(bus.device.SelectedConfiguration(), 0);
    EXPECT_EQ(bus.device.AlternateSetting(1), -1);
}

// With two configurations the driver may pick either; the device records which.
TEST_F(SimulatedDeviceControlTest, TheSecondConfigurationCanBeSelected)
{
    ProductOptions options;
    options.configurationCount = 2;
    TestBus bus(BuildProductDescription(options));
    Bytes device;
    ASSERT_EQ(bus.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, device, 18), STATUS_SUCCESS);
    EXPECT_EQ(device[17], 2);
    ASSERT_EQ(bus.Configure(1), STATUS_SUCCESS);
    EXPECT_EQ(bus.device.SelectedConfiguration(), 2);
}

// The sampling frequency is an endpoint control: it exists only while the
// interface is in the alternate setting with the endpoint, and takes only the
// rates the format lists.
TEST_F(SimulatedDeviceControlTest, SamplingFrequencyRequestsFollowTheEndpointAndItsRates)
{
    TestBus bus;
    ASSERT_EQ(bus.Configure(), STATUS_SUCCESS);
    EXPECT_EQ(bus.SetRate(kAudioOutEndpoint, 48000), STATUS_UNSUCCESSFUL); // alternate setting 0: no endpoint
    ASSERT_EQ(bus.SelectInterface(1, 1, 1), STATUS_SUCCESS);
    EXPECT_EQ(bus.SetRate(kAudioOutEndpoint, 48000), STATUS_SUCCESS);
    EXPECT_EQ(bus.SetRate(kAudioOutEndpoint, 96000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(bus.device.SamplingFrequency(kAudioOutEndpoint), 48000u);

    Bytes current(3, 0);
    EXPECT_EQ(bus.ClassRequest(URB_FUNCTION_CLASS_ENDPOINT, true, USB_AUDIO_GET_CUR, 0x0100, kAudioOutEndpoint, current),
              STATUS_SUCCESS);
    EXPECT_EQ(current, (Bytes{0x80, 0xBB, 0x00}));

    EXPECT_EQ(bus.device.RequestTexts({URB_FUNCTION_CLASS_ENDPOINT}),
              (std::vector<std::string>{"CLASS_ENDPOINT SET_CUR 0x01 freq (stall)", "CLASS_ENDPOINT SET_CUR 0x01 freq 48000",
                                        "CLASS_ENDPOINT SET_CUR 0x01 freq 96000 (stall)", "CLASS_ENDPOINT GET_CUR 0x01 freq"}));
    std::vector<RequestRecord> endpointRequests;
    for (const RequestRecord& record : bus.device.Requests())
        if (record.function == URB_FUNCTION_CLASS_ENDPOINT)
            endpointRequests.push_back(record);
    const RequestRecord set = endpointRequests.at(1);
    EXPECT_EQ(set.data, (Bytes{0x80, 0xBB, 0x00}));
    EXPECT_EQ(set.value, 0x0100);
    EXPECT_EQ(set.index, kAudioOutEndpoint);
}

// Class-interface requests: the device command (bRequest 0xF2, no data) is
// recorded as sent; a control written with SET reads back with GET.
TEST_F(SimulatedDeviceControlTest, ClassInterfaceRequestsAreRecordedAndControlsReadBack)
{
    TestBus bus;
    Bytes none;
    EXPECT_EQ(bus.ClassRequest(URB_FUNCTION_CLASS_INTERFACE, false, 0xF2, 0x0007, 4, none), STATUS_SUCCESS);
    Bytes level = {0x34, 0x12};
    EXPECT_EQ(bus.ClassRequest(URB_FUNCTION_CLASS_INTERFACE, false, USB_AUDIO_SET_CUR, 0x0201, 0x0500, level),
              STATUS_SUCCESS);
    Bytes read(4, 0xEE);
    EXPECT_EQ(bus.ClassRequest(URB_FUNCTION_CLASS_INTERFACE, true, USB_AUDIO_GET_CUR, 0x0201, 0x0500, read),
              STATUS_SUCCESS);
    EXPECT_EQ(read, (Bytes{0x34, 0x12, 0, 0}));

    const std::vector<RequestRecord> requests = bus.device.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].text, "CLASS_INTERFACE out req 0xF2 value 0x0007 index 0x0004 len 0");
    EXPECT_EQ(requests[0].request, 0xF2);
    EXPECT_EQ(requests[1].data, level);
    EXPECT_TRUE(requests[2].directionIn);
}

TEST_F(SimulatedDeviceControlTest, TheBusInterfaceTellsSpeedAndFrameAndCountsReferences)
{
    for (bool highSpeed : {false, true}) {
        SCOPED_TRACE(highSpeed);
        ProductOptions options;
        options.highSpeed = highSpeed;
        TestBus bus(BuildProductDescription(options));
        USB_BUS_INTERFACE_USBDI_V1 busInterface{};
        // A client that asks with a smaller structure than the version's gets nothing.
        EXPECT_EQ(bus.device.QueryBusInterface(&busInterface, sizeof(USB_BUS_INTERFACE_USBDI_V0), USB_BUSIF_USBDI_VERSION_1),
                  STATUS_NOT_SUPPORTED);
        ASSERT_EQ(bus.device.QueryBusInterface(&busInterface, sizeof busInterface, USB_BUSIF_USBDI_VERSION_1), STATUS_SUCCESS);
        EXPECT_EQ(bus.device.BusInterfaceReferences(), 1);
        EXPECT_EQ(busInterface.IsDeviceHighSpeed(busInterface.BusContext), highSpeed ? 1 : 0);
        ULONG frame = 0;
        ASSERT_EQ(busInterface.QueryBusTime(busInterface.BusContext, &frame), STATUS_SUCCESS);
        EXPECT_EQ(frame, 1000u);
        velmora::platform::RunFor(std::chrono::microseconds(2500));
        busInterface.QueryBusTime(busInterface.BusContext, &frame);
        EXPECT_EQ(frame, 1002u);

        velmora::usbdevice::test::UrbBuffer urb(sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
        UsbBuildGetCurrentFrameNumberRequest(urb.get());
        urb->UrbGetCurrentFrameNumber.FrameNumber = 0xFFFFFFFF;
        EXPECT_EQ(bus.Call(urb.get()), STATUS_SUCCESS);
        EXPECT_EQ(urb->UrbGetCurrentFrameNumber.FrameNumber, 1002u);

        busInterface.InterfaceDereference(busInterface.BusContext);
        EXPECT_EQ(bus.device.BusInterfaceReferences(), 0);
    }
}

TEST_F(SimulatedDeviceControlTest, TheHubAnswersTopologyPortStatusAndCycle)
{
    TestBus bus;
    USB_TOPOLOGY_ADDRESS address{};
    EXPECT_EQ(bus.device.InternalDeviceControl(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, &address, {}), STATUS_SUCCESS);
    EXPECT_EQ(address.PciDeviceNumber, 20u);
    EXPECT_EQ(address.RootHubPortNumber, 3);
    EXPECT_EQ(address.HubPortNumber[0], 0);
    ULONG port = 0;
    EXPECT_EQ(bus.device.InternalDeviceControl(IOCTL_INTERNAL_USB_GET_PORT_STATUS, &port, {}), STATUS_SUCCESS);
    EXPECT_EQ(port, USBD_PORT_ENABLED | USBD_PORT_CONNECTED);
    NTSTATUS completed = STATUS_PENDING;
    EXPECT_EQ(bus.device.InternalDeviceControl(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr,
                                               [&](PURB, NTSTATUS status) { completed = status; }),
              STATUS_SUCCESS);
    EXPECT_EQ(completed, STATUS_SUCCESS);
    bus.device.FailTopologyAddress(true);
    EXPECT_EQ(bus.device.InternalDeviceControl(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, &address, {}), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(bus.device.RequestTexts(),
              (std::vector<std::string>{"GET_TOPOLOGY_ADDRESS", "GET_PORT_STATUS", "CYCLE_PORT", "GET_TOPOLOGY_ADDRESS"}));
}

// Descriptor faults a driver must survive: failed reads it retries, a
// configuration whose second read claims more than the first, a string the
// device does not have, and broken bytes in the descriptors themselves.
TEST_F(SimulatedDeviceControlTest, DescriptorFaults)
{
    TestBus bus;
    Bytes read;
    bus.device.FailControlRequests(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 2, USBD_STATUS_DEV_NOT_RESPONDING);
    EXPECT_EQ(bus.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, read, 18), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(bus.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, read, 18), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(bus.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, read, 18), STATUS_SUCCESS);
    EXPECT_EQ(read.size(), 18u);

    bus.device.GrowConfigurationOnFullRead(9);
    Bytes header;
    ASSERT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, header, 9), STATUS_SUCCESS);
    const USHORT first = static_cast<USHORT>(header[2] | header[3] << 8);
    Bytes whole;
    ASSERT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, whole, first), STATUS_SUCCESS);
    EXPECT_EQ(whole[2] | whole[3] << 8, first + 9);
    // Counted: only the next full read grows.
    bus.device.GrowConfigurationOnFullRead(9, 1);
    ASSERT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, whole, first), STATUS_SUCCESS);
    EXPECT_EQ(whole[2] | whole[3] << 8, first + 9);
    ASSERT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, whole, first), STATUS_SUCCESS);
    EXPECT_EQ(whole[2] | whole[3] << 8, first);

    EXPECT_EQ(bus.GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, 7, read, 4, kLanguageEnglishUs), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 1, read, 9), STATUS_UNSUCCESSFUL);

    // Broken bytes are sent as they are: a mistyped device descriptor, a
    // string whose bLength is below 2.
    DeviceDescription broken = BuildProductDescription();
    broken.device[1] = USB_CONFIGURATION_DESCRIPTOR_TYPE;
    broken.strings[kProductString] = {1, USB_STRING_DESCRIPTOR_TYPE};
    TestBus brokenBus(broken);
    ASSERT_EQ(brokenBus.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, read, 18), STATUS_SUCCESS);
    EXPECT_EQ(read[1], USB_CONFIGURATION_DESCRIPTOR_TYPE);
    ASSERT_EQ(brokenBus.GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, kProductString, read, 4, kLanguageEnglishUs),
              STATUS_SUCCESS);
    EXPECT_EQ(read, (Bytes{1, USB_STRING_DESCRIPTOR_TYPE}));
}

// Held control requests never answer until the client cancels them, as a
// device that stopped responding would.
TEST_F(SimulatedDeviceControlTest, AHeldRequestCompletesOnlyWhenCancelled)
{
    TestBus bus;
    bus.device.HoldControlRequests(true);
    Bytes buffer(18, 0);
    velmora::usbdevice::test::UrbBuffer urb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    UsbBuildGetDescriptorRequest(urb.get(), sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 buffer.data(), 18);
    EXPECT_EQ(bus.Submit(urb.get()), STATUS_PENDING);
    velmora::platform::RunFor(std::chrono::seconds(5));
    EXPECT_TRUE(bus.completions.empty());
    EXPECT_TRUE(bus.device.CancelUrb(urb.get()));
    ASSERT_EQ(bus.completions.size(), 1u);
    EXPECT_EQ(bus.completions[0].status, STATUS_CANCELLED);
    EXPECT_EQ(urb->UrbHeader.Status, USBD_STATUS_CANCELED);
    EXPECT_FALSE(bus.device.CancelUrb(urb.get()));
}

} // namespace

namespace {

// Each broken descriptor set, read the way a driver reads it (device
// descriptor, configuration header, then the whole configuration into a
// buffer of exactly the announced size) and walked with the USBD library:
// nothing reads past what the device sent, and what lies before the break
// stays usable.
TEST_F(SimulatedDeviceControlTest, BrokenDescriptorSetsAreSentAsTheyAre)
{
    struct Case {
        Malformation malformation;
        bool deviceTypeRight;
        bool productStringRead;
        bool streamingAlternateFound; // interface 1, alternate setting 1
        bool midiFound;
        NTSTATUS configure;
    };
    const Case cases[] = {
        {Malformation::ZeroLengthDescriptor, true, true, true, false, STATUS_SUCCESS},
        {Malformation::OverrunningDescriptor, true, true, true, true, STATUS_SUCCESS},
        {Malformation::TotalLengthBelowHeader, true, true, false, false, STATUS_INSUFFICIENT_RESOURCES},
        {Malformation::ShortInterfaceDescriptor, true, true, false, true, STATUS_SUCCESS},
        {Malformation::MistypedDeviceDescriptor, false, true, true, true, STATUS_SUCCESS},
        {Malformation::UnreadableProductString, true, false, true, true, STATUS_SUCCESS},
        {Malformation::ShortProductString, true, true, true, true, STATUS_SUCCESS},
        {Malformation::ZeroChannels, true, true, true, true, STATUS_SUCCESS},
        {Malformation::ZeroSubframeSize, true, true, true, true, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToString(c.malformation));
        DeviceDescription description = BuildProductDescription();
        Break(description, c.malformation);
        TestBus bus(description);

        Bytes device;
        ASSERT_EQ(bus.GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, device, 18), STATUS_SUCCESS);
        EXPECT_EQ(device[1] == USB_DEVICE_DESCRIPTOR_TYPE, c.deviceTypeRight);
        Bytes text;
        EXPECT_EQ(NT_SUCCESS(bus.GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, kProductString, text, 4, kLanguageEnglishUs)),
                  c.productStringRead);

        Bytes header;
        ASSERT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, header, 9), STATUS_SUCCESS);
        const USHORT total = static_cast<USHORT>(header[2] | header[3] << 8);
        Bytes read;
        ASSERT_EQ(bus.GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, read, std::max<USHORT>(total, 9)), STATUS_SUCCESS);
        std::unique_ptr<UCHAR[]> exact(new UCHAR[read.size()]);
        std::copy(read.begin(), read.end(), exact.get());
        auto* cfg = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(exact.get());
        EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(cfg, cfg, 1, 1, -1, -1, -1) != nullptr, c.streamingAlternateFound);
        EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(cfg, cfg, -1, -1, 1, 3, -1) != nullptr, c.midiFound);

        EXPECT_EQ(bus.Configure(), c.configure);
    }
}

} // namespace

namespace {

// A request whose Hdr.Length is shorter than its structure (a length written
// for the other build's pointer size, say) is refused without being read.
TEST_F(SimulatedDeviceControlTest, ShortRequestsAreRefused)
{
    struct Case {
        USHORT function;
        std::size_t size;
    };
    const Case cases[] = {
        {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST)},
        {URB_FUNCTION_CLASS_INTERFACE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST)},
        {URB_FUNCTION_CLASS_ENDPOINT, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST)},
        {URB_FUNCTION_ABORT_PIPE, sizeof(_URB_PIPE_REQUEST)},
        {URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, sizeof(_URB_PIPE_REQUEST)},
        {URB_FUNCTION_GET_CURRENT_FRAME_NUMBER, sizeof(_URB_GET_CURRENT_FRAME_NUMBER)},
        {URB_FUNCTION_SELECT_INTERFACE, GET_SELECT_INTERFACE_REQUEST_SIZE(0)},
        {URB_FUNCTION_SELECT_CONFIGURATION, GET_UNCONFIGURE_REQUEST_SIZE()},
        {URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER)},
        {URB_FUNCTION_ISOCH_TRANSFER, GET_ISO_URB_SIZE(0)},
    };
    TestBus bus;
    ASSERT_EQ(bus.Configure(), STATUS_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        velmora::usbdevice::test::UrbBuffer urb(sizeof(URB) + 64);
        std::memset(urb.get(), 0, sizeof(URB));
        urb->UrbHeader.Function = c.function;
        urb->UrbHeader.Length = static_cast<USHORT>(c.size - 4);
        NTSTATUS completed = STATUS_PENDING;
        EXPECT_EQ(bus.device.SubmitUrb(urb.get(), [&](PURB, NTSTATUS status) { completed = status; }),
                  STATUS_INVALID_PARAMETER);
        EXPECT_EQ(completed, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(urb->UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
    }
    EXPECT_EQ(bus.device.SelectedConfiguration(), 1);
    EXPECT_EQ(bus.device.PendingTransfers(), 0u);
}

} // namespace
