// The lock of a shared file's changes: what a change does with a holder file
// it finds at the name, by what the file says of its holder.
#include "platform/FailureInjection.h"
#include "platform/SharedFile.h"
#include "FailingLocks.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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
using velmora::platform::HolderStep;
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

// A process's start as the system lists it: the 22nd field of its stat
// line, the 20th after the name.
std::string StartOf(pid_t pid)
{
    const std::string stat = FirstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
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

// Dates the file `offset` from now, without following a link.
void Date(const fs::path& file, std::chrono::seconds offset)
{
    timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += time_t(offset.count());
    times[1] = times[0];
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// What tells a holder file of a change that held the flock() of `lockFile`
// from one of a change that held none ("-").
std::string LockId(const fs::path& lockFile)
{
    struct stat info {};
    if (::stat(lockFile.c_str(), &info) != 0)
        return "?";
    return std::to_string(std::uint64_t(info.st_dev)) + ":" + std::to_string(std::uint64_t(info.st_ino));
}

// How a change judges a holder file by what it says.
enum class Says {
    Ended,     // no change under way holds it: broken at once
    ByAge,     // nothing a change under way would leave, unless it is a moment old
    ByFlock,   // a change that held the flock() wrote it: one that holds it now breaks it at once
    Live,      // a change under way may hold it: waited for
    NotAFile,  // never read, followed or removed
};

// Runs each holder file a change may find at the name, dated now, an hour
// ahead and an hour behind, against the next change of this process (whose
// flock() `flockWorks` or fails), in a process of its own whose parent waits
// for it; prints each fault and answers how many there were (100: flock()
// cannot be made to fail here).
int RunHolderRows(bool flockWorks)
{
    if (!flockWorks && !velmora::test::FailLocksWith(ENOLCK))
        return 100;
    const fs::path folder = fs::path(std::getenv("VELMORA_ROOT")) / (flockWorks ? "holders" : "holders-alone");
    const fs::path file = folder / "Settings.ini";
    const fs::path lockFile = folder / "Settings.ini.lock";
    const fs::path holder = velmora::platform::LockHolderFile(file);
    const fs::path outside = folder.string() + "-target";
    WriteWholeFile(lockFile, "");
    const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
    // The test's process, which waits for this one: a live process of
    // another change.
    const pid_t live = ::getppid();
    const std::string liveHolder = std::to_string(live) + " " + StartOf(live) + " " + boot;
    const std::string otherBoot = "00000000-0000-4000-8000-000000000000";
    struct Kind {
        const char* what;
        std::string text; // "@": a link to `outside`; "~": this process's own, whose removal failed
        Says says;
        std::chrono::seconds brokenAfter{0}; // Says::ByAge: the age that breaks it
    };
    const Kind kinds[] = {
        {"an ended process's", std::to_string(EndedProcess()) + " 1 " + boot + " -\n", Says::Ended},
        {"a process's whose id another has now", std::to_string(live) + " 1 " + boot + " -\n", Says::Ended},
        {"this process's own, left when its removal failed", "~", Says::Ended},
        {"another boot's", liveHolder.substr(0, liveHolder.size() - boot.size()) + otherBoot + " -\n", Says::ByAge,
         std::chrono::seconds(5)},
        {"an empty one", "", Says::ByAge, std::chrono::seconds(1)},
        {"one of no holder", "not a holder\n", Says::ByAge, std::chrono::seconds(1)},
        {"a link", "@", Says::NotAFile},
        {"a live process's, written holding this flock()", liveHolder + " " + LockId(lockFile) + "\n", Says::ByFlock},
        {"a live process's, written holding another lock file's flock()", liveHolder + " 1:1\n", Says::Live},
        {"a live process's, written holding no flock()", liveHolder + " -\n", Says::Live},
        {"a live process's, written by an earlier build", liveHolder + "\n", Says::Live},
    };
    int paused = 0;
    velmora::platform::ObserveHolderSteps([&](HolderStep step) { paused += step == HolderStep::Paused ? 1 : 0; });
    int faults = 0;
    for (const Kind& kind : kinds) {
        for (const int ahead : {0, 3600, -3600}) {
            auto fault = [&](const char* what) {
                std::fprintf(stderr, "%s, dated %+d s, flock() %s: %s\n", kind.what, ahead,
                             flockWorks ? "working" : "failing", what);
                ++faults;
            };
            if (kind.text == "@") {
                WriteWholeFile(outside, "kept");
                fs::create_symlink(outside, holder);
            } else if (kind.text == "~") {
                velmora::platform::InjectFailure("unlinkat");
                {
                    const FileLock left(file, HostResolution::AsGiven,
                                        std::chrono::steady_clock::now() + std::chrono::seconds(5));
                    if (!left.Held())
                        fault("its own change did not go through");
                }
                velmora::platform::ClearInjectedFailures();
            } else {
                WriteWholeFile(holder, kind.text);
            }
            Date(holder, std::chrono::seconds(ahead));
            const std::string before = ReadWholeFile(holder);
            const auto dated = std::chrono::system_clock::now();
            const bool atOnce = kind.says == Says::Ended || (kind.says == Says::ByAge && ahead != 0) ||
                                (kind.says == Says::ByFlock && flockWorks);
            paused = 0;
            bool held = false;
            {
                // A change that goes through at once never pauses: the bound
                // only keeps a wrong answer short.
                const FileLock lock(file, HostResolution::AsGiven,
                                    std::chrono::steady_clock::now() +
                                        (atOnce ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(100)));
                held = lock.Held();
                if (held && !ReadWholeFile(holder).starts_with(std::to_string(::getpid()) + " "))
                    fault("the change's own holder file is not at the name");
            }
            if (atOnce && !held)
                fault("waited for it");
            else if (atOnce && paused != 0)
                fault("paused before it went through");
            // One dated now is broken only once it is old enough, which a
            // busy machine may make it before the change looks.
            else if (!atOnce && held &&
                     (kind.brokenAfter.count() == 0 || std::chrono::system_clock::now() - dated <= kind.brokenAfter))
                fault("went through");
            // What a change let go is gone; what it waited for is as it was.
            if (held && fs::exists(fs::symlink_status(holder)))
                fault("left a holder file");
            if (!held && kind.text == "@" && (!fs::is_symlink(holder) || ReadWholeFile(outside) != "kept"))
                fault("the link or what it leads to changed");
            if (!held && kind.text != "@" && ReadWholeFile(holder) != before)
                fault("what it waited for changed");
            fs::remove(holder);
            fs::remove(outside);
            std::vector<std::string> left;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                left.push_back(entry.path().filename().string());
            if (left != std::vector<std::string>{"Settings.ini.lock"})
                fault("left more than the lock file");
        }
    }
    velmora::platform::ObserveHolderSteps(nullptr);
    return std::min(faults, 99);
}

// A holder file that no change under way can hold is broken at once, however
// it is dated: a clock set back or forward since it was written makes it no
// younger. One of an ended process; one whose id another process has now;
// the process's own, left when its removal failed; one a change holding this
// lock file's flock() wrote, where the next change holds the flock() (so
// that one cannot be in its change); one of another boot, or unwritten, once
// it is a moment away from now, either side. One that a change under way
// may hold is waited for, within the change's bound, and left as it is;
// anything but a regular file at the name is never followed or removed.
TEST(SharedFileLockTest, AChangeGoesThroughAtOnceUnlessAChangeUnderWayMayHoldTheHolderFile)
{
    for (const bool flockWorks : {true, false}) {
        SCOPED_TRACE(flockWorks ? "flock() working" : "flock() failing");
        const pid_t runner = ::fork();
        ASSERT_GE(runner, 0);
        if (runner == 0)
            ::_exit(RunHolderRows(flockWorks));
        int status = 0;
        ASSERT_EQ(runner, ::waitpid(runner, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 100)
            GTEST_SKIP() << "this kernel lets no process make its own calls fail";
        EXPECT_EQ(0, WEXITSTATUS(status)) << "faults, printed above";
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
        // Takes the holder file as a change of another process would (the
        // test's, which waits for this one), written whole (so that it is
        // never found unwritten, however long this thread waits), and ends
        // in its change: the file stays, naming a process gone.
        const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
        const std::string live = std::to_string(::getppid()) + " " + StartOf(::getppid()) + " " + boot + "\n";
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
