// The devices the client library's tests plug, over the library or under the
// ASIO driver: each device's IDs follow from one byte, so tests tell them
// apart at a glance.
#pragma once

#include "paramlib/ParamBridgeControl.h"

#include <cstdint>
#include <string>

namespace paramlib_test {

// A device of the client library with its control filter at `path`.
inline velmora::paramlib::SimulatedDeviceConfig Device(const std::string& key, std::uint8_t firstIdByte,
                                                       const std::string& path)
{
    velmora::paramlib::SimulatedDeviceConfig device;
    device.key = key;
    for (std::uint8_t i = 0; i < 16; ++i) {
        device.deviceId[i] = static_cast<std::uint8_t>(firstIdByte + i);
        device.instanceId[i] = static_cast<std::uint8_t>(0xF0 - i);
    }
    device.controlPath = path;
    return device;
}

} // namespace paramlib_test
