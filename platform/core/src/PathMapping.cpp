#include "platform/PathMapping.h"

#include "platform/DataRoot.h"
#include "platform/Text.h"

#include <algorithm>
#include <optional>
#include <system_error>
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

// The entry of `folder` that `name` names: the exact spelling when it exists,
// else the first (in byte order) that differs only in letter case.
std::optional<std::string> FindEntry(const std::filesystem::path& folder, std::u16string_view name)
{
    std::string exact = Utf16ToUtf8(name);
    std::error_code error;
    if (std::filesystem::symlink_status(folder / exact, error).type() != std::filesystem::file_type::not_found &&
        !error)
        return exact;
    std::optional<std::string> best;
    std::filesystem::directory_iterator entries(folder, error);
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        std::string candidate = entries->path().filename().string();
        if (EqualsIgnoringCase(Utf8ToUtf16(candidate), name) && (!best || candidate < *best))
            best = std::move(candidate);
    }
    return best;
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

    mapped.status = MappedPath::Status::Found;
    mapped.host = DataRoot();
    mapped.windows = drive + u":\\";
    const std::optional<std::string> driveFolder = FindEntry(mapped.host, std::u16string(1, UpperCaseUnit(drive[0])));
    if (!driveFolder) {
        mapped.status = MappedPath::Status::PathMissing;
        mapped.host /= Utf16ToUtf8(std::u16string(1, UpperCaseUnit(drive[0])));
    } else {
        mapped.host /= *driveFolder;
    }

    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        std::optional<std::string> found;
        if (mapped.status == MappedPath::Status::Found) {
            std::error_code error;
            if (!std::filesystem::is_directory(mapped.host, error))
                mapped.status = MappedPath::Status::PathMissing; // a file where a folder should be
            else
                found = FindEntry(mapped.host, names[i]);
            if (mapped.status == MappedPath::Status::Found && !found)
                mapped.status = last ? MappedPath::Status::FileMissing : MappedPath::Status::PathMissing;
        }
        mapped.host /= found ? *found : Utf16ToUtf8(names[i]);
        mapped.windows += found ? Utf8ToUtf16(*found) : std::u16string(names[i]);
        if (!last || trailingSeparator)
            mapped.windows += u'\\';
    }
    if (trailingSeparator && mapped.status == MappedPath::Status::Found) {
        std::error_code error;
        if (!std::filesystem::is_directory(mapped.host, error))
            mapped.status = MappedPath::Status::PathMissing;
    }
    return mapped;
}

} // namespace velmora::platform
