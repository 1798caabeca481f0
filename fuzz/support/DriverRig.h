// The kernel driver loaded under the emulated Plug and Play host with one
// simulated device, on virtual time, made afresh for each input and taken
// down after it; taking it down checks that the input left no pool block,
// locked page or MDL behind.
#pragma once

#include "KsHost.h"
#include "usbdevice/DeviceDescription.h"
#include "usbdevice/SimulatedDevice.h"

#include <memory>
#include <string>

namespace velmora::fuzz {

class DriverRig {
public:
    // Loads the driver and adds a device of the description.
    explicit DriverRig(usbdevice::DeviceDescription description);
    // Removes the device, unloads the driver and checks the kernel's books.
    ~DriverRig();
    DriverRig(const DriverRig&) = delete;
    DriverRig& operator=(const DriverRig&) = delete;

    // Starts the device and lets it become ready: the start's status.
    NTSTATUS Start();
    // The user-mode path of the control filter (empty before a start).
    std::string ControlPath() const;
    usbdevice::SimulatedDevice& Device() { return *plugged_; }

private:
    std::unique_ptr<usbdevice::SimulatedDevice> plugged_;
    PDEVICE_OBJECT physical_ = nullptr;
    std::unique_ptr<kernel::DriverHost> host_;
    PKSDEVICE ksDevice_ = nullptr;
};

// Ends the process when kernel pool blocks, locked pages or MDLs are left.
void CheckKernelBooks(const char* target);

} // namespace velmora::fuzz
