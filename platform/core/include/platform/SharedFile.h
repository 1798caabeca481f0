// Files that several processes share, each keeping what it read in memory
// (the registry hive, the settings store's ini files): the file's identity,
// which tells whether another process replaced it since this one read it; a
// lock file beside it, held from reading the file to replacing it with a
// change; reading the file whole; and the save id a writer puts on a
// comment line of the file's head, which tells one save from another where
// the identity cannot (a new file of the same size, made within one tick of
// the file system's clock, may get the inode of one just removed).
#pragma once

#include "PlatformExport.h"
#include "platform/PathMapping.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

// What tells one version of a file from another; `exists` is false when
// there is none.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
};

// Every function below that names a file resolves it as `resolution` says
// (platform/PathMapping.h).

// The file's identity now: not `exists` when it is missing or cannot be
// reached.
VELMORA_CORE_API FileStamp StampFile(const std::filesystem::path& file, HostResolution resolution);

// Opens "<file>.lock" beside the file (created readable by the user alone,
// never through a link at its name); -1 when it cannot be made or is not a
// regular file.
VELMORA_CORE_API int OpenLockFile(const std::filesystem::path& file, HostResolution resolution);

// Holds a lock on a lock file for its lifetime: exclusive for a change,
// shared for a read. With a negative descriptor it holds nothing.
class VELMORA_CORE_API FileLock {
public:
    // Waits as long as another process holds the lock.
    FileLock(int lockFile, bool exclusive);
    // Waits until `deadline` at the latest.
    FileLock(int lockFile, bool exclusive, std::chrono::steady_clock::time_point deadline);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return state_ == State::Held; }
    // Whether the lock file's file system keeps no locks (some network and
    // FUSE file systems): then no process can hold one.
    bool Unsupported() const { return state_ == State::Unsupported; }

private:
    enum class State { Held, Unsupported, TimedOut, Failed };

    // The state after a lock call that failed with `error`.
    static State FailedWith(int error);

    int lockFile_;
    State state_ = State::Failed;
};

enum class FileRead { Missing, Read, TooLarge, Failed };

// Reads the whole file (a regular file of at most `maxSize` bytes, never
// waiting on a FIFO) and the stamp of what was read.
VELMORA_CORE_API FileRead ReadWholeFile(const std::filesystem::path& file, HostResolution resolution,
                                        std::uint64_t maxSize, std::string& text, FileStamp& stamp);

// A new save id: 16 hexadecimal digits, another at every call in every
// process.
VELMORA_CORE_API std::string NewSaveId();
// The line that names the save `id` ("; save <id>" and its end), one of the
// comment lines that follow the file's first line.
VELMORA_CORE_API std::string SaveLine(std::string_view id);
// The save the text names among the comment lines after its first line, or
// an empty string.
VELMORA_CORE_API std::string SaveIdOf(std::string_view text);
// The same from the file's head.
VELMORA_CORE_API std::string ReadSaveId(const std::filesystem::path& file, HostResolution resolution);

} // namespace velmora::platform
