#include "platform/SharedFile.h"

#include "platform/DebugOutput.h"
#include "platform/FailureInjection.h"
#include "platform/FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora::platform {

namespace {

FileStamp StampOf(const struct stat& info)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = std::uint64_t(info.st_dev);
    stamp.inode = std::uint64_t(info.st_ino);
    stamp.size = std::uint64_t(info.st_size);
    stamp.modified = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.changed = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    return stamp;
}

// The save line follows the first line.
constexpr std::string_view SaveLinePrefix = "\n; save ";

// A mix of a counter, so that consecutive saves get unrelated ids.
std::uint64_t MixBits(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

FileStamp StampFile(const std::filesystem::path& file, HostResolution resolution)
{
    struct stat info {};
    if (resolution == HostResolution::AsGiven)
        return ::stat(file.c_str(), &info) == 0 ? StampOf(info) : FileStamp{};
    const int fd = OpenHostPath(file, O_PATH, resolution);
    if (fd < 0)
        return {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    return known ? StampOf(info) : FileStamp{};
}

int OpenLockFile(const std::filesystem::path& file, HostResolution resolution)
{
    std::filesystem::path lock = file;
    lock += ".lock";
    // Non-blocking: a FIFO at the name is refused below, never waited on.
    int fd = OpenHostPath(lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, resolution, 0600);
    // A lock file made read-only (by hand, or by a copy of the folder) still
    // locks: flock() asks no more than reading.
    if (fd < 0 && errno == EACCES)
        fd = OpenHostPath(lock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, resolution);
    struct stat info {};
    if (fd < 0 || (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)))
        return fd;
    ::close(fd);
    return -1;
}

std::filesystem::path LockHolderFile(const std::filesystem::path& file)
{
    std::filesystem::path holder = file;
    holder += ".lock.holder";
    return holder;
}

namespace {

enum class Flock { Held, Busy, Unsupported, Failed };

// One try of the lock file's exclusive flock().
Flock TryFlock(int lockFile)
{
    int result = 0;
    do
        result = ::flock(lockFile, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Flock::Held;
    switch (errno) {
    case EWOULDBLOCK:
        return Flock::Busy;
    case ENOLCK:
    case EOPNOTSUPP:
        return Flock::Unsupported;
    case EBADF:
        // Where flock() is made of record locks (NFS), an exclusive one needs
        // a lock file open for writing.
        return (::fcntl(lockFile, F_GETFL) & O_ACCMODE) == O_RDONLY ? Flock::Unsupported : Flock::Failed;
    default:
        return Flock::Failed;
    }
}

// A flock() waited for in a thread of its own, on a description of the lock
// file of its own, so that the change waiting can give up at its deadline:
// the kernel's wait has no time limit. The kernel hands the lock on to a
// waiter the moment its holder lets go; trying again and again after pauses
// would let a process that changes the file in a loop take it every time.
// A wait a change gave up goes on for the next change of the file, which
// claims it: a holder that never lets go costs the process one thread and
// one descriptor per lock file, however many changes give up.
struct FlockWait {
    std::condition_variable done;
    int fd = -1;
    std::pair<dev_t, ino_t> file;
    bool finished = false; // the lock was taken, or failed
    bool claimed = true;   // a change waits for it; when none does, the thread lets go of what it takes
    Flock outcome = Flock::Failed;
};

// Every FlockWait's state, and the waits no change claims, by lock file.
struct FlockWaits {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<FlockWait>> unclaimed;
};

FlockWaits& PendingFlocks()
{
    static FlockWaits* const waits = new FlockWaits; // threads may wait past the end of main()
    return *waits;
}

// Starts waiting for the lock file's flock() in a thread, on the description
// `waiting`, or claims the wait a change that gave up left for it; null when
// no thread can be started.
std::shared_ptr<FlockWait> ClaimFlockWait(int lockFile, int waiting)
{
    FlockWaits& waits = PendingFlocks();
    struct stat info {};
    if (::fstat(lockFile, &info) != 0)
        return nullptr;
    const std::pair<dev_t, ino_t> file{info.st_dev, info.st_ino};
    {
        const std::lock_guard guard(waits.lock);
        if (const auto found = waits.unclaimed.find(file); found != waits.unclaimed.end()) {
            std::shared_ptr<FlockWait> wait = found->second;
            waits.unclaimed.erase(found);
            wait->claimed = true;
            ::close(waiting);
            return wait;
        }
    }
    auto wait = std::make_shared<FlockWait>();
    wait->fd = waiting;
    wait->file = file;
    try {
        std::thread([wait] {
            int result = 0;
            do
                result = ::flock(wait->fd, LOCK_EX);
            while (result != 0 && errno == EINTR);
            FlockWaits& waits = PendingFlocks();
            std::unique_lock guard(waits.lock);
            wait->outcome = result == 0 ? Flock::Held : Flock::Failed;
            wait->finished = true;
            if (!wait->claimed) {
                if (const auto found = waits.unclaimed.find(wait->file);
                    found != waits.unclaimed.end() && found->second == wait)
                    waits.unclaimed.erase(found);
                guard.unlock();
                ::close(wait->fd); // lets go of the lock at once
                return;
            }
            wait->done.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return wait;
}

// The observer of the changes' steps (ObserveHolderSteps).
struct StepObserver {
    std::mutex lock;
    std::shared_ptr<const std::function<void(HolderStep)>> observer;
};

StepObserver& TheStepObserver()
{
    static auto* const observer = new StepObserver;
    return *observer;
}

void Observe(HolderStep step)
{
    StepObserver& observing = TheStepObserver();
    std::shared_ptr<const std::function<void(HolderStep)>> observer;
    {
        const std::lock_guard guard(observing.lock);
        observer = observing.observer;
    }
    if (observer)
        (*observer)(step);
}

// The process's boot ("" where the system does not tell).
const std::string& BootId()
{
    static const std::string boot = [] {
        std::string text;
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[64];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            ::close(fd);
            if (got > 0)
                text.assign(buffer, std::size_t(got));
        }
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == ' '; }),
                   text.end());
        return text;
    }();
    return boot;
}

// A process as the system lists it: its state letter and its start (in clock
// ticks after boot), which tells it from a later process given the same id.
struct ProcessRecord {
    char state = '?';
    std::uint64_t start = 0;
};

std::optional<ProcessRecord> ProcessRecordOf(long pid)
{
    const std::string name = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    buffer[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything, ')' too; the
    // start is the 22nd field, the 20th after the name.
    const char* rest = std::strrchr(buffer, ')');
    ProcessRecord record;
    if (rest == nullptr || std::sscanf(rest + 1, " %c", &record.state) != 1)
        return std::nullopt;
    for (int field = 0; field < 20 && rest != nullptr; ++field)
        rest = std::strchr(rest + 1, ' ');
    unsigned long long start = 0;
    if (rest == nullptr || std::sscanf(rest + 1, "%llu", &start) != 1)
        return std::nullopt;
    record.start = start;
    return record;
}

// This process's start (0 where the system does not tell it), read at each
// call: a process that fork() made has a start of its own.
std::uint64_t OwnStart()
{
    const auto self = ProcessRecordOf(long(::getpid()));
    return self ? self->start : 0;
}

// The boot as a holder file names it: "-" where the system does not tell it.
std::string BootText()
{
    return BootId().empty() ? std::string("-") : BootId();
}

// What names the lock file whose flock() a change holds, in its holder file:
// "<device>:<inode>"; "-" for a change that holds none.
std::string LockFileId(int lockFile)
{
    struct stat info {};
    if (lockFile < 0 || ::fstat(lockFile, &info) != 0)
        return "-";
    return std::to_string(std::uint64_t(info.st_dev)) + ":" + std::to_string(std::uint64_t(info.st_ino));
}

// What a holder file says: "<process id> <start> <boot> <lock>", the lock the
// LockFileId of its change's flock(). Holder files of an earlier build end
// after the boot.
std::string HolderText(std::string_view lock)
{
    return std::to_string(::getpid()) + " " + std::to_string(OwnStart()) + " " + BootText() + " " +
           std::string(lock) + "\n";
}

// What a holder file says of its change.
struct HolderSays {
    bool written = false; // a whole line with a process id, its start and its boot
    long long pid = 0;
    unsigned long long start = 0;
    std::string boot;
    std::string lock; // "" where an earlier build wrote none
};

HolderSays ReadHolderText(std::string_view text)
{
    HolderSays says;
    if (text.find('\n') == std::string_view::npos)
        return says;
    const std::string line(text.substr(0, text.find('\n')));
    char boot[64] = {};
    char lock[64] = {};
    const int fields = std::sscanf(line.c_str(), "%lld %llu %63s %63s", &says.pid, &says.start, boot, lock);
    says.written = fields >= 3 && says.pid > 0 && says.pid <= std::numeric_limits<pid_t>::max();
    says.boot = boot;
    says.lock = lock;
    return says;
}

bool SaysThisProcess(const HolderSays& says)
{
    return says.written && says.pid == ::getpid() && says.boot == BootText() && says.start == OwnStart();
}

using FileId = std::pair<std::uint64_t, std::uint64_t>; // device and inode

FileId FileIdOf(const struct stat& info)
{
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

// The holder files that the changes of this process hold now. One at its
// name that says this process and is none of them was left by a change of
// the process that could not remove it: the process's own to take over.
// `lock` is held by every step of the process that makes a holder file at
// its name, lets go of one or takes one over (a file given the name by
// linkat() is entered before, and gets it only where no file has it): so a
// holder file of this process that is entered nowhere stays at its name
// while the lock is held.
struct ProcessHolders {
    std::mutex lock;
    std::multiset<FileId> files;
};

ProcessHolders& HeldHere()
{
    static auto* const held = new ProcessHolders;
    return *held;
}

// With HeldHere().lock held.
void LeaveHeldLocked(FileId file)
{
    if (const auto found = HeldHere().files.find(file); found != HeldHere().files.end())
        HeldHere().files.erase(found);
}

// A holder file that a change makes and has not written yet, or leaves unwritten
// when it dies there: one this old is no change's.
constexpr std::chrono::seconds UnwrittenHolderAge{1};
// A holder file of another boot: a change of another machine holds one a
// moment; one of this machine's last boot is older than the boot itself.
constexpr std::chrono::seconds ForeignHolderAge{5};

// How far from now the file system's clock said `time`, on either side: a
// clock set back since then (a snapshot restored, a step of the time
// service, a machine without a clock that kept running) makes a file no
// younger.
std::chrono::nanoseconds DistanceFromNow(const timespec& time)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Far past every bound here, and no overflow in nanoseconds. A file
    // system may keep any time a file is given, the earliest one included.
    constexpr std::int64_t Far = std::int64_t(1) << 32;
    std::int64_t seconds = 0;
    if (__builtin_sub_overflow(std::int64_t(now.tv_sec), std::int64_t(time.tv_sec), &seconds) || seconds > Far ||
        seconds < -Far)
        return std::chrono::seconds(Far);
    const auto since = std::chrono::seconds(seconds) + std::chrono::nanoseconds(now.tv_nsec - time.tv_nsec);
    return since < std::chrono::nanoseconds::zero() ? -since : since;
}

// Whether the holder file with `text` and `info`'s status is held by no
// change under way, judged by a change that holds the flock() of the lock
// file `heldLock` (its LockFileId; "-" for none). One of this process is
// never judged here (NoChangeHolds judges it).
bool HolderGone(std::string_view text, const struct stat& info, std::string_view heldLock)
{
    const HolderSays says = ReadHolderText(text);
    if (!says.written)
        return DistanceFromNow(info.st_mtim) > UnwrittenHolderAge;
    if (SaysThisProcess(says))
        return false;
    // Another machine's flock() may not exclude this one's (a network file
    // system that locks on each machine alone), and its lock file may bear
    // the same numbers there.
    if (BootId().empty() || says.boot != BootId())
        return DistanceFromNow(info.st_mtim) > ForeignHolderAge;
    // Its change held the flock() this change holds, so it has let go of it
    // and is in no change, whatever its process does now (one of another
    // user may not even show in /proc).
    if (heldLock != "-" && says.lock == heldLock)
        return true;
    if (::kill(pid_t(says.pid), 0) != 0 && errno == ESRCH)
        return true;
    // A process that ended and is not yet reaped, or another given its id
    // (a holder that could not read its own start wrote 0).
    const auto record = ProcessRecordOf(long(says.pid));
    return record &&
           (record->state == 'Z' || record->state == 'X' || (says.start != 0 && record->start != says.start));
}

// What the holder file `name` of the folder says, and its status; false
// (errno ENOENT where nothing is there) when there is no regular file at the
// name to read: anything else is no holder's.
bool ReadHolder(int folder, const std::string& name, std::string& text, struct stat& info)
{
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[160];
    ssize_t got = -1;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular)
        got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (!regular || got < 0) {
        errno = EINVAL;
        return false;
    }
    text.assign(buffer, std::size_t(got));
    return true;
}

// Makes the file `name` of the folder new (O_CREAT|O_EXCL, which never
// follows a link at the name) with `text`, and enters it as held here, with
// HeldHere().lock held: no change of this process finds it unwritten, or
// not yet entered and so left. False, with errno (EEXIST where the name is
// taken), where it is not made.
bool MakeHeldFileLocked(int folder, const std::string& name, std::string_view text, struct stat& info)
{
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    errno = 0;
    const bool written = WriteAllBytes(fd, text) && ::fstat(fd, &info) == 0;
    const int error = written ? 0 : errno != 0 ? errno : EIO;
    ::close(fd);
    if (!written) {
        ::unlinkat(folder, name.c_str(), 0);
        errno = error;
        return false;
    }
    HeldHere().files.insert(FileIdOf(info));
    return true;
}

bool MakeHeldFile(int folder, const std::string& name, std::string_view text, struct stat& info)
{
    const std::lock_guard guard(HeldHere().lock);
    return MakeHeldFileLocked(folder, name, text, info);
}

// A file of a change's own that it made beside the holder file: where it is
// now, and which file it is.
struct OwnFile {
    std::string at;
    FileId file{0, 0};
};

// Writes `text` whole to a new file beside the holder file `name` of the
// folder, named as a save's new file is ("<name>.tmp<pid>.<count>": one
// that a process which ended left is removed), and enters it as held here,
// with HeldHere().lock held; false where it cannot be made.
bool WriteHolderAsideLocked(int folder, const std::string& name, std::string_view text, OwnFile& own)
{
    static std::atomic<std::uint64_t> made{0};
    const std::string aside = name + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(made.fetch_add(1));
    struct stat info {};
    if (!MakeHeldFileLocked(folder, aside, text, info))
        return false;
    own = {aside, FileIdOf(info)};
    return true;
}

bool WriteHolderAside(int folder, const std::string& name, std::string_view text, OwnFile& own)
{
    const std::lock_guard guard(HeldHere().lock);
    return WriteHolderAsideLocked(folder, name, text, own);
}

// Removes the file of this change's own from where it is and lets go of it,
// with HeldHere().lock held. No other change removes a file of a change that
// is under way, so the name still names it.
void DropOwnLocked(int folder, const OwnFile& own)
{
    if (own.at.empty())
        return;
    struct stat info {};
    if (::fstatat(folder, own.at.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && FileIdOf(info) == own.file)
        ::unlinkat(folder, own.at.c_str(), 0);
    LeaveHeldLocked(own.file);
}

// Whether the holder file, or the marker of a break (BreakAside), with
// `text` and `info`'s status is held by no change under way, with
// HeldHere().lock held: one of this process where none of its changes holds
// it (one could not remove it: it is the process's own to take over),
// another as HolderGone judges it.
bool NoChangeHoldsLocked(std::string_view text, const struct stat& info, std::string_view heldLock)
{
    if (SaysThisProcess(ReadHolderText(text)))
        return HeldHere().files.count(FileIdOf(info)) == 0;
    return HolderGone(text, info, heldLock);
}

bool NoChangeHolds(std::string_view text, const struct stat& info, std::string_view heldLock)
{
    const std::lock_guard guard(HeldHere().lock);
    return NoChangeHoldsLocked(text, info, heldLock);
}

// What a change judged no change's: what it said, and which file it was.
struct Judged {
    std::string text;
    FileId file;
};

enum class Swap {
    In,          // `own` is at the name, and the judged file is gone
    Gone,        // nothing is at the name
    NotIn,       // the name holds another file, or the judged one was not moved
    Unsupported, // the file system changes no two names' places
    Stuck,       // `own` is at the name, and what came aside cannot go back
};

// Puts `own` at `name` of the folder in place of the judged file, where the
// name still names it, with HeldHere().lock held (`guard`): the two change
// places (RENAME_EXCHANGE), so that the name always holds a file of a
// change that may be under way. What came aside is removed where it is the
// judged file, says what was judged and is still held by no change; any
// other goes back the same way.
Swap SwapIn(int folder, const std::string& name, const Judged& judged, OwnFile& own, std::string_view heldLock,
            std::unique_lock<std::mutex>& guard)
{
    std::string text;
    struct stat info {};
    if (!ReadHolder(folder, name, text, info))
        return errno == ENOENT ? Swap::Gone : Swap::NotIn;
    if (text != judged.text || FileIdOf(info) != judged.file)
        return Swap::NotIn;
    if (::renameat2(folder, own.at.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
        return errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS ? Swap::Unsupported : Swap::NotIn;
    guard.unlock();
    Observe(HolderStep::Moved);
    guard.lock();
    if (ReadHolder(folder, own.at, text, info) && FileIdOf(info) == judged.file && text == judged.text &&
        NoChangeHoldsLocked(text, info, heldLock)) {
        ::unlinkat(folder, own.at.c_str(), 0);
        own.at = name;
        return Swap::In;
    }
    if (::renameat2(folder, own.at.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0)
        return Swap::NotIn;
    const int error = errno;
    WriteDebugOutput("the lock holder file " + name + " cannot be put back from " + own.at + " (" + std::strerror(error) +
                     "): the file's changes wait while this process runs\n");
    own.at = name;
    return Swap::Stuck;
}

// Where the file system makes no second name for a file. One change breaks
// a holder file at a time: the one that holds the marker "<name>.breaking",
// made new, or put in place of one whose break is no more (SwapIn). It puts
// a holder file of its own in place of the judged one (SwapIn), and keeps
// it (`took`). Where the file system changes no two names' places either,
// only a change that holds the flock() breaks the judged file, by its name:
// no other change then breaks a file or a marker (one without the flock()
// cannot), and none makes a holder file where one is. Another change waits.
// Whether the name is free now, or `took` holds it.
bool BreakAside(int folder, const std::string& name, const Judged& judged, std::string_view ownText,
                std::string_view heldLock, FileId& took)
{
    const std::string marker = name + ".breaking";
    const bool flockHeld = heldLock != "-";
    OwnFile marking, holding;
    std::unique_lock guard(HeldHere().lock);
    // What of the change's own files is not kept goes with the break; one
    // at a name it cannot give back is kept while the process runs.
    auto finish = [&](bool free) {
        DropOwnLocked(folder, marking);
        DropOwnLocked(folder, holding);
        return free;
    };
    struct stat info {};
    if (MakeHeldFileLocked(folder, marker, ownText, info)) {
        marking = {marker, FileIdOf(info)};
    } else {
        std::string text;
        if (errno != EEXIST || !ReadHolder(folder, marker, text, info) || !NoChangeHoldsLocked(text, info, heldLock))
            return false;
        const Judged left{text, FileIdOf(info)};
        if (!WriteHolderAsideLocked(folder, name, ownText, marking))
            return false;
        switch (SwapIn(folder, marker, left, marking, heldLock, guard)) {
        case Swap::In:
            break;
        case Swap::Unsupported:
            if (flockHeld && ReadHolder(folder, marker, text, info) && text == left.text &&
                FileIdOf(info) == left.file)
                ::unlinkat(folder, marker.c_str(), 0);
            return finish(false);
        case Swap::Stuck:
            marking = {};
            return false;
        default:
            return finish(false);
        }
    }
    if (!WriteHolderAsideLocked(folder, name, ownText, holding))
        return finish(false);
    switch (SwapIn(folder, name, judged, holding, heldLock, guard)) {
    case Swap::In:
        took = holding.file;
        holding = {};
        return finish(true);
    case Swap::Gone:
        return finish(true);
    case Swap::Unsupported: {
        // SwapIn found the judged file at the name, under the lock.
        if (!flockHeld)
            return finish(false);
        return finish(::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT);
    }
    case Swap::Stuck:
        holding = {};
        return finish(false);
    case Swap::NotIn:
        break;
    }
    return finish(false);
}

// Removes the holder file `name` of the folder when no change under way
// holds it (NoChangeHolds); whether the name is free now, or `took` names
// the holder file of this change's own put in its place.
//
// Of the changes that find the same ended holder's file, the one that gives
// it a second name, named after the file (made only where no such name is),
// breaks it, and no other: while that name is there, only its maker removes
// the holder file's name, which therefore still names the file judged. A
// name the second name was given to another file (a newer holder's, made
// meanwhile) is taken back, and the holder file is left as it is.
bool BreakIfGone(int folder, const std::string& name, std::string_view ownText, std::string_view heldLock,
                 FileId& took)
{
    std::string text;
    struct stat info {};
    if (!ReadHolder(folder, name, text, info))
        return errno == ENOENT; // let go meanwhile
    if (!NoChangeHolds(text, info, heldLock))
        return false;
    Observe(HolderStep::Judged);
    const std::string breaking = name + ".broken" + std::to_string(info.st_ino);
    if (::linkat(folder, name.c_str(), folder, breaking.c_str(), 0) != 0) {
        switch (errno) {
        case ENOENT:
            return true;
        case EEXIST: {
            // Another change breaks it now, or ended while it did: a second
            // name that outlives a break by far is removed.
            struct stat left {};
            if (::fstatat(folder, breaking.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
                DistanceFromNow(left.st_ctim) > ForeignHolderAge)
                ::unlinkat(folder, breaking.c_str(), 0);
            return false;
        }
        case EPERM:
        case EOPNOTSUPP:
        case ENOSYS:
        case EMLINK:
            return BreakAside(folder, name, Judged{text, FileIdOf(info)}, ownText, heldLock, took);
        default:
            return false;
        }
    }
    Observe(HolderStep::Moved);
    std::string linkedText;
    struct stat linked {};
    // The second name is the one of the file it names (no other change
    // breaks that file meanwhile), and the file still says what was judged.
    const bool judged = ReadHolder(folder, breaking, linkedText, linked) && linked.st_ino == info.st_ino &&
                        linked.st_dev == info.st_dev && linkedText == text && NoChangeHolds(linkedText, linked, heldLock);
    if (judged)
        ::unlinkat(folder, name.c_str(), 0);
    ::unlinkat(folder, breaking.c_str(), 0);
    return judged;
}

} // namespace

void ObserveHolderSteps(std::function<void(HolderStep)> observer)
{
    StepObserver& observing = TheStepObserver();
    auto installed = observer ? std::make_shared<const std::function<void(HolderStep)>>(std::move(observer)) : nullptr;
    const std::lock_guard guard(observing.lock);
    observing.observer = std::move(installed);
}

FileLock::FileLock(const std::filesystem::path& file, HostResolution resolution,
                   std::chrono::steady_clock::time_point deadline)
{
    folder_ = OpenHostPath(file.has_parent_path() ? file.parent_path() : ".", O_PATH | O_DIRECTORY, resolution);
    if (folder_ < 0)
        return;
    holder_ = LockHolderFile(file).filename().string();
    result_ = LockFile(file, resolution, deadline);
    // What processes that ended left of their holder files' making (below)
    // goes first.
    if (result_ == Result::Held && lockFile_ < 0)
        RemoveStaleReplacements(LockHolderFile(file), resolution);
    if (result_ == Result::Held)
        result_ = MakeHolder(deadline);
}

FileLock::Result FileLock::LockFile(const std::filesystem::path& file, HostResolution resolution,
                                    std::chrono::steady_clock::time_point deadline)
{
    lockFile_ = OpenLockFile(file, resolution);
    if (lockFile_ < 0)
        return Result::Failed;
    switch (TryFlock(lockFile_)) {
    case Flock::Held:
        return Result::Held;
    case Flock::Unsupported:
        // The holder file alone excludes the other changes.
        ::close(lockFile_);
        lockFile_ = -1;
        return Result::Held;
    case Flock::Failed:
        return Result::Failed;
    case Flock::Busy:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
        return Result::TimedOut;
    const int waiting = OpenLockFile(file, resolution);
    if (waiting < 0)
        return Result::Failed;
    const std::shared_ptr<FlockWait> wait = ClaimFlockWait(lockFile_, waiting);
    if (!wait) {
        ::close(waiting);
        return Result::Failed;
    }
    FlockWaits& waits = PendingFlocks();
    std::unique_lock guard(waits.lock);
    if (!wait->done.wait_until(guard, deadline, [&] { return wait->finished; })) {
        // Left for the next change of the file, or let go when it comes.
        wait->claimed = false;
        waits.unclaimed.emplace(wait->file, wait);
        return Result::TimedOut;
    }
    guard.unlock();
    if (wait->outcome != Flock::Held) {
        ::close(wait->fd);
        return Result::Failed;
    }
    ::close(lockFile_);
    lockFile_ = wait->fd;
    return Result::Held;
}

FileLock::Result FileLock::MakeHolder(std::chrono::steady_clock::time_point deadline)
{
    const std::string lock = LockFileId(lockFile_);
    const std::string text = HolderText(lock);
    // Where this change holds no flock(), the changes that wait look at its
    // holder file meanwhile, and break one they find unwritten once it is a
    // moment old (its maker died before it wrote it): so it is written whole
    // first, under a name of its own (as a save's new file is named, so that
    // one a process that ended left is removed), and then given the holder
    // file's name, which linkat() gives only where no file has it. None finds
    // it unwritten, however long writing it takes. Where the file system
    // makes no second names, it is made at its name and written there.
    OwnFile whole;
    if (lockFile_ < 0 && !WriteHolderAside(folder_, holder_, text, whole))
        return Result::Failed;
    // The file written whole goes, unless it became the holder file; the
    // name it had goes in any case.
    auto finish = [&](Result result) {
        if (!whole.at.empty()) {
            const std::lock_guard guard(HeldHere().lock);
            if (held_ == whole.file)
                ::unlinkat(folder_, whole.at.c_str(), 0);
            else
                DropOwnLocked(folder_, whole);
            whole = {};
        }
        return result;
    };
    // Another holder lets go within a change, as a rule within milliseconds.
    constexpr std::chrono::milliseconds LongestPause{10};
    std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
    for (;;) {
        if (!whole.at.empty()) {
            if (::linkat(folder_, whole.at.c_str(), folder_, holder_.c_str(), 0) == 0) {
                held_ = whole.file;
                return finish(Result::Held);
            }
            if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
                finish(Result::Failed);
                continue;
            }
        } else {
            struct stat info {};
            if (MakeHeldFile(folder_, holder_, text, info)) {
                held_ = FileIdOf(info);
                return Result::Held;
            }
        }
        if (errno == EINTR)
            continue;
        if (errno != EEXIST)
            return finish(Result::Failed);
        FileId took{0, 0};
        const bool free = BreakIfGone(folder_, holder_, text, lock, took);
        if (took.second != 0) {
            held_ = took;
            return finish(Result::Held);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return finish(Result::TimedOut);
        if (free)
            continue;
        Observe(HolderStep::Paused);
        std::this_thread::sleep_for(std::min(pause, deadline - now));
        pause = std::min<std::chrono::steady_clock::duration>(pause * 2, LongestPause);
    }
}

FileLock::~FileLock()
{
    // The holder file first: a change that takes the flock() next finds it
    // gone. One that cannot be removed (a file system gone read-only) is
    // left saying this process, and no longer held here: the process's next
    // change takes it over, and where this change held the flock(), the
    // change that holds it next breaks it at once.
    int error = 0;
    if (held_.second != 0) {
        const std::lock_guard guard(HeldHere().lock);
        struct stat info {};
        if (::fstatat(folder_, holder_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && FileIdOf(info) == held_ &&
            (ShouldFail("unlinkat") ? (errno = EROFS, true) : ::unlinkat(folder_, holder_.c_str(), 0) != 0))
            error = errno;
        LeaveHeldLocked(held_);
    }
    if (error != 0)
        WriteDebugOutput("the lock holder file " + holder_ + " cannot be removed (" + std::strerror(error) +
                         "): the next change takes it over\n");
    if (lockFile_ >= 0)
        ::close(lockFile_);
    if (folder_ >= 0)
        ::close(folder_);
}

FileRead ReadWholeFile(const std::filesystem::path& file, HostResolution resolution, std::uint64_t maxSize,
                       std::string& text, FileStamp& stamp)
{
    // Never blocking on a FIFO.
    const int fd = OpenHostPath(file, O_RDONLY | O_NONBLOCK, resolution);
    if (fd < 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    struct stat info {};
    FileRead result = FileRead::Read;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = FileRead::Failed;
    } else if (std::uint64_t(info.st_size) > maxSize) {
        result = FileRead::TooLarge;
    } else {
        stamp = StampOf(info);
        text.resize(std::size_t(info.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        if (done != text.size())
            result = FileRead::Failed;
    }
    ::close(fd);
    return result;
}

std::string NewSaveId()
{
    static std::atomic<std::uint64_t> next = [] {
        std::random_device entropy;
        return std::uint64_t(entropy()) << 32 ^ entropy() ^ std::uint64_t(::getpid());
    }();
    char digits[20];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(MixBits(next.fetch_add(1))));
    return digits;
}

std::string SaveLine(std::string_view id)
{
    std::string line(SaveLinePrefix.substr(1));
    line += id;
    line += '\n';
    return line;
}

std::string SaveIdOf(std::string_view text)
{
    // The save line is one of the comment lines that follow the first line.
    std::size_t lineEnd = text.find('\n');
    while (lineEnd != std::string_view::npos && text.substr(lineEnd + 1, 1) == ";" &&
           text.substr(lineEnd, SaveLinePrefix.size()) != SaveLinePrefix)
        lineEnd = text.find('\n', lineEnd + 1);
    if (lineEnd == std::string_view::npos || text.substr(lineEnd, SaveLinePrefix.size()) != SaveLinePrefix)
        return {};
    const std::string_view rest = text.substr(lineEnd + SaveLinePrefix.size());
    std::string_view id = rest.substr(0, rest.find('\n'));
    if (!id.empty() && id.back() == '\r')
        id.remove_suffix(1);
    return std::string(id);
}

std::string ReadSaveId(const std::filesystem::path& file, HostResolution resolution)
{
    const int fd = OpenHostPath(file, O_RDONLY | O_NONBLOCK, resolution);
    if (fd < 0)
        return {};
    char head[512];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got > 0 ? SaveIdOf(std::string_view(head, std::size_t(got))) : std::string();
}

} // namespace velmora::platform
