#include "FuzzSupport.h"

#include "platform/WindowBackend.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace velmora::fuzz {

namespace {

std::string& Root()
{
    static std::string root;
    return root;
}

void RemoveRoot()
{
    std::error_code ignored;
    if (!Root().empty() && std::getenv("VELMORA_KEEP_ROOT") == nullptr)
        std::filesystem::remove_all(Root(), ignored);
}

} // namespace

void PrepareProcess()
{
    if (!Root().empty())
        return;
    // In memory where the machine has a memory file system: targets write
    // files at every input, and a disk's flushes would slow them to a crawl.
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path parent =
        std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0
            ? memory
            : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "velmora-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    Root() = pattern;
    ::setenv("VELMORA_ROOT", pattern.c_str(), 1);
    // Windows are headless whatever DISPLAY says, as in the tests.
    platform::ForceWindowBackend(platform::WindowBackend::Headless);
    std::atexit(&RemoveRoot);
}

void AddDefaultFlag(int* argc, char*** argv, const char* flag)
{
    // The new command line lives as long as the process.
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + (arguments.empty() ? 0 : 1), const_cast<char*>(flag));
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
}

void Require(bool holds, const std::string& what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

LeakScope::LeakScope() : mark_(platform::MarkLiveObjects()) {}

void LeakScope::Check(const char* target) const
{
    const std::vector<std::string> leaks = platform::LeaksSince(mark_);
    if (leaks.empty())
        return;
    std::string list;
    for (const std::string& leak : leaks)
        list += "\n  " + leak;
    Require(false, std::string(target) + ": the input leaves behind:" + list);
}

} // namespace velmora::fuzz

// LeakSanitizer reads these at start-up: the suite's suppressions, the same
// with or without a suppression file, used without a word (libFuzzer checks
// for leaks after many inputs; LSAN_OPTIONS still decides).
extern "C" const char* __lsan_default_suppressions()
{
    return VELMORA_LSAN_SUPPRESSIONS;
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
