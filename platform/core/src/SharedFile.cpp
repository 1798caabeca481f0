#include "platform/SharedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora::platform {

namespace {

FileStamp StampOf(const struct stat& info)
{
    FileStamp stamp;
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

// A mix of a counter, so that consecutive saves get unrelated ids.
std::uint64_t MixBits(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

FileStamp StampFile(const std::filesystem::path& file, HostResolution resolution)
{
    struct stat info {};
    if (resolution == HostResolution::AsGiven)
        return ::stat(file.c_str(), &info) == 0 ? StampOf(info) : FileStamp{};
    const int fd = OpenHostPath(file, O_PATH, resolution);
    if (fd < 0)
        return {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    return known ? StampOf(info) : FileStamp{};
}

int OpenLockFile(const std::filesystem::path& file, HostResolution resolution)
{
    std::filesystem::path lock = file;
    lock += ".lock";
    // Non-blocking: a FIFO at the name is refused below, never waited on.
    const int fd = OpenHostPath(lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, resolution, 0600);
    struct stat info {};
    if (fd < 0 || (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)))
        return fd;
    ::close(fd);
    return -1;
}

FileLock::State FileLock::FailedWith(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP ? State::Unsupported : State::Failed;
}

FileLock::FileLock(int lockFile, bool exclusive) : lockFile_(lockFile)
{
    if (lockFile_ < 0)
        return;
    int result = 0;
    do
        result = ::flock(lockFile_, exclusive ? LOCK_EX : LOCK_SH);
    while (result != 0 && errno == EINTR);
    state_ = result == 0 ? State::Held : FailedWith(errno);
}

FileLock::FileLock(int lockFile, bool exclusive, std::chrono::steady_clock::time_point deadline)
    : lockFile_(lockFile)
{
    if (lockFile_ < 0)
        return;
    // The kernel's wait for a lock has no time limit, so the lock is tried
    // without waiting, again and again, the pauses growing to a bound that
    // keeps the wait short beside what another process holds the lock for.
    constexpr std::chrono::milliseconds LongestPause{20};
    std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(lockFile_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            state_ = State::Held;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            state_ = FailedWith(errno);
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            state_ = State::TimedOut;
            return;
        }
        std::this_thread::sleep_for(std::min(pause, deadline - now));
        pause = std::min<std::chrono::steady_clock::duration>(pause * 2, LongestPause);
    }
}

FileLock::~FileLock()
{
    if (state_ == State::Held)
        ::flock(lockFile_, LOCK_UN);
}

FileRead ReadWholeFile(const std::filesystem::path& file, HostResolution resolution, std::uint64_t maxSize,
                       std::string& text, FileStamp& stamp)
{
    // Never blocking on a FIFO.
    const int fd = OpenHostPath(file, O_RDONLY | O_NONBLOCK, resolution);
    if (fd < 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    struct stat info {};
    FileRead result = FileRead::Read;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = FileRead::Failed;
    } else if (std::uint64_t(info.st_size) > maxSize) {
        result = FileRead::TooLarge;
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
            result = FileRead::Failed;
    }
    ::close(fd);
    return result;
}

std::string NewSaveId()
{
    static std::atomic<std::uint64_t> next = [] {
        std::random_device entropy;
        return std::uint64_t(entropy()) << 32 ^ entropy() ^ std::uint64_t(::getpid());
    }();
    char digits[20];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(MixBits(next.fetch_add(1))));
    return digits;
}

std::string SaveLine(std::string_view id)
{
    std::string line(SaveLinePrefix.substr(1));
    line += id;
    line += '\n';
    return line;
}

std::string SaveIdOf(std::string_view text)
{
    // The save line is one of the comment lines that follow the first line.
    std::size_t lineEnd = text.find('\n');
    while (lineEnd != std::string_view::npos && text.substr(lineEnd + 1, 1) == ";" &&
           text.substr(lineEnd, SaveLinePrefix.size()) != SaveLinePrefix)
        lineEnd = text.find('\n', lineEnd + 1);
    if (lineEnd == std::string_view::npos || text.substr(lineEnd, SaveLinePrefix.size()) != SaveLinePrefix)
        return {};
    const std::string_view rest = text.substr(lineEnd + SaveLinePrefix.size());
    std::string_view id = rest.substr(0, rest.find('\n'));
    if (!id.empty() && id.back() == '\r')
        id.remove_suffix(1);
    return std::string(id);
}

std::string ReadSaveId(const std::filesystem::path& file, HostResolution resolution)
{
    const int fd = OpenHostPath(file, O_RDONLY | O_NONBLOCK, resolution);
    if (fd < 0)
        return {};
    char head[512];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got > 0 ? SaveIdOf(std::string_view(head, std::size_t(got))) : std::string();
}

} // namespace velmora::platform
