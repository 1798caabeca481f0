// The control panel as its users meet it, over the simulated device: the
// driver package installed, the device plugged in, then Velmora's own entry
// on the main thread. Headless (without a display, or when forced) it runs
// once in each skin, at 96 and at 192 dots per inch, each run in a process
// of its own, and plays the walk with its screenshots; on a display the
// panel stays open until the user closes it.
#include "DriverPackage.h"
#include "SessionOptions.h"
#include "Walk.h"
#include "XTestInput.h"

#include "PlatformControl.h"
#include "UiControl.h"
#include "paramlib/ParamBridgeControl.h"
#include "platform/WindowBackend.h"
#include "win32/Process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

namespace {

namespace fs = std::filesystem;
namespace pl = velmora::paramlib;
namespace vp = velmora::platform;
using panelsession::SessionOptions;

constexpr int kFailed = 1;
constexpr int kBadOption = 2;
constexpr std::int32_t kSampleRateList = 5;

struct Skin {
    const char* name;
    int dpi;
};
constexpr Skin kSkins[] = {{"Default_Kestrine", 96}, {"HighDPI_Kestrine", 192}};

pl::SimulatedDeviceConfig SessionDevice()
{
    pl::SimulatedDeviceConfig device;
    device.key = "Velmora";
    for (std::uint8_t i = 0; i < 16; ++i) {
        device.deviceId[i] = static_cast<std::uint8_t>(0x10 + i);
        device.instanceId[i] = static_cast<std::uint8_t>(0xF0 - i);
    }
    device.controlPath = "\\\\?\\usb#vid_1d6b&pid_0107#velmora";
    return device;
}

HV::Variant Typed(UINT type, const void* data, std::size_t size)
{
    HV::Variant value;
    value.SetTyped(type, data, size);
    return value;
}

// The device's rates as (current index 0, locked -1, 44100, 48000): the
// panel enables the rate choice for it.
HV::Variant SessionRateList()
{
    const std::int32_t current = 0;
    const std::int32_t locked = -1;
    const double rates[] = {44100.0, 48000.0};
    const HV::Variant elements[] = {Typed(HV::VariantType::Int32, &current, sizeof current),
                                    Typed(HV::VariantType::Int32, &locked, sizeof locked),
                                    Typed(HV::VariantType::Double, &rates[0], sizeof rates[0]),
                                    Typed(HV::VariantType::Double, &rates[1], sizeof rates[1])};
    HV::Variant list;
    list.SetArray(elements, 4);
    return list;
}

// One run of the panel in this process: the data root, the package, the
// device, then Velmora's entry; the walk on a thread of its own when asked.
int RunPanel(const fs::path& dataRoot, bool headless, int dpi, const fs::path* walkFolder)
{
    setenv("VELMORA_ROOT", dataRoot.c_str(), 1);
    if (vp::CurrentTimeMode() == vp::TimeMode::Unchosen)
        vp::UseRealTime();
    if (headless)
        vp::ForceWindowBackend(vp::WindowBackend::Headless);
    if (dpi > 0)
        vp::SetScreenDpi(dpi);
    velmora::tools::InstallDriverPackage();
    const pl::SimulatedDeviceConfig device = SessionDevice();
    pl::PlugDevice(device);
    pl::SetDeviceParam(device.key, kSampleRateList, SessionRateList());

    std::thread walk;
    if (walkFolder != nullptr)
        walk = std::thread([&] { panelsession::PlayWalk({*walkFolder, device}); });
    vp::SetCommandLine({});
    const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, vp::CommandLineArguments(), SW_SHOWDEFAULT);
    if (walk.joinable())
        walk.join();
    if (const std::size_t left = vp::Shutdown(); left != 0)
        std::fprintf(stderr, "%zu threads still running at exit\n", left);
    if (exitCode != 0)
        std::fprintf(stderr, "velmora_panel_session: Velmora exited with %d\n", exitCode);
    return exitCode == 0 ? 0 : kFailed;
}

// Runs `body` in a child process and gives its exit code.
template <class Body>
int InChild(Body body)
{
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return kFailed;
    if (child == 0) {
        // The panel ends with the session, however the session ends: a
        // killed session leaves no panel behind.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            std::_Exit(kFailed);
        const int code = body();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return kFailed;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
}

// A fresh data folder, or the one the options name.
fs::path MakeDataRoot(const SessionOptions& options, const char* run, bool& temporary)
{
    if (!options.dataRoot.empty()) {
        temporary = false;
        return fs::path(options.dataRoot) / run;
    }
    std::string pattern = (fs::temp_directory_path() / "velmora-panel-XXXXXX").string();
    temporary = mkdtemp(pattern.data()) != nullptr;
    return temporary ? fs::path(pattern) : fs::path();
}

int RunHeadless(const SessionOptions& options)
{
    for (const Skin& skin : kSkins) {
        bool temporary = false;
        const fs::path dataRoot = MakeDataRoot(options, skin.name, temporary);
        const fs::path folder = fs::path(options.screenshots) / skin.name;
        std::error_code error;
        fs::create_directories(folder, error);
        fs::create_directories(dataRoot, error);
        if (dataRoot.empty() || error) {
            std::fprintf(stderr, "velmora_panel_session: cannot make %s or the data folder\n", folder.c_str());
            return kFailed;
        }
        std::printf("=== %s at %d dots per inch\n", skin.name, skin.dpi);
        const int code = InChild([&] { return RunPanel(dataRoot, true, skin.dpi, &folder); });
        if (temporary)
            fs::remove_all(dataRoot, error);
        if (code != 0)
            return code;
    }
    return 0;
}

int RunOnDisplay(const SessionOptions& options)
{
    if (!panelsession::DisplayOpens()) {
        std::fprintf(stderr, "velmora_panel_session: cannot open the display \"%s\"\n", std::getenv("DISPLAY"));
        return kFailed;
    }
    vp::ForceWindowBackend(vp::WindowBackend::X11);
    bool temporary = false;
    const fs::path dataRoot = MakeDataRoot(options, "display", temporary);
    const fs::path folder = fs::path(options.screenshots) / "display";
    std::error_code error;
    fs::create_directories(dataRoot, error);
    if (options.walk)
        fs::create_directories(folder, error);
    const int code = InChild([&] { return RunPanel(dataRoot, false, options.dpi, options.walk ? &folder : nullptr); });
    if (temporary)
        fs::remove_all(dataRoot, error);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = panelsession::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "velmora_panel_session: %s\n%s", error.c_str(), panelsession::kUsage);
        return kBadOption;
    }
    const char* display = std::getenv("DISPLAY");
    const bool onDisplay = !options->headless && display != nullptr && *display != '\0';
    return onDisplay ? RunOnDisplay(*options) : RunHeadless(*options);
}
