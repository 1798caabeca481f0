// Test controls of the process's registry: a clean or reloaded hive, fixtures,
// and the count of open key handles that a test checks at its end.
#pragma once

#include "PlatformExport.h"
#include "RegistryHive.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmora::platform {

// Empties the process's hive and removes its file.
VELMORA_CORE_API void ResetRegistryForTests();

// Drops the process's hive from memory and reads its file again, as the next
// process would see it.
VELMORA_CORE_API void ReloadRegistryForTests();

// Applies registry-export text to the process's hive (see RegistryHive::Import).
VELMORA_CORE_API RegistryImportResult LoadRegistryFixture(std::string_view text);

// The file the process's hive is kept in (empty when it is kept in memory only).
VELMORA_CORE_API std::filesystem::path RegistryHiveFile();

// How long a change of a hive waits for its file, held by another process or
// another thread, before it fails: `wait` for the changes that start from now
// on. Answers the wait before.
VELMORA_CORE_API std::chrono::milliseconds SetHiveChangeWaitForTests(std::chrono::milliseconds wait);

// Key handles of the user-mode registry API that are open now.
VELMORA_CORE_API std::size_t OpenRegistryKeyHandleCount();

} // namespace velmora::platform
