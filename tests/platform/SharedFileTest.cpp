// The lock of a shared file's changes: what a change does with a holder file
// it finds at the name, by what the file says of its holder.
#include "platform/SharedFile.h"
#include "FailingLocks.h"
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
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <atomic>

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

// Where flock() is missing, the holder file alone excludes: changes that
// find an ended holder's file at once break it together, and one of them
// holds the file, never two; and no change finds a holder's file unwritten
// (it would break it once it is a moment old, its holder still in its
// change). Threads of a process of its own whose flock() fails change one
// file while holders keep ending in their changes; the process answers
// whether two changes held the file at once, whether a holder file was seen
// unwritten, and whether what an ended process left making one stayed.
TEST(SharedFileLockTest, ChangesBreakingOneEndedHolderTogetherLetOneThrough)
{
    const fs::path folder = fs::path(std::getenv("VELMORA_ROOT")) / "breaking";
    fs::create_directories(folder);
    const fs::path file = folder / "Settings.ini";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!velmora::test::FailLocksWith(ENOLCK))
            ::_exit(100);
        std::atomic<int> inside{0}, overlaps{0}, held{0};
        std::atomic<bool> stop{false};
        const std::string holder = velmora::platform::LockHolderFile(file).string();
        auto change = [&] {
            while (!stop.load()) {
                const FileLock lock(file, HostResolution::AsGiven,
                                    std::chrono::steady_clock::now() + std::chrono::seconds(60));
                if (!lock.Held())
                    continue;
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                held.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                inside.fetch_sub(1);
            }
        };
        // Takes the holder file, written whole (so that it is never found
        // unwritten, however long this thread waits), and ends in its change:
        // the file stays, naming a process gone.
        const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
        const std::string live = std::to_string(::getpid()) + " " + OwnStart() + " " + boot + "\n";
        const std::string ended = std::to_string(EndedProcess()) + " 1 " + boot + "\n";
        auto endingChange = [&] {
            const std::string written = holder + ".whole";
            while (!stop.load()) {
                const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                const bool made = fd >= 0 && ::write(fd, live.data(), live.size()) == ssize_t(live.size()) &&
                                  ::link(written.c_str(), holder.c_str()) == 0;
                ::unlink(written.c_str());
                if (!made) {
                    if (fd >= 0)
                        ::close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                inside.fetch_sub(1);
                (void)!::pwrite(fd, ended.data(), ended.size(), 0);
                (void)!::ftruncate(fd, off_t(ended.size()));
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        // Looks at the holder file as a change that waits does: it never
        // finds one unwritten, which would be broken once it is old enough.
        std::atomic<int> unwritten{0};
        auto look = [&] {
            while (!stop.load()) {
                struct stat info {};
                if (::stat(holder.c_str(), &info) == 0 && info.st_size == 0)
                    unwritten.fetch_add(1);
            }
        };
        // What a process that ended left, making its holder file.
        const std::string left = holder + ".tmp" + std::to_string(EndedProcess()) + ".0";
        WriteWholeFile(left, live);
        std::vector<std::thread> threads;
        threads.emplace_back(endingChange);
        threads.emplace_back(look);
        for (int t = 0; t < 7; ++t)
            threads.emplace_back(change);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        std::fprintf(stderr, "held %d, together %d, unwritten %d\n", held.load(), overlaps.load(), unwritten.load());
        ::_exit((overlaps.load() != 0 ? 1 : 0) | (unwritten.load() != 0 ? 2 : 0) | (fs::exists(left) ? 4 : 0));
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "this kernel lets no process make its own calls fail";
    EXPECT_EQ(0, WEXITSTATUS(status) & 1) << "two changes held the file at once";
    EXPECT_EQ(0, WEXITSTATUS(status) & 2) << "a holder file was found unwritten";
    EXPECT_EQ(0, WEXITSTATUS(status) & 4) << "what a process that ended left stays";
}

} // namespace
