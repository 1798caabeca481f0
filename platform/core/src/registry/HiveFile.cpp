#include "HiveFile.h"

#include "platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

HiveFileStamp StampOf(const struct stat& info)
{
    HiveFileStamp stamp;
    stamp.exists = true;
    stamp.device = std::uint64_t(info.st_dev);
    stamp.inode = std::uint64_t(info.st_ino);
    stamp.size = std::uint64_t(info.st_size);
    stamp.modified = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.changed = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    return stamp;
}

// The save line follows the first line.
constexpr std::string_view SaveLinePrefix = "\n; save ";

} // namespace

HiveFileStamp StampHiveFile(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return {};
    return StampOf(info);
}

int OpenHiveLockFile(const std::filesystem::path& file)
{
    std::filesystem::path lock = file;
    lock += ".lock";
    return ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

HiveFileLock::HiveFileLock(int lockFile, bool exclusive) : lockFile_(lockFile)
{
    if (lockFile_ < 0)
        return;
    int result = 0;
    do
        result = ::flock(lockFile_, exclusive ? LOCK_EX : LOCK_SH);
    while (result != 0 && errno == EINTR);
    held_ = result == 0;
}

HiveFileLock::~HiveFileLock()
{
    if (held_)
        ::flock(lockFile_, LOCK_UN);
}

HiveFileRead ReadHiveFile(const std::filesystem::path& file, std::string& text, HiveFileStamp& stamp)
{
    // Not following a link is no concern here, but never blocking on a FIFO is.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? HiveFileRead::Missing : HiveFileRead::Failed;
    struct stat info {};
    HiveFileRead result = HiveFileRead::Read;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = HiveFileRead::Failed;
    } else if (std::uint64_t(info.st_size) > MaxHiveFileSize) {
        result = HiveFileRead::TooLarge;
    } else {
        stamp = StampOf(info);
        text.resize(std::size_t(info.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        if (done != text.size())
            result = HiveFileRead::Failed;
    }
    ::close(fd);
    return result;
}

std::string HiveFileSaveId(std::string_view text)
{
    const std::size_t firstLineEnd = text.find('\n');
    if (firstLineEnd == std::string_view::npos || text.substr(firstLineEnd, SaveLinePrefix.size()) != SaveLinePrefix)
        return {};
    const std::string_view rest = text.substr(firstLineEnd + SaveLinePrefix.size());
    std::string_view id = rest.substr(0, rest.find('\n'));
    if (!id.empty() && id.back() == '\r')
        id.remove_suffix(1);
    return std::string(id);
}

std::string ReadHiveFileSaveId(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    char head[128];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got > 0 ? HiveFileSaveId(std::string_view(head, std::size_t(got))) : std::string();
}

std::string HiveFileHead(std::string_view saveId)
{
    std::string head(HiveTextHeader);
    head += SaveLinePrefix;
    head += saveId;
    head += "\n\n";
    return head;
}

bool HiveFileIsWhole(std::string_view text)
{
    if (HiveFileSaveId(text).empty())
        return true;  // written by hand: nothing to tell its end by
    // The end line may have text after it that someone added by hand; a file
    // cut short has lost it.
    for (std::size_t at = text.find(HiveFileEndLine); at != std::string_view::npos;
         at = text.find(HiveFileEndLine, at + 1)) {
        const std::size_t after = at + HiveFileEndLine.size();
        if (at == 0 || text[at - 1] != '\n')
            continue;
        if (after == text.size() || text[after] == '\n' || text[after] == '\r')
            return true;
    }
    return false;
}

DWORD WriteHiveFile(const std::filesystem::path& file, std::string_view text)
{
    return ReplaceFileContents(file, text) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

std::filesystem::path SetHiveFileAside(const std::filesystem::path& file, std::string_view text)
{
    static std::atomic<unsigned> counter{0};
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::filesystem::path aside = file;
        aside += ".bad-" + std::string(stamp) + "-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter.fetch_add(1));
        const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = WriteAllBytes(fd, text) && ::fsync(fd) == 0;
        ::close(fd);
        if (written)
            return aside;
        ::unlink(aside.c_str());
        return {};
    }
    return {};
}

void RemoveStaleHiveTemporaries(const std::filesystem::path& file)
{
    const std::string prefix = ReplacementFilePrefix(file);
    DIR* folder = ::opendir(file.parent_path().c_str());
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
            continue;
        const std::string_view digits = name.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const pid_t pid = pid_t(std::stol(std::string(digits)));
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace velmora::platform
