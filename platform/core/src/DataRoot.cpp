#include "platform/DataRoot.h"

#include "platform/Fatal.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace velmora::platform {

namespace {

std::filesystem::path ChooseRoot()
{
    const auto set = [](const char* name) -> const char* {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0' ? value : nullptr;
    };
    if (const char* root = set("VELMORA_ROOT"))
        return root;
    if (const char* data = set("XDG_DATA_HOME"))
        return std::filesystem::path(data) / "Velmora";
    if (const char* home = set("HOME"))
        return std::filesystem::path(home) / ".local" / "share" / "Velmora";
    Fatal("no data root: neither VELMORA_ROOT nor HOME is set");
}

} // namespace

const std::filesystem::path& DataRoot()
{
    static const auto* root = [] {
        std::error_code error;
        const std::filesystem::path root = std::filesystem::absolute(ChooseRoot(), error);
        // Readable by the user alone, as a user's profile and registry are.
        std::filesystem::create_directories(root.parent_path(), error);
        if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
            error.assign(errno, std::generic_category());
        // Drive C always exists, as on Windows.
        if (!error)
            std::filesystem::create_directories(root / "C", error);
        if (error)
            Fatal("cannot create the data root " + root.string() + ": " + error.message());
        // One spelling, whatever the variable held ("/data/", "/a//b",
        // "/a/./b", a link on the way): every path beneath the root starts
        // with it.
        std::filesystem::path canonical = std::filesystem::canonical(root, error);
        if (error)
            Fatal("cannot find the data root " + root.string() + ": " + error.message());
        return new std::filesystem::path(std::move(canonical));
    }();
    return *root;
}

} // namespace velmora::platform
