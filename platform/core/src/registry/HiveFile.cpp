/*
 * Builds the head of a saved hive and tells whether saved text still ends with the end line.
 * Writing goes through ReplaceFileContents, and damaged text is copied to a new file beside the
 * hive.
 */
#include "HiveFile.h"

#include "platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::platform {

std::string HiveFileHead(std::string_view saveId)
{
    std::string head(HiveTextHeader);
    head += '\n';
    head += SaveLine(saveId);
    head += '\n';
    return head;
}

bool HiveFileIsWhole(std::string_view text)
{
    if (SaveIdOf(text).empty())
        return true;  // written by hand: nothing to tell its end by
    // The end line may have text after it that someone added by hand; a file
    // cut short has lost it.
    for (std::size_t at = text.find(HiveFileEndLine); at != std::string_view::npos;
         at = text.find(HiveFileEndLine, at + 1)) {
        const std::size_t after = at + HiveFileEndLine.size();
        // The end line counts only where it starts a line.
        if (at == 0 || text[at - 1] != '\n')
            continue;
        // It must be followed by the end of the text, a newline or a carriage return, so "\n;
        // end\r\n" is whole while "\n; ending" is not.
        if (after == text.size() || text[after] == '\n' || text[after] == '\r')
            return true;
    }
    return false;
}

DWORD WriteHiveFile(const std::filesystem::path& file, std::string_view text)
{
    return ReplaceFileContents(file, text, HostResolution::AsGiven) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

std::filesystem::path SetHiveFileAside(const std::filesystem::path& file, std::string_view text)
{
    static std::atomic<unsigned> counter{0};
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The name joins the UTC time, the process id and a counter shared in the process; a name
    // already taken moves on to the next counter, for at most 1000 tries.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::filesystem::path aside = file;
        aside += ".bad-" + std::string(stamp) + "-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter.fetch_add(1));
        // O_EXCL creates a new file or fails, and O_NOFOLLOW refuses a symbolic link at that name.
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

} // namespace velmora::platform
