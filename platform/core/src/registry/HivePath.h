// Where the process's hive is kept. Internal to the hive.
#pragma once

#include <filesystem>

namespace velmora::platform {

// "registry.reg" in the data root, or an empty path (a hive in memory only)
// when there is no data root.
std::filesystem::path DataRootHiveFile();

} // namespace velmora::platform
