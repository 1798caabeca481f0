/*
 * Loads the driver into an emulated kernel over one simulated USB device and reads back what that
 * device saw on its output endpoint. The constructor runs these steps in order: the driver's
 * entry, AddDevice and Start. It then waits for the driver's work items to mark the device ready.
 * Finally it keeps the first interface path of the first child filter factory as the control path.
 * Kernel builds the simulated device before the physical device object and the driver host. Its
 * destructor resets the host before deleting the physical device. The accessors query the
 * simulated device's stream and transfer records.
 */
#include "EmulatedDevice.h"

#include "DeviceContext.h"
#include "DriverEntry.h"
#include "KsHost.h"
#include "KsTestControl.h"
#include "usbdevice/BusPort.h"
#include "usbdevice/SimulatedDevice.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace asiodemo {

namespace ud = velmora::usbdevice;

struct EmulatedDevice::Kernel {
    ud::ProductOptions product; // the Velmora itself: 4 outputs, 16-bit, 44100 and 48000 Hz
    ud::SimulatedDevice device{ud::BuildProductDescription(product)};
    // Members initialise in declaration order, so this relies on the device above already being
    // built.
    PDEVICE_OBJECT physical = ud::CreateUsbPhysicalDevice(device);
    std::unique_ptr<velmora::kernel::DriverHost> host = std::make_unique<velmora::kernel::DriverHost>(&DriverEntry);

    ~Kernel()
    {
        // Removal stops the device first and waits for its streams to end;
        // on real time the clock runs on without us.
        host.reset();
        // Only after the host, whose removal stops the device, is gone.
        ud::DeleteUsbPhysicalDevice(physical);
    }
};

EmulatedDevice::EmulatedDevice() : m_kernel(std::make_unique<Kernel>())
{
    auto& host = *m_kernel->host;
    if (host.EntryStatus() != STATUS_SUCCESS)
        throw std::runtime_error("the driver's entry failed");
    NTSTATUS status = STATUS_SUCCESS;
    const PKSDEVICE device = host.AddDevice(m_kernel->physical, &status);
    if (device == nullptr)
        throw std::runtime_error("the driver did not add the device");
    if (host.Start(device) != STATUS_SUCCESS)
        throw std::runtime_error("the driver did not start the device");
    // The driver finishes bringing the device up on its work items; a host
    // that opened it sooner would find it not ready.
    auto* context = static_cast<DeviceContext*>(device->Context);
    // Polls every millisecond for up to five seconds, then gives up with an error.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!context->IsDeviceReady()) {
        if (std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("the device did not become ready");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const PKSFILTERFACTORY control = KsDeviceGetFirstChildFilterFactory(device);
    const auto paths = control != nullptr ? velmora::kernel::DeviceInterfacePaths(control) : std::vector<std::string>{};
    if (paths.empty())
        throw std::runtime_error("the driver made no control filter");
    m_path = paths.front();
}

EmulatedDevice::~EmulatedDevice() = default;

unsigned EmulatedDevice::Outputs() const
{
    return m_kernel->product.outputChannels;
}

unsigned long EmulatedDevice::OutputRate() const
{
    return m_kernel->device.SamplingFrequency(ud::kAudioOutEndpoint);
}

std::vector<std::uint8_t> EmulatedDevice::Received() const
{
    const auto bytes = m_kernel->device.Stream(ud::kAudioOutEndpoint).bytes;
    return {bytes.begin(), bytes.end()};
}

BusTimeline EmulatedDevice::Timeline() const
{
    const ud::SimulatedDevice& device = m_kernel->device;
    const ud::StreamRecord stream = device.Stream(ud::kAudioOutEndpoint);
    // With 4 outputs, a frame is 8 bytes.
    const std::uint64_t frameBytes = 2u * Outputs(); // 16-bit samples
    BusTimeline timeline;
    std::uint64_t bytes = 0;
    for (const ud::PacketRecord& packet : stream.packets) {
        // A packet's first device frame is the bytes before it divided by the frame size. For
        // example, packets of 384 bytes start at frames 0, 48 and 96.
        timeline.deviceFrames.push_back(bytes / frameBytes);
        timeline.busFrames.push_back(packet.frame);
        bytes += packet.length;
    }
    // Integer division drops a trailing partial frame.
    timeline.frames = bytes / frameBytes;
    // The platform's real-time clock is the steady clock.
    timeline.frameZeroNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               device.FrameStart(0).time_since_epoch())
                               .count();
    return timeline;
}

std::string EmulatedDevice::DescribeBus() const
{
    const ud::SimulatedDevice& device = m_kernel->device;
    std::string text = "  bus frame " + std::to_string(device.CurrentFrame()) + ", " +
                       std::to_string(device.PendingTransfers()) + " transfers queued\n";
    const auto transfers = device.Transfers();
    std::size_t shown = 0;
    // Walks newest first, counting only output transfers, and stops after four.
    for (auto t = transfers.rbegin(); t != transfers.rend() && shown < 4; ++t) {
        if (t->endpoint != ud::kAudioOutEndpoint)
            continue;
        ++shown;
        char line[160];
        std::snprintf(line, sizeof line,
                      "  out transfer: submitted at frame %lu for frame %lu, %lu packets, %s at frame %lu, "
                      "status 0x%08X/0x%08X\n",
                      static_cast<unsigned long>(t->submittedFrame), static_cast<unsigned long>(t->startFrame),
                      static_cast<unsigned long>(t->packets), t->completed ? "completed" : "pending",
                      static_cast<unsigned long>(t->completedFrame), static_cast<unsigned>(t->status),
                      static_cast<unsigned>(t->usbdStatus));
        text += line;
    }
    return text;
}

} // namespace asiodemo
