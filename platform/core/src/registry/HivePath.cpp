// The one place the hive learns the data root.
#include "HivePath.h"

#include <cstdlib>

namespace Platform {

std::filesystem::path DataRootHiveFile()
{
    const char* root = std::getenv("VELMORA_ROOT");
    if (root == nullptr || *root == '\0')
        return {};
    return std::filesystem::path(root) / "registry.reg";
}

} // namespace Platform
