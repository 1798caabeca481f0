// What happens as an emulated thread ends, for the layers that keep state
// per thread.
#pragma once

#include "PlatformExport.h"

namespace velmora::platform {

// Adds `hook` to what every emulated thread calls once its entry returned,
// on that thread, before its handle is signalled: the place for a layer to
// let go of what it keeps per thread. Hooks run in the order added and are
// never removed.
VELMORA_CORE_API void AddThreadExitHook(void (*hook)());

} // namespace velmora::platform
