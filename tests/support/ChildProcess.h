// Programs a test starts, each in a process group of its own: whatever the
// program starts in turn stays in that group, so the test can end all of it.
// A test never waits without a deadline, and never leaves a process behind:
// a group still alive when its ChildProcess goes is killed, and the test
// fails.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::test {

// How long a program of the tests may take before the test gives up on it:
// far beyond what any run takes on a busy machine, well within ctest's
// time-out.
inline constexpr std::chrono::seconds kProgramDeadline{240};

class ChildProcess
{
public:
    struct Options {
        // Entries "NAME=value" added to (or replacing) the test's own.
        std::vector<std::string> environment;
        // Names of the test's own entries the program does not get.
        std::vector<std::string> unset;
        // Where the program's standard output and error go; empty: the
        // test's own.
        std::string output;
    };

    explicit ChildProcess(std::vector<std::string> arguments) : ChildProcess(std::move(arguments), Options{}) {}

    ChildProcess(std::vector<std::string> arguments, const Options& options)
        : m_arguments(std::move(arguments)), m_output(options.output)
    {
        std::vector<std::string> entries;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            bool dropped = false;
            for (const std::string& unset : options.unset)
                dropped = dropped || name == unset;
            for (const std::string& added : options.environment)
                dropped = dropped || added.substr(0, added.find('=')) == name;
            if (!dropped)
                entries.push_back(text);
        }
        entries.insert(entries.end(), options.environment.begin(), options.environment.end());

        std::vector<char*> argv;
        for (std::string& argument : m_arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!m_output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        m_spawnError = ::posix_spawn(&m_pid, m_arguments.front().c_str(), &actions, &attributes, argv.data(),
                                     envp.data());
        if (m_spawnError != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    ~ChildProcess()
    {
        if (m_pid <= 0)
            return;
        if (!m_status) {
            ADD_FAILURE() << m_arguments.front() << " was still running at the end of the test";
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        } else if (::kill(-m_pid, 0) == 0) {
            ADD_FAILURE() << m_arguments.front() << " left processes behind";
        }
        // Whatever is left of the group goes with the test.
        ::kill(-m_pid, SIGKILL);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Why the program did not start.
    std::string SpawnError() const { return std::strerror(m_spawnError); }

    // The exit code (-1 for a program ended by a signal) once the program
    // has ended, waiting at most `deadline`; nullopt when it is still
    // running then, after which its whole group is killed.
    std::optional<int> Wait(std::chrono::steady_clock::duration deadline = kProgramDeadline)
    {
        if (m_status || m_pid <= 0)
            return m_status;
        const auto end = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        for (;;) {
            const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid)
                break;
            if (ended < 0 && errno != EINTR)
                return std::nullopt;
            if (std::chrono::steady_clock::now() >= end) {
                ::kill(-m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_status = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

    // What the program wrote to its output file so far.
    std::string Output() const
    {
        std::ifstream file(m_output);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::vector<std::string> m_arguments;
    std::string m_output;
    pid_t m_pid = -1;
    int m_spawnError = 0;
    std::optional<int> m_status;
};

struct ProgramRun {
    int status = -1;    // the exit code; -1 when it did not end by itself in time
    std::string output; // what it printed, shown when a check fails
};

// Runs a program to its end (at most kProgramDeadline), its output kept.
inline ProgramRun RunProgram(std::vector<std::string> arguments, ChildProcess::Options options)
{
    ChildProcess child(std::move(arguments), options);
    if (!child.Started())
        return {-1, "the program did not start: " + child.SpawnError()};
    const std::optional<int> status = child.Wait();
    std::string output = child.Output();
    if (!status)
        output += "\n(killed: still running after " + std::to_string(kProgramDeadline.count()) + " s)";
    return {status.value_or(-1), std::move(output)};
}

} // namespace velmora::test
