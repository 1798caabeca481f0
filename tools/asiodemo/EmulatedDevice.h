// The emulated kernel with the Velmora driver loaded over one simulated
// device, as Plug and Play would start it. Declared without kernel or Win32
// headers, so the host's sources can hold it.
#pragma once

#include "DeviceXruns.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace asiodemo {

class EmulatedDevice
{
public:
    // Runs the driver's entry, adds the device and starts it; throws
    // std::runtime_error with the failing step when the driver refuses.
    EmulatedDevice();
    // Removes the device (waiting for its streams to wind down) and unloads the driver.
    ~EmulatedDevice();
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    // The control filter's device-interface path.
    const std::string& ControlPath() const { return m_path; }
    // The device's output channels.
    unsigned Outputs() const;
    // The sampling frequency the driver set on the output endpoint (0 before any).
    unsigned long OutputRate() const;
    // Every byte the device received on its output endpoint: interleaved
    // 16-bit little-endian samples, Outputs() per frame.
    std::vector<std::uint8_t> Received() const;
    // How the bus carried Received(): where each output packet began in it,
    // its bus frame, and when the bus's frames began on the steady clock.
    BusTimeline Timeline() const;
    // The bus as it stands, for a stalled stream's report: the frame number,
    // transfers queued, and the last output transfers and how they ended.
    std::string DescribeBus() const;

private:
    struct Kernel;
    std::unique_ptr<Kernel> m_kernel;
    std::string m_path;
};

} // namespace asiodemo
