// The lock of a shared file's changes: what a change does with a holder file
// it finds at the name, by what the file says of its holder.
#include "EndedProcess.h"
#include "FailingLocks.h"
#include "platform/FailureInjection.h"
#include "platform/SharedFile.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <limits>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
using velmora::test::IdOfAnEndedChild;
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

// Runs `run` in a process of its own (the calls it makes the kernel refuse
// are refused there alone) and answers what it returned; -1 where the
// process did not return.
int InProcessOfItsOwn(const std::function<int()>& run)
{
    const pid_t runner = ::fork();
    if (runner < 0)
        return -1;
    if (runner == 0)
        ::_exit(run());
    int status = 0;
    if (::waitpid(runner, &status, 0) != runner || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The earliest time a file can be given: its file system keeps it, or the
// earliest time it keeps itself.
constexpr std::chrono::seconds Earliest = std::chrono::seconds::min();

// Dates the file `offset` from now (or at Earliest), without following a link.
void Date(const fs::path& file, std::chrono::seconds offset)
{
    timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    if (offset == Earliest) {
        times[0] = {std::numeric_limits<time_t>::min(), 0};
    } else {
        times[0].tv_sec += time_t(offset.count());
    }
    times[1] = times[0];
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A fresh folder on a file system that keeps any time a file is given (the
// system's shared-memory tmpfs), or an empty path where there is none.
fs::path FolderKeepingAnyTime()
{
    struct statfs info {};
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC)
        return {};
    std::string pattern = "/dev/shm/velmora-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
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
// ahead, an hour behind and at the earliest time, against the next change of
// this process (whose flock() `flockWorks` or fails), in folders under
// `root`, in a process of its own whose parent waits for it; prints each
// fault and answers how many there were (100: flock() cannot be made to
// fail here).
int RunHolderRows(const fs::path& root, bool flockWorks)
{
    if (!flockWorks && !velmora::test::FailLocksWith(ENOLCK))
        return 100;
    const fs::path folder = root / (flockWorks ? "holders" : "holders-alone");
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
        {"an ended process's", std::to_string(IdOfAnEndedChild()) + " 1 " + boot + " -\n", Says::Ended},
        {"a process's whose id another has now", std::to_string(live) + " 1 " + boot + " -\n", Says::Ended},
        {"this process's own, left when its removal failed", "~", Says::Ended},
        {"another boot's", liveHolder.substr(0, liveHolder.size() - boot.size()) + otherBoot + " -\n", Says::ByAge,
         std::chrono::seconds(5)},
        // Another machine's flock() may not have excluded this one's.
        {"another boot's, written holding a flock() of the same numbers",
         liveHolder.substr(0, liveHolder.size() - boot.size()) + otherBoot + " " + LockId(lockFile) + "\n",
         Says::ByAge, std::chrono::seconds(5)},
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
        for (const std::chrono::seconds ahead :
             {std::chrono::seconds(0), std::chrono::seconds(3600), std::chrono::seconds(-3600), Earliest}) {
            auto fault = [&](const char* what) {
                std::fprintf(stderr, "%s, dated %s, flock() %s: %s\n", kind.what,
                             ahead == Earliest ? "at the earliest time"
                                               : (std::to_string(ahead.count()) + " s from now").c_str(),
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
            Date(holder, ahead);
            const std::string before = ReadWholeFile(holder);
            const auto dated = std::chrono::system_clock::now();
            const bool atOnce = kind.says == Says::Ended || (kind.says == Says::ByAge && ahead.count() != 0) ||
                                (kind.says == Says::ByFlock && flockWorks);
            paused = 0;
            bool held = false;
            {
                // A change that goes through at once never pauses: the bound
                // only keeps a wrong answer short.
                const FileLock lock(file, HostResolution::AsGiven,
                                    std::chrono::steady_clock::now() +
                                        (atOnce ? std::chrono::milliseconds(10'000) : std::chrono::milliseconds(100)));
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
// The rows run in the data root and again where a file can carry any time.
TEST(SharedFileLockTest, AChangeGoesThroughAtOnceUnlessAChangeUnderWayMayHoldTheHolderFile)
{
    const fs::path anyTime = FolderKeepingAnyTime();
    const struct Removed {
        fs::path folder;
        ~Removed() { std::error_code ignored; fs::remove_all(folder, ignored); }
    } removed{anyTime};
    std::vector<fs::path> roots{std::getenv("VELMORA_ROOT")};
    if (!anyTime.empty())
        roots.push_back(anyTime);
    for (const fs::path& root : roots) {
        for (const bool flockWorks : {true, false}) {
            SCOPED_TRACE(root.string() + (flockWorks ? ", flock() working" : ", flock() failing"));
            const int faults = InProcessOfItsOwn([&] { return RunHolderRows(root, flockWorks); });
            if (faults == 100)
                GTEST_SKIP() << "this kernel lets no process make its own calls fail";
            EXPECT_EQ(0, faults) << "faults, printed above";
        }
    }
}

// Threads of this process, whose flock() fails and whose file system makes
// second names or (`links` false) none, change `file` while holders keep
// ending in their changes; answers whether two changes held the file at once
// (1), whether a holder file was seen unwritten (2), and whether what an
// ended process left making one stayed (4); 100 where calls cannot be
// refused here.
int RunChangesTogether(const fs::path& file, bool links)
{
    std::vector<velmora::test::RefusedCall> refused{{SYS_flock, ENOLCK}};
    if (!links)
        refused.push_back({SYS_linkat, EPERM});
    if (!velmora::test::RefuseCalls(refused))
        return 100;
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
    const std::string ended = std::to_string(IdOfAnEndedChild()) + " 1 " + boot + "\n";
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
    const std::string left = holder + ".tmp" + std::to_string(IdOfAnEndedChild()) + ".0";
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
    return (overlaps.load() != 0 ? 1 : 0) | (unwritten.load() != 0 ? 2 : 0) | (fs::exists(left) ? 4 : 0);
}

// Where flock() is missing, the holder file alone excludes: changes that
// find an ended holder's file at once break it together, and one of them
// holds the file, never two; and no change finds a holder's file unwritten
// (it would break it once it is a moment old, its holder still in its
// change; where the file system makes no second names, it is made at its
// name and written there). On a file system that makes second names, and on
// one that makes none.
TEST(SharedFileLockTest, ChangesBreakingOneEndedHolderTogetherLetOneThrough)
{
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "second names made" : "no second names");
        const fs::path folder = fs::path(std::getenv("VELMORA_ROOT")) / (links ? "breaking" : "breaking-alone");
        fs::create_directories(folder);
        const int status = InProcessOfItsOwn([&] { return RunChangesTogether(folder / "Settings.ini", links); });
        if (status == 100)
            GTEST_SKIP() << "this kernel lets no process make its own calls fail";
        ASSERT_GE(status, 0);
        EXPECT_EQ(0, status & 1) << "two changes held the file at once";
        // Where no second names are made, a holder file is made at its name
        // and written there.
        if (links) {
            EXPECT_EQ(0, status & 2) << "a holder file was found unwritten";
        }
        EXPECT_EQ(0, status & 4) << "what a process that ended left stays";
    }
}

// Points that the threads of a test say they reached, and wait for, each
// within a bound.
class Points {
public:
    void Reach(const std::string& point)
    {
        {
            const std::lock_guard guard(lock_);
            reached_.insert(point);
        }
        changed_.notify_all();
    }
    bool WaitFor(const std::string& point) { return !WaitForOne({point}).empty(); }
    // The first of `points` reached ("" when none is within the bound).
    std::string WaitForOne(std::initializer_list<std::string> points)
    {
        std::unique_lock guard(lock_);
        std::string reached;
        changed_.wait_for(guard, std::chrono::seconds(20), [&] {
            for (const std::string& point : points)
                if (reached_.count(point) != 0)
                    reached = point;
            return !reached.empty();
        });
        return reached;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::set<std::string> reached_;
};

enum class Order {
    LaterHolds,     // the second change breaks the holder file and holds the file before the first moves it
    EarlierChecks,  // the first moves it while the second has moved it and not yet looked at it again
};

// Two changes A and B of a process whose flock() fails find one ended
// holder's file: A has judged it when B starts; the order of their next
// steps is `order`. Where `links` is false the file system makes no second
// names (linkat() refused); where `exchange` is false, it cannot change two
// names' places either (renameat2()'s RENAME_EXCHANGE refused), and only A
// runs. Prints each fault; answers how many (100: calls cannot be refused
// here).
int RunBreakingOrder(Order order, bool links, bool exchange)
{
    std::vector<velmora::test::RefusedCall> refused{{SYS_flock, ENOLCK}};
    if (!links)
        refused.push_back({SYS_linkat, EPERM});
    if (!exchange)
        refused.push_back({SYS_renameat2, EINVAL, 4, RENAME_EXCHANGE});
    if (!velmora::test::RefuseCalls(refused))
        return 100;
    const fs::path folder = fs::path(std::getenv("VELMORA_ROOT")) / "ordered";
    const fs::path file = folder / "Settings.ini";
    const fs::path holder = velmora::platform::LockHolderFile(file);
    const std::string ended = std::to_string(IdOfAnEndedChild()) + " 1 " +
                              FirstLine("/proc/sys/kernel/random/boot_id") + " -\n";
    WriteWholeFile(holder, ended);
    int faults = 0;
    auto fault = [&](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        ++faults;
    };

    // Each change is held until it is let go. Whether it waits is told by
    // its first pause, never by a bound running out: the bound is far
    // beyond any step's on a busy machine.
    enum class Role { None, A, B };
    static thread_local Role role = Role::None;
    Points points;
    std::atomic<int> inside{0}, overlaps{0};
    velmora::platform::ObserveHolderSteps([&](HolderStep step) {
        static thread_local bool paused = false;
        const std::string name = role == Role::A ? "A" : "B";
        if (step == HolderStep::Paused) {
            points.Reach(name + " waited");
            return;
        }
        const bool pauseHere = (role == Role::A && step == HolderStep::Judged) ||
                               (role == Role::B && step == HolderStep::Moved && order == Order::EarlierChecks);
        if (!pauseHere || paused)
            return;
        paused = true;
        points.Reach(name + " paused");
        points.WaitFor(name + " goes on");
    });
    auto change = [&](Role who) {
        role = who;
        const std::string name = who == Role::A ? "A" : "B";
        const FileLock lock(file, HostResolution::AsGiven, std::chrono::steady_clock::now() + std::chrono::seconds(20));
        if (!lock.Held()) {
            points.Reach(name + " never held");
            return;
        }
        if (inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        points.Reach(name + " holds");
        points.WaitFor(name + " lets go");
        inside.fetch_sub(1);
        points.Reach(name + " let go");
    };

    std::vector<std::thread> threads;
    threads.emplace_back(change, Role::A);
    if (!points.WaitFor("A paused"))
        fault("A never judged the ended holder's file");
    if (!exchange) {
        points.Reach("A goes on");
        if (!points.WaitFor("A waited") || ReadWholeFile(holder) != ended)
            fault("A went through where the ended holder's file cannot be broken for sure");
        ::_exit(std::min(faults, 99)); // A waits to try again
    }
    threads.emplace_back(change, Role::B);
    // `first` holds the file; `second` has waited for it, and goes through
    // once it is let go; `meanwhile` looks at what is there before.
    auto inTurn = [&](const std::string& first, const std::string& second, auto meanwhile) {
        if (points.WaitForOne({second + " waited", second + " holds"}) != second + " waited")
            fault(second + " went through while " + first + " held the file");
        meanwhile();
        points.Reach(first + " lets go");
        if (!points.WaitFor(second + " holds"))
            fault(second + " did not go through once " + first + " let go");
        points.Reach(second + " lets go");
    };
    if (order == Order::LaterHolds) {
        // B waits for nothing it could have: it goes through at once.
        if (points.WaitForOne({"B holds", "B waited"}) != "B holds")
            fault("B did not go through at once");
        const std::string held = ReadWholeFile(holder);
        points.Reach("A goes on");
        inTurn("B", "A", [&] {
            if (ReadWholeFile(holder) != held)
                fault("B's holder file is not at its name");
        });
    } else {
        if (!points.WaitFor("B paused"))
            fault("B never moved the ended holder's file");
        points.Reach("A goes on");
        // A may go through, B then waits for it; or A waits for B (while B
        // stays where it is, A cannot go through), and once B goes on,
        // either goes through first, the other waiting for it.
        const bool aHolds = points.WaitForOne({"A holds", "A waited"}) == "A holds";
        points.Reach("B goes on");
        const std::string first = aHolds ? "A" : points.WaitForOne({"A holds", "B holds"}).substr(0, 1);
        if (first.empty())
            fault("neither went through once B went on");
        else
            inTurn(first, first == "A" ? "B" : "A", [] {});
    }
    for (std::thread& thread : threads)
        thread.join();
    if (overlaps.load() != 0)
        fault("A and B held the file at once");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    if (left != std::vector<std::string>{"Settings.ini.lock"})
        fault("more than the lock file is left");
    return std::min(faults, 99);
}

// Two changes of a process whose flock() fails that find one ended holder's
// file break it together, in either order of their steps, on a file system
// that makes second names and on one that makes none: one holds the file at
// a time, the other waits for it and goes through once it is let go, and
// the holder file of the change that holds stays at its name. What is
// removed is only ever the ended holder's file that was judged, never one
// that took its name meanwhile (a freed inode number is often given again
// at once). Where the file system neither makes second names nor changes
// two names' places, an ended holder's file cannot be broken for sure: the
// change waits for it instead, within its bound.
TEST(SharedFileLockTest, TwoChangesBreakingOneEndedHolderLetOneThroughInEitherOrder)
{
    struct Case {
        const char* what;
        Order order;
        bool links;
        bool exchange = true;
    };
    const Case cases[] = {
        {"the later change holds the file, second names made", Order::LaterHolds, true},
        {"the earlier change moves while the later checks, second names made", Order::EarlierChecks, true},
        {"the later change holds the file, no second names", Order::LaterHolds, false},
        {"the earlier change moves while the later checks, no second names", Order::EarlierChecks, false},
        {"no second names and no changes of places", Order::LaterHolds, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int faults = InProcessOfItsOwn([&] { return RunBreakingOrder(c.order, c.links, c.exchange); });
        if (faults == 100)
            GTEST_SKIP() << "this kernel lets no process make its own calls fail";
        EXPECT_EQ(0, faults) << "faults, printed above";
        fs::remove_all(fs::path(std::getenv("VELMORA_ROOT")) / "ordered");
    }
}

// A change that moved a holder file aside by mistake, where the file system
// makes no second names, and cannot put it back (here: it is gone from where
// it was put): the change's own holder file stays at the name, and neither
// that change nor the next goes through while the one moved aside may still
// be in its change.
TEST(SharedFileLockTest, AHolderFileThatCannotGoBackLeavesEveryChangeWaiting)
{
    const int faults = InProcessOfItsOwn([] {
        if (!velmora::test::RefuseCalls({{SYS_flock, ENOLCK}, {SYS_linkat, EPERM}}))
            return 100;
        const fs::path folder = fs::path(std::getenv("VELMORA_ROOT")) / "stuck";
        fs::create_directories(folder);
        const fs::path file = folder / "Settings.ini";
        const fs::path holder = velmora::platform::LockHolderFile(file);
        WriteWholeFile(holder, std::to_string(IdOfAnEndedChild()) + " 1 " +
                                   FirstLine("/proc/sys/kernel/random/boot_id") + " -\n");
        velmora::platform::ObserveHolderSteps([&](HolderStep step) {
            if (step != HolderStep::Moved)
                return;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                if (entry.path().filename().string().starts_with(holder.filename().string() + ".tmp"))
                    fs::remove(entry.path());
        });
        int faults = 0;
        auto fault = [&](const char* what) {
            std::fprintf(stderr, "%s\n", what);
            ++faults;
        };
        for (const char* change : {"the change that moved it", "the next change"}) {
            const FileLock lock(file, HostResolution::AsGiven,
                                std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
            if (lock.Held())
                fault(change);
        }
        if (!ReadWholeFile(holder).starts_with(std::to_string(::getpid()) + " "))
            fault("the change's own holder file is not at the name");
        return faults;
    });
    if (faults == 100)
        GTEST_SKIP() << "this kernel lets no process make its own calls fail";
    EXPECT_EQ(0, faults) << "changes that went through, printed above";
}

// Where the file system makes neither second names nor changes two names'
// places, a change that holds the flock() breaks at once, by its name, a
// holder file that no change under way can hold (no other change can then
// break or make one), and first the marker of a break whose change ended;
// one that a change under way may hold is waited for. Nothing but the lock
// file is left.
TEST(SharedFileLockTest, AChangeHoldingTheFlockBreaksAHolderFileWhereNamesCannotChangePlaces)
{
    const int faults = InProcessOfItsOwn([] {
        if (!velmora::test::RefuseCalls({{SYS_linkat, EPERM}, {SYS_renameat2, EINVAL, 4, RENAME_EXCHANGE}}))
            return 100;
        const fs::path folder = fs::path(std::getenv("VELMORA_ROOT")) / "places";
        fs::create_directories(folder);
        const fs::path file = folder / "Settings.ini";
        const fs::path lockFile = folder / "Settings.ini.lock";
        const fs::path holder = velmora::platform::LockHolderFile(file);
        const fs::path marker = holder.string() + ".breaking";
        WriteWholeFile(lockFile, "");
        const std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
        const pid_t live = ::getppid();
        const std::string ended = std::to_string(IdOfAnEndedChild()) + " 1 " + boot + " -\n";
        const std::string liveHolder = std::to_string(live) + " " + StartOf(live) + " " + boot;
        struct Case {
            const char* what;
            std::string holder;
            std::string marker; // "": none
            bool held;
        };
        const Case cases[] = {
            {"an ended process's", ended, "", true},
            {"a live process's, written holding this flock()", liveHolder + " " + LockId(lockFile) + "\n", "", true},
            {"an ended process's, under an ended break's marker", ended, ended, true},
            {"a live process's", liveHolder + " -\n", "", false},
        };
        int faults = 0;
        for (const Case& c : cases) {
            auto fault = [&](const char* what) {
                std::fprintf(stderr, "%s: %s\n", c.what, what);
                ++faults;
            };
            WriteWholeFile(holder, c.holder);
            if (!c.marker.empty())
                WriteWholeFile(marker, c.marker);
            {
                const FileLock lock(file, HostResolution::AsGiven,
                                    std::chrono::steady_clock::now() +
                                        (c.held ? std::chrono::milliseconds(10'000) : std::chrono::milliseconds(100)));
                if (lock.Held() != c.held)
                    fault(c.held ? "waited for it" : "went through");
                if (lock.Held() && !ReadWholeFile(holder).starts_with(std::to_string(::getpid()) + " "))
                    fault("the change's own holder file is not at the name");
            }
            if (!c.held && ReadWholeFile(holder) != c.holder)
                fault("what it waited for changed");
            fs::remove(holder);
            std::vector<std::string> left;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
                left.push_back(entry.path().filename().string());
            if (left != std::vector<std::string>{"Settings.ini.lock"})
                fault("left more than the lock file");
        }
        return std::min(faults, 99);
    });
    if (faults == 100)
        GTEST_SKIP() << "this kernel lets no process make its own calls fail";
    EXPECT_EQ(0, faults) << "faults, printed above";
}

} // namespace
