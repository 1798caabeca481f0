// Test control of the streaming class's filter level: what a test needs to
// find a factory's device interfaces. Not part of the kernel interface.
#pragma once

#include "KernelExport.h"
#include "ks.h"

#include <string>
#include <vector>

namespace velmora::kernel {

// The user-mode paths ("\\?\...") of the factory's device interfaces, one per
// category, whether enabled or not.
VELMORA_KERNEL_API std::vector<std::string> DeviceInterfacePaths(PKSFILTERFACTORY factory);

} // namespace velmora::kernel
