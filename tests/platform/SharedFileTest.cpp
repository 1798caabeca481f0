// The lock of a shared file's changes: what a change does with a holder file
// it finds at the name, by what the file says of its holder.
#include "platform/SharedFile.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmora::platform::FileLock;
using velmora::platform::HostResolution;
using velmora::test::ReadWholeFile;
using velmora::test::WriteWholeFile;

std::string FirstLine(const char* file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// This process's start as the system lists it: the 22nd field of its stat
// line, the 20th after the name.
std::string OwnStart()
{
    const std::string stat = FirstLine("/proc/self/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 20; ++i)
        fields >> field;
    return field;
}

// A process id no process has now.
pid_t EndedProcess()
{
    pid_t pid = 4'000'000;
    while (pid > 1 && (::kill(pid, 0) == 0 || errno != ESRCH))
        --pid;
    return pid;
}

// Sets the file's times `age` back, without following a link.
void Age(const fs::path& file, std::chrono::seconds age)
{
    timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age.count();
    times[1] = times[0];
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

// A holder file whose process lives is waited for, whatever its age; one
// whose process has ended, or whose id another process has now, is broken
// at once; one of another boot (another machine, or before a restart), and
// one not written yet, are waited for a moment and broken after it. Anything
// but a regular file at the name is left alone, and no link is followed.
TEST(SharedFileLockTest, AHolderFileIsBrokenOnlyWhenItsProcessHasEnded)
{
    const fs::path folder = fs::path(std::getenv("VELMORA_ROOT")) / "shared";
    fs::create_directories(folder);
    const fs::path file = folder / "Settings.ini";
    const fs::path holder = velmora::platform::LockHolderFile(file);
    const fs::path outside = folder / "target";
    const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
    const std::string self = std::to_string(::getpid());
    ASSERT_FALSE(boot.empty());

    struct Case {
        const char* what;
        std::string text; // of the holder file; "@" makes a link to `outside` in its place
        std::chrono::seconds age;
        bool broken;
    };
    const std::string otherBoot = "00000000-0000-4000-8000-000000000000";
    const Case cases[] = {
        {"a live holder", self + " " + OwnStart() + " " + boot + "\n", std::chrono::seconds(0), false},
        {"a live holder long in a change", self + " " + OwnStart() + " " + boot + "\n", std::chrono::seconds(60),
         false},
        {"an ended holder", std::to_string(EndedProcess()) + " 1 " + boot + "\n", std::chrono::seconds(0), true},
        {"a holder whose id is another's now", self + " 1 " + boot + "\n", std::chrono::seconds(0), true},
        {"a holder of another boot", self + " 1 " + otherBoot + "\n", std::chrono::seconds(0), false},
        {"an old holder of another boot", self + " 1 " + otherBoot + "\n", std::chrono::seconds(60), true},
        {"a holder not written yet", "", std::chrono::seconds(0), false},
        {"a holder never written", "", std::chrono::seconds(60), true},
        {"a link", "@", std::chrono::seconds(60), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(outside, "kept");
        if (c.text == "@")
            fs::create_symlink(outside, holder);
        else
            WriteWholeFile(holder, c.text);
        Age(holder, c.age);
        {
            const FileLock lock(file, HostResolution::AsGiven,
                                std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
            EXPECT_EQ(c.broken ? FileLock::Result::Held : FileLock::Result::TimedOut, lock.Outcome());
            if (c.broken) {
                EXPECT_NE(c.text, ReadWholeFile(holder)) << "the change's own holder file";
            }
        }
        // A change lets its own go; what it waited for stays as it was.
        EXPECT_EQ(!c.broken, fs::is_symlink(holder) || fs::exists(holder));
        if (!c.broken && c.text != "@") {
            EXPECT_EQ(c.text, ReadWholeFile(holder));
        }
        EXPECT_EQ("kept", ReadWholeFile(outside));
        fs::remove(holder);
        fs::remove(outside);
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(std::vector<std::string>{"Settings.ini.lock"}, left) << "the lock file alone is left";
    }
}

} // namespace
