// Processes a test starts: each leads a process group of its own, which goes
// whole when the test lets go of it, and every wait on one has a deadline, so
// a process that hangs fails the test instead of holding it. A piped process
// takes lines on its standard input, gives lines on its standard output, and
// keeps what it writes to its standard error.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::test {

// How long a test waits for a line or an exit: far more than any run needs,
// under the sanitizers on a busy machine.
inline constexpr std::chrono::seconds kProcessDeadline{120};

class TestProcess
{
public:
    TestProcess() = default;
    ~TestProcess() { Kill(); }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // The exit code; -1 when the process did not end by itself (killed, or
    // still running at the deadline, when its group is killed).
    int Wait()
    {
        if (m_exitCode || m_pid <= 0)
            return m_exitCode.value_or(-1);
        const auto deadline = std::chrono::steady_clock::now() + kProcessDeadline;
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid) {
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return *m_exitCode;
            }
            if (ended < 0 || std::chrono::steady_clock::now() > deadline) {
                Kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Ends the whole group at once.
    void Kill()
    {
        if (m_pid <= 0 || m_exitCode)
            return;
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_exitCode = -1;
    }

    // This process's environment without the variables `drop` names.
    static std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& drop)
    {
        std::vector<std::string> kept;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            bool dropped = false;
            for (const std::string& name : drop)
                dropped = dropped || std::strncmp(*entry, (name + "=").c_str(), name.size() + 1) == 0;
            if (!dropped)
                kept.emplace_back(*entry);
        }
        return kept;
    }

    // A line from `fd`, with what was read before it in `buffer`; nullopt
    // once the output ended or the deadline passed.
    static std::optional<std::string> ReadLineFrom(int fd, std::string& buffer)
    {
        const auto deadline = std::chrono::steady_clock::now() + kProcessDeadline;
        for (;;) {
            if (const std::size_t end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd readable{fd, POLLIN, 0};
            const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::nullopt;
            char chunk[256];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

protected:
    // Starts `program` (searched on the path) with `arguments` and
    // `environment`; `actions` arranges its descriptors.
    void Spawn(const std::string& program, const std::vector<std::string>& arguments,
               std::vector<std::string> environment, posix_spawn_file_actions_t& actions)
    {
        std::vector<std::string> args = arguments;
        std::string name = program;
        std::vector<char*> argv{name.data()};
        for (std::string& argument : args)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (::posix_spawnp(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attributes);
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
};

// A process with its standard input and output piped to the test and its
// standard error kept in a file.
class PipedProcess : public TestProcess
{
public:
    PipedProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment)
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0)
            return;
        if (::pipe(out) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        char errors[] = "/tmp/test-process-stderr-XXXXXX";
        const int errorFile = ::mkstemp(errors);
        if (errorFile >= 0)
            m_errorPath = errors;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (errorFile >= 0)
            posix_spawn_file_actions_adddup2(&actions, errorFile, 2);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        Spawn(program, arguments, environment, actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (errorFile >= 0)
            ::close(errorFile);
        m_input = in[1];
        m_output = out[0];
    }
    ~PipedProcess()
    {
        Kill();
        for (int fd : {m_input, m_output})
            if (fd >= 0)
                ::close(fd);
        if (!m_errorPath.empty())
            std::remove(m_errorPath.c_str());
    }

    // The next line of output (without its end); nullopt once the output
    // ended, or when none came by the deadline.
    std::optional<std::string> ReadLine() { return ReadLineFrom(m_output, m_buffer); }
    std::vector<std::string> RestOfOutput()
    {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = ReadLine())
            lines.push_back(*line);
        return lines;
    }
    void WriteLine() { (void)::write(m_input, "\n", 1); }
    // What the process wrote to its standard error so far.
    std::string ErrorOutput() const
    {
        std::ifstream file(m_errorPath, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
    std::string m_errorPath;
};

} // namespace velmora::test
