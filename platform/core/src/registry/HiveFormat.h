// The hive's text form: the registry-export format Windows users know
// ("Windows Registry Editor Version 5.00", `.reg`). Internal to the hive.
#pragma once

#include "HiveKey.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// One step of a parsed registry-export text, applied in order.
struct HiveTextOperation {
    enum class Kind { CreateKey, DeleteTree, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    RegistryRoot root = RegistryRoot::LocalMachine;
    std::vector<std::u16string> path;  // components below the root
    std::u16string valueName;
    RegistryValue value;
};

// Parses the text (UTF-8, or UTF-16 with its byte-order mark). Nothing is
// returned in `operations` when the result is an error.
RegistryImportResult ParseHiveText(std::string_view text, std::vector<HiveTextOperation>& operations);

// Writes the whole tree below the roots, keys in enumeration order.
std::string WriteHiveText(const std::array<RegistryKey, RegistryRootCount>& roots);

// "HKEY_LOCAL_MACHINE" and the other root names, as the text file spells them.
std::string_view RootName(RegistryRoot root);

} // namespace velmora::platform
