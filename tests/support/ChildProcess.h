// Programs a test starts, each in a process group of its own: whatever the
// program starts in turn stays in that group, so the test can end all of it.
// A test never waits without a deadline, and never leaves a process behind:
// a group still alive when its ChildProcess goes is killed, and the test
// fails. A piped program takes lines from the test on its standard input and
// gives lines on its standard output.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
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
        // The standard input and output as pipes to the test (WriteLine,
        // ReadLine); then only the error output goes to `output`.
        bool piped = false;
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
        // The test's ends of the pipes stay with the test (close on exec).
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (options.piped) {
            if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
                m_spawnError = errno;
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            if (!m_output.empty())
                posix_spawn_file_actions_addopen(&actions, 2, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else if (!m_output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        if (m_spawnError == 0)
            m_spawnError = ::posix_spawn(&m_pid, m_arguments.front().c_str(), &actions, &attributes, argv.data(),
                                         envp.data());
        if (m_spawnError != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        for (const int fd : {in[0], out[1]})
            if (fd >= 0)
                ::close(fd);
        m_input = in[1];
        m_outputPipe = out[0];
    }

    ~ChildProcess()
    {
        for (const int fd : {m_input, m_outputPipe})
            if (fd >= 0)
                ::close(fd);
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

    // Whether `reached` holds within `deadline`, asked every few
    // milliseconds while the program runs; false at once when the program
    // ended without it (it is then waited for). The program is left running
    // when the deadline passes: the test fails, and its end kills the group.
    bool WaitFor(const std::function<bool()>& reached, std::chrono::steady_clock::duration deadline = kProgramDeadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (reached())
                return true;
            if (Ended() || std::chrono::steady_clock::now() >= end)
                return reached();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // What the program wrote to its output file so far.
    std::string Output() const
    {
        std::ifstream file(m_output);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Sends `signal` to the program's group while it runs.
    void Signal(int signal)
    {
        if (m_pid > 0 && !m_status)
            ::kill(-m_pid, signal);
    }

    // A piped program's next line of output, without its end; nullopt once
    // its output ended, or when no line came within `deadline`.
    std::optional<std::string> ReadLine(std::chrono::steady_clock::duration deadline = kProgramDeadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (const std::size_t cut = m_buffer.find('\n'); cut != std::string::npos) {
                std::string line = m_buffer.substr(0, cut);
                m_buffer.erase(0, cut + 1);
                return line;
            }
            if (ReadMore(end) != Read::More)
                return std::nullopt;
        }
    }
    // The lines until the program's output ends.
    std::vector<std::string> RestOfOutput()
    {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = ReadLine())
            lines.push_back(*line);
        return lines;
    }
    // Everything a piped program writes until its output ends, its last
    // line whether or not it ends; nullopt when it did not end in time.
    std::optional<std::string> RestOfText(std::chrono::steady_clock::duration deadline = kProgramDeadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            switch (ReadMore(end)) {
            case Read::More:
                continue;
            case Read::Ended:
                return std::exchange(m_buffer, {});
            case Read::TimedOut:
                return std::nullopt;
            }
        }
    }
    // Writes `line` and its end to a piped program's input.
    void WriteLine(const std::string& line = {})
    {
        const std::string text = line + "\n";
        if (m_input >= 0)
            (void)::write(m_input, text.data(), text.size());
    }

private:
    enum class Read { More, Ended, TimedOut };

    // Appends what the piped program wrote next to the buffer, waiting for
    // it until `end`.
    Read ReadMore(std::chrono::steady_clock::time_point end)
    {
        if (m_outputPipe < 0)
            return Read::Ended;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Read::TimedOut;
            pollfd readable{m_outputPipe, POLLIN, 0};
            const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return Read::Ended;
            if (ready == 0)
                return Read::TimedOut;
            char chunk[256];
            const ssize_t got = ::read(m_outputPipe, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return Read::Ended;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
            return Read::More;
        }
    }

    // Whether the program has ended (then its exit code is kept).
    bool Ended()
    {
        if (m_status || m_pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    std::vector<std::string> m_arguments;
    std::string m_output;
    int m_input = -1;
    int m_outputPipe = -1;
    std::string m_buffer;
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
