// The walk: what a user does with the control panel and what the device does
// meanwhile, step by step, each step played once the panel has settled and
// followed by a screenshot.
#pragma once

#include "paramlib/ParamBridgeControl.h"

#include <filesystem>
#include <string>

namespace panelsession {

struct WalkSetup {
    // The folder of this run's screenshots ("NN-<step>.png").
    std::filesystem::path folder;
    // The simulated device as it was plugged in before the start.
    velmora::paramlib::SimulatedDeviceConfig device;
};

// The writes the client library received, each a parameter and its value.
struct Write {
    std::int32_t id = -1;
    double value = 0;
};
std::vector<Write> DeviceWrites();

// Plays the walk from the calling thread (not the panel's) while the panel
// runs, then closes the panel's window as the system's close does. A step
// that does not come about within 60 s prints what it awaited and ends the
// process with exit code 1.
void PlayWalk(const WalkSetup& setup);

} // namespace panelsession
