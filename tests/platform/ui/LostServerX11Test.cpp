// A program whose X server goes away while it still writes to it (a paint,
// an OpenGL frame, a title): the write fails and the connection is found
// broken, as a read finds it, and the windows the server showed end in
// order. A broken pipe never ends the program, as it never does on Windows.
#include "ui/Windows.h"
#include "platform/WindowBackend.h"
// After the platform's headers: Xlib defines Status and Bool as macros.
#include "X11Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The program, in a process of its own: a window on `display`; once the
// test says the server is gone, a request, then messages until the window
// has ended. Its exit code: 0 when the window ended within the bound.
[[noreturn]] void RunProgram(const std::string& display, int ready, int gone)
{
    ::setenv("DISPLAY", display.c_str(), 1);
    if (!velmora::platform::ForceWindowBackend(velmora::platform::WindowBackend::X11))
        ::_exit(3);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"LostServerWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, u"LostServerWindow", u"before", WS_POPUP | WS_VISIBLE, 10, 10, 120, 80, nullptr,
                                  nullptr, nullptr, nullptr);
    if (window == nullptr)
        ::_exit(4);
    // What a request to a server that went away meets, whichever thread
    // writes it before any read has found the server gone: a socket whose
    // other end is closed. The write fails; it does not end the program.
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        ::_exit(7);
    ::close(sockets[1]);
    char byte = 1;
    if (::write(sockets[0], &byte, 1) != -1 || errno != EPIPE)
        ::_exit(8);
    ::close(sockets[0]);
    if (::write(ready, &byte, 1) != 1 || ::read(gone, &byte, 1) != 1)
        ::_exit(5);
    SetWindowTextW(window, u"after");
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (IsWindow(window) && std::chrono::steady_clock::now() < end) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(1ms);
    }
    ::_exit(IsWindow(window) ? 6 : 0);
}

// Whether `fd` has a byte to read within the bound.
bool Readable(int fd)
{
    pollfd readable{fd, POLLIN, 0};
    return ::poll(&readable, 1, 60'000) == 1;
}

TEST(X11LostServer, AWriteToAServerThatWentAwayFailsAndTheWindowsEndInOrder)
{
    velmora::test::OwnXServer server;
    ASSERT_TRUE(server.display) << "Xvfb did not start";
    // Sockets, so that a word to a program that ended fails instead of
    // ending the test.
    int ready[2];
    int gone[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ready), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, gone), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0)
        RunProgram(*server.display, ready[1], gone[0]);
    ::close(ready[1]);
    ::close(gone[0]);

    char byte = 0;
    const bool shown = Readable(ready[0]) && ::read(ready[0], &byte, 1) == 1;
    EXPECT_TRUE(shown) << "the program's window did not come, or the program ended";
    server.GoAway();
    if (shown)
        EXPECT_EQ(::send(gone[1], &byte, 1, MSG_NOSIGNAL), 1);
    ::close(ready[0]);
    ::close(gone[1]);

    // Waited for within a bound; killed, while still unreaped, if it outlasts it.
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 90s;
    while (::waitpid(program, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(program, SIGKILL);
            ::waitpid(program, &status, 0);
            ADD_FAILURE() << "the program did not end";
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the program was ended by signal " << WTERMSIG(status) << " (" << ::strsignal(WTERMSIG(status))
                      << ")";
    else
        EXPECT_EQ(WEXITSTATUS(status), 0) << "0: its window ended in order";
}

} // namespace
