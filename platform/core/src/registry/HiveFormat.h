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

// Receives the steps of a registry-export text one by one, as they are read.
class HiveTextReader {
public:
    virtual ~HiveTextReader() = default;
    // A "[key]" (CreateKey) or "[-key]" (DeleteTree) line; the arguments may be
    // moved from.
    virtual void Key(HiveTextOperation::Kind kind, RegistryRoot root, std::vector<std::u16string>& path) = 0;
    // A SetValue or DeleteValue line of the last CreateKey.
    virtual void Value(HiveTextOperation::Kind kind, std::u16string& name, RegistryValue& value) = 0;
};

// The text's first line; the file names no other version.
inline constexpr std::string_view HiveTextHeader = "Windows Registry Editor Version 5.00";

// Reads the text (UTF-8, or UTF-16 with its byte-order mark), handing each step
// to `reader` until the first fault, which is the result.
RegistryImportResult ReadHiveText(std::string_view text, HiveTextReader& reader);

// Parses the text into its steps. Nothing is returned in `operations` when the
// result is an error.
RegistryImportResult ParseHiveText(std::string_view text, std::vector<HiveTextOperation>& operations);

// Writes the whole tree below the roots, keys in enumeration order.
std::string WriteHiveText(const std::array<RegistryKey, RegistryRootCount>& roots);

// Appends the keys of WriteHiveText, without its header line.
void AppendHiveKeys(std::string& out, const std::array<RegistryKey, RegistryRootCount>& roots);

// "HKEY_LOCAL_MACHINE" and the other root names, as the text file spells them.
std::string_view RootName(RegistryRoot root);

} // namespace velmora::platform
