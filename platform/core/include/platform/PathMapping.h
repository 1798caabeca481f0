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
        TooLong,     // longer than Windows allows (MAX_PATH units with the terminator)
        Outside,     // a link on the way leads out of the data root: nothing past it was looked at
    };
    // A last name that Windows reserves for a device in every folder, with or
    // without an extension: "NUL" is the null device, the others ("CON",
    // "COM1", ...) are devices this system does not have.
    enum class Device { None, Null, Other };
    Status status = Status::InvalidName;
    Device device = Device::None;
    // Where the path lies here: existing names spelled as on disk, the rest as given.
    std::filesystem::path host;
    // The full Windows form ("C:\Program Files\X"): the drive letter as given,
    // existing names spelled as on disk, a trailing separator kept.
    std::u16string windows;
};

// Maps a Windows path. A path without a drive is taken from the current
// directory, which is the root of drive C.
VELMORA_CORE_API MappedPath MapWindowsPath(std::u16string_view path);

// Opens a host path under the data root (as MapWindowsPath gives it, or any
// spelling of it: "//", "/./", a separator at the end) with open(2)'s flags,
// resolving it beneath the data root: a symbolic link that leads out of it
// fails with EXDEV, links that stay inside are followed, absolute ones too.
// The descriptor, or -1 with errno set.
VELMORA_CORE_API int OpenBeneathDataRoot(const std::filesystem::path& host, int flags, unsigned mode = 0);

// How a host path is resolved when it is opened: as it stands, for the files
// the platform names itself (the registry's hive in the data root's own
// folder), or beneath the data root as OpenBeneathDataRoot does, for every
// file a program names, so that a link put in the data root leads no read or
// write out of it.
enum class HostResolution { AsGiven, BeneathDataRoot };

// open(2) of `host` resolved as `resolution` says (close on exec); the
// descriptor, or -1 with errno set.
VELMORA_CORE_API int OpenHostPath(const std::filesystem::path& host, int flags, HostResolution resolution,
                                  unsigned mode = 0);

// Makes the folder `host` and each folder missing on the way to it, resolved
// as `resolution` says; whether the folder is there then.
VELMORA_CORE_API bool MakeHostFolders(const std::filesystem::path& host, HostResolution resolution);

// Whether OpenBeneathDataRoot may use the kernel's openat2 (RESOLVE_BENEATH);
// without it, it resolves the path one name at a time, as on kernels that
// lack openat2. For tests of both.
VELMORA_CORE_API void UseKernelBeneathResolution(bool use);

} // namespace velmora::platform
