// The probe program as a process of the tests: started with a script and
// arguments in the tests' data root, its standard input and output piped.
#pragma once

#include <csignal>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::test {

// A running probe program: its standard input and output, its exit code.
class Probe
{
public:
    // Headless unless `onDisplay`: then on the display the tests run on.
    Probe(const std::string& script, const std::vector<std::string>& arguments = {}, bool onDisplay = false)
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = PROBE_PROGRAM;
        std::vector<std::string> args = arguments;
        std::vector<char*> argv{program.data()};
        for (std::string& argument : args)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "PROBE_SCRIPT=", 13) != 0 &&
                (onDisplay || std::strncmp(*entry, "DISPLAY=", 8) != 0))
                environment.push_back(*entry);
        std::string entry = "PROBE_SCRIPT=" + script;
        environment.push_back(entry.data());
        environment.push_back(nullptr);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environment.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = out[0];
    }
    ~Probe()
    {
        if (m_pid > 0 && !m_exitCode) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_input, m_output})
            if (fd >= 0)
                ::close(fd);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool Started() const { return m_pid > 0; }
    // The next line of output (without its end); nullopt once the output
    // ended. Waits as long as it takes: a hung program meets the test's
    // time-out.
    std::optional<std::string> ReadLine()
    {
        for (;;) {
            if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            char chunk[256];
            const ssize_t got = ::read(m_output, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    std::vector<std::string> RestOfOutput()
    {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = ReadLine())
            lines.push_back(*line);
        return lines;
    }
    void WriteLine() { (void)::write(m_input, "\n", 1); }
    // The exit code; -1 when the program did not end by itself.
    int Wait()
    {
        if (!m_exitCode) {
            int status = 0;
            m_exitCode = ::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return *m_exitCode;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
    std::optional<int> m_exitCode;
};

} // namespace velmora::test
