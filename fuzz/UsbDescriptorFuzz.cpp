// USB descriptor sets as a device sends them, broken or hostile ones
// included: the input is a whole description (device descriptor,
// configurations, strings) that the simulated device answers with. Each input
// is enumerated twice: by the transport alone, which also selects the
// streaming alternate settings, sets each rate and shuts down; and by the
// whole driver, started and removed.
//
// Input: u8 flags (bit 0 high speed), u8 length and the device descriptor,
// u8 configuration count (mod 5) and each as u16 length and bytes, u8 string
// count (mod 5) and each as u8 index, u8 length and bytes.
#include "FuzzSupport.h"
#include "support/DriverRig.h"

#include "KernelHelpers.h"
#include "UsbTransport.h"
#include "usbdevice/BusPort.h"
#include "usbdevice/DeviceDescription.h"
#include "usbdevice/SimulatedDevice.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace velmora;
using fuzz::InputReader;
using usbdevice::Bytes;
using usbdevice::DeviceDescription;

DeviceDescription ReadDescription(InputReader& input)
{
    // The product's place on the bus; everything it says about itself comes
    // from the input.
    DeviceDescription description = usbdevice::BuildProductDescription();
    description.strings.clear();
    description.configurations.clear();
    description.highSpeed = (input.U8() & 1) != 0;
    description.device = input.Bytes(input.U8());
    const unsigned configurations = input.U8() % 5;
    for (unsigned c = 0; c < configurations; ++c)
        description.configurations.push_back(input.Bytes(input.U16()));
    const unsigned strings = input.U8() % 5;
    for (unsigned s = 0; s < strings; ++s) {
        const std::uint8_t index = input.U8();
        description.strings[index] = input.Bytes(input.U8());
    }
    return description;
}

// The transport alone over the device, with the product's parameters.
void Enumerate(const DeviceDescription& description)
{
    usbdevice::SimulatedDevice device(description);
    PDEVICE_OBJECT physical = usbdevice::CreateUsbPhysicalDevice(device);
    KSDEVICE ksDevice{};
    ksDevice.NextDeviceObject = physical;
    ksDevice.PhysicalDeviceObject = physical;
    DeviceLink link{};
    link.ksDevice = &ksDevice;
    IoInitializeRemoveLock(&link.removeLock, 0, 0, 0);
    {
        std::unique_ptr<UsbTransport> transport(new UsbTransport(&link));
        TransportParameters parameters{};
        parameters.reserved1 = 16;
        parameters.alternateSettings[1] = 1;
        if (NT_SUCCESS(transport->Start(parameters))) {
            transport->ManufacturerText();
            transport->ProductText();
            if (NT_SUCCESS(transport->SelectAlternateSettings(true))) {
                if (UsbPipe* out = transport->LastAudioOutPipe()) {
                    ULONG rate = 0;
                    transport->GetSampleRate(out->info.EndpointAddress, &rate);
                }
                for (ULONG rate : {44100u, 48000u, 96000u})
                    transport->SetSampleRate(rate, true);
                transport->SelectAlternateSettings(false);
            }
            transport->Shutdown();
        }
    }
    platform::RunUntilIdle();
    usbdevice::DeleteUsbPhysicalDevice(physical);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputReader input(data, size);
    const DeviceDescription description = ReadDescription(input);
    const fuzz::LeakScope leaks;
    platform::UseVirtualTime();
    Enumerate(description);
    fuzz::CheckKernelBooks("usb descriptors (transport)");
    {
        fuzz::DriverRig rig(description);
        rig.Start();
    }
    leaks.Check("usb descriptors");
    fuzz::CheckKernelBooks("usb descriptors (driver)");
    return 0;
}
