// Replacing a shared file's contents: what the replaced file keeps, and what
// of the new files that saves left beside it the next save removes.
#include "RegistryHive.h"
#include "EndedProcess.h"
#include "platform/FileReplace.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmora::platform::HostResolution;
using velmora::platform::ReplaceFileContents;
using velmora::test::IdOfAnEndedChild;
using velmora::test::ReadWholeFile;
using velmora::test::WriteWholeFile;

fs::path ReplaceFolder(const char* name)
{
    const fs::path folder = fs::path(std::getenv("VELMORA_ROOT")) / name;
    fs::create_directories(folder);
    return folder;
}

// A file saved again keeps the mode it had, whatever it is.
TEST(FileReplaceTest, AReplacedFileKeepsItsMode)
{
    const fs::path folder = ReplaceFolder("modes");
    for (const mode_t mode : {mode_t(0644), mode_t(0600)}) {
        SCOPED_TRACE(mode == 0644 ? "0644" : "0600");
        const fs::path file = folder / ("Mode" + std::to_string(mode) + ".ini");
        WriteWholeFile(file, "before");
        ASSERT_EQ(0, ::chmod(file.c_str(), mode));
        ASSERT_TRUE(ReplaceFileContents(file, "after", HostResolution::AsGiven));
        struct stat info {};
        ASSERT_EQ(0, ::stat(file.c_str(), &info));
        EXPECT_EQ(mode, info.st_mode & 07777);
        EXPECT_EQ("after", ReadWholeFile(file));
    }
}

// The bound of process ids that the kernel keeps now.
std::uint64_t KernelPidBound()
{
    std::ifstream in("/proc/sys/kernel/pid_max");
    std::uint64_t bound = 4'194'304;
    in >> bound;
    return bound;
}

// What a save removes beside the file it replaces: the new files of saves of
// processes that ended, named exactly as saves name them (the process id as
// it is written, below the kernel's bound of ids, and the save's count, or
// no count). The hive, from its start, also removes what it removed before
// saves counted: its name, ".tmp" and up to nine digits of an ended process,
// however spelled. Nothing else goes: names that only look alike may be a
// user's files.
TEST(FileReplaceTest, ASaveRemovesOnlyNewFilesSavesOfEndedProcessesLeft)
{
    const fs::path folder = ReplaceFolder("stale");
    const std::string ended = std::to_string(IdOfAnEndedChild());
    const std::string own = std::to_string(::getpid());
    const std::string bound = std::to_string(KernelPidBound());
    struct Case {
        std::string name; // after "<file>.tmp"
        bool bySave;      // removed by a save of the settings store's or the hive's file
        bool byHive;      // removed by the hive's start
    };
    const Case cases[] = {
        {ended, true, true},
        {ended + ".0", true, true},
        {ended + ".17", true, true},
        {ended + ".18446744073709551615", true, true},
        {"0" + ended, false, true},
        {bound, false, true},
        {"4194305", false, true},
        {"4194305.0", false, false},
        {"1234567890", false, false},
        {ended + ".017", false, false},
        {ended + ".18446744073709551616", false, false},
        {ended + ".", false, false},
        {ended + ".1.2", false, false},
        {ended + "x", false, false},
        {"+" + ended, false, false},
        {"", false, false},
        {own, false, false},
        {own + ".12345", false, false}, // a count this process's saves do not reach here
        {"1.0", false, false},
        {"0", false, false},
    };
    for (const bool hive : {false, true}) {
        SCOPED_TRACE(hive ? "the hive's start" : "a save");
        const fs::path file = folder / (hive ? "Started.reg" : "Saved.ini");
        for (const Case& c : cases)
            WriteWholeFile(file.string() + ".tmp" + c.name, "a user's");
        WriteWholeFile(folder / ("Other.ini.tmp" + ended), "a user's");
        if (hive) {
            const velmora::platform::RegistryHive started{file};
        } else {
            ASSERT_TRUE(ReplaceFileContents(file, "saved", HostResolution::AsGiven));
        }
        for (const Case& c : cases) {
            const bool removed = hive ? c.byHive : c.bySave;
            EXPECT_EQ(!removed, fs::exists(file.string() + ".tmp" + c.name)) << "\"" << c.name << "\"";
        }
        EXPECT_TRUE(fs::exists(folder / ("Other.ini.tmp" + ended)));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ASSERT_NE(0, ::kill(pid_t(std::stoi(ended)), 0)) << "the ended child's id was given again: the rows say nothing";
}

} // namespace
