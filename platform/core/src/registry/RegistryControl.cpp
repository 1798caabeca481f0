// Test controls of the process's registry.
#include "RegistryControl.h"

namespace velmora::platform {

// Each control forwards to the process-wide hive from RegistryHive::Process().
void ResetRegistryForTests() { RegistryHive::Process().Reset(); }

void ReloadRegistryForTests() { RegistryHive::Process().Reload(); }

RegistryImportResult LoadRegistryFixture(std::string_view text) { return RegistryHive::Process().Import(text); }

std::filesystem::path RegistryHiveFile() { return RegistryHive::Process().File(); }

} // namespace velmora::platform
