#include "platform/FileReplace.h"

#include "platform/FailureInjection.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

// fsync(2), which tests may make fail ("fsync").
bool Flush(int fd)
{
    if (ShouldFail("fsync")) {
        errno = EIO;
        return false;
    }
    return ::fsync(fd) == 0;
}

// The number `digits` spell as std::to_string() spells it (no sign, no
// leading zero), or nothing.
std::optional<std::uint64_t> NumberAsWritten(std::string_view digits)
{
    std::uint64_t number = 0;
    const char* const end = digits.data() + digits.size();
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

// Every process id is below this bound: the kernel's pid_max, or where it
// cannot be read, the largest the kernel allows.
std::uint64_t ProcessIdBound()
{
    constexpr std::uint64_t KernelLimit = 4'194'304;
    char text[32] = {};
    const int fd = ::open("/proc/sys/kernel/pid_max", O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    std::string_view read(text, got > 0 ? std::size_t(got) : 0);
    while (!read.empty() && (read.back() == '\n' || read.back() == ' '))
        read.remove_suffix(1);
    const auto bound = NumberAsWritten(read);
    return bound && *bound > 1 && *bound <= KernelLimit ? *bound : KernelLimit;
}

// The process whose save left `name`, written as the saves write it:
// ReplacementFilePrefix, the process id as std::to_string() spells it (below
// `pidBound`), then "." and the save's count (an earlier build wrote no
// count); 0 for any other name.
pid_t SaverOf(std::string_view name, std::string_view prefix, std::uint64_t pidBound)
{
    if (name.size() <= prefix.size() || !name.starts_with(prefix))
        return 0;
    std::string_view digits = name.substr(prefix.size());
    if (const std::size_t dot = digits.find('.'); dot != std::string_view::npos) {
        if (!NumberAsWritten(digits.substr(dot + 1)))
            return 0;
        digits = digits.substr(0, dot);
    }
    const auto pid = NumberAsWritten(digits);
    return pid && *pid > 0 && *pid < pidBound ? pid_t(*pid) : 0;
}

// The process whose save left `name` as the hive's saves of earlier builds
// named them, and the hive removed them: ReplacementFilePrefix and up to
// nine digits, however spelled; 0 for any other name.
pid_t EarlierHiveSaverOf(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || !name.starts_with(prefix))
        return 0;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    pid_t pid = 0;
    for (const char digit : digits)
        pid = pid * 10 + (digit - '0');
    return pid;
}

void RemoveStaleReplacementsIn(int folder, std::string_view prefix, StaleNames names = StaleNames::AsSaved)
{
    // A folder that cannot be listed keeps what it holds.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* const listing = ::fdopendir(listed);
    if (listing == nullptr) {
        ::close(listed);
        return;
    }
    const std::uint64_t pidBound = ProcessIdBound();
    while (const dirent* entry = ::readdir(listing)) {
        pid_t saver = SaverOf(entry->d_name, prefix, pidBound);
        if (saver == 0 && names == StaleNames::EarlierHiveNames)
            saver = EarlierHiveSaverOf(entry->d_name, prefix);
        // A process that runs may be saving; one that does not never renames.
        if (saver > 0 && saver != ::getpid() && ::kill(saver, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// Follows the links at the last name of `file` (which becomes the path of the
// file they lead to) and opens that file's folder (O_PATH, without reading
// it: a folder may allow changes and no listing), resolved as `resolution`
// says, so that a link leading out of the data root is not followed. Sets
// `existing` to the file's status where it `exists`. The folder, or -1 when
// it cannot be opened, a link cannot be read or the chain is too long.
int OpenFileFolder(std::filesystem::path& file, HostResolution resolution, struct stat& existing, bool& exists)
{
    exists = false;
    for (int links = 0; links <= 40; ++links) {
        const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
        const std::string name = file.filename().string();
        if (name.empty() || name == "." || name == "..")
            return -1;
        const int folder = OpenHostPath(parent, O_PATH | O_DIRECTORY, resolution);
        if (folder < 0)
            return -1;
        if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return folder;
            ::close(folder);
            return -1;
        }
        if (!S_ISLNK(existing.st_mode)) {
            exists = true;
            return folder;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(folder, name.c_str(), link.data(), link.size());
        ::close(folder);
        if (length <= 0 || std::size_t(length) >= link.size())
            return -1;
        link.resize(std::size_t(length));
        file = link.starts_with('/') ? std::filesystem::path(link) : parent / link;
    }
    return -1;
}

} // namespace

bool WriteAllBytes(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

std::string ReplacementFilePrefix(const std::filesystem::path& file)
{
    return file.filename().string() + ".tmp";
}

bool FlushFolder(int folder, int sameFileSystem)
{
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool flushed = false;
    if (readable >= 0) {
        flushed = Flush(readable);
        const int error = errno;
        ::close(readable);
        errno = error;
    } else if (errno == EACCES && sameFileSystem >= 0) {
        flushed = !ShouldFail("fsync") && ::syncfs(sameFileSystem) == 0;
    }
    // Some file systems keep nothing to flush for a folder.
    return flushed || errno == EINVAL || errno == EOPNOTSUPP;
}

void RemoveStaleReplacements(const std::filesystem::path& file, HostResolution resolution, StaleNames names)
{
    const int folder =
        OpenHostPath(file.has_parent_path() ? file.parent_path() : ".", O_PATH | O_DIRECTORY, resolution);
    if (folder < 0)
        return;
    RemoveStaleReplacementsIn(folder, ReplacementFilePrefix(file), names);
    ::close(folder);
}

std::optional<std::filesystem::path> FileBehindLinks(const std::filesystem::path& file, HostResolution resolution)
{
    std::filesystem::path target = file;
    struct stat existing {};
    bool exists = false;
    const int folder = OpenFileFolder(target, resolution, existing, exists);
    if (folder < 0)
        return std::nullopt;
    ::close(folder);
    return target;
}

bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes, HostResolution resolution)
{
    // The file a link at the name leads to is the one replaced, so that the
    // link stays. Every step is taken in that file's folder as it was opened
    // here, so a link put in its place meanwhile leads none of them
    // elsewhere.
    std::filesystem::path target = file;
    struct stat existing {};
    bool exists = false;
    const int folder = OpenFileFolder(target, resolution, existing, exists);
    if (folder < 0)
        return false;
    auto finish = [folder](bool replaced) {
        ::close(folder);
        return replaced;
    };
    const std::string name = target.filename().string();
    // A file this process may not write is not replaced (a read-only file
    // stays as it is, as it would on Windows).
    if (exists && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0)
        return finish(false);
    const std::string prefix = ReplacementFilePrefix(target);
    RemoveStaleReplacementsIn(folder, prefix);

    static std::atomic<std::uint64_t> saves{0};
    const std::string temporary = prefix + std::to_string(::getpid()) + "." + std::to_string(saves.fetch_add(1));
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, temporary.c_str(), Flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // The name is this save's own: what is there was left by an earlier
        // process of this id, or planted. The unlink removes it (a link
        // itself, never what it points to).
        ::unlinkat(folder, temporary.c_str(), 0);
        fd = ::openat(folder, temporary.c_str(), Flags, 0600);
    }
    if (fd < 0)
        return finish(false);
    // The new file keeps the mode of the one it replaces.
    const bool written = (!exists || ::fchmod(fd, existing.st_mode & 0777) == 0) && WriteAllBytes(fd, bytes) &&
                         Flush(fd);
    if (!written || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        ::close(fd);
        ::unlinkat(folder, temporary.c_str(), 0);
        return finish(false);
    }
    // The rename itself outlives a crash only once the folder does.
    const bool flushed = FlushFolder(folder, fd);
    return finish(::close(fd) == 0 && flushed);
}

} // namespace velmora::platform
