// Failure injection: tests make chosen platform operations fail, to reach
// the failure paths of the code above. Operations are named after the Windows
// function ("CreateEvent" covers CreateEventA and CreateEventW,
// "CreateThread", "LoadLibrary"), or after the host's call where no Windows
// function stands for it ("fsync": the flushes of a file replaced, of its
// folder and of a folder made; "unlinkat": the removal of a shared file's
// lock holder file as its change ends).
#pragma once

#include "PlatformExport.h"

#include <string_view>

namespace velmora::platform {

// The next `count` calls of `operation` fail, after `after` calls that succeed.
VELMORA_CORE_API void InjectFailure(std::string_view operation, unsigned count = 1, unsigned after = 0);
// Every operation succeeds again.
VELMORA_CORE_API void ClearInjectedFailures();
// Called by an operation: true when this call is to fail. Cheap when nothing
// is injected.
VELMORA_CORE_API bool ShouldFail(std::string_view operation);

} // namespace velmora::platform
