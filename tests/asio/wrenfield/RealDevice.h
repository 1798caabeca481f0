// The kernel driver on simulated devices, started on virtual time, for hosts
// that reach it through its control filters. Each device is found under a
// path of its port that stays when the device is plugged in again, as a
// device on the same USB port keeps its interface path; every request that
// crosses that path is logged on its way to the driver. Declared without
// kernel or Win32 headers, so a host's source can hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wrenfield_test {

// One property request as it crossed a port's path.
struct ControlRequest {
    unsigned file = 0;        // the open instance on the port, from 1
    bool deviceControl = false; // else the direct-buffer set
    std::uint32_t id = 0;
    std::uint32_t flags = 0;  // 1 get, 2 set
    std::vector<std::uint8_t> payload; // as sent
    bool succeeded = false;
};

class RealDevice
{
public:
    explicit RealDevice(unsigned devices = 1);
    ~RealDevice();
    RealDevice(const RealDevice&) = delete;
    RealDevice& operator=(const RealDevice&) = delete;

    // The path of device d's control filter on its port.
    std::string ControlPath(unsigned device = 0) const;
    // One output channel of what device d received: 16-bit samples.
    std::vector<std::int16_t> Played(unsigned channel, unsigned device = 0) const;
    // The device's output channels.
    unsigned Outputs() const;
    // The sampling frequency the driver set on device d's output endpoint.
    unsigned long OutputRate(unsigned device = 0) const;

    // The requests that crossed device d's port, in order.
    std::vector<ControlRequest> Requests(unsigned device = 0) const;
    std::vector<ControlRequest> Requests(unsigned device, bool deviceControl, std::uint32_t id) const;
    void ClearRequests();
    // Instances open on device d's port.
    unsigned OpenFiles(unsigned device = 0) const;

    // --- Faults of device d's bus, as its output endpoint meets them -------------
    // How the bus ends an output transfer it fails.
    enum class OutputFailure {
        LateStart, // submitted after its start frame: a bad start frame
        Cancelled, // cancelled by the bus, not by the driver
    };
    // The next `count` output transfers fail so.
    void FailOutputTransfers(unsigned count, OutputFailure failure, unsigned device = 0);
    // The next `count` transfers complete inside their own submission call,
    // counted from the `selections`-th request selecting an interface's
    // alternate setting from now (0: from now).
    void CompleteTransfersInline(unsigned count, unsigned selections = 0, unsigned device = 0);
    // The next `count` requests selecting an interface's alternate setting fail.
    void FailInterfaceSelections(unsigned count, unsigned device = 0);
    // Completions come `frames` frames late from now on (0: on time again).
    void DelayCompletions(unsigned frames, unsigned device = 0);

    // --- The driver's own refusals on device d --------------------------------------
    // Device d's audio hub refuses to activate any client from now on (or no
    // longer): a client the driver stops to restart it stays stopped.
    void RefuseClientStarts(bool refuse, unsigned device = 0);
    // Device d's audio hub reports a configuration change: every streaming
    // client is stopped and started again in it.
    void ChangeFormat(unsigned device = 0);

    // Surprise removal of device d, then its removal.
    void Unplug(unsigned device);
    // A new device on d's port, started.
    void Plug(unsigned device);

private:
    struct Rig;
    std::unique_ptr<Rig> m_rig;
};

} // namespace wrenfield_test
