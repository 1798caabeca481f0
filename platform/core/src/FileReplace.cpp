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

bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes)
{
    std::filesystem::path temporary = file.parent_path() / ReplacementFilePrefix(file);
    temporary += std::to_string(::getpid());
    constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temporary.c_str(), Flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // The name carries our process id and our writers take turns: what is
        // there was left by an earlier process of that id, or planted. The
        // unlink removes it (a link itself, never what it points to).
        ::unlink(temporary.c_str());
        fd = ::open(temporary.c_str(), Flags, 0600);
    }
    if (fd < 0)
        return false;
    const bool written = WriteAllBytes(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is.
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace velmora::platform
