// The tests' own programs (ChildProcess.h): a program's end never reaches a
// process that took its id, a program that leaves a process in its group
// fails the test and the process goes, and a failing test shows how each of
// its programs ended and what it wrote.
#include "ThisProgram.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using velmora::test::ChildProcess;
using ::testing::HasSubstr;

constexpr const char* kOwnIdsSwitch = "VELMORA_CHILD_PROCESS_OWN_IDS";
constexpr const char* kFailingSwitch = "VELMORA_CHILD_PROCESS_FAILING";
constexpr const char* kOwnIdsMark = "in process ids of its own";

ChildProcess::Options Piped()
{
    ChildProcess::Options options;
    options.piped = true;
    return options;
}

// The next process made in this process-id namespace gets `id` unless a
// process holds it (this process owns the namespace).
bool NextIdIs(pid_t id)
{
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << id - 1;
    last.flush();
    return bool(last);
}

// A process of its own group, as any other program of the user is.
pid_t StartStranger()
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    pid_t stranger = -1;
    if (::posix_spawn(&stranger, program, nullptr, &attributes, argv, environ) != 0)
        stranger = -1;
    posix_spawnattr_destroy(&attributes);
    return stranger;
}

// Run in a process-id namespace of its own, where the test chooses the id
// the next process gets: right after each way a program can end, the next
// process is given the program's id if it is free, and leads a group of its
// own. The program's end must leave it alone.
void EndsNeverReachAProcessGivenTheirId()
{
    struct Case {
        const char* name;
        const char* script;
        std::function<void(ChildProcess&)> end;
    };
    const Case cases[] = {
        {"waited for", "echo $$; exit 3", [](ChildProcess& program) { EXPECT_EQ(program.Wait(), 3); }},
        {"seen ended while waiting for a state", "echo $$",
         [](ChildProcess& program) { EXPECT_FALSE(program.WaitFor([] { return false; })); }},
        {"killed at its deadline", "echo $$; exec sleep 60",
         [](ChildProcess& program) { EXPECT_EQ(program.Wait(std::chrono::milliseconds(100)), std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t stranger = -1;
        {
            ChildProcess program({"/bin/sh", "-c", c.script}, Piped());
            ASSERT_TRUE(program.Started()) << program.SpawnError();
            const std::optional<std::string> said = program.ReadLine();
            ASSERT_TRUE(said);
            const pid_t id = std::stoi(*said);
            c.end(program);
            ASSERT_TRUE(NextIdIs(id));
            stranger = StartStranger();
            ASSERT_GT(stranger, 0);
            EXPECT_NE(stranger, id) << "the ended program's id was free before its group was checked";
        }
        int status = 0;
        EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "the program's end killed the stranger";
        ::kill(stranger, SIGKILL);
        ::waitpid(stranger, nullptr, 0);
    }
}

TEST(ChildProcessTest, AProgramsEndNeverReachesAProcessGivenItsId)
{
    if (std::getenv(kOwnIdsSwitch) != nullptr) {
        std::cout << kOwnIdsMark << std::endl;
        EndsNeverReachAProcessGivenTheirId();
        return;
    }
    char self[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ChildProcess::Options options;
    options.output = std::string(std::getenv("VELMORA_ROOT")) + "/own-ids.log";
    options.environment = {std::string(kOwnIdsSwitch) + "=1"};
    // The namespace's first process is this program: its choice of ids is
    // its own, and it ends everything the namespace holds when it ends.
    ChildProcess run({"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc",
                      "--kill-child", self, "--gtest_filter=ChildProcessTest.AProgramsEnd*"},
                     options);
    ASSERT_TRUE(run.Started()) << run.SpawnError();
    const std::optional<int> status = run.Wait();
    const std::string output = run.Output();
    if (output.find(kOwnIdsMark) == std::string::npos)
        GTEST_SKIP() << "no process-id namespace of the test's own here:\n" << output;
    EXPECT_EQ(status, 0) << output;
}

// Whether the process `pid` of group `group` is gone (or a zombie), as far
// as /proc tells: it is no child of the test, which never signals it.
bool GoneFromGroup(pid_t pid, pid_t group)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return true;
    char state = 0;
    long parent = 0;
    long itsGroup = 0;
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos ||
           std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &itsGroup) != 3 ||
           itsGroup != group || state == 'Z' || state == 'X';
}

TEST(ChildProcessTest, AProgramThatLeavesAProcessInItsGroupFailsTheTestAndTheProcessGoes)
{
    pid_t group = -1;
    pid_t left = -1;
    const auto leaveOne = [&] {
        ChildProcess program({"/bin/sh", "-c", "echo $$; sleep 60 & echo $!"}, Piped());
        group = std::stoi(program.ReadLine().value_or("-1"));
        left = std::stoi(program.ReadLine().value_or("-1"));
        EXPECT_EQ(program.Wait(), 0);
    };
    EXPECT_NONFATAL_FAILURE(leaveOne(), "left processes behind");
    ASSERT_GT(left, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!GoneFromGroup(left, group) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(GoneFromGroup(left, group));
}

// Fails, when run by the test below, on a program that wrote a clue and
// ended by a signal.
TEST(ChildProcessFailing, ChecksAProgramThatEndedBySignal)
{
    if (std::getenv(kFailingSwitch) == nullptr)
        GTEST_SKIP() << "runs only when the test below runs it";
    ChildProcess::Options options = Piped();
    options.output = std::string(std::getenv("VELMORA_ROOT")) + "/crashing.err";
    ChildProcess program({"/bin/sh", "-c", "echo the crash clue >&2; kill -TERM $$"}, options);
    EXPECT_EQ(program.Wait(), 0);
}

TEST(ChildProcessTest, AFailingTestShowsHowItsProgramsEndedAndWhatTheyWrote)
{
    ChildProcess::Options options;
    options.output = std::string(std::getenv("VELMORA_ROOT")) + "/failing.log";
    velmora::test::ThisProgram failing("ChildProcessFailing.ChecksAProgramThatEndedBySignal",
                                       std::string(kFailingSwitch) + "=1", options);
    ASSERT_TRUE(failing.Started()) << failing.SpawnError();
    EXPECT_EQ(failing.Wait(), 1);
    const std::string output = failing.Output();
    EXPECT_THAT(output, HasSubstr("ended by signal 15"));
    EXPECT_THAT(output, HasSubstr("the crash clue"));

    // A program run to its end tells the same in its output.
    ChildProcess::Options kept;
    kept.output = std::string(std::getenv("VELMORA_ROOT")) + "/run.log";
    const velmora::test::ProgramRun run =
        velmora::test::RunProgram({"/bin/sh", "-c", "echo the run clue; kill -TERM $$"}, kept);
    EXPECT_EQ(run.status, -1);
    EXPECT_THAT(run.output, HasSubstr("the run clue"));
    EXPECT_THAT(run.output, HasSubstr("ended by signal 15"));
}

} // namespace
