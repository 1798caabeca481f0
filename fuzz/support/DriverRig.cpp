/*
 * Sets up the driver under test for one input and takes it down again. The constructor switches to
 * virtual time, resets driver-wide values, plugs a simulated device, and runs the driver's entry
 * and AddDevice, aborting through Require if either fails. Start drives the virtual clock until
 * the device context reports ready. The destructor undoes the setup in reverse order and resets
 * the driver-wide values again, so the next input starts from the same state. CheckKernelBooks
 * aborts when pool blocks, locked pages or MDLs remain.
 */
#include "DriverRig.h"

#include "FuzzSupport.h"

#include "DeviceContext.h"
#include "DeviceParts.h"
#include "DirectBuffer.h"
#include "DriverEntry.h"
#include "KernelTestControl.h"
#include "KsTestControl.h"
#include "PlatformControl.h"
#include "RunOnOwnThread.h"
#include "UserMemoryControl.h"
#include "platform/Thread.h"
#include "usbdevice/BusPort.h"

#include <atomic>
#include <chrono>

namespace velmora::fuzz {

using namespace std::chrono_literals;

DriverRig::DriverRig(usbdevice::DeviceDescription description)
{
    // Virtual time comes first, so every later wait runs on the clock this thread advances.
    platform::UseVirtualTime();
    ResetDriverWideValues();
    InstallDeviceParts(nullptr);
    plugged_ = std::make_unique<usbdevice::SimulatedDevice>(std::move(description));
    physical_ = usbdevice::CreateUsbPhysicalDevice(*plugged_);
    host_ = std::make_unique<kernel::DriverHost>(&DriverEntry);
    Require(host_->EntryStatus() == STATUS_SUCCESS, "the driver's entry fails");
    NTSTATUS status = STATUS_SUCCESS;
    ksDevice_ = host_->AddDevice(physical_, &status);
    Require(ksDevice_ != nullptr, "AddDevice fails");
}

DriverRig::~DriverRig()
{
    // Removal waits for the streams to wind down on the platform clock,
    // which this thread drives; it runs on a thread of its own.
    Require(kernel::RunOnOwnThread([&] { host_.reset(); }, 5s, "removal"), "the driver does not unload");
    // Lets work queued during removal run before the physical device object is deleted.
    platform::RunFor(10ms);
    usbdevice::DeleteUsbPhysicalDevice(physical_);
    plugged_.reset();
    platform::RunUntilIdle();
    InstallDeviceParts(nullptr);
    ResetDriverWideValues();
}

NTSTATUS DriverRig::Start()
{
    const NTSTATUS status = host_->Start(ksDevice_);
    // At most 50 ms; a device that never becomes ready is not waited for.
    auto* context = static_cast<DeviceContext*>(ksDevice_->Context);
    for (int i = 0; i < 10 && NT_SUCCESS(status) && !context->IsDeviceReady(); ++i)
        platform::RunFor(5ms);
    // This is the start's own status, whether or not the device became ready within the wait.
    return status;
}

std::string DriverRig::ControlPath() const
{
    PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(ksDevice_);
    if (factory == nullptr)
        return {};
    const std::vector<std::string> paths = kernel::DeviceInterfacePaths(factory);
    // The first interface path, or an empty string when there is no filter factory or no path.
    return paths.empty() ? std::string() : paths.front();
}

void CheckKernelBooks(const char* target)
{
    kernel::PoolClearFaults();
    Require(kernel::PoolLiveBlocks() == 0,
            std::string(target) + ": pool blocks left after the input:\n" + kernel::PoolLeakReport());
    Require(kernel::LockedRanges().empty(), std::string(target) + ": user pages left locked after the input");
    Require(kernel::LiveMdlCount() == 0, std::string(target) + ": MDLs left after the input");
}

} // namespace velmora::fuzz
