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
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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
// never through a link at its name, never waiting on what is there; for
// reading alone when it may not be written: a lock needs no more); -1 when it
// cannot be made or is not a regular file.
VELMORA_CORE_API int OpenLockFile(const std::filesystem::path& file, HostResolution resolution);

// The name of the file that holds the process id and boot of the change that
// holds `file`'s lock: "<file>.lock.holder".
VELMORA_CORE_API std::filesystem::path LockHolderFile(const std::filesystem::path& file);

// Holds the lock of a file's changes for its lifetime, against the changes of
// every process (and every other FileLock of this one), or holds nothing.
//
// Two locks are taken in turn, and both are needed: the lock file's flock(),
// which waiting changes are given in turn by the kernel and which a process
// that dies lets go with it; then the holder file, made new (O_CREAT|O_EXCL,
// or, where no flock() is held, written whole first and then linked to its
// name, so that no change finds it unwritten) with the holder's process id,
// start and boot written in it, and the lock file whose flock() its change
// holds, which also excludes a process whose file system keeps no flock()
// locks (some network and FUSE file systems answer ENOLCK or EOPNOTSUPP;
// that process takes the holder file alone). A holder file that no change
// under way can hold is broken by the next change at once: one whose process
// has ended (crashed or killed in a change), one the process's own change
// left (it could not remove it), and, for a change holding the flock(), one
// whose change held that flock(). One whose process lives is waited for. A
// holder file of another boot (another machine sharing the folder, or one
// left by a crash before this boot) is broken once its time is further from
// now, on either side, than a change holds one.
class VELMORA_CORE_API FileLock {
public:
    enum class Result { Held, TimedOut, Failed };

    // Waits until `deadline` at the latest; the folder of `file` exists.
    FileLock(const std::filesystem::path& file, HostResolution resolution,
             std::chrono::steady_clock::time_point deadline);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    Result Outcome() const { return result_; }
    bool Held() const { return result_ == Result::Held; }

private:
    // Takes the lock file's flock() by `deadline`.
    Result LockFile(const std::filesystem::path& file, HostResolution resolution,
                    std::chrono::steady_clock::time_point deadline);
    // Makes the holder file by `deadline`.
    Result MakeHolder(std::chrono::steady_clock::time_point deadline);

    int lockFile_ = -1;     // holds the flock() when the file system keeps one
    int folder_ = -1;       // the folder of the file, where the holder file is
    std::string holder_;    // the holder file's name in it
    std::pair<std::uint64_t, std::uint64_t> held_{0, 0}; // the device and inode of the holder file made

    Result result_ = Result::Failed;
};

// The steps of a change that finds a holder file in its way.
enum class HolderStep {
    Judged, // the file was judged no longer held; nothing is moved yet
    Moved,  // it was given a second name, or changed places with one of the change's own; not looked at again yet
    Paused, // it is held: the change pauses before it looks again
};

// Installs the function told each step of every change of this process, on
// the change's thread (an empty one: none). For tests, which order changes
// by it and tell from it whether a change waited.
VELMORA_CORE_API void ObserveHolderSteps(std::function<void(HolderStep)> observer);

// The turns of one file's changes among the threads of this process: one at a
// time, each had by a deadline or not at all. (What a std::timed_mutex does,
// but in a way ThreadSanitizer follows: it does not see the timed lock that
// one takes.)
class ChangeTurns {
public:
    bool Take(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(lock_);
        if (!given_.wait_until(lock, deadline, [this] { return !taken_; }))
            return false;
        taken_ = true;
        return true;
    }
    void Give()
    {
        {
            const std::lock_guard lock(lock_);
            taken_ = false;
        }
        given_.notify_one();
    }

private:
    std::mutex lock_;
    std::condition_variable given_;
    bool taken_ = false;
};

// A change's turn at its file, had by a deadline or not at all, for its
// lifetime.
class ChangeTurn {
public:
    ChangeTurn(ChangeTurns& turns, std::chrono::steady_clock::time_point deadline)
        : turns_(turns), had_(turns.Take(deadline))
    {
    }
    ~ChangeTurn()
    {
        if (had_)
            turns_.Give();
    }
    ChangeTurn(const ChangeTurn&) = delete;
    ChangeTurn& operator=(const ChangeTurn&) = delete;

    bool Had() const { return had_; }

private:
    ChangeTurns& turns_;
    bool had_;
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
