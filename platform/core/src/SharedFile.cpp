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

void LeaveHeld(FileId file)
{
    const std::lock_guard guard(HeldHere().lock);
    LeaveHeldLocked(file);
}

bool IsHeldHere(const struct stat& info)
{
    const std::lock_guard guard(HeldHere().lock);
    return HeldHere().files.count(FileIdOf(info)) != 0;
}

// Whether the holder file with `text` and `info`'s status says this process
// and none of its changes holds it, with HeldHere().lock held.
bool LeftHereLocked(std::string_view text, const struct stat& info)
{
    return SaysThisProcess(ReadHolderText(text)) && HeldHere().files.count(FileIdOf(info)) == 0;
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
    const std::int64_t seconds = std::int64_t(now.tv_sec) - std::int64_t(time.tv_sec);
    // Far past every bound here, and no overflow in nanoseconds.
    constexpr std::int64_t Far = std::int64_t(1) << 32;
    if (seconds > Far || seconds < -Far)
        return std::chrono::seconds(Far);
    const auto since = std::chrono::seconds(seconds) + std::chrono::nanoseconds(now.tv_nsec - time.tv_nsec);
    return since < std::chrono::nanoseconds::zero() ? -since : since;
}

// Whether the holder file with `text` and `info`'s status is held by no
// change under way, judged by a change that holds the flock() of the lock
// file `heldLock` (its LockFileId; "-" for none). One of this process is
// never judged here (TakeOverLeft is).
bool HolderGone(std::string_view text, const struct stat& info, std::string_view heldLock)
{
    const HolderSays says = ReadHolderText(text);
    if (!says.written)
        return DistanceFromNow(info.st_mtim) > UnwrittenHolderAge;
    if (SaysThisProcess(says))
        return false;
    // Its change held the flock() this change holds, so it has let go of it
    // and is in no change, whatever its process does now (one of another
    // user may not even show in /proc).
    if (heldLock != "-" && says.lock == heldLock)
        return true;
    if (BootId().empty() || says.boot != BootId())
        return DistanceFromNow(info.st_mtim) > ForeignHolderAge;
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
// follows a link at the name) with `text`, and enters it as held here, all
// with HeldHere().lock held: no change of this process finds it unwritten,
// or not yet entered and so left. False, with errno (EEXIST where the name
// is taken), where it is not made.
bool MakeHeldFile(int folder, const std::string& name, std::string_view text, struct stat& info)
{
    int error = 0;
    {
        const std::lock_guard guard(HeldHere().lock);
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
        } else {
            const bool written = WriteAllBytes(fd, text) && ::fstat(fd, &info) == 0;
            error = written ? 0 : errno != 0 ? errno : EIO;
            ::close(fd);
            if (written)
                HeldHere().files.insert(FileIdOf(info));
            else
                ::unlinkat(folder, name.c_str(), 0);
        }
    }
    errno = error;
    return error == 0;
}

// Writes `text` whole to a new file beside the holder file `name` of the
// folder, named as a save's new file is ("<name>.tmp<pid>.<count>": one
// that a process which ended left is removed), and enters it as held here;
// its name, or "" when it cannot be made.
std::string WriteHolderAside(int folder, const std::string& name, std::string_view text, struct stat& info)
{
    static std::atomic<std::uint64_t> made{0};
    const std::string aside = name + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(made.fetch_add(1));
    return MakeHeldFile(folder, aside, text, info) ? aside : std::string();
}

// Removes the file `name` of the folder, with HeldHere().lock held, where it
// is the file `file` (a file of this change's own, which no other removes).
void RemoveIfLocked(int folder, const std::string& name, FileId file)
{
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && FileIdOf(info) == file)
        ::unlinkat(folder, name.c_str(), 0);
}

// Whether the file with `text` and `info`'s status, a holder file or the
// marker of a break (BreakAside), is held by no change under way: one of
// this process is where none of its changes holds it.
bool NoChangesAnyMore(std::string_view text, const struct stat& info, std::string_view heldLock)
{
    if (SaysThisProcess(ReadHolderText(text))) {
        const std::lock_guard guard(HeldHere().lock);
        return LeftHereLocked(text, info);
    }
    return HolderGone(text, info, heldLock);
}

// Where the file system makes no second name for a file. One change breaks
// a holder file at a time: the one that makes the marker "<name>.breaking"
// (O_CREAT|O_EXCL; one whose change is no more, NoChangesAnyMore, is
// removed). It looks at the holder file again, and where it still says
// `judgedText` and is judged no change's, changes its place with a holder
// file of its own, saying `ownText`, written whole aside (RENAME_EXCHANGE):
// so the name always holds a holder file of a change that may be under way.
// What came aside is removed only where it says what was judged and is
// still judged no change's, or is a holder file of a change of this process
// that let go of it meanwhile (it did not find it at its name); any other
// goes back to its name the same way. Where the file system changes no two
// names' places either, nothing can be broken for sure: the holder file is
// waited for. Whether the name is free now.
bool BreakAside(int folder, const std::string& name, std::string_view judgedText, std::string_view ownText,
                std::string_view heldLock)
{
    const std::string marker = name + ".breaking";
    struct stat marked {};
    if (!MakeHeldFile(folder, marker, ownText, marked)) {
        std::string text;
        struct stat info {};
        if (errno == EEXIST && ReadHolder(folder, marker, text, info) && NoChangesAnyMore(text, info, heldLock))
            ::unlinkat(folder, marker.c_str(), 0);
        return false;
    }
    struct stat placed {};
    const std::string aside = WriteHolderAside(folder, name, ownText, placed);
    // What is aside, this change's own holder file unless it changed places,
    // and the marker go with the break.
    auto finish = [&](bool free) {
        if (!aside.empty()) {
            RemoveIfLocked(folder, aside, FileIdOf(placed));
            LeaveHeldLocked(FileIdOf(placed));
        }
        RemoveIfLocked(folder, marker, FileIdOf(marked));
        LeaveHeldLocked(FileIdOf(marked));
        return free;
    };
    std::unique_lock guard(HeldHere().lock);
    std::string text;
    struct stat info {};
    if (!ReadHolder(folder, name, text, info))
        return finish(errno == ENOENT); // let go meanwhile
    if (text != judgedText || aside.empty() ||
        ::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
        return finish(false);
    guard.unlock();
    Observe(HolderStep::Moved);
    guard.lock();
    const bool read = ReadHolder(folder, aside, text, info);
    const bool broken = read && (LeftHereLocked(text, info) || (text == judgedText && HolderGone(text, info, heldLock)));
    if (broken) {
        RemoveIfLocked(folder, aside, FileIdOf(info));
        RemoveIfLocked(folder, name, FileIdOf(placed));
    } else if (::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
        // What came aside may be a change's under way and cannot go back:
        // this change's own holder file stays at the name, held as long as
        // the process runs, so that no change goes through meanwhile.
        const int error = errno;
        RemoveIfLocked(folder, marker, FileIdOf(marked));
        LeaveHeldLocked(FileIdOf(marked));
        guard.unlock();
        WriteDebugOutput("the lock holder file " + name + " cannot be put back from " + aside + " (" +
                         std::strerror(error) + "): the file's changes wait while this process runs\n");
        return false;
    }
    return finish(broken);
}

// Removes the holder file `name` of the folder where it says this process
// and no change of the process holds it; whether it is gone now.
bool TakeOverLeft(int folder, const std::string& name)
{
    const std::lock_guard guard(HeldHere().lock);
    std::string text;
    struct stat info {};
    if (!ReadHolder(folder, name, text, info))
        return errno == ENOENT;
    return LeftHereLocked(text, info) && (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT);
}

// Removes the holder file `name` of the folder when no change under way
// holds it (HolderGone, TakeOverLeft); whether it is gone now.
//
// Of the changes that find the same ended holder's file, the one that gives
// it a second name, named after the file (made only where no such name is),
// breaks it, and no other: while that name is there, only its maker removes
// the holder file's name, which therefore still names the file judged. A
// name the second name was given to another file (a newer holder's, made
// meanwhile) is taken back, and the holder file is left as it is.
bool BreakIfGone(int folder, const std::string& name, std::string_view ownText, std::string_view heldLock)
{
    std::string text;
    struct stat info {};
    if (!ReadHolder(folder, name, text, info))
        return errno == ENOENT; // let go meanwhile
    if (SaysThisProcess(ReadHolderText(text))) {
        if (IsHeldHere(info))
            return false;
        Observe(HolderStep::Judged);
        return TakeOverLeft(folder, name);
    }
    if (!HolderGone(text, info, heldLock))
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
            return BreakAside(folder, name, text, ownText, heldLock);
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
                        linked.st_dev == info.st_dev && linkedText == text && HolderGone(linkedText, linked, heldLock);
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
    std::string whole;
    struct stat wholeInfo {};
    if (lockFile_ < 0) {
        whole = WriteHolderAside(folder_, holder_, text, wholeInfo);
        if (whole.empty())
            return Result::Failed;
    }
    auto finish = [&](Result result) {
        if (!whole.empty()) {
            if (result != Result::Held)
                LeaveHeld(FileIdOf(wholeInfo));
            ::unlinkat(folder_, whole.c_str(), 0);
        }
        return result;
    };
    // Another holder lets go within a change, as a rule within milliseconds.
    constexpr std::chrono::milliseconds LongestPause{10};
    std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
    for (;;) {
        if (!whole.empty()) {
            if (::linkat(folder_, whole.c_str(), folder_, holder_.c_str(), 0) == 0) {
                held_ = FileIdOf(wholeInfo);
                return finish(Result::Held);
            }
            if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
                finish(Result::Failed);
                whole.clear();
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
        if (BreakIfGone(folder_, holder_, text, lock))
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return finish(Result::TimedOut);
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
