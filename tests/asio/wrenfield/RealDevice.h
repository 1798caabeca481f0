// The kernel driver on the simulated device, started on virtual time, for
// hosts that reach it through its control filter. Declared without kernel
// or Win32 headers, so a host's source can hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wrenfield_test {

class RealDevice
{
public:
    RealDevice();
    ~RealDevice();
    RealDevice(const RealDevice&) = delete;
    RealDevice& operator=(const RealDevice&) = delete;

    // The control filter's device-interface path.
    const std::string& ControlPath() const;
    // One output channel of what the device received: 16-bit samples.
    std::vector<std::int16_t> Played(unsigned channel) const;
    // The device's output channels.
    unsigned Outputs() const;
    // The sampling frequency the driver set on the device's output endpoint.
    unsigned long OutputRate() const;

private:
    struct Rig;
    std::unique_ptr<Rig> m_rig;
};

} // namespace wrenfield_test
