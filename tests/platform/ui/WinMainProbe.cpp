// A windowed program for the host's tests: prints the command line it was
// given and the whole one (UTF-8, a line each) and ends with 7.
#include "afxwin.h"
#include "platform/Text.h"
#include "win32/Process.h"

#include <cstdio>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand)
{
    std::printf("%s\n%s\n%d %d %d\n", velmora::platform::Utf16ToUtf8(GetCommandLineW()).c_str(),
                velmora::platform::Utf16ToUtf8(commandLine).c_str(), instance != nullptr, previous != nullptr,
                showCommand);
    return 7;
}
