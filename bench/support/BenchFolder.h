// A folder of the benchmark's own for the files it measures on, under the
// system's temporary folder: made at the first call, removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velmora::bench {

inline const std::filesystem::path& BenchFolder()
{
    static const struct Temporary {
        Temporary()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                std::abort();
            path = pattern;
        }
        ~Temporary()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    } folder;
    return folder.path;
}

} // namespace velmora::bench
