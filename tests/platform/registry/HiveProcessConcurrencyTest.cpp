// Processes that share one hive file: every write of every process persists,
// also where flock() fails for some of them, and each sees the others' writes
// at its next read; one that holds the file's lock and is stopped holds up
// no read, and a write for a bounded time. The processes are this test
// program run again with one test selected.
#include "FailingLocks.h"
#include "RegistryControl.h"
#include "RegistryHive.h"
#include "ThisProgram.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora::platform;
using velmora::test::FailLocksWith;

namespace {

constexpr const char* WriterVariable = "VELMORA_HIVE_WRITER";  // "<hive file>|<writer number>|<writes>|<flock error>"
constexpr const char* HolderVariable = "VELMORA_HIVE_HOLDER";  // "<hive file>"
constexpr int ThreadsPerWriter = 2;
// A writer's exit code when its flock() cannot be made to fail.
constexpr int Unfiltered = 77;

std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<BYTE> Dword(DWORD number) { return {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)}; }

// This program started as a writer, its flock() failing with `flockError`
// unless it is 0.
std::unique_ptr<velmora::test::ThisProgram> StartWriter(const std::filesystem::path& file, int writer, int writes,
                                                        int flockError = 0)
{
    const std::string variable = std::string(WriterVariable) + "=" + file.string() + "|" + std::to_string(writer) +
                                 "|" + std::to_string(writes) + "|" + std::to_string(flockError);
    auto started = std::make_unique<velmora::test::ThisProgram>("HiveProcessConcurrencyTest.Writer", variable);
    EXPECT_TRUE(started->Started()) << started->SpawnError();
    return started;
}

DWORD Query(RegistryHive& hive, const std::u16string& path, const std::u16string& name, std::vector<BYTE>& data)
{
    RegistryKey key;
    if (const DWORD error = hive.OpenKey(hive.Root(RegistryRoot::CurrentUser), path, RegistryView::Native, key))
        return error;
    RegistryValue value;
    const DWORD error = hive.QueryValue(key, name, value);
    data = value.data;
    return error;
}

// Each thread of a writer sets its values in a key of its own and in the key
// all writers share, reading back the shared key's value count as it goes.
TEST(HiveProcessConcurrencyTest, Writer)
{
    const char* setting = std::getenv(WriterVariable);
    if (!setting)
        GTEST_SKIP() << "run by the tests below";
    const std::string text = setting;
    const std::size_t first = text.find('|'), second = text.find('|', first + 1), third = text.find('|', second + 1);
    const std::filesystem::path file = text.substr(0, first);
    const int writer = std::stoi(text.substr(first + 1, second - first - 1));
    const int writes = std::stoi(text.substr(second + 1, third - second - 1));
    if (const int error = std::stoi(text.substr(third + 1)); error != 0 && !FailLocksWith(error))
        std::_Exit(Unfiltered);

    RegistryHive hive{file};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadsPerWriter; ++t) {
        threads.emplace_back([&, t] {
            const std::string me = std::to_string(writer) + "." + std::to_string(t);
            RegistryKey own, shared;
            ASSERT_EQ(ERROR_SUCCESS, hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), Wide("Software\\W" + me),
                                                    RegistryView::Native, RegistryCreateMode::WithParents, own));
            ASSERT_EQ(ERROR_SUCCESS, hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), u"Software\\Shared",
                                                    RegistryView::Native, RegistryCreateMode::WithParents, shared));
            for (int i = 0; i < writes; ++i) {
                ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(own, Wide("v" + std::to_string(i)), REG_DWORD, Dword(DWORD(i))));
                ASSERT_EQ(ERROR_SUCCESS,
                          hive.SetValue(shared, Wide(me + "-" + std::to_string(i)), REG_DWORD, Dword(DWORD(i))));
                RegistryKeyInfo info;
                ASSERT_EQ(ERROR_SUCCESS, hive.QueryInfo(shared, info));
                EXPECT_GE(info.values, DWORD(i + 1));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

// Holds the hive file's lock as another instance does in a change, after a
// write of its own ("Software\Held", "other" = 7), says "held", and lets it
// go at a line on its standard input, or when it ends.
TEST(HiveProcessConcurrencyTest, Holder)
{
    const char* file = std::getenv(HolderVariable);
    if (!file)
        GTEST_SKIP() << "run by the tests below";
    {
        RegistryHive hive{file};
        RegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), u"Software\\Held",
                                                RegistryView::Native, RegistryCreateMode::WithParents, key));
        ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(key, u"other", REG_DWORD, Dword(7)));
    }
    const int fd = ::open((std::string(file) + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::printf("held\n");
    std::fflush(stdout);
    char line[8];
    [[maybe_unused]] const char* ended = std::fgets(line, sizeof line, stdin);
    ::close(fd);
}

// The writes of `writers` writers of `writes` writes each that the file lacks.
int MissingWrites(const std::filesystem::path& file, int writers, int writes)
{
    RegistryHive hive{file};
    int missing = 0;
    for (int w = 0; w < writers; ++w) {
        for (int t = 0; t < ThreadsPerWriter; ++t) {
            const std::string me = std::to_string(w) + "." + std::to_string(t);
            for (int i = 0; i < writes; ++i) {
                std::vector<BYTE> own, shared;
                if (Query(hive, Wide("Software\\W" + me), Wide("v" + std::to_string(i)), own) != ERROR_SUCCESS ||
                    own != Dword(DWORD(i)))
                    ++missing;
                if (Query(hive, u"Software\\Shared", Wide(me + "-" + std::to_string(i)), shared) != ERROR_SUCCESS ||
                    shared != Dword(DWORD(i)))
                    ++missing;
            }
        }
    }
    return missing;
}

TEST(HiveProcessConcurrencyTest, EveryWriteOfEveryProcessPersists)
{
    constexpr int Writers = 4;
    constexpr int Writes = 20;
    const std::filesystem::path file = std::filesystem::path(std::getenv("VELMORA_ROOT")) / "processes.reg";
    std::vector<std::unique_ptr<velmora::test::ThisProgram>> writers;
    for (int w = 0; w < Writers; ++w)
        writers.push_back(StartWriter(file, w, Writes));
    for (int w = 0; w < Writers; ++w)
        EXPECT_EQ(writers[w]->Wait(), 0) << "writer " << w;
    EXPECT_EQ(0, MissingWrites(file, Writers, Writes)) << "of " << Writers * ThreadsPerWriter * Writes * 2;
}

// Where flock() fails for some of the processes (a file system that keeps no
// locks answers ENOLCK or EOPNOTSUPP), every write still succeeds and
// persists: the lock's holder file excludes them all.
TEST(HiveProcessConcurrencyTest, WithoutFlockEveryWriteOfEveryProcessPersists)
{
    constexpr int FlockErrors[] = {ENOLCK, 0, EOPNOTSUPP, 0};
    constexpr int Writers = int(std::size(FlockErrors));
    constexpr int Writes = 20;
    const std::filesystem::path file = std::filesystem::path(std::getenv("VELMORA_ROOT")) / "without-flock.reg";
    std::vector<std::unique_ptr<velmora::test::ThisProgram>> writers;
    for (int w = 0; w < Writers; ++w)
        writers.push_back(StartWriter(file, w, Writes, FlockErrors[w]));
    bool unfiltered = false;
    for (int w = 0; w < Writers; ++w) {
        const std::optional<int> status = writers[w]->Wait();
        unfiltered = unfiltered || status == Unfiltered;
        if (status != Unfiltered) {
            EXPECT_EQ(status, 0) << "writer " << w;
        }
    }
    if (unfiltered)
        GTEST_SKIP() << "this kernel lets no process make its own calls fail";
    EXPECT_EQ(0, MissingWrites(file, Writers, Writes)) << "of " << Writers * ThreadsPerWriter * Writes * 2;
}

// A process that holds the file's lock and is stopped there, as a hung or
// stopped instance in a change: reads of this process go on, also of what
// that process wrote; a write fails at the bound with ERROR_TIMEOUT and
// changes nothing; once the holder is gone, a waiting write is made.
TEST(HiveProcessConcurrencyTest, AStoppedHolderHoldsUpNoReadAndAWriteForABoundedTime)
{
    using namespace std::chrono_literals;
    const std::string root = std::getenv("VELMORA_ROOT");
    const std::filesystem::path file = std::filesystem::path(root) / "held.reg";
    RegistryHive hive{file};
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), u"Software\\Held",
                                            RegistryView::Native, RegistryCreateMode::WithParents, key));
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(key, u"v", REG_DWORD, Dword(1)));

    velmora::test::ChildProcess::Options options;
    options.output = root + "/holder.err";
    options.piped = true;
    velmora::test::ThisProgram holder("HiveProcessConcurrencyTest.Holder",
                                      std::string(HolderVariable) + "=" + file.string(), options);
    ASSERT_TRUE(holder.Started()) << holder.SpawnError();
    std::optional<std::string> said = holder.ReadLine();
    while (said && *said != "held")
        said = holder.ReadLine();
    ASSERT_TRUE(said) << holder.Output();
    holder.Signal(SIGSTOP);

    // Each call runs beside the test, which waits for it with a deadline and
    // ends the holder when it passes, so that nothing waits for a stopped
    // process for good.
    auto within = [&](auto call) {
        auto result = std::async(std::launch::async, call);
        if (result.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "a call waited for the stopped holder";
            holder.Signal(SIGKILL);
        }
        return result.get();
    };
    auto value = [&](const char16_t* name) {
        std::vector<BYTE> data;
        RegistryValue read;
        return hive.QueryValue(key, name, read) == ERROR_SUCCESS ? read.data : data;
    };
    EXPECT_EQ(Dword(7), within([&] { return value(u"other"); }));

    const std::chrono::milliseconds before = SetHiveChangeWaitForTests(300ms);
    const std::string saved = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DWORD(ERROR_TIMEOUT), within([&] { return hive.SetValue(key, u"v", REG_DWORD, Dword(2)); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(Dword(1), within([&] { return value(u"v"); }));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(saved, std::string(std::istreambuf_iterator<char>(in), {}));

    // Long enough to outlast everything the test does while the holder is there.
    SetHiveChangeWaitForTests(std::chrono::duration_cast<std::chrono::milliseconds>(velmora::test::kProgramDeadline));
    std::future<DWORD> waiting =
        std::async(std::launch::async, [&] { return hive.SetValue(key, u"v", REG_DWORD, Dword(3)); });
    // As a rule the write is waiting by now; were it not, the reads below
    // would show less, and still pass.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(within([&] {
        RegistryKeyInfo info;
        std::u16string name;
        return value(u"v") == Dword(1) && hive.QueryInfo(key, info) == ERROR_SUCCESS && info.values == 2 &&
               hive.EnumKey(hive.Root(RegistryRoot::CurrentUser), 0, name) == ERROR_SUCCESS;
    }));
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the write did not wait for the holder";

    holder.Signal(SIGKILL);
    holder.Wait();
    EXPECT_EQ(DWORD(ERROR_SUCCESS), waiting.get());
    SetHiveChangeWaitForTests(before);
    RegistryHive fresh{file};
    RegistryKey freshKey;
    RegistryValue read;
    ASSERT_EQ(ERROR_SUCCESS, fresh.OpenKey(fresh.Root(RegistryRoot::CurrentUser), u"Software\\Held",
                                           RegistryView::Native, freshKey));
    ASSERT_EQ(ERROR_SUCCESS, fresh.QueryValue(freshKey, u"v", read));
    EXPECT_EQ(Dword(3), read.data);
    ASSERT_EQ(ERROR_SUCCESS, fresh.QueryValue(freshKey, u"other", read));
    EXPECT_EQ(Dword(7), read.data);
}

TEST(HiveProcessConcurrencyTest, AReaderSeesAnotherProcesssWrite)
{
    const std::filesystem::path file = std::filesystem::path(std::getenv("VELMORA_ROOT")) / "reader.reg";
    RegistryHive reader{file};
    std::vector<BYTE> data;
    ASSERT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Query(reader, u"Software\\W0.0", u"v0", data));
    EXPECT_EQ(StartWriter(file, 0, 1)->Wait(), 0) << "the writer";
    EXPECT_EQ(ERROR_SUCCESS, Query(reader, u"Software\\W0.0", u"v0", data));
    EXPECT_EQ(Dword(0), data);
}

} // namespace
