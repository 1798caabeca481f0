// Processes sharing settings files, as instances of the program share the
// machine's settings: neither undoes the other's changes, also where the file
// system keeps no flock() locks for some of them or all; many changing one
// file take turns, none failing; one that holds a file's lock and hangs holds
// up only changes of that file, and those for a bounded time; one that dies
// holding it holds up none. The other processes are this program run again
// with one test selected.
#include "settingsstore/SettingsStore.h"
#include "settingsstore/SettingsStoreControl.h"

#include "platform/PathMapping.h"
#include "platform/SharedFile.h"
#include "platform/Text.h"
#include "FailingLocks.h"
#include "ThisProgram.h"
#include "WholeFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using velmora::test::ChildProcess;
using velmora::test::FailLocksWith;
using velmora::test::ThisProgram;

constexpr const char* kSharedPath = "C:\\ProgramData\\Velmora\\AppSettings.ini";
constexpr const char* kWriterVariable = "VELMORA_SETTINGS_WRITER";     // "<data root>|<name>|<keys>|<flock error>"
constexpr const char* kHolderVariable = "VELMORA_SETTINGS_HOLDER";     // "<lock file>"
constexpr const char* kNoLocksVariable = "VELMORA_SETTINGS_NO_LOCKS";  // "<data root>|<error>"
constexpr const char* kLockVariable = "VELMORA_SETTINGS_LOCK";         // "<data root>|<file>|<flock error>"

// Where a settings file lies on this machine.
std::filesystem::path HostPath(const char* path)
{
    return velmora::platform::MapWindowsPath(velmora::platform::Utf8ToUtf16(path)).host;
}

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Opens the file and says "open"; at a line on its standard input sets the
// keys "<name>\K0" ... to 0 ..., says "failed <i>" of each change that
// failed, "slowest <milliseconds>" of the change that took longest, and
// "set". With a flock error other than 0, each flock() of the
// process fails with it ("unfiltered" instead of "open" when the kernel lets
// no process filter its calls).
TEST(SettingsStoreProcesses, Writer)
{
    const char* setting = std::getenv(kWriterVariable);
    if (setting == nullptr)
        GTEST_SKIP() << "run by the tests below";
    std::vector<std::string> fields;
    for (std::string_view rest = setting;;) {
        const std::size_t cut = rest.find('|');
        fields.emplace_back(rest.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    ASSERT_EQ(fields.size(), 4u);
    ::setenv("VELMORA_ROOT", fields[0].c_str(), 1); // before the platform reads it
    const std::string& name = fields[1];
    const int keys = std::stoi(fields[2]);
    if (const int error = std::stoi(fields[3]); error != 0 && !FailLocksWith(error)) {
        Say("unfiltered");
        return;
    }

    std::uint32_t handle = 0;
    ASSERT_EQ(OpenIniFile(kSharedPath, "1_0_0", "Velmora", &handle), kSettingsOk);
    Say("open");
    char go[8];
    ASSERT_NE(std::fgets(go, sizeof go, stdin), nullptr);
    std::chrono::steady_clock::duration slowest{};
    for (int i = 0; i < keys; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (SetIniValueInt(handle, (name + "\\K" + std::to_string(i)).c_str(), i) != kSettingsOk)
            Say(("failed " + std::to_string(i)).c_str());
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    Say(("slowest " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count())).c_str());
    Say("set");
    CloseIniFile(handle, 0);
}

// Holds the lock file exclusively, as another instance does while it changes
// the file, and says "held"; lets it go at a line on its standard input, or
// when it ends.
TEST(SettingsStoreProcesses, Holder)
{
    const char* lockFile = std::getenv(kHolderVariable);
    if (lockFile == nullptr)
        GTEST_SKIP() << "run by the tests below";
    const int fd = ::open(lockFile, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Say("held");
    char line[8];
    [[maybe_unused]] const char* ended = std::fgets(line, sizeof line, stdin);
    ::close(fd);
}

// Takes the lock of the file's changes as a change does, with each flock()
// of the process failing with the error given unless it is 0, says "held"
// (or "unfiltered") and holds it until a line on its standard input.
TEST(SettingsStoreProcesses, LockHolder)
{
    const char* setting = std::getenv(kLockVariable);
    if (setting == nullptr)
        GTEST_SKIP() << "run by the tests below";
    const std::string text = setting;
    const std::size_t first = text.find('|');
    const std::size_t second = text.find('|', first + 1);
    ::setenv("VELMORA_ROOT", text.substr(0, first).c_str(), 1); // before the platform reads it
    if (const int error = std::stoi(text.substr(second + 1)); error != 0 && !FailLocksWith(error)) {
        Say("unfiltered");
        return;
    }
    const velmora::platform::FileLock lock(text.substr(first + 1, second - first - 1),
                                           velmora::platform::HostResolution::BeneathDataRoot,
                                           std::chrono::steady_clock::now() + velmora::test::kProgramDeadline);
    ASSERT_TRUE(lock.Held());
    Say("held");
    char line[8];
    [[maybe_unused]] const char* ended = std::fgets(line, sizeof line, stdin);
}

// With every lock failing with the error given, sets "NoLocks\K" to 1 and
// says "result " and the result ("unfiltered" when its locks could not be
// made to fail).
TEST(SettingsStoreProcesses, WriterWithoutLocks)
{
    const char* setting = std::getenv(kNoLocksVariable);
    if (setting == nullptr)
        GTEST_SKIP() << "run by the tests below";
    const std::string text = setting;
    const std::size_t cut = text.find('|');
    ::setenv("VELMORA_ROOT", text.substr(0, cut).c_str(), 1); // before the platform reads it
    if (!FailLocksWith(std::stoi(text.substr(cut + 1)))) {
        Say("result unfiltered");
        return;
    }
    std::uint32_t handle = 0;
    ASSERT_EQ(OpenIniFile(kSharedPath, "1_0_0", "Velmora", &handle), kSettingsOk);
    Say(("result " + std::to_string(SetIniValueInt(handle, "NoLocks\\K", 1))).c_str());
    CloseIniFile(handle, 0);
}

// How long a change waits for its file, set for as long as it lives.
class ChangeWait
{
public:
    explicit ChangeWait(std::chrono::milliseconds wait) : m_before(velmora::settings::SetChangeWaitForTests(wait)) {}
    ~ChangeWait() { velmora::settings::SetChangeWaitForTests(m_before); }
    ChangeWait(const ChangeWait&) = delete;
    ChangeWait& operator=(const ChangeWait&) = delete;

    void Set(std::chrono::milliseconds wait) { velmora::settings::SetChangeWaitForTests(wait); }

private:
    std::chrono::milliseconds m_before;
};

class SettingsStoreProcessTest : public ::testing::Test
{
protected:
    // A writer of `keys` keys in this test's data root, its flock() failing
    // with `flockError` unless it is 0, once it has the file open; null when
    // its flock() could not be made to fail.
    static std::unique_ptr<ChildProcess> OpenWriter(const std::string& name, int keys, int flockError = 0)
    {
        const std::string root = std::getenv("VELMORA_ROOT");
        ChildProcess::Options options;
        options.output = root + "/writer-" + name + ".err";
        options.piped = true;
        auto writer = std::make_unique<ThisProgram>("SettingsStoreProcesses.Writer",
                                                    std::string(kWriterVariable) + "=" + root + "|" + name + "|" +
                                                        std::to_string(keys) + "|" + std::to_string(flockError),
                                                    options);
        EXPECT_TRUE(writer->Started());
        std::optional<std::string> said = writer->ReadLine();
        while (said && *said != "open" && *said != "unfiltered")
            said = writer->ReadLine();
        EXPECT_TRUE(said) << writer->Output();
        if (said && *said == "unfiltered") {
            writer->Wait();
            return nullptr;
        }
        return writer;
    }

    // Whether the writer said `line` (among what the test framework prints).
    static bool Said(ChildProcess& writer, const std::string& line)
    {
        for (std::optional<std::string> said = writer.ReadLine(); said; said = writer.ReadLine())
            if (*said == line)
                return true;
        return false;
    }

    // The keys whose change failed, once the writer has set them all and
    // ended; the longest a change of it took, when asked for.
    static std::set<int> FailedAndDone(ChildProcess& writer, std::chrono::milliseconds* slowest = nullptr)
    {
        std::set<int> failed;
        std::optional<std::string> said = writer.ReadLine();
        for (; said && *said != "set"; said = writer.ReadLine())
            if (said->rfind("failed ", 0) == 0)
                failed.insert(std::stoi(said->substr(7)));
            else if (slowest != nullptr && said->rfind("slowest ", 0) == 0)
                *slowest = std::chrono::milliseconds(std::stoll(said->substr(8)));
        EXPECT_TRUE(said) << writer.Output();
        EXPECT_EQ(writer.Wait(), 0) << writer.Output();
        return failed;
    }

    static void ExpectSetAndDone(ChildProcess& writer) { EXPECT_EQ(FailedAndDone(writer), std::set<int>{}); }

    // The keys the file holds of each writer, read as a new process would:
    // every key but those whose change failed.
    static void ExpectKeys(const std::vector<std::string>& names, int keys,
                           const std::vector<std::set<int>>& failed = {})
    {
        std::uint32_t handle = 0;
        ASSERT_EQ(OpenIniFile(kSharedPath, "1_0_0", "Velmora", &handle), kSettingsOk);
        for (std::size_t w = 0; w < names.size(); ++w) {
            int missing = 0;
            for (int i = 0; i < keys; ++i) {
                if (w < failed.size() && failed[w].count(i) != 0)
                    continue;
                std::int32_t value = -1;
                EXPECT_EQ(GetIniValueInt(handle, (names[w] + "\\K" + std::to_string(i)).c_str(), -1, &value),
                          kSettingsOk);
                missing += value == i ? 0 : 1;
            }
            EXPECT_EQ(missing, 0) << "of " << names[w] << "'s " << keys << " keys answered saved";
        }
        CloseIniFile(handle, 0);
    }
};

TEST_F(SettingsStoreProcessTest, AChangeKeepsWhatAnotherProcessWroteSinceThisOneReadTheFile)
{
    // Both have read the (empty) file before either writes.
    const std::unique_ptr<ChildProcess> first = OpenWriter("First", 1);
    const std::unique_ptr<ChildProcess> second = OpenWriter("Second", 1);
    first->WriteLine();
    ExpectSetAndDone(*first);
    second->WriteLine();
    ExpectSetAndDone(*second);
    ExpectKeys({"First", "Second"}, 1);
}

TEST_F(SettingsStoreProcessTest, WritersAtTheSameTimeLoseNothing)
{
    constexpr int kKeys = 60;
    const std::unique_ptr<ChildProcess> first = OpenWriter("First", kKeys);
    const std::unique_ptr<ChildProcess> second = OpenWriter("Second", kKeys);
    first->WriteLine();
    second->WriteLine();
    ExpectSetAndDone(*first);
    ExpectSetAndDone(*second);
    ExpectKeys({"First", "Second"}, kKeys);
}

// A process that holds a file's lock and is stopped there, as a hung or
// stopped instance in the middle of a change: a change of that file fails
// once the wait is over, not before, and keeps what was there; while another
// change of it waits, reads of it and everything on another file go through;
// once the holder is gone, the waiting change is made.
TEST_F(SettingsStoreProcessTest, AChangeWaitsForAHeldFileAloneAndForABoundedTime)
{
    using namespace std::chrono_literals;
    const char* held = "C:\\ProgramData\\Velmora\\Held.ini";
    const char* other = "C:\\ProgramData\\Velmora\\Other.ini";
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    ASSERT_EQ(OpenIniFile(held, "1_0_0", "Velmora", &a), kSettingsOk);
    ASSERT_EQ(OpenIniFile(other, "1_0_0", "Velmora", &b), kSettingsOk);
    ASSERT_EQ(SetIniValueInt(a, "K", 1), kSettingsOk);
    ASSERT_EQ(SetIniValueInt(b, "K", 1), kSettingsOk);
    const std::filesystem::path heldFile = HostPath(held);
    const std::string before = velmora::test::ReadWholeFile(heldFile);

    const std::string root = std::getenv("VELMORA_ROOT");
    ChildProcess::Options options;
    options.output = root + "/holder.err";
    options.piped = true;
    ThisProgram holder("SettingsStoreProcesses.Holder",
                       std::string(kHolderVariable) + "=" + heldFile.string() + ".lock", options);
    ASSERT_TRUE(holder.Started()) << holder.SpawnError();
    ASSERT_TRUE(Said(holder, "held")) << holder.Output();
    holder.Signal(SIGSTOP);

    auto value = [](std::uint32_t handle) {
        std::int32_t read = -1;
        EXPECT_EQ(GetIniValueInt(handle, "K", -1, &read), kSettingsOk);
        return read;
    };
    // Each call below runs beside the test, which waits for it with a
    // deadline and ends the holder whatever happens, so that nothing waits
    // for a stopped process for good.
    constexpr std::chrono::milliseconds kShortWait{300};
    ChangeWait wait(kShortWait);
    const auto start = std::chrono::steady_clock::now();
    std::future<std::int32_t> refused = std::async(std::launch::async, [&] { return SetIniValueInt(a, "K", 2); });
    const bool refusedInTime = refused.wait_for(velmora::test::kProgramDeadline) == std::future_status::ready;
    EXPECT_TRUE(refusedInTime);
    if (refusedInTime) {
        EXPECT_EQ(refused.get(), kSettingsWriteFailed);
        EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait);
        EXPECT_EQ(value(a), 1);
        EXPECT_EQ(velmora::test::ReadWholeFile(heldFile), before);
    }

    // Long enough to outlast everything the test does while the holder is there.
    wait.Set(velmora::test::kProgramDeadline);
    std::future<std::int32_t> waiting = std::async(std::launch::async, [&] { return SetIniValueInt(a, "K", 3); });
    // As a rule the change is waiting by now; were it not, the calls below
    // would show less, and still pass.
    std::this_thread::sleep_for(100ms);
    std::future<bool> others = std::async(std::launch::async, [&] {
        return value(b) == 1 && SetIniValueInt(b, "K", 2) == kSettingsOk && value(b) == 2 && value(a) == 1;
    });
    const bool othersInTime = others.wait_for(velmora::test::kProgramDeadline) == std::future_status::ready;
    EXPECT_TRUE(othersInTime) << "a read or another file's change waited for the held file";
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the change did not wait for the holder";

    holder.Signal(SIGKILL);
    holder.Wait();
    EXPECT_TRUE(othersInTime && others.get());
    ASSERT_EQ(waiting.wait_for(velmora::test::kProgramDeadline), std::future_status::ready);
    EXPECT_EQ(waiting.get(), kSettingsOk);
    EXPECT_EQ(value(a), 3);
    CloseIniFile(a, 0);
    CloseIniFile(b, 0);
}

// Where the file system keeps no locks (flock() fails with ENOLCK or
// EOPNOTSUPP on some network and FUSE file systems) a change saves under the
// lock's holder file alone; a lock that fails for another reason fails the
// change.
TEST_F(SettingsStoreProcessTest, WithoutLocksOnTheFileSystemAChangeSavesUnderTheHolderFile)
{
    const std::string root = std::getenv("VELMORA_ROOT");
    struct Case {
        int error;
        std::int32_t result;
    };
    for (const Case c : {Case{ENOLCK, kSettingsOk}, Case{EOPNOTSUPP, kSettingsOk}, Case{EIO, kSettingsWriteFailed}}) {
        SCOPED_TRACE(c.error);
        ChildProcess::Options options;
        options.output = root + "/writer-without-locks.err";
        options.piped = true;
        ThisProgram writer("SettingsStoreProcesses.WriterWithoutLocks",
                           std::string(kNoLocksVariable) + "=" + root + "|" + std::to_string(c.error), options);
        ASSERT_TRUE(writer.Started()) << writer.SpawnError();
        std::optional<std::string> said = writer.ReadLine();
        while (said && said->rfind("result ", 0) != 0)
            said = writer.ReadLine();
        EXPECT_EQ(writer.Wait(), 0) << writer.Output();
        ASSERT_TRUE(said) << writer.Output();
        if (*said == "result unfiltered")
            GTEST_SKIP() << "this kernel lets no process make its own calls fail";
        EXPECT_EQ(*said, "result " + std::to_string(c.result));

        std::uint32_t handle = 0;
        ASSERT_EQ(OpenIniFile(kSharedPath, "1_0_0", "Velmora", &handle), kSettingsOk);
        std::int32_t value = 0;
        EXPECT_EQ(GetIniValueInt(handle, "NoLocks\\K", 0, &value), kSettingsOk);
        EXPECT_EQ(value, c.result == kSettingsOk ? 1 : 0);
        CloseIniFile(handle, 0);
        std::filesystem::remove(HostPath(kSharedPath));
    }
}

// Many processes changing one file at once take turns: none waits long
// enough to fail, and every change is kept. How long the slowest change
// waited is printed, not judged: on a busy machine a process that lets go of
// the file may well take it again before the kernel has run the one it woke.
TEST_F(SettingsStoreProcessTest, ManyProcessesChangingOneFileTakeTurnsAndNoneFails)
{
    constexpr int kWriters = 8;
    constexpr int kKeys = 200;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        names.push_back("W" + std::to_string(w));
        writers.push_back(OpenWriter(names.back(), kKeys));
        ASSERT_TRUE(writers.back());
    }
    const auto start = std::chrono::steady_clock::now();
    for (const auto& writer : writers)
        writer->WriteLine();
    std::size_t failed = 0;
    std::chrono::milliseconds slowest{};
    for (const auto& writer : writers) {
        std::chrono::milliseconds writerSlowest{};
        failed += FailedAndDone(*writer, &writerSlowest).size();
        slowest = std::max(slowest, writerSlowest);
    }
    const auto run = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(failed, 0u) << "of " << kWriters * kKeys << " changes";
    std::printf("%d processes x %d changes: %lld ms, the slowest change %lld ms\n", kWriters, kKeys,
                static_cast<long long>(run.count()), static_cast<long long>(slowest.count()));
    ExpectKeys(names, kKeys);
}

// Where flock() fails for some of the processes changing a file, or for all,
// they still change it in turn: every change answered saved is in the file.
TEST_F(SettingsStoreProcessTest, WithoutFlockEveryChangeAnsweredSavedIsKept)
{
    constexpr int kKeys = 100;
    struct Case {
        const char* what;
        std::vector<int> flockErrors; // of each writer; 0: flock() works
    };
    const Case cases[] = {
        {"no process has flock()", {ENOLCK, EOPNOTSUPP, ENOLCK, EOPNOTSUPP}},
        {"half of them have", {ENOLCK, 0, EOPNOTSUPP, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        std::vector<std::unique_ptr<ChildProcess>> writers;
        for (const int error : c.flockErrors) {
            names.push_back("W" + std::to_string(names.size()));
            writers.push_back(OpenWriter(names.back(), kKeys, error));
            if (!writers.back())
                GTEST_SKIP() << "this kernel lets no process make its own calls fail";
        }
        for (const auto& writer : writers)
            writer->WriteLine();
        std::vector<std::set<int>> failed;
        std::size_t failures = 0;
        for (const auto& writer : writers) {
            failed.push_back(FailedAndDone(*writer));
            failures += failed.back().size();
        }
        std::printf("%s: %zu of %zu changes failed\n", c.what, failures, writers.size() * kKeys);
        ExpectKeys(names, kKeys, failed);
        std::filesystem::remove(HostPath(kSharedPath));
    }
}

// The descriptors this process has open.
std::size_t OpenDescriptors()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return std::size_t(std::distance(begin(entries), end(entries)));
}

// A process that holds a file's lock and stops is waited for, a bounded
// time, again and again without piling up what waits; one that dies holding
// it (killed in a change) holds up no change: the next one breaks what it
// left. Also where flock() fails for the holder.
TEST_F(SettingsStoreProcessTest, AHolderThatStopsIsWaitedForAndOneThatDiesIsNot)
{
    const std::string root = std::getenv("VELMORA_ROOT");
    std::uint32_t handle = 0;
    ASSERT_EQ(OpenIniFile(kSharedPath, "1_0_0", "Velmora", &handle), kSettingsOk);
    ASSERT_EQ(SetIniValueInt(handle, "K", 0), kSettingsOk);
    auto value = [&] {
        std::int32_t read = -1;
        EXPECT_EQ(GetIniValueInt(handle, "K", -1, &read), kSettingsOk);
        return read;
    };
    for (const int flockError : {ENOLCK, 0}) {
        SCOPED_TRACE(flockError);
        const std::filesystem::path file = HostPath(kSharedPath);
        ChildProcess::Options options;
        options.output = root + "/lock-holder.err";
        options.piped = true;
        ThisProgram holder("SettingsStoreProcesses.LockHolder",
                           std::string(kLockVariable) + "=" + root + "|" + file.string() + "|" +
                               std::to_string(flockError),
                           options);
        ASSERT_TRUE(holder.Started()) << holder.SpawnError();
        std::optional<std::string> said = holder.ReadLine();
        while (said && *said != "held" && *said != "unfiltered")
            said = holder.ReadLine();
        ASSERT_TRUE(said) << holder.Output();
        if (*said == "unfiltered")
            GTEST_SKIP() << "this kernel lets no process make its own calls fail";
        holder.Signal(SIGSTOP);
        // Each change runs beside the test, which waits for it with a
        // deadline and ends the holder when it passes, so that nothing waits
        // for a stopped process for good.
        auto change = [&](std::int32_t to) {
            std::future<std::int32_t> changed =
                std::async(std::launch::async, [&] { return SetIniValueInt(handle, "K", to); });
            if (changed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ADD_FAILURE() << "the change to " << to << " waited for the holder";
                holder.Signal(SIGKILL);
            }
            return changed.get();
        };

        constexpr std::chrono::milliseconds kShortWait{300};
        ChangeWait wait(kShortWait);
        const std::string before = velmora::test::ReadWholeFile(file);
        const std::size_t descriptors = OpenDescriptors();
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(change(1), kSettingsWriteFailed);
            EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait);
        }
        EXPECT_LE(OpenDescriptors(), descriptors + 1) << "a wait for the lock file's flock() goes on, one at most";
        EXPECT_EQ(value(), 0);
        EXPECT_EQ(velmora::test::ReadWholeFile(file), before);

        // Killed, and not yet reaped: its lock is no one's.
        holder.Signal(SIGKILL);
        wait.Set(std::chrono::milliseconds(5000));
        EXPECT_EQ(change(2), kSettingsOk);
        holder.Wait();
        EXPECT_EQ(value(), 2);
        // The wait the changes gave up may take the lock only after this
        // change, which can take it first: it then lets go of its descriptor.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (OpenDescriptors() > descriptors && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(OpenDescriptors(), descriptors);
        ASSERT_EQ(SetIniValueInt(handle, "K", 0), kSettingsOk);
    }
    CloseIniFile(handle, 0);
}

} // namespace
