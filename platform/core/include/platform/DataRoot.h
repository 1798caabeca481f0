// The folder that holds this installation's data: the drive folders that
// Windows paths map to and, later, the registry hive.
#pragma once

#include "PlatformExport.h"

#include <filesystem>

namespace velmora::platform {

// $VELMORA_ROOT, read at the first call (never earlier, so a test's main can
// set it first); without it, "Velmora" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share). Created when missing; given as the
// folder's canonical path (absolute, no link, ".", ".." or repeated or
// trailing separator).
VELMORA_CORE_API const std::filesystem::path& DataRoot();

} // namespace velmora::platform
