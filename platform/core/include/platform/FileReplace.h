// Replacing a file's contents so that a reader, or a crash, meets either the
// old file or the new one whole, never a part of either.
#pragma once

#include "PlatformExport.h"
#include "platform/PathMapping.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

// Writes `bytes` to a new file beside `file`, flushes it, renames it over
// `file` and flushes the folder, all in the folder as `resolution` resolves
// it. Beneath the data root, a name that leads out of it is not replaced.
// False when a step fails; `file` is then as it was. The new file's name is
// the process's own (ReplacementFilePrefix and the process id), so writers of
// one file within a process must take turns.
VELMORA_CORE_API bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes,
                                          HostResolution resolution);

// The name, without the process id, of the new file ReplaceFileContents
// writes beside `file`: what a process that died before the rename leaves.
VELMORA_CORE_API std::string ReplacementFilePrefix(const std::filesystem::path& file);

// Writes all of `bytes` to the descriptor, again after interruptions; false
// when the descriptor takes no more.
VELMORA_CORE_API bool WriteAllBytes(int fd, std::string_view bytes);

} // namespace velmora::platform
