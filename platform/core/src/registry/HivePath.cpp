// The one place the hive learns the data root.
#include "HivePath.h"

#include "platform/DataRoot.h"

namespace velmora::platform {

std::filesystem::path DataRootHiveFile()
{
    return DataRoot() / "registry.reg";
}

} // namespace velmora::platform
