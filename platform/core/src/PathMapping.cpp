#include "platform/PathMapping.h"

#include "platform/DataRoot.h"
#include "platform/FileReplace.h"
#include "platform/Text.h"
#include "WinTypes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velmora::platform {

namespace {

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

bool IsValidName(std::u16string_view name)
{
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
    });
}

// The entry of the folder `folder` (a descriptor) that `name` names: the
// exact spelling when it exists, else the first (in byte order) that differs
// only in letter case.
std::optional<std::string> FindEntry(int folder, std::u16string_view name)
{
    std::string exact = Utf16ToUtf8(name);
    struct stat info {};
    if (::fstatat(folder, exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return exact;
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return std::nullopt;
    }
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view candidate = entry->d_name;
        if (candidate != "." && candidate != ".." && EqualsIgnoringCase(Utf8ToUtf16(candidate), name) &&
            (!best || candidate < *best))
            best = std::string(candidate);
    }
    ::closedir(listing);
    return best;
}

int RootDescriptor()
{
    static const int root = ::open(DataRoot().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return root;
}

// The folder `host`, whose name in the folder `parent` (a descriptor) is
// `name`, opened (O_PATH) beneath the data root: a link there is followed
// only where it stays inside (EXDEV or ELOOP where it leads out).
int EnterFolder(int parent, const std::string& name, const std::filesystem::path& host)
{
    const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || (errno != ENOTDIR && errno != ELOOP))
        return fd;
    return OpenBeneathDataRoot(host, O_PATH | O_DIRECTORY);
}

// "CON", "nul.txt", "Com1 .log": the names Windows keeps for devices.
MappedPath::Device DeviceOf(std::u16string_view name)
{
    std::u16string_view base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ')
        base.remove_suffix(1);
    std::u16string upper(base);
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperCaseUnit);
    if (upper == u"NUL")
        return MappedPath::Device::Null;
    if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"CONIN$" || upper == u"CONOUT$")
        return MappedPath::Device::Other;
    if (upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) && upper[3] >= u'1' &&
        upper[3] <= u'9')
        return MappedPath::Device::Other;
    return MappedPath::Device::None;
}

} // namespace

MappedPath MapWindowsPath(std::u16string_view path)
{
    MappedPath mapped;
    // Network and device paths ("\\server\share", "\\?\C:\") are not served here.
    if (path.empty() || (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])))
        return mapped;

    // The drive; a path without one is taken from the current directory, C:\.
    std::u16string drive = u"C";
    std::u16string_view rest = path;
    if (path.size() >= 2 && path[1] == u':') {
        const char16_t letter = UpperCaseUnit(path[0]);
        if (letter < u'A' || letter > u'Z')
            return mapped;
        drive.assign(1, path[0]);
        rest.remove_prefix(2);
    }

    // Names, with "." and ".." resolved as Windows does, before the disk is read.
    std::vector<std::u16string_view> names;
    for (std::size_t begin = 0; begin <= rest.size();) {
        std::size_t end = begin;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        const std::u16string_view name = rest.substr(begin, end - begin);
        if (name == u"..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != u".") {
            if (!IsValidName(name))
                return mapped;
            names.push_back(name);
        }
        begin = end + 1;
    }
    const bool trailingSeparator = !names.empty() && !rest.empty() && IsSeparator(rest.back());
    // As Windows does, a path that does not end in a separator loses the
    // periods and spaces at the end of its last name: "Brightwell Inc." is
    // the folder "Brightwell Inc". A name made only of them names nothing.
    if (!names.empty() && !trailingSeparator) {
        std::u16string_view& last = names.back();
        while (!last.empty() && (last.back() == u'.' || last.back() == u' '))
            last.remove_suffix(1);
        if (last.empty())
            names.pop_back();
    }

    if (!names.empty())
        mapped.device = DeviceOf(names.back());

    // Each folder on the way is looked at through a descriptor opened beneath
    // the data root: a link that leads out of it is not followed, and nothing
    // past it is looked at.
    mapped.status = MappedPath::Status::Found;
    mapped.host = DataRoot();
    mapped.windows = drive + u":\\";
    int folder = ::dup(RootDescriptor());
    const std::u16string driveName(1, UpperCaseUnit(drive[0]));
    std::string next = Utf16ToUtf8(driveName); // the name of mapped.host in `folder`
    if (const std::optional<std::string> driveFolder = folder >= 0 ? FindEntry(folder, driveName) : std::nullopt)
        next = *driveFolder;
    else
        mapped.status = MappedPath::Status::PathMissing;
    mapped.host /= next;
    // Enters mapped.host, the folder named `next` in `folder`; false, with
    // the status set, where it is no folder or leads out.
    auto enter = [&] {
        const int entered = EnterFolder(folder, next, mapped.host);
        if (entered < 0) {
            mapped.status = errno == EXDEV || errno == ELOOP ? MappedPath::Status::Outside
                                                             : MappedPath::Status::PathMissing;
            return false;
        }
        ::close(folder);
        folder = entered;
        return true;
    };

    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        std::optional<std::string> found;
        if (mapped.status == MappedPath::Status::Found && enter()) {
            found = FindEntry(folder, names[i]);
            if (!found)
                mapped.status = last ? MappedPath::Status::FileMissing : MappedPath::Status::PathMissing;
        }
        next = found ? *found : Utf16ToUtf8(names[i]);
        mapped.host /= next;
        mapped.windows += found ? Utf8ToUtf16(*found) : std::u16string(names[i]);
        if (!last || trailingSeparator)
            mapped.windows += u'\\';
    }
    if (trailingSeparator && mapped.status == MappedPath::Status::Found)
        enter();
    if (folder >= 0)
        ::close(folder);
    if (mapped.windows.size() >= MAX_PATH)
        mapped.status = MappedPath::Status::TooLong;
    return mapped;
}

namespace {

std::atomic<bool> kernelBeneath{true};

// The names of an absolute host path after the data root's, joined by "/"
// ("." for the root itself); nothing for a path that does not start with the
// root. Empty names and "." are no names, so every spelling of a path beneath
// the root is taken; ".." is left for the resolution to meet.
std::optional<std::string> RelativeToRoot(std::string_view host)
{
    auto nextName = [](std::string_view& text) {
        for (;;) {
            const std::size_t begin = std::min(text.find_first_not_of('/'), text.size());
            const std::size_t end = std::min(text.find('/', begin), text.size());
            const std::string_view name = text.substr(begin, end - begin);
            text.remove_prefix(end);
            if (name != ".")
                return name;
        }
    };
    if (!host.starts_with('/'))
        return std::nullopt;
    std::string_view root = DataRoot().native();
    while (!root.empty())
        if (const std::string_view name = nextName(root); !name.empty() && name != nextName(host))
            return std::nullopt;
    std::string relative;
    while (!host.empty())
        if (const std::string_view name = nextName(host); !name.empty())
            (relative.empty() ? relative : relative += '/') += name;
    return relative.empty() ? "." : relative;
}

// Resolves one name at a time from the root, never letting the kernel follow
// a link: each link met is read and its target resolved the same way (an
// absolute one from the root, when it names a path beneath it), and ".."
// never goes above the root.
int OpenNameByName(std::string_view relative, int flags, unsigned mode)
{
    std::vector<std::string> pending;  // names still to resolve, the next one last
    auto push = [&](std::string_view text) {
        std::vector<std::string> names;
        for (std::size_t begin = 0; begin <= text.size();) {
            const std::size_t end = std::min(text.find('/', begin), text.size());
            if (end > begin)
                names.emplace_back(text.substr(begin, end - begin));
            begin = end + 1;
        }
        pending.insert(pending.end(), names.rbegin(), names.rend());
    };
    push(relative);
    std::vector<int> folders{::dup(RootDescriptor())};
    auto finish = [&](int result) {
        const int saved = errno;
        for (int folder : folders)
            if (folder >= 0)
                ::close(folder);
        errno = saved;
        return result;
    };
    if (folders.back() < 0)
        return finish(-1);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            if (folders.size() == 1) {
                errno = EXDEV;
                return finish(-1);
            }
            ::close(folders.back());
            folders.pop_back();
            continue;
        }
        struct stat info {};
        if (::fstatat(folders.back(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(folders.back(), name.c_str(), target.data(), target.size());
            if (length < 0)
                return finish(-1);
            // The last name is not followed where the kernel would not
            // follow it either.
            if (pending.empty() && ((flags & O_NOFOLLOW) || ((flags & O_CREAT) && (flags & O_EXCL)))) {
                errno = (flags & O_CREAT) && (flags & O_EXCL) ? EEXIST : ELOOP;
                return finish(-1);
            }
            target.resize(std::size_t(length));
            if (++links > 40) {
                errno = ELOOP;
                return finish(-1);
            }
            if (target.starts_with('/')) {
                const std::optional<std::string> beneath = RelativeToRoot(target);
                if (!beneath) {
                    errno = EXDEV;
                    return finish(-1);
                }
                while (folders.size() > 1) {
                    ::close(folders.back());
                    folders.pop_back();
                }
                target = *beneath;
            }
            if (target.empty()) {
                errno = ENOENT;
                return finish(-1);
            }
            push(target);
            continue;
        }
        if (pending.empty())
            return finish(::openat(folders.back(), name.c_str(), flags | O_NOFOLLOW, mode));
        const int next = ::openat(folders.back(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return finish(-1);
        folders.push_back(next);
    }
    return finish(::openat(folders.back(), ".", flags, mode));
}

} // namespace

int OpenBeneathDataRoot(const std::filesystem::path& host, int flags, unsigned mode)
{
    const std::optional<std::string> relative = RelativeToRoot(host.native());
    if (!relative) {
        errno = EXDEV;
        return -1;
    }
    flags |= O_CLOEXEC;
    if (kernelBeneath.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = std::uint64_t(unsigned(flags));
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = 0;
        // EAGAIN: a rename elsewhere raced the check that ".." stays inside.
        for (int attempt = 0; attempt < 8; ++attempt) {
            fd = ::syscall(SYS_openat2, RootDescriptor(), relative->c_str(), &how, sizeof how);
            if (fd >= 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
        // The resolution name by name takes over where the kernel's cannot
        // be had (a kernel without openat2, or one that does not know its
        // arguments; a sandbox that refuses the call), where renames keep
        // racing it, and for links whose target is absolute, which the
        // kernel refuses beneath a folder even when they lead inside it.
        // What it refuses, it refuses as well.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG &&
                        errno != EAGAIN && errno != EXDEV))
            return int(fd);
    }
    return OpenNameByName(*relative, flags, mode);
}

int OpenHostPath(const std::filesystem::path& host, int flags, HostResolution resolution, unsigned mode)
{
    if (resolution == HostResolution::BeneathDataRoot)
        return OpenBeneathDataRoot(host, flags, mode);
    return ::open(host.c_str(), flags | O_CLOEXEC, mode);
}

bool MakeHostFolders(const std::filesystem::path& host, HostResolution resolution)
{
    if (!host.has_filename() && host.has_parent_path() && host.parent_path() != host)
        return MakeHostFolders(host.parent_path(), resolution); // "a/b/" is "a/b"
    // Each missing folder is made in its parent as opened here (beneath the
    // root: so that none is made where a link on the way leads), and the
    // parent flushed, so that the folder outlives a crash with what is saved
    // in it.
    if (const int folder = OpenHostPath(host, O_PATH | O_DIRECTORY, resolution); folder >= 0) {
        ::close(folder);
        return true;
    }
    const std::filesystem::path parentPath = host.has_parent_path() ? host.parent_path() : ".";
    if (errno != ENOENT || !host.has_relative_path() || parentPath == host ||
        !MakeHostFolders(parentPath, resolution))
        return false;
    const int parent = OpenHostPath(parentPath, O_PATH | O_DIRECTORY, resolution);
    if (parent < 0)
        return false;
    bool made = ::mkdirat(parent, host.filename().c_str(), 0777) == 0;
    if (made) {
        const int folder = ::openat(parent, host.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        made = FlushFolder(parent, folder);
        if (folder >= 0)
            ::close(folder);
    } else {
        made = errno == EEXIST; // made by another meanwhile
    }
    ::close(parent);
    return made;
}

void UseKernelBeneathResolution(bool use)
{
    kernelBeneath.store(use, std::memory_order_relaxed);
}

} // namespace velmora::platform
