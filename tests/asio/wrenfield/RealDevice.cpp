/*
 * Runs the emulated kernel driver on one simulated USB device per port and gives each port a fixed
 * path whose opener forwards to the driver's current interface path. Each open is wrapped in a
 * File that logs KS property requests into the port. Plug and Unplug swap the device under a port
 * while its path stays the same. The present flag and driverPath, read under the port's lock,
 * decide whether an open reaches the driver. RealDevice's methods pick a port and forward fault
 * injection to that port's simulated device or its hub.
 */
#include "RealDevice.h"

#include "../../driver/control/ControlFixture.h"
#include "../../driver/control/MinimumHub.h"

#include <mutex>

namespace wrenfield_test {

namespace vp = velmora::platform;
namespace ud = velmora::usbdevice;

namespace {

// Runs a Plug and Play request that waits for the streams to wind down on
// the platform clock, which this thread drives, on a thread of its own.
void OffThread(const std::function<void()>& request)
{
    // Set on the request's thread and polled here, so it must be atomic.
    std::atomic<bool> done{false};
    vp::ThreadOptions options;
    options.name = "pnp";
    auto thread = vp::ThreadObject::Create(
        [&] {
            request();
            done = true;
            return 0u;
        },
        options);
    // This thread keeps advancing the virtual clock, for at most five virtual seconds, so the
    // waits inside the request can end.
    ASSERT_TRUE(vp::RunUntil([&] { return done.load(); }, std::chrono::seconds(5)));
}

velmora::test::MinimumHub& HubOf(PKSDEVICE device)
{
    // The cast holds only because Rig installs MinimumHubParts as the device parts.
    return *static_cast<velmora::test::MinimumHub*>(static_cast<::DeviceContext*>(device->Context)->Hub());
}

} // namespace

struct RealDevice::Rig {
    // The lock guards present, driverPath, log, nextFile and openFiles, which the opener and File
    // use from the threads that open and control files.
    struct Port {
        std::unique_ptr<ud::SimulatedDevice> plugged;
        PDEVICE_OBJECT physical = nullptr;
        PKSDEVICE device = nullptr;
        bool present = false;
        std::string driverPath;
        std::string portPath;
        vp::DeviceRegistration registration = 0;

        mutable std::mutex lock;
        std::vector<ControlRequest> log;
        // Starts at 1 and is never reset by Plug, so file numbers keep rising across replugs.
        unsigned nextFile = 1;
        unsigned openFiles = 0;
    };

    // An instance open on a port: each request goes on to the driver's own
    // instance, logged.
    class File final : public vp::DeviceFile
    {
    public:
        File(Port& port, vp::Ref<vp::DeviceFile> driver, unsigned number)
            : m_port(port), m_driver(std::move(driver)), m_number(number)
        {
        }
        // Undoes the opener's increment, so OpenFiles counts live wrappers.
        ~File() override
        {
            std::lock_guard guard(m_port.lock);
            --m_port.openFiles;
        }
        DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) override
        {
            ControlRequest request;
            // Only KS property requests with a whole header are logged. Every other request passes
            // through unlogged.
            const bool property = code == IOCTL_KS_PROPERTY && inSize >= sizeof(KSPROPERTY);
            if (property) {
                KSPROPERTY header;
                // Copied rather than cast, because the input buffer carries no alignment
                // guarantee.
                std::memcpy(&header, in, sizeof header);
                request.file = m_number;
                request.deviceControl = IsEqualGUID(header.Set, KSPROPSETID_DeviceControl);
                request.id = header.Id;
                request.flags = header.Flags;
                // The output buffer is captured before the driver runs, so a set request logs what
                // was sent and a get request logs the buffer as handed in.
                const auto* bytes = static_cast<const std::uint8_t*>(out);
                if (bytes != nullptr)
                    request.payload.assign(bytes, bytes + outSize);
            }
            const DWORD result = m_driver->Control(code, in, inSize, out, outSize, returned);
            if (property) {
                // The entry is appended only after the driver returns, so the log follows
                // completion order. The lock is held just for the append.
                request.succeeded = result == ERROR_SUCCESS;
                std::lock_guard guard(m_port.lock);
                m_port.log.push_back(std::move(request));
            }
            return result;
        }

    private:
        Port& m_port;
        vp::Ref<vp::DeviceFile> m_driver;
        unsigned m_number;
    };

    explicit Rig(unsigned count) : ports(count)
    {
        vp::UseVirtualTime();
        ::ResetDriverWideValues();
        ::InstallDeviceParts(&parts);
        // Runs the driver's entry point under the emulated kernel; the constructor goes on even if
        // that entry fails.
        host = std::make_unique<velmora::kernel::DriverHost>(&DriverEntry);
        EXPECT_EQ(host->EntryStatus(), STATUS_SUCCESS);
        for (unsigned d = 0; d < count; ++d) {
            Port& port = ports[d];
            char path[96];
            // The port number is 1-based: d = 0 gives "...#port1#...". This string never changes
            // when a device is replugged.
            std::snprintf(path, sizeof path, "\\\\?\\usb#vid_1234&pid_0001#port%u#{de34d962-35a4-4fda-bd01-3c7fdb93d721}",
                          d + 1);
            port.portPath = path;
            // Copies driverPath under the lock, then releases the lock while the driver's path is
            // opened. An unplugged port yields an empty path and ERROR_FILE_NOT_FOUND.
            port.registration = vp::RegisterDevice(port.portPath, [&port](DWORD& error) -> vp::Ref<vp::DeviceFile> {
                std::string driverPath;
                {
                    std::lock_guard guard(port.lock);
                    if (port.present)
                        driverPath = port.driverPath;
                }
                if (driverPath.empty()) {
                    error = ERROR_FILE_NOT_FOUND;
                    return nullptr;
                }
                // On failure, error is left as OpenDevice set it and no file is counted.
                auto driver = vp::OpenDevice(driverPath, error);
                if (driver == nullptr)
                    return nullptr;
                std::lock_guard guard(port.lock);
                ++port.openFiles;
                return vp::Ref<vp::DeviceFile>(new File(port, std::move(driver), port.nextFile++));
            });
            Plug(d);
        }
    }

    ~Rig()
    {
        // Unregistering first keeps new opens from reaching the driver while it is torn down.
        for (Port& port : ports)
            vp::UnregisterDevice(port.registration);
        // Destroying the host removes its devices, which waits on the virtual clock, so it must
        // run off this thread.
        OffThread([&] { host.reset(); });
        vp::RunFor(std::chrono::milliseconds(10));
        // The physical devices are deleted only after the host that used them is gone.
        for (Port& port : ports)
            Delete(port);
        vp::RunUntilIdle();
        ::InstallDeviceParts(nullptr);
        // Any locked range or MDL still alive here was leaked by the driver.
        EXPECT_TRUE(velmora::kernel::LockedRanges().empty());
        EXPECT_EQ(velmora::kernel::LiveMdlCount(), 0u);
        ::ResetDriverWideValues();
    }

    // After Unplug, device is still set, so the removal that follows a surprise removal happens
    // here before the new device is added. The 50 ms of virtual time let the device reach ready.
    void Plug(unsigned d)
    {
        Port& port = ports.at(d);
        if (port.device != nullptr) {
            OffThread([&] { host->Remove(port.device); });
            port.device = nullptr;
            Delete(port);
        }
        port.plugged = std::make_unique<ud::SimulatedDevice>(ud::BuildProductDescription());
        port.physical = ud::CreateUsbPhysicalDevice(*port.plugged);
        port.device = host->AddDevice(port.physical);
        ASSERT_NE(port.device, nullptr);
        ASSERT_EQ(host->Start(port.device), STATUS_SUCCESS);
        vp::RunFor(std::chrono::milliseconds(50));
        ASSERT_TRUE(static_cast<::DeviceContext*>(port.device->Context)->IsDeviceReady());
        PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(port.device);
        ASSERT_NE(factory, nullptr);
        // The path is published and present is set last, under the lock, so an open only ever sees
        // a started device's path.
        std::lock_guard guard(port.lock);
        port.driverPath = velmora::kernel::DeviceInterfacePaths(factory).at(0);
        port.present = true;
    }

    void Unplug(unsigned d)
    {
        Port& port = ports.at(d);
        {
            std::lock_guard guard(port.lock);
            // Cleared before the surprise removal, so opens fail from here on. The device pointer
            // is kept for Plug or the destructor to remove.
            port.present = false;
        }
        OffThread([&] { host->SurpriseRemove(port.device); });
    }

    // Deletion skips an absent physical device and can be repeated.
    static void Delete(Port& port)
    {
        if (port.physical != nullptr)
            ud::DeleteUsbPhysicalDevice(port.physical);
        port.physical = nullptr;
        port.plugged.reset();
    }

    // The product's parts, with hubs the tests can make refuse.
    velmora::test::MinimumHubParts parts;
    // Sized once and never resized, so the Port references captured by the openers and Files stay
    // valid.
    std::vector<Port> ports;
    std::unique_ptr<velmora::kernel::DriverHost> host;
};

RealDevice::RealDevice(unsigned devices) : m_rig(std::make_unique<Rig>(devices)) {}

RealDevice::~RealDevice() = default;

std::string RealDevice::ControlPath(unsigned device) const { return m_rig->ports.at(device).portPath; }

// Taken from the default product options, not from a plugged device.
unsigned RealDevice::Outputs() const { return ud::ProductOptions{}.outputChannels; }

unsigned long RealDevice::OutputRate(unsigned device) const
{
    return m_rig->ports.at(device).plugged->SamplingFrequency(ud::kAudioOutEndpoint);
}

std::vector<std::int16_t> RealDevice::Played(unsigned channel, unsigned device) const
{
    const auto bytes = m_rig->ports.at(device).plugged->Stream(ud::kAudioOutEndpoint).bytes;
    const unsigned channels = Outputs();
    std::vector<std::int16_t> samples;
    // Samples are interleaved 16-bit little-endian values. With 2 channels, channel 1 reads bytes
    // 2–3, then 6–7, and so on. The loop stops at the first incomplete pair.
    for (std::size_t at = 2 * channel; at + 1 < bytes.size(); at += 2 * channels)
        samples.push_back(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
    return samples;
}

std::vector<ControlRequest> RealDevice::Requests(unsigned device) const
{
    const Rig::Port& port = m_rig->ports.at(device);
    std::lock_guard guard(port.lock);
    // Returns a copy taken under the lock, so callers never share the live log.
    return port.log;
}

std::vector<ControlRequest> RealDevice::Requests(unsigned device, bool deviceControl, std::uint32_t id) const
{
    std::vector<ControlRequest> found;
    // Filters a copy, so moving entries out of it leaves the port's log untouched.
    for (ControlRequest& request : Requests(device))
        if (request.deviceControl == deviceControl && request.id == id)
            found.push_back(std::move(request));
    return found;
}

void RealDevice::ClearRequests()
{
    for (Rig::Port& port : m_rig->ports) {
        std::lock_guard guard(port.lock);
        port.log.clear();
    }
}

unsigned RealDevice::OpenFiles(unsigned device) const
{
    const Rig::Port& port = m_rig->ports.at(device);
    std::lock_guard guard(port.lock);
    return port.openFiles;
}

void RealDevice::FailOutputTransfers(unsigned count, OutputFailure failure, unsigned device)
{
    ud::SimulatedDevice& bus = *m_rig->ports.at(device).plugged;
    // LateStart maps to a bad start frame. Any other value cancels, with both the USB and the NT
    // status set.
    if (failure == OutputFailure::LateStart)
        bus.FailTransfers(ud::kAudioOutEndpoint, count, USBD_STATUS_BAD_START_FRAME);
    else
        bus.FailTransfers(ud::kAudioOutEndpoint, count, USBD_STATUS_CANCELED, STATUS_CANCELLED);
}

void RealDevice::CompleteTransfersInline(unsigned count, unsigned selections, unsigned device)
{
    ud::SimulatedDevice& bus = *m_rig->ports.at(device).plugged;
    // With selections of 0, inline completion takes effect now; otherwise it is armed to start
    // before a later interface selection.
    if (selections == 0)
        bus.CompleteTransfersInline(count);
    else
        bus.BeforeControlRequest(URB_FUNCTION_SELECT_INTERFACE, selections, [&bus, count] {
            bus.CompleteTransfersInline(count);
        });
}

void RealDevice::FailInterfaceSelections(unsigned count, unsigned device)
{
    m_rig->ports.at(device).plugged->FailControlRequests(URB_FUNCTION_SELECT_INTERFACE, count, USBD_STATUS_STALL_PID);
}

void RealDevice::DelayCompletions(unsigned frames, unsigned device)
{
    m_rig->ports.at(device).plugged->SetCompletionDelay(frames);
}

void RealDevice::RefuseClientStarts(bool refuse, unsigned device) { HubOf(m_rig->ports.at(device).device).Refuse(refuse); }

void RealDevice::ChangeFormat(unsigned device) { HubOf(m_rig->ports.at(device).device).ChangeFormat(); }

void RealDevice::Unplug(unsigned device) { m_rig->Unplug(device); }

void RealDevice::Plug(unsigned device) { m_rig->Plug(device); }

} // namespace wrenfield_test
