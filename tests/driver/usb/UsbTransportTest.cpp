#include "UsbFixture.h"

#include <usbdlib.h>

namespace velmora::test {
namespace {

using usbdevice::Break;
using usbdevice::Malformation;

// The product enumerates: its one configuration selected with every interface
// at alternate setting 0, the strings read, and the pipe table built from the
// class descriptors once the streaming interface is in its alternate setting.
TEST_F(TransportTest, TheProductEnumeratesIntoItsPipeTable)
{
    Plug();
    ASSERT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);

    EXPECT_EQ(Device().SelectedConfiguration(), 1);
    EXPECT_EQ(Device().AlternateSetting(1), 0);
    EXPECT_EQ(std::u16string(transport->ManufacturerText()), u"Corvane Professional");
    EXPECT_EQ(std::u16string(transport->ProductText()), u"Velmora");
    EXPECT_FALSE(transport->IsHighSpeed());
    EXPECT_EQ(transport->MaximumPacketsPerUrb(), 4u);
    EXPECT_TRUE(transport->RateControlByEndpoint()); // two discrete rates
    EXPECT_EQ(transport->GetDeviceDescriptor()->idVendor, 0x2B7A);

    // MIDI pipes come with the configuration; each keeps its own direction.
    ASSERT_NE(transport->LastMidiOutPipe(), nullptr);
    EXPECT_EQ(transport->LastMidiOutPipe()->info.EndpointAddress, 0x02);
    ASSERT_NE(transport->LastMidiInPipe(), nullptr);
    EXPECT_EQ(transport->LastMidiInPipe()->info.EndpointAddress, 0x82);
    EXPECT_EQ(transport->LastAudioOutPipe(), nullptr);

    ASSERT_EQ(transport->SelectAlternateSettings(true), STATUS_SUCCESS);
    EXPECT_EQ(Device().AlternateSetting(1), 1);
    UsbPipe* out = transport->LastAudioOutPipe();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->info.EndpointAddress, 0x01);
    EXPECT_EQ(out->format.channels, 4u);
    EXPECT_EQ(out->format.subframeSize, 2u);
    EXPECT_EQ(out->format.rateCount, 2u);
    EXPECT_EQ(out->packetsPerMs, 1u);
    EXPECT_EQ(out->bytesPerMs, out->info.MaximumPacketSize);
    EXPECT_NE(out->buffers[kPipeBuffers - 1], nullptr);
    EXPECT_EQ(out->channelOffset, 0);
    EXPECT_EQ(transport->AudioOutPipeCount(), 1u);
    EXPECT_EQ(transport->LastAudioInPipe(), nullptr);

    ASSERT_EQ(transport->Shutdown(), STATUS_SUCCESS);
    EXPECT_EQ(Device().SelectedConfiguration(), 0);
    EXPECT_EQ(Device().BusInterfaceReferences(), 0);
}

// Switching the rate selects the streaming alternate setting for the request,
// sends SET_CUR to the OUT endpoint, and returns the interface to 0.
TEST_F(TransportTest, ARateSwitchSendsExactlyTheControlSequence)
{
    Plug();
    ASSERT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    Device().ClearRequests();

    ASSERT_EQ(transport->SetSampleRate(48000, true), STATUS_SUCCESS);
    EXPECT_EQ(plugged->Texts(),
              (std::vector<std::string>{"SELECT_INTERFACE 1 alt 1", "CLASS_ENDPOINT SET_CUR 0x01 freq 48000",
                                        "SELECT_INTERFACE 1 alt 0"}));
    EXPECT_EQ(Device().SamplingFrequency(0x01), 48000u);
    EXPECT_EQ(transport->NominalRate(), 48000u);

    // The same rate again sends nothing unless forced.
    Device().ClearRequests();
    ASSERT_EQ(transport->SetSampleRate(48000, false), STATUS_SUCCESS);
    EXPECT_TRUE(plugged->Texts().empty());

    // A stalled request is reported and the rate is not taken.
    Device().FailControlRequests(URB_FUNCTION_CLASS_ENDPOINT, 1, USBD_STATUS_STALL_PID);
    EXPECT_FALSE(NT_SUCCESS(transport->SetSampleRate(44100, false)));
    EXPECT_EQ(transport->NominalRate(), 48000u);
}

// The variants the transport also serves.
TEST_F(TransportTest, VariantsSelectTheirConfigurationSpeedAndRateRequests)
{
    struct Case {
        const char* name;
        ProductOptions options;
        std::vector<std::string> rateRequests; // for a switch to 48000
        ULONG packetsPerUrb;
        ULONG packetsPerMs;
        UCHAR configuration;
    };
    ProductOptions oneRate;
    oneRate.rates = {48000};
    ProductOptions highSpeed;
    highSpeed.highSpeed = true;
    ProductOptions inputs;
    inputs.inputChannels = 2;
    ProductOptions twoConfigurations;
    twoConfigurations.configurationCount = 2;
    const Case cases[] = {
        {"one rate sends nothing", oneRate, {}, 4, 1, 1},
        {"high speed", highSpeed, {"CLASS_ENDPOINT SET_CUR 0x01 freq 48000"}, 32, 8, 1},
        {"inputs: OUT then IN",
         inputs,
         {"CLASS_ENDPOINT SET_CUR 0x01 freq 48000", "CLASS_ENDPOINT SET_CUR 0x81 freq 48000"},
         4,
         1,
         1},
        {"configuration number 0 takes the last", twoConfigurations, {"CLASS_ENDPOINT SET_CUR 0x01 freq 48000"}, 4,
         1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plug(BuildProductDescription(c.options));
        TransportParameters parameters = ProductParameters();
        if (c.options.inputChannels != 0)
            parameters.alternateSettings[2] = 1;
        ASSERT_EQ(transport->Start(parameters), STATUS_SUCCESS);
        EXPECT_EQ(Device().SelectedConfiguration(), c.configuration);
        EXPECT_EQ(transport->MaximumPacketsPerUrb(), c.packetsPerUrb);
        ASSERT_EQ(transport->SelectAlternateSettings(true), STATUS_SUCCESS);
        ASSERT_NE(transport->LastAudioOutPipe(), nullptr);
        EXPECT_EQ(transport->LastAudioOutPipe()->packetsPerMs, c.packetsPerMs);
        ASSERT_EQ(transport->SelectAlternateSettings(false), STATUS_SUCCESS);
        Device().ClearRequests();
        ASSERT_EQ(transport->SetSampleRate(48000, true), STATUS_SUCCESS);
        EXPECT_EQ(plugged->Texts({URB_FUNCTION_CLASS_ENDPOINT}), c.rateRequests);
        transport.reset();
    }
}

// Inputs get their own channel offsets; an explicit feedback endpoint gets a
// record without buffers.
TEST_F(TransportTest, InputAndFeedbackPipes)
{
    ProductOptions options;
    options.inputChannels = 2;
    options.explicitFeedback = true;
    Plug(BuildProductDescription(options));
    TransportParameters parameters = ProductParameters();
    parameters.alternateSettings[2] = 1;
    ASSERT_EQ(transport->Start(parameters), STATUS_SUCCESS);
    ASSERT_EQ(transport->SelectAlternateSettings(true), STATUS_SUCCESS);

    UsbPipe* in = transport->LastAudioInPipe();
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->info.EndpointAddress, 0x81);
    EXPECT_EQ(in->format.channels, 2u);
    EXPECT_EQ(in->channelOffset, 0);
    UsbPipe* feedback = transport->LastFeedbackPipe();
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->info.EndpointAddress, 0x83);
    EXPECT_EQ(feedback->buffers[0], nullptr);
    EXPECT_EQ(transport->AudioOutPipeCount(), 1u);
    EXPECT_EQ(transport->AudioInPipeCount(), 1u);
}

// The configured alternate setting keeps its buffers in the cache across a
// switch to 0 and back.
TEST_F(TransportTest, SwitchingBackToTheConfiguredSettingReusesTheCachedBuffers)
{
    Plug();
    ASSERT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    ASSERT_EQ(transport->SelectAlternateSettings(true), STATUS_SUCCESS);
    PUCHAR first = transport->LastAudioOutPipe()->buffers[0];
    ASSERT_EQ(transport->SelectAlternateSettings(false), STATUS_SUCCESS);
    EXPECT_EQ(transport->CacheEntryCount(), 1u);
    const ULONGLONG allocations = kernel::PoolAllocationCount();
    ASSERT_EQ(transport->SelectAlternateSettings(true), STATUS_SUCCESS);
    EXPECT_EQ(transport->LastAudioOutPipe()->buffers[0], first);
    EXPECT_EQ(transport->CacheEntryCount(), 0u);
    // The request and the pipe record only; no buffer was allocated.
    EXPECT_LT(kernel::PoolAllocationCount() - allocations, ULONGLONG{kPipeBuffers});
}

// Broken or hostile descriptor sets: each gets a definite outcome, without a
// crash or a read past what the device sent.
TEST_F(TransportTest, MalformedDescriptorSets)
{
    struct Case {
        Malformation malformation;
        NTSTATUS start;
        bool audioOut; // an audio OUT pipe once the alternate setting is selected
    };
    const Case cases[] = {
        {Malformation::ZeroLengthDescriptor, STATUS_INSUFFICIENT_RESOURCES, false},
        {Malformation::OverrunningDescriptor, STATUS_SUCCESS, true},
        {Malformation::TotalLengthBelowHeader, STATUS_DEVICE_DATA_ERROR, false},
        {Malformation::ShortInterfaceDescriptor, STATUS_SUCCESS, false},
        {Malformation::MistypedDeviceDescriptor, STATUS_DEVICE_DATA_ERROR, false},
        {Malformation::UnreadableProductString, STATUS_SUCCESS, true},
        {Malformation::ShortProductString, STATUS_SUCCESS, true},
        {Malformation::ZeroChannels, STATUS_SUCCESS, false},
        {Malformation::ZeroSubframeSize, STATUS_SUCCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(usbdevice::ToString(c.malformation));
        DeviceDescription description = BuildProductDescription();
        Break(description, c.malformation);
        Plug(std::move(description));
        ASSERT_EQ(transport->Start(ProductParameters()), c.start);
        if (NT_SUCCESS(c.start)) {
            transport->SelectAlternateSettings(true);
            EXPECT_EQ(transport->LastAudioOutPipe() != nullptr, c.audioOut);
            EXPECT_EQ(std::u16string(transport->ManufacturerText()), u"Corvane Professional");
            if (!c.audioOut) { // nothing to stream: the rate cannot be sent
                EXPECT_EQ(transport->SetSampleRate(48000, true), STATUS_UNSUCCESSFUL);
            }
        }
        transport.reset();
    }
}

TEST_F(TransportTest, AnUnreadableStringIsEmptyTextAndTheStartSucceeds)
{
    for (Malformation malformation : {Malformation::UnreadableProductString, Malformation::ShortProductString}) {
        DeviceDescription description = BuildProductDescription();
        Break(description, malformation);
        Plug(std::move(description));
        ASSERT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
        EXPECT_EQ(std::u16string(transport->ProductText()), u"");
        transport.reset();
    }
}

// A device descriptor read is tried eleven times before the start gives up.
// A configuration whose full read claims more than its header is read again
// from the header; one that never settles is refused. A failed start keeps
// nothing it read: the next start reads the device afresh.
TEST_F(TransportTest, DescriptorReadsAreRetriedThenRefused)
{
    Plug();
    Device().FailControlRequests(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 10, USBD_STATUS_STALL_PID);
    EXPECT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);

    Plug();
    Device().FailControlRequests(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 11, USBD_STATUS_STALL_PID);
    EXPECT_EQ(transport->Start(ProductParameters()), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(plugged->Texts({URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE}).size(), 11u);
    EXPECT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    EXPECT_EQ(Device().SelectedConfiguration(), 1);

    Plug();
    Device().GrowConfigurationOnFullRead(8, 1);
    EXPECT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    EXPECT_EQ(Device().SelectedConfiguration(), 1);
    ASSERT_EQ(transport->SelectAlternateSettings(true), STATUS_SUCCESS);
    EXPECT_NE(transport->LastAudioOutPipe(), nullptr);

    Plug();
    Device().GrowConfigurationOnFullRead(8);
    EXPECT_EQ(transport->Start(ProductParameters()), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(Device().SelectedConfiguration(), 0);
    EXPECT_EQ(transport->GetDeviceDescriptor(), nullptr); // a set not read whole gives none
    Device().GrowConfigurationOnFullRead(0);
    Device().ClearRequests();
    EXPECT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    EXPECT_EQ(Device().SelectedConfiguration(), 1);
    EXPECT_FALSE(plugged->Texts({URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE}).empty());

    // Read whole but refused later on: the next start reads again too.
    Plug();
    Device().FailControlRequests(URB_FUNCTION_SELECT_CONFIGURATION, 1, USBD_STATUS_STALL_PID);
    EXPECT_FALSE(NT_SUCCESS(transport->Start(ProductParameters())));
    Device().ClearRequests();
    EXPECT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    EXPECT_FALSE(plugged->Texts({URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE}).empty());
    EXPECT_EQ(Device().BusInterfaceReferences(), 1) << "the failed start gave its reference back";
}

// Class requests to interfaces: the record's fields go out as they stand, a
// length beyond the caller's buffer is refused, and the device command is a
// class-interface request 0xF2 to interface 4 unless told otherwise.
TEST_F(TransportTest, ClassInterfaceRequestsAndTheDeviceCommand)
{
    Plug();
    ASSERT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    Device().ClearRequests();

    UCHAR data[8] = {1, 2, 3, 4};
    const UsbTransport::ClassRequestRecord set = {0x01, 0, 0x0200, 0x0100, 0, 4};
    EXPECT_EQ(transport->ClassInterfaceTransfer(0, &set, data, sizeof data), STATUS_SUCCESS);
    const UsbTransport::ClassRequestRecord tooLong = {0x81, 0, 0x0200, 0x0100, 0, 9};
    EXPECT_EQ(transport->ClassInterfaceTransfer(3, &tooLong, data, sizeof data), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(transport->ClassInterfaceTransfer(3, nullptr, data, sizeof data), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(transport->SendInterfaceCommand(true, 0x0005, 0, true), STATUS_SUCCESS);
    EXPECT_EQ(transport->SendInterfaceCommand(false, 0x0006, 2, false), STATUS_SUCCESS);

    EXPECT_EQ(plugged->Texts(),
              (std::vector<std::string>{"CLASS_INTERFACE out req 0x01 value 0x0200 index 0x0100 len 4",
                                        "CLASS_INTERFACE out req 0xF2 value 0x0005 index 0x0004 len 0",
                                        "CYCLE_PORT", "CYCLE_PORT", "CYCLE_PORT",
                                        "CLASS_INTERFACE out req 0x00 value 0x0006 index 0x0002 len 0"}));
    EXPECT_EQ(Device().Requests().front().data, (usbdevice::Bytes{1, 2, 3, 4}));
}

TEST_F(TransportTest, TopologyAddressAndPipeRequests)
{
    Plug();
    ASSERT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    USB_TOPOLOGY_ADDRESS address{};
    ASSERT_EQ(transport->GetTopologyAddress(&address), STATUS_SUCCESS);
    EXPECT_EQ(address.PciDeviceNumber, Device().Description().topology.PciDeviceNumber);
    EXPECT_EQ(address.RootHubPortNumber, Device().Description().topology.RootHubPortNumber);

    Device().ClearRequests();
    USBD_PIPE_HANDLE midiOut = transport->LastMidiOutPipe()->info.PipeHandle;
    EXPECT_EQ(transport->ResetPipe(midiOut), STATUS_SUCCESS);
    EXPECT_EQ(transport->AbortPipe(midiOut), STATUS_SUCCESS);
    EXPECT_EQ(plugged->Texts(), (std::vector<std::string>{"RESET_PIPE 0x02", "ABORT_PIPE 0x02"}));
}

// A request the device never answers is cancelled after 5 s and reported
// as a time-out; the device holds nothing afterwards.
TEST_F(TransportTest, AnUnansweredRequestTimesOutAndIsCancelled)
{
    Plug();
    ASSERT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    Device().HoldControlRequests(true);
    NTSTATUS status = STATUS_PENDING;
    auto thread = StartKernelThread([&] { status = transport->SendInterfaceCommand(false, 1, 0, true); });
    platform::RunFor(std::chrono::milliseconds(4900));
    EXPECT_EQ(status, STATUS_PENDING);
    platform::RunFor(std::chrono::milliseconds(200));
    platform::RunUntilIdle();
    ASSERT_TRUE(thread->IsFinished());
    EXPECT_EQ(status, STATUS_IO_TIMEOUT);
    Device().HoldControlRequests(false);
    EXPECT_EQ(Device().PendingTransfers(), 0u);
}

// The device leaves during the bring-up: the start fails and the transport
// holds no pool and no bus interface reference afterwards.
TEST_F(TransportTest, SurpriseRemovalDuringBringUpLeavesNothingBehind)
{
    Plug();
    const SIZE_T before = kernel::PoolLiveBlocks() - 1; // less the transport's own block
    Device().HoldControlRequests(true);
    NTSTATUS status = STATUS_PENDING;
    auto thread = StartKernelThread([&] { status = transport->Start(ProductParameters()); });
    platform::RunFor(std::chrono::milliseconds(10));
    Device().SurpriseRemove();
    platform::RunUntilIdle();
    ASSERT_TRUE(thread->IsFinished());
    EXPECT_FALSE(NT_SUCCESS(status));
    transport.reset();
    EXPECT_EQ(Device().BusInterfaceReferences(), 0);
    EXPECT_EQ(kernel::PoolLiveBlocks(), before) << kernel::PoolLeakReport();
}

// While a high-speed stream runs, a synchronous request goes out right after
// the next master completion, or after 15 ms without one.
TEST_F(TransportTest, RequestsDuringAHighSpeedStreamWaitForTheNextMasterCompletion)
{
    ProductOptions options;
    options.highSpeed = true;
    Plug(BuildProductDescription(options));
    ASSERT_EQ(transport->Start(ProductParameters()), STATUS_SUCCESS);
    Trace trace;
    FakeStreaming streaming(trace, *transport);
    streaming.streaming = true;
    transport->SetStreaming(&streaming);
    platform::RunFor(std::chrono::milliseconds(2));

    bool done = false;
    auto thread = StartKernelThread([&] {
        transport->SendInterfaceCommand(false, 1, 0, true);
        done = true;
    });
    platform::RunFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(done);
    transport->SignalMasterCompleted();
    platform::RunFor(std::chrono::milliseconds(1));
    EXPECT_TRUE(done);

    done = false;
    auto late = StartKernelThread([&] {
        transport->SendInterfaceCommand(false, 1, 0, true);
        done = true;
    });
    platform::RunFor(std::chrono::milliseconds(14));
    EXPECT_FALSE(done);
    platform::RunFor(std::chrono::milliseconds(2));
    EXPECT_TRUE(done);
    platform::RunUntilIdle();
    transport->SetStreaming(nullptr);
}

} // namespace
} // namespace velmora::test
