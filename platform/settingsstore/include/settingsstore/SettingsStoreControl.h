// Test controls of the settings-store library. Programs never include this
// header.
#pragma once

#include "PlatformExport.h"

#include <chrono>

namespace velmora::settings {

// How long a change waits for its file, held by another process or another
// thread, before it fails: `wait` for the changes that start from now on.
// Answers the wait before. Tests shorten it to see a change fail without
// waiting the library's seconds, and lengthen it to see one wait.
VELMORA_EXPORT std::chrono::milliseconds SetChangeWaitForTests(std::chrono::milliseconds wait);

} // namespace velmora::settings
