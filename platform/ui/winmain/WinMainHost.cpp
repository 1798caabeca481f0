// The process entry of a windowed program: the Windows command line is built
// from the arguments (the program's quoted path, then each argument quoted as
// Windows programs split them back), and the program's wWinMain runs with
// the arguments part of it, as the C run-time's start-up calls it on Windows,
// on real time.
#include "PlatformControl.h"
#include "platform/Clock.h"
#include "afxwin.h"
#include "ui/Resources.h"
#include "win32/Process.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // A program runs on the wall clock, unless a test program chose before.
    if (velmora::platform::CurrentTimeMode() == velmora::platform::TimeMode::Unchosen)
        velmora::platform::UseRealTime();
    velmora::platform::SetCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    const int exitCode =
        wWinMain(GetModuleHandleW(nullptr), nullptr, velmora::platform::CommandLineArguments(), SW_SHOWDEFAULT);
    if (const std::size_t left = velmora::platform::Shutdown(); left != 0)
        std::fprintf(stderr, "%zu threads still running at exit\n", left);
    return exitCode;
}
