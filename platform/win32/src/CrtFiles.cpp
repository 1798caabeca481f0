// The C runtime's descriptors: a table of the runtime's own numbers over host
// descriptors, and the status queries.
#include "CrtFiles.h"
#include "FileControl.h"

#include "platform/FailureInjection.h"
#include "platform/PathMapping.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

using velmora::platform::MappedPath;

namespace {

// The runtime's own limit on open descriptors.
constexpr std::size_t MaxDescriptors = 8192;
// Add's search and OpenFiles' count start here, so 0, 1 and 2 are never reused or counted. The
// constructor maps those three to the host's standard streams.
constexpr int FirstFileDescriptor = 3;

// Maps the runtime's numbers to host descriptors. Add and Remove lock the mutex exclusively, while
// With and OpenFiles share it. So no number can be removed, and its host descriptor closed by
// _close, while a With call on it runs.
class DescriptorTable {
public:
    static DescriptorTable& Instance()
    {
        // Leaked on purpose: descriptors may be closed while the process ends.
        static auto* table = new DescriptorTable;
        return *table;
    }

    // The lowest free number for `host`, or -1 when the table is full.
    int Add(int host)
    {
        // Reuses the lowest freed slot from 3 upward and grows the vector only when none is free.
        // Example: hosts_ {0, 1, 2, 7, -1, 9} gives 4; with no -1 slot the next number would be 6.
        std::unique_lock lock(mutex_);
        for (std::size_t i = FirstFileDescriptor; i < hosts_.size(); ++i) {
            if (hosts_[i] < 0) {
                hosts_[i] = host;
                return int(i);
            }
        }
        // The limit counts slots 0 to 2 as well, so every number stays below 8192.
        if (hosts_.size() >= MaxDescriptors)
            return -1;
        hosts_.push_back(host);
        return int(hosts_.size() - 1);
    }

    // Takes a file descriptor out of the table: its host descriptor, or -1.
    int Remove(int fd)
    {
        std::unique_lock lock(mutex_);
        // A number out of range or already free gives -1 without any change, so a second close of
        // one number finds nothing.
        if (fd < 0 || std::size_t(fd) >= hosts_.size())
            return -1;
        return std::exchange(hosts_[std::size_t(fd)], -1);
    }

    // Runs `use` with the host descriptor of `fd` while no one can close it;
    // EBADF when `fd` is not open.
    template <class Use>
    auto With(int fd, Use&& use) -> decltype(use(0))
    {
        // The lock is held while `use` runs. Calls on different numbers run at once, but Add and
        // Remove wait, so `use` must not call them itself.
        std::shared_lock lock(mutex_);
        if (fd < 0 || std::size_t(fd) >= hosts_.size() || hosts_[std::size_t(fd)] < 0) {
            errno = EBADF;
            return -1;
        }
        return use(hosts_[std::size_t(fd)]);
    }

    std::size_t OpenFiles() const
    {
        std::shared_lock lock(mutex_);
        std::size_t count = 0;
        for (std::size_t i = FirstFileDescriptor; i < hosts_.size(); ++i)
            count += hosts_[i] >= 0;
        return count;
    }

private:
    DescriptorTable() : hosts_{0, 1, 2} {}

    mutable std::shared_mutex mutex_;
    std::vector<int> hosts_; // by the runtime's number; -1 where free
};

int Fail(int error)
{
    errno = error;
    return -1;
}

// The runtime's mode bits: the owner's read, write and execute bits stand for
// all three classes.
unsigned short ModeOf(const struct stat& host)
{
    // Only directories and regular files get a type bit. Reading is always granted, and
    // directories are always marked executable.
    unsigned mode = S_ISDIR(host.st_mode) ? _S_IFDIR : S_ISREG(host.st_mode) ? _S_IFREG : 0;
    mode |= _S_IREAD;
    if (host.st_mode & S_IWUSR)
        mode |= _S_IWRITE;
    if (S_ISDIR(host.st_mode) || (host.st_mode & S_IXUSR))
        mode |= _S_IEXEC;
    // Example: a regular file writable but not executable by its owner has owner bits 0600; the
    // shifts add 060 and 06, giving 0666.
    const unsigned owner = mode & 0700;
    return static_cast<unsigned short>(mode | owner >> 3 | owner >> 6);
}

int Convert(const struct stat& host, struct _stat64i32* buffer)
{
    // Sizes above INT32_MAX fail with EOVERFLOW before the buffer is touched. Only mode, link
    // count and size are filled and the rest stays zero; directories report size 0.
    if (host.st_size > LONG(INT32_MAX))
        return Fail(EOVERFLOW);
    *buffer = {};
    buffer->st_mode = ModeOf(host);
    buffer->st_nlink = 1;
    buffer->st_size = S_ISDIR(host.st_mode) ? 0 : LONG(host.st_size);
    return 0;
}

// Outside gives EACCES, and any status but Found, or a device name, gives ENOENT. From the open
// beneath the data root, EXDEV and ELOOP become EACCES and all other failures ENOENT.
int StatWindowsPath(std::u16string_view path, struct _stat64i32* buffer)
{
    if (buffer == nullptr)
        return Fail(EINVAL);
    const MappedPath mapped = velmora::platform::MapWindowsPath(path);
    if (mapped.status == MappedPath::Status::Outside)
        return Fail(EACCES);
    if (mapped.status != MappedPath::Status::Found || mapped.device != MappedPath::Device::None)
        return Fail(ENOENT);
    const int opened = velmora::platform::OpenBeneathDataRoot(mapped.host, O_PATH);
    if (opened < 0)
        return Fail(errno == EXDEV || errno == ELOOP ? EACCES : ENOENT);
    struct stat host {};
    const int status = ::fstat(opened, &host);
    ::close(opened);
    if (status != 0)
        return Fail(ENOENT);
    return Convert(host, buffer);
}

int OpenFlags(int oflag)
{
    // The access bits must be exactly one of the three modes; anything else gives -1, which
    // _wsopen_s reports as EINVAL. Only append and truncate carry over, since creation is decided
    // by the caller from the mapped status.
    int flags = O_CLOEXEC;
    switch (oflag & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_RDONLY:
        flags |= O_RDONLY;
        break;
    case _O_WRONLY:
        flags |= O_WRONLY;
        break;
    case _O_RDWR:
        flags |= O_RDWR;
        break;
    default:
        return -1;
    }
    if (oflag & _O_APPEND)
        flags |= O_APPEND;
    if (oflag & _O_TRUNC)
        flags |= O_TRUNC;
    return flags;
}

// Enters an open host descriptor in the table; errno's value.
int AddDescriptor(int host, int* pfh)
{
    // Returns 0 or the errno value, as _wsopen_s does. A failed open is reported as EACCES
    // whatever errno it set. With the table full, the host descriptor is closed here, and *pfh is
    // written only on success.
    if (host < 0)
        return errno = EACCES;
    const int fd = DescriptorTable::Instance().Add(host);
    if (fd < 0) {
        ::close(host);
        return errno = EMFILE;
    }
    *pfh = fd;
    return 0;
}

} // namespace

// After the null check *pfh is -1 on every failure. Text mode is refused, and pmode only chooses
// between a writable and a read-only new file.
int _wsopen_s(int* pfh, const WCHAR* filename, int oflag, int shflag, int pmode)
{
    if (pfh == nullptr)
        return errno = EINVAL;
    *pfh = -1;
    const int flags = OpenFlags(oflag);
    if (filename == nullptr || flags < 0 || (oflag & _O_TEXT) || shflag < _SH_DENYRW || shflag > _SH_DENYNO)
        return errno = EINVAL;

    const MappedPath mapped = velmora::platform::MapWindowsPath(filename);
    if (mapped.status == MappedPath::Status::TooLong)
        return errno = ENOENT;  // what the runtime makes of ERROR_FILENAME_EXCED_RANGE
    if (mapped.device == MappedPath::Device::Null)
        return AddDescriptor(::open("/dev/null", flags), pfh);
    if (mapped.device == MappedPath::Device::Other)
        return errno = EACCES;
    int hostFlags = flags;
    switch (mapped.status) {
    case MappedPath::Status::Found:
        if ((oflag & _O_CREAT) && (oflag & _O_EXCL))
            return errno = EEXIST;
        break;
    case MappedPath::Status::FileMissing:
        if (!(oflag & _O_CREAT))
            return errno = ENOENT;
        // A missing file is created with O_EXCL. If another process makes it first, the retry
        // below opens that file, unless the caller asked for _O_EXCL.
        hostFlags |= O_CREAT | O_EXCL;
        break;
    case MappedPath::Status::PathMissing:
        return errno = ENOENT;
    case MappedPath::Status::InvalidName:
    case MappedPath::Status::TooLong:
        return errno = EINVAL;
    case MappedPath::Status::Outside:
        return errno = EACCES;
    }

    // Without blocking, so that a FIFO or a device found at the name fails at
    // once below instead of waiting for a peer; resolved beneath the data
    // root, so that no link leads out of it.
    const mode_t mode = (pmode & _S_IWRITE) ? 0666 : 0444;
    constexpr int Probe = O_NONBLOCK | O_NOCTTY;
    // A pmode with _S_IWRITE makes a new file 0666; without it the file is 0444, both before the
    // umask.
    int host = velmora::platform::OpenBeneathDataRoot(mapped.host, hostFlags | Probe, mode);
    if (host < 0 && errno == EEXIST && !(oflag & _O_EXCL)) // made by someone else meanwhile
        host = velmora::platform::OpenBeneathDataRoot(mapped.host, flags | Probe);
    if (host < 0)
        return errno = (errno == EEXIST || errno == ENOENT) ? errno : EACCES;
    struct stat status {};
    // Only regular files pass. O_NONBLOCK, wanted only for the probe, is then cleared so reads and
    // writes block as usual. Any failure here closes the descriptor and gives EACCES.
    if (::fstat(host, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::fcntl(host, F_SETFL, ::fcntl(host, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(host);
        return errno = EACCES;
    }
    return AddDescriptor(host, pfh);
}

int _read(int fd, void* buffer, unsigned int count)
{
    if (velmora::platform::ShouldFail("_read"))
        return Fail(EIO);
    // Counts above INT_MAX are refused because the result is an int.
    if ((buffer == nullptr && count != 0) || count > unsigned(INT_MAX))
        return Fail(EINVAL);
    return DescriptorTable::Instance().With(fd, [&](int host) {
        ssize_t got;
        do
            got = ::read(host, buffer, count);
        while (got < 0 && errno == EINTR);
        // Interrupted reads are retried, a directory reports EACCES, and 0 means end of file.
        return got < 0 ? Fail(errno == EISDIR ? EACCES : errno) : int(got);
    });
}

int _write(int fd, const void* buffer, unsigned int count)
{
    if (velmora::platform::ShouldFail("_write"))
        return Fail(ENOSPC);
    if ((buffer == nullptr && count != 0) || count > unsigned(INT_MAX))
        return Fail(EINVAL);
    return DescriptorTable::Instance().With(fd, [&](int host) {
        const auto* bytes = static_cast<const char*>(buffer);
        unsigned written = 0;
        // Continues after short writes and retries on EINTR. An error part way through returns -1
        // even though earlier bytes were written.
        while (written < count) {
            const ssize_t put = ::write(host, bytes + written, count - written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return Fail(errno == EBADF ? EBADF : errno);
            written += unsigned(put);
        }
        return int(written);
    });
}

LONG _lseek(int fd, LONG offset, int origin)
{
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
        return Fail(EINVAL);
    return DescriptorTable::Instance().With(fd, [&](int host) -> LONG {
        const off_t current = ::lseek(host, 0, SEEK_CUR);
        const off_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? current : ::lseek(host, 0, SEEK_END);
        // Decided before moving, so that a refused seek leaves the position.
        ::lseek(host, current, SEEK_SET);
        // Example: at position 100, SEEK_END with offset -96 and size 4096 gives base 4096 and
        // target 4000. SEEK_CUR with -150 gives -50, so EINVAL, and the position stays 100.
        const std::int64_t target = std::int64_t(base) + offset;
        if (current < 0 || base < 0 || target < 0 || target > INT32_MAX)
            return Fail(EINVAL);
        return ::lseek(host, off_t(target), SEEK_SET) < 0 ? Fail(EINVAL) : LONG(target);
    });
}

int _close(int fd)
{
    // Removing first, under the exclusive lock, waits for running With calls. The host close
    // follows outside the lock with its result ignored, and 0 to 2 can be closed this way too.
    const int host = DescriptorTable::Instance().Remove(fd);
    if (host < 0)
        return Fail(EBADF);
    ::close(host);
    return 0;
}

int _fstat64i32(int fd, struct _stat64i32* buffer)
{
    if (velmora::platform::ShouldFail("_fstat64i32"))
        return Fail(EBADF);
    if (buffer == nullptr)
        return Fail(EINVAL);
    return DescriptorTable::Instance().With(fd, [&](int host) {
        struct stat status {};
        if (::fstat(host, &status) != 0)
            return Fail(EBADF);
        return Convert(status, buffer);
    });
}

int _stat64i32(const char* path, struct _stat64i32* buffer)
{
    if (path == nullptr)
        return Fail(EINVAL);
    // The narrow path is read as UTF-8 and then shares the wide lookup.
    return StatWindowsPath(velmora::platform::Utf8ToUtf16(path), buffer);
}

int _wstat64i32(const WCHAR* path, struct _stat64i32* buffer)
{
    if (path == nullptr)
        return Fail(EINVAL);
    return StatWindowsPath(path, buffer);
}

namespace velmora::platform {

std::size_t OpenCrtDescriptorCount()
{
    // Counts from number 3, so the standard streams are excluded.
    return DescriptorTable::Instance().OpenFiles();
}

} // namespace velmora::platform
