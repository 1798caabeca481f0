// Hosts over the kernel driver itself: the emulated kernel runs the driver
// on simulated devices, the client library lists them as "A", "B", ... with
// their control filters' paths, and Wrenfield streams through them on
// virtual time.
#pragma once

#include "HostHarness.h"
#include "RealDevice.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace wrenfield_test {

class RealDriverTest : public HostTest
{
protected:
    void TearDown() override
    {
        HostTest::TearDown();
        device.reset();
    }

    // Devices on the driver, each listed by the client library.
    void Plug(unsigned devices = 1)
    {
        device = std::make_unique<RealDevice>(devices);
        for (unsigned d = 0; d < devices; ++d)
            pl::PlugDevice(Listed(d));
    }
    static std::string Name(unsigned d) { return std::string(1, static_cast<char>('A' + d)); }
    pl::SimulatedDeviceConfig Listed(unsigned d) const
    {
        return Device(Name(d), static_cast<std::uint8_t>(0x10 * (d + 1)), device->ControlPath(d));
    }

    // The host's way up to streaming: the driver, init, buffers for every
    // output and start.
    void Stream(LONG frames = 256)
    {
        host.Create();
        ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
        LONG inputs = 0, outputs = 0;
        ASSERT_EQ(host.driver->getChannels(&inputs, &outputs), ASE_OK);
        ASSERT_EQ(host.CreateOutputs(outputs, frames), ASE_OK);
        ASSERT_EQ(host.driver->start(), ASE_OK);
    }
    bool RunUntilSwitches(std::size_t count)
    {
        return velmora::platform::RunUntil([&] { return host.switches.size() >= count; },
                                           std::chrono::milliseconds(500));
    }

    // The first 32-bit word of each request of one item that device d saw.
    std::vector<ULONG> Words(unsigned d, bool deviceControl, ULONG id) const
    {
        std::vector<ULONG> words;
        for (const ControlRequest& request : device->Requests(d, deviceControl, id)) {
            ULONG word = 0;
            if (request.payload.size() >= sizeof word)
                std::memcpy(&word, request.payload.data(), sizeof word);
            words.push_back(word);
        }
        return words;
    }

    std::unique_ptr<RealDevice> device;
};

} // namespace wrenfield_test
