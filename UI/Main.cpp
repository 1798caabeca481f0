// The control panel program: the framework's host object for LApplication
// and the entry that runs it.
#include "Application.h"

#include "Application/FrameworkWinMain.h"

namespace {

// The process's one host object, made before the entry runs.
HV::MFCFrameworkApp<LApplication> g_host;

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand)
{
    return HV::FrameworkWinMain(instance, previous, commandLine, showCommand, -1);
}
