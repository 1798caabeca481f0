// The hive's file on disk: its header and end, saving it so that a crash
// leaves the old file or the new one, and setting a damaged one aside (its
// lock, identity and save id are those of every shared file,
// platform/SharedFile.h). Internal to the hive.
#pragma once

#include "HiveFormat.h"
#include "RegistryHive.h"
#include "platform/SharedFile.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

// A hive file larger than this is refused, on reading and on saving: far more
// than any settings need, small enough to read and write whole.
constexpr std::uint64_t MaxHiveFileSize = 64ull << 20;

// The lines a save puts around the keys: the header with the save's id, and
// the last line, whose absence tells a file cut short.
std::string HiveFileHead(std::string_view saveId);
inline constexpr std::string_view HiveFileEndLine = "; end";

// Whether a file that names a save still holds the line every save ends with
// (lines added after it by hand are welcome).
bool HiveFileIsWhole(std::string_view text);

// Replaces the file with `text`: written to a temporary file beside it
// (created anew, never through a link found at its name), flushed to the disk,
// renamed over the file, and the folder flushed, so that after a crash the file
// is the old one or the new one, whole. ERROR_SUCCESS or ERROR_REGISTRY_IO_FAILED.
DWORD WriteHiveFile(const std::filesystem::path& file, std::string_view text);

// Keeps `text` as "<file>.bad-<UTC time>-<counter>", a name never used before;
// the path of the copy, or an empty path when none could be made.
std::filesystem::path SetHiveFileAside(const std::filesystem::path& file, std::string_view text);

} // namespace velmora::platform
