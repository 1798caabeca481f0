// Windows paths on this machine: drive letters are folders under the data
// root ("C:\Program Files\X" is <root>/C/Program Files/X), "\" and "/" both
// separate, "." and ".." are resolved by name as Windows does before looking
// at the disk, the last name loses trailing periods and spaces (unless a
// separator follows it), and names match what exists regardless of letter
// case.
#pragma once

#include "PlatformExport.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

struct MappedPath {
    enum class Status {
        Found,       // the whole path exists
        FileMissing, // every folder exists but the last name does not
        PathMissing, // a folder on the way does not exist (or is a file)
        InvalidName, // not a path: empty, a network path, or a name with <>:"|?*
    };
    Status status = Status::InvalidName;
    // Where the path lies here: existing names spelled as on disk, the rest as given.
    std::filesystem::path host;
    // The full Windows form ("C:\Program Files\X"): the drive letter as given,
    // existing names spelled as on disk, a trailing separator kept.
    std::u16string windows;
};

// Maps a Windows path. A path without a drive is taken from the current
// directory, which is the root of drive C.
VELMORA_CORE_API MappedPath MapWindowsPath(std::u16string_view path);

} // namespace velmora::platform
