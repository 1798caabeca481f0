// Programs a test starts, each in a process group of its own: whatever the
// program starts in turn stays in that group, so the test can end all of it.
// A test never waits without a deadline, and never leaves a process behind:
// a group still alive when its ChildProcess goes is killed, and the test
// fails. A piped program takes lines from the test on its standard input and
// gives lines on its standard output. When the test has failed, a program's
// end shows how it ended and what it wrote to its output file, which would
// otherwise go with the test's data root.
//
// A test signals only processes it started and has not reaped. Once reaped,
// a program's id is free, and the system soon gives it to another process
// (another test's program, a compiler of a build beside, any process of the
// user), which may lead a group of that id: a signal to the id or to the
// group would reach that process, and a probe with signal 0 would find it. So
// the end of a program is only looked at (waitid with WNOWAIT), which leaves
// it a zombie that keeps its id and with it the group's; the group is
// signalled, checked and killed only while it does, and the program is
// reaped last, at the ChildProcess's end, after which nothing signals that id
// or group again.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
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
        std::lock_guard lock(m_lock);
        const bool running = !EndedLocked();
        if (running) {
            ADD_FAILURE() << m_arguments.front() << " was still running at the end of the test";
            KillLocked("still running at the end of the test");
        }
        if (m_lost) {
            ADD_FAILURE() << m_arguments.front() << " was reaped outside ChildProcess";
        } else if (!m_reaped) {
            if (const std::string left = running ? std::string() : OthersInGroup(); !left.empty())
                ADD_FAILURE() << m_arguments.front() << " left processes behind:" << left;
            // Whatever is left of the group goes with the test, while the
            // unreaped program still holds the group's id.
            ::kill(-m_pid, SIGKILL);
            if (m_status)
                ReapLocked();
            else
                ADD_FAILURE() << m_arguments.front() << " did not end when killed; it is left unreaped";
        }
        if (::testing::Test::HasFailure())
            std::cout << WhatItShowsLocked() << std::flush;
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
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            {
                std::lock_guard lock(m_lock);
                if (m_pid <= 0 || EndedLocked())
                    return m_status;
                if (std::chrono::steady_clock::now() >= end) {
                    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(deadline);
                    KillLocked("still running after " + std::to_string(waited.count()) + " ms");
                    return std::nullopt;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // How the program ended, for a failing check's message: "exited with
    // code 3", "ended by signal 11 (Segmentation fault)", ...
    std::string Ending()
    {
        std::lock_guard lock(m_lock);
        EndedLocked();
        return EndingLocked();
    }

    // Whether `reached` holds within `deadline`, asked every few
    // milliseconds while the program runs; false at once when the program
    // ended without it (how it ended is then kept). The program is left
    // running when the deadline passes: the test fails, and its end kills the
    // group.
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
        std::lock_guard lock(m_lock);
        if (m_pid > 0 && !m_reaped && !m_status)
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
        std::lock_guard lock(m_lock);
        return EndedLocked();
    }

    // Whether the program has ended, looked at without reaping it; how it
    // ended is kept.
    bool EndedLocked()
    {
        if (m_status || m_reaped || m_pid <= 0)
            return true;
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR) {
                // Something else reaped it: its id is no longer the test's.
                m_reaped = true;
                m_lost = true;
                m_status = -1;
                return true;
            }
        }
        if (info.si_pid != m_pid)
            return false;
        m_status = info.si_code == CLD_EXITED ? info.si_status : -1;
        m_signal = info.si_code == CLD_EXITED ? 0 : info.si_status;
        return true;
    }

    // Kills the program's whole group, its unreaped leader holding the id,
    // and waits a bounded time for the leader to end (SIGKILL cannot be
    // caught; only a process stuck in the kernel outlasts it).
    void KillLocked(const std::string& why)
    {
        if (m_reaped || m_pid <= 0)
            return;
        m_ending = "was killed: " + why;
        ::kill(-m_pid, SIGKILL);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!EndedLocked() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Reaps the ended program: from here on its id is not the test's.
    void ReapLocked()
    {
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }

    // The live processes of the program's group other than the program
    // itself ("\n  <pid> <name>" each), read from /proc: the ended program's
    // zombie is still a member, so a signal 0 to the group would always
    // find one.
    std::string OthersInGroup() const
    {
        std::string list;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(m_pid))
                continue;
            std::ifstream file(entry.path() / "stat");
            std::string stat;
            std::getline(file, stat);
            // pid (name) state ppid pgrp ...: the name may hold spaces.
            const std::size_t open = stat.find('(');
            const std::size_t close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open)
                continue;
            char state = 0;
            long parent = 0;
            long group = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) == 3 &&
                group == m_pid && state != 'Z' && state != 'X')
                list += "\n  " + pid + " " + stat.substr(open + 1, close - open - 1);
        }
        return list;
    }

    std::string EndingLocked() const
    {
        std::string ending;
        if (m_lost)
            ending = "was reaped outside ChildProcess: how it ended is not known";
        else if (!m_status)
            ending = "is still running";
        else if (m_signal != 0)
            ending = "ended by signal " + std::to_string(m_signal) + " (" + ::strsignal(m_signal) + ")";
        else
            ending = "exited with code " + std::to_string(*m_status);
        if (!m_ending.empty())
            ending += "; it " + m_ending;
        return ending;
    }

    // What a failing test shows of the program: how it ended and the end of
    // what it wrote to its output file.
    std::string WhatItShowsLocked() const
    {
        std::string shown = m_arguments.front() + " " + EndingLocked();
        if (m_output.empty())
            return shown + "\n";
        std::string text = Output();
        constexpr std::size_t kShown = 64 * 1024;
        if (text.size() > kShown)
            text = "[... " + std::to_string(text.size() - kShown) + " bytes left out]" +
                   text.substr(text.size() - kShown);
        shown += "; what it wrote to " + m_output + (text.empty() ? std::string(": nothing") : ":\n" + text);
        return shown + "\n";
    }

    std::vector<std::string> m_arguments;
    std::string m_output;
    int m_input = -1;
    int m_outputPipe = -1;
    std::string m_buffer;
    pid_t m_pid = -1;
    int m_spawnError = 0;
    // Guards what follows: a test may signal the program from one thread
    // while another waits for it.
    std::mutex m_lock;
    std::optional<int> m_status;
    int m_signal = 0;      // the signal that ended it, 0 for an exit
    bool m_reaped = false; // its id is no longer the test's
    bool m_lost = false;   // reaped by something else, its end unknown
    std::string m_ending;  // why the test killed it, when it did
};

struct ProgramRun {
    int status = -1;    // the exit code; -1 when it ended by a signal or did not end by itself in time
    std::string output; // what it printed, and how it ended when not by an exit: shown when a check fails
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
    else if (*status == -1)
        output += "\n(" + child.Ending() + ")";
    return {status.value_or(-1), std::move(output)};
}

} // namespace velmora::test
