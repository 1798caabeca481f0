#include "platform/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::platform {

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

bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes, HostResolution resolution)
{
    // Every step is taken in the folder as it was opened here, so a link put
    // in its place meanwhile leads none of them elsewhere.
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    const int folder = OpenHostPath(parent, O_RDONLY | O_DIRECTORY, resolution);
    if (folder < 0)
        return false;
    auto finish = [folder](bool replaced) {
        ::close(folder);
        return replaced;
    };
    // Replacing a link that leads out of the data root would be writing
    // through it, which every file function refuses.
    if (resolution == HostResolution::BeneathDataRoot) {
        const int existing = OpenHostPath(file, O_PATH, resolution);
        if (existing < 0 && errno != ENOENT)
            return finish(false);
        if (existing >= 0)
            ::close(existing);
    }
    const std::string name = file.filename().string();
    const std::string temporary = ReplacementFilePrefix(file) + std::to_string(::getpid());
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, temporary.c_str(), Flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // The name carries our process id and our writers take turns: what is
        // there was left by an earlier process of that id, or planted. The
        // unlink removes it (a link itself, never what it points to).
        ::unlinkat(folder, temporary.c_str(), 0);
        fd = ::openat(folder, temporary.c_str(), Flags, 0600);
    }
    if (fd < 0)
        return finish(false);
    const bool written = WriteAllBytes(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return finish(false);
    }
    // The rename itself is durable only once the folder is.
    ::fsync(folder);
    return finish(true);
}

} // namespace velmora::platform
