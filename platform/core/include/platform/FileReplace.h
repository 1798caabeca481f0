// Replacing a file's contents so that a reader, or a crash, meets either the
// old file or the new one whole, never a part of either.
#pragma once

#include "PlatformExport.h"
#include "platform/PathMapping.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// Writes `bytes` to a new file beside `file`, flushes it, renames it over
// `file` and flushes the folder, all in the folder as `resolution` resolves
// it. Beneath the data root, a name that leads out of it is not replaced.
// A link at the name stays a link: the file it leads to is replaced (with
// the mode it had). A file this process may not write (read-only) is not
// replaced. False when a step fails; `file` is then as it was, unless the
// folder's flush failed after the rename (the new contents may then not
// outlive a crash). Each save writes a new file of its own name
// (ReplacementFilePrefix, the process id and a count); those of processes
// that ended before their rename are removed. The caller holds the file's
// lock, so that writers of one file take turns.
VELMORA_CORE_API bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes,
                                          HostResolution resolution);

// The file that the links at the last name of `file` lead to (a path that
// may hold "..": it is meant for opening, not for comparing), resolved as
// `resolution` says; `file` itself where that name is no link. Nothing where
// a link leads out of the data root, cannot be read or starts a chain too
// long. This is the file ReplaceFileContents replaces.
VELMORA_CORE_API std::optional<std::filesystem::path> FileBehindLinks(const std::filesystem::path& file,
                                                                       HostResolution resolution);

// The name, without the process id, of the new file ReplaceFileContents
// writes beside `file`: what a process that died before the rename leaves.
VELMORA_CORE_API std::string ReplacementFilePrefix(const std::filesystem::path& file);

// The names of saves' new files that RemoveStaleReplacements removes.
enum class StaleNames {
    // As saves write them: ReplacementFilePrefix, the process id as it is
    // written in decimal (below the kernel's bound of ids), and "." and a
    // count, or no count (an earlier build).
    AsSaved,
    // Those, and the hive's names of earlier builds: ReplacementFilePrefix
    // and up to nine digits, however spelled.
    EarlierHiveNames,
};

// Removes the new files that saves of `file` by processes that no longer run
// left beside it (never one of a process that runs, which may be saving):
// files whose names are `names`, and no other file.
VELMORA_CORE_API void RemoveStaleReplacements(const std::filesystem::path& file, HostResolution resolution,
                                              StaleNames names = StaleNames::AsSaved);

// Makes what was renamed, made or removed in `folder` (a descriptor of any
// kind, O_PATH too) outlive a crash. A folder this process may not read
// cannot be flushed itself: then the file system holding it is, through
// `sameFileSystem` (a descriptor on it, not O_PATH; -1 for none). False when
// the flush fails; true where the file system has nothing to flush for
// folders.
VELMORA_CORE_API bool FlushFolder(int folder, int sameFileSystem);

// Writes all of `bytes` to the descriptor, again after interruptions; false
// when the descriptor takes no more.
VELMORA_CORE_API bool WriteAllBytes(int fd, std::string_view bytes);

} // namespace velmora::platform
