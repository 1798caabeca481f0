// Folders, file deletion and the find-files search over mapped Windows paths.
#include "win32/Errors.h"
#include "win32/Files.h"

#include "FileControl.h"

#include "platform/FailureInjection.h"
#include "platform/HandleTable.h"
#include "platform/PathMapping.h"
#include "platform/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using velmora::platform::MappedPath;

namespace {

namespace fs = std::filesystem;

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// Control characters, the reserved characters < > : " | and both separators are refused. The
// wildcards * and ? pass, and an empty pattern is left to the caller.
bool IsValidPattern(std::u16string_view pattern)
{
    return std::none_of(pattern.begin(), pattern.end(), [](char16_t c) {
        return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || IsSeparator(c);
    });
}

// Case-insensitive wildcard match over UTF-16 units, where ? takes one unit and * any run. On a
// mismatch it backs up to the last star and lets it take one more unit of the name, so no
// recursion is needed.
bool Glob(std::u16string_view pattern, std::u16string_view name)
{
    using velmora::platform::UpperCaseUnit;
    std::size_t p = 0, n = 0;
    std::size_t starP = std::u16string_view::npos, starN = 0;
    // Example: "a*c" against "abcbc". The star first takes "b" and c matches, but "bc" is left
    // over, so the star grows until it takes "bcb" and the last c matches.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || UpperCaseUnit(pattern[p]) == UpperCaseUnit(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so an empty name matches only an all-star pattern.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// A trailing ".*" also matches a name without an extension.
bool Matches(std::u16string_view pattern, std::u16string_view name)
{
    if (Glob(pattern, name))
        return true;
    // Example: "*.*" fails on "README" as a plain glob, but the name has no dot and "*" matches
    // it, so the name is found.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
           name.find(u'.') == std::u16string_view::npos && Glob(pattern.substr(0, pattern.size() - 2), name);
}

FILETIME FileTimeOf(const timespec& time)
{
    return velmora::platform::FileTimeOfHostTime(time.tv_sec, time.tv_nsec);
}

// Every file operation resolves its path beneath the data root: no link leads out.
int OpenBeneath(const fs::path& host, int flags)
{
    return velmora::platform::OpenBeneathDataRoot(host, flags);
}

// A missing folder is PATH_NOT_FOUND; every other open failure is ACCESS_DENIED.
DWORD OpenError()
{
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
}

WIN32_FIND_DATAW DotEntry(std::u16string_view name)
{
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    std::copy(name.begin(), name.end(), data.cFileName);
    return data;
}

// A search: the matching entries, read when it started.
class FindObject final : public velmora::platform::Object {
public:
    // Holds the entries left after the first. Next hands them out under the mutex, so two threads
    // calling FindNextFile on one handle never get the same entry.
    FindObject(std::u16string folder, std::vector<WIN32_FIND_DATAW> entries)
        : folder_(std::move(folder)), entries_(std::move(entries))
    {}

    const char* KindName() const noexcept override { return "Find"; }
    std::string Describe() const override { return "search in " + velmora::platform::Utf16ToUtf8(folder_); }

    bool Next(WIN32_FIND_DATAW& data)
    {
        std::lock_guard lock(mutex_);
        if (next_ >= entries_.size())
            return false;
        data = entries_[next_++];
        return true;
    }

private:
    std::u16string folder_;
    std::vector<WIN32_FIND_DATAW> entries_;
    std::mutex mutex_;
    std::size_t next_ = 0;
};

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL FailBool(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace

extern "C" {

// Reads the whole folder once, keeps the matching entries, sorts them and returns the first. The
// rest go to a FindObject in the handle table, so later changes to the folder are not seen.
HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData)
{
    if (fileName == nullptr || findData == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (velmora::platform::ShouldFail("FindFirstFile"))
        return Fail(ERROR_NOT_ENOUGH_MEMORY);

    // The folder and the pattern: the last name is the pattern.
    const std::u16string_view path = fileName;
    std::u16string folder;
    std::u16string_view pattern;
    const auto split = std::find_if(path.rbegin(), path.rend(), IsSeparator);
    if (split != path.rend()) {
        const std::size_t at = std::size_t(path.rend() - split) - 1;
        folder = path.substr(0, at + 1);
        pattern = path.substr(at + 1);
    } else if (path.size() >= 2 && path[1] == u':') {
        folder = path.substr(0, 2);
        pattern = path.substr(2);
    } else {
        folder = u".";
        pattern = path;
    }
    if (!IsValidPattern(pattern))
        return Fail(ERROR_INVALID_NAME);
    if (pattern.empty())
        return Fail(ERROR_FILE_NOT_FOUND);

    const MappedPath mapped = velmora::platform::MapWindowsPath(folder);
    if (mapped.status == MappedPath::Status::InvalidName)
        return Fail(ERROR_INVALID_NAME);
    // The folder, a separator unless the folder ends in one, and the pattern must stay below
    // MAX_PATH. Example: C:\dir (6) + 1 + *.txt (5) = 12.
    if (mapped.status == MappedPath::Status::TooLong ||
        mapped.windows.size() + (mapped.windows.back() == u'\\' ? 0 : 1) + pattern.size() >= MAX_PATH)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    if (mapped.status == MappedPath::Status::Outside)
        return Fail(ERROR_ACCESS_DENIED);
    if (mapped.status != MappedPath::Status::Found)
        return Fail(ERROR_PATH_NOT_FOUND);
    const int folderDescriptor = OpenBeneath(mapped.host, O_RDONLY | O_DIRECTORY);
    if (folderDescriptor < 0)
        return Fail(OpenError());
    // On success the listing owns the descriptor and closedir closes it; on failure it is closed
    // here.
    DIR* const listing = ::fdopendir(folderDescriptor);
    if (listing == nullptr) {
        ::close(folderDescriptor);
        return Fail(ERROR_ACCESS_DENIED);
    }

    std::vector<WIN32_FIND_DATAW> entries;
    const bool driveRoot = mapped.windows.size() == 3;
    if (!driveRoot) {
        for (std::u16string_view dot : {u".", u".."})
            if (Matches(pattern, dot))
                entries.push_back(DotEntry(dot));
    }
    // The dot entries stay first; only entries from here on are sorted.
    const std::size_t firstNamed = entries.size();
    // errno is cleared before every readdir, here and after each accepted entry. That way a null
    // result can be told apart from a read error.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view hostName = entry->d_name;
        if (hostName == "." || hostName == "..")
            continue;
        const std::u16string name = velmora::platform::Utf8ToUtf16(hostName);
        struct stat status {};
        // Names of MAX_PATH units or more would not fit cFileName with its terminator and are
        // skipped. Non-matching names and entries that cannot be examined are skipped silently
        // too.
        if (name.size() >= MAX_PATH || !Matches(pattern, name) ||
            ::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(status.st_mode)) {
            // Listed as what it leads to, and only when that is inside the data root.
            const int target = OpenBeneath(mapped.host / hostName, O_PATH);
            const bool inside = target >= 0 && ::fstat(target, &status) == 0;
            if (target >= 0)
                ::close(target);
            if (!inside)
                continue;
        }
        WIN32_FIND_DATAW data{};
        if (S_ISDIR(status.st_mode)) {
            data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        } else {
            // Owner-writable files are NORMAL and others READONLY; directories carry no size.
            data.dwFileAttributes = (status.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
            data.nFileSizeHigh = DWORD(std::uint64_t(status.st_size) >> 32);
            data.nFileSizeLow = DWORD(status.st_size);
        }
        // The creation time is taken from st_ctim, the host's last status change.
        data.ftCreationTime = FileTimeOf(status.st_ctim);
        data.ftLastAccessTime = FileTimeOf(status.st_atim);
        data.ftLastWriteTime = FileTimeOf(status.st_mtim);
        std::copy(name.begin(), name.end(), data.cFileName);
        entries.push_back(data);
        errno = 0;
    }
    const bool listed = errno == 0;
    ::closedir(listing);
    if (!listed)
        return Fail(ERROR_ACCESS_DENIED);
    // The order of a Windows volume: by upper-case name.
    auto upper = [](const WIN32_FIND_DATAW& entry) {
        std::u16string name = entry.cFileName;
        std::transform(name.begin(), name.end(), name.begin(), velmora::platform::UpperCaseUnit);
        return name;
    };
    // Sorting by upper-cased name, with ties broken by the exact units, gives a fixed order even
    // for names that differ only in case.
    std::sort(entries.begin() + std::ptrdiff_t(firstNamed), entries.end(),
              [&](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
                  const std::u16string ua = upper(a), ub = upper(b);
                  return ua != ub ? ua < ub : std::u16string_view(a.cFileName) < std::u16string_view(b.cFileName);
              });
    if (entries.empty())
        return Fail(ERROR_FILE_NOT_FOUND);

    *findData = entries.front();
    // The first entry is returned directly and removed from the search. If Insert fails, findData
    // is already filled but INVALID_HANDLE_VALUE is returned.
    entries.erase(entries.begin());
    const HANDLE handle = velmora::platform::HandleTable::Instance().Insert(
        velmora::platform::MakeRef<FindObject>(mapped.windows, std::move(entries)));
    return handle != nullptr ? handle : Fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData)
{
    // The reference keeps the search alive during the call; an exhausted search keeps answering
    // NO_MORE_FILES.
    const auto search = velmora::platform::HandleTable::Instance().ReferenceAs<FindObject>(findFile);
    if (!search)
        return FailBool(ERROR_INVALID_HANDLE);
    if (findData == nullptr)
        return FailBool(ERROR_INVALID_PARAMETER);
    if (velmora::platform::ShouldFail("FindNextFile"))
        return FailBool(ERROR_NOT_ENOUGH_MEMORY);
    return search->Next(*findData) ? TRUE : FailBool(ERROR_NO_MORE_FILES);
}

BOOL WINAPI FindClose(HANDLE findFile)
{
    auto& table = velmora::platform::HandleTable::Instance();
    // The kind is checked first, so FindClose refuses a handle to any other kind of object instead
    // of closing it.
    if (!table.ReferenceAs<FindObject>(findFile) || !table.Close(findFile))
        return FailBool(ERROR_INVALID_HANDLE);
    return TRUE;
}

// Only a missing final name proceeds, and the security attributes are ignored. The folder is made
// relative to its parent, opened beneath the data root. A folder made meanwhile gives
// ALREADY_EXISTS, any other failure ACCESS_DENIED.
BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, void* securityAttributes)
{
    if (pathName == nullptr)
        return FailBool(ERROR_PATH_NOT_FOUND);
    const MappedPath mapped = velmora::platform::MapWindowsPath(pathName);
    switch (mapped.status) {
    case MappedPath::Status::Found:
        return FailBool(ERROR_ALREADY_EXISTS);
    case MappedPath::Status::PathMissing:
        return FailBool(ERROR_PATH_NOT_FOUND);
    case MappedPath::Status::InvalidName:
        return FailBool(ERROR_INVALID_NAME);
    case MappedPath::Status::TooLong:
        return FailBool(ERROR_FILENAME_EXCED_RANGE);
    case MappedPath::Status::Outside:
        return FailBool(ERROR_ACCESS_DENIED);
    case MappedPath::Status::FileMissing:
        break;
    }
    if (mapped.device != MappedPath::Device::None)
        return FailBool(ERROR_ACCESS_DENIED);
    const int parent = OpenBeneath(mapped.host.parent_path(), O_PATH | O_DIRECTORY);
    if (parent < 0)
        return FailBool(OpenError());
    const bool made = ::mkdirat(parent, mapped.host.filename().c_str(), 0777) == 0;
    const int error = errno;
    ::close(parent);
    if (!made)
        return FailBool(error == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName)
{
    if (fileName == nullptr)
        return FailBool(ERROR_PATH_NOT_FOUND);
    const MappedPath mapped = velmora::platform::MapWindowsPath(fileName);
    switch (mapped.status) {
    case MappedPath::Status::FileMissing:
        return FailBool(ERROR_FILE_NOT_FOUND);
    case MappedPath::Status::PathMissing:
        return FailBool(ERROR_PATH_NOT_FOUND);
    case MappedPath::Status::InvalidName:
        return FailBool(ERROR_INVALID_NAME);
    case MappedPath::Status::TooLong:
        return FailBool(ERROR_FILENAME_EXCED_RANGE);
    case MappedPath::Status::Outside:
        return FailBool(ERROR_ACCESS_DENIED);
    case MappedPath::Status::Found:
        break;
    }
    if (mapped.device != MappedPath::Device::None)
        return FailBool(ERROR_ACCESS_DENIED);
    // The name itself goes, a link as a link, from a folder inside the data root.
    const int parent = OpenBeneath(mapped.host.parent_path(), O_PATH | O_DIRECTORY);
    if (parent < 0)
        return FailBool(OpenError());
    // The entry is examined without following links, so a directory is refused and a link is
    // removed itself, never its target. Any failure from here on is ACCESS_DENIED.
    struct stat status {};
    const std::string name = mapped.host.filename().string();
    const bool deleted = ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                         !S_ISDIR(status.st_mode) && ::unlinkat(parent, name.c_str(), 0) == 0;
    ::close(parent);
    if (!deleted)
        return FailBool(ERROR_ACCESS_DENIED);
    return TRUE;
}

} // extern "C"

namespace velmora::platform {

FILETIME FileTimeOfHostTime(std::int64_t seconds, long nanoseconds)
{
    // 100 ns units since 1601-01-01; the Unix epoch is 11644473600 s later.
    // FILETIMEs run from 0 to 2^63 - 1 (the year 30828).
    constexpr std::int64_t EpochOffset = 11644473600LL;
    constexpr std::int64_t TicksPerSecond = 10000000LL;
    std::uint64_t ticks = 0;
    // Seconds at or past the largest representable value clamp to 2^63 - 1 ticks, and times before
    // 1601 give 0. Example: Unix time 0 gives 11644473600 × 10^7 = 116444736000000000 ticks, with
    // nanoseconds cut to whole 100 ns.
    if (seconds >= INT64_MAX / TicksPerSecond - EpochOffset)
        ticks = std::uint64_t(INT64_MAX);
    else if (seconds + EpochOffset >= 0)
        ticks = std::uint64_t((seconds + EpochOffset) * TicksPerSecond + nanoseconds / 100);
    return {DWORD(ticks), DWORD(ticks >> 32)};
}

} // namespace velmora::platform
