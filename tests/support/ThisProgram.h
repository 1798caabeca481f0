// Running this test program again as a second process: one test selected,
// with one more environment entry telling it what to do.
#pragma once

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace velmora::test {

// The process id of this program started with `--gtest_filter=<filter>` and
// the entry "NAME=value" added to its environment; -1 when it did not start.
inline pid_t StartThisProgram(const std::string& filter, const std::string& environmentEntry)
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    std::string entry = environmentEntry;
    environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filterArgument = "--gtest_filter=" + filter;
    char* arguments[] = {program.data(), filterArgument.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
        return -1;
    return pid;
}

// Waits for the process; true when it exited with 0 (its tests passed).
inline bool ExitedCleanly(pid_t pid)
{
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace velmora::test
