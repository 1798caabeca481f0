// The probe program as a process of its own, on real time. PROBE_SCRIPT, a
// list of words separated by commas, tells it what to do beyond starting:
//   hold             print "starting" as start-up begins, then wait for a line
//                    on the standard input
//   minimise         minimise the main window before the loop
//   quit             ask to exit as the loop starts
//   startup=<hex>    the start-up's answer
//   renderer=<n>     the main window's renderer type
//   rect             print the main window's rectangle ("rect l t r b") with
//                    "ready"
//   stdin-quit       ask to exit once a line arrives on the standard input
// It prints "ready" once its window is shown, and "copy data <text>" and
// "iconic <0|1>" when a second start hands over its command line (and then
// exits).
#include "ProbeProgram.h"

#include <cstdio>
#include <poll.h>
#include <cstdlib>
#include <sstream>
#include <string>

namespace velmora::test {
namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool ReadScript()
{
    const char* text = std::getenv("PROBE_SCRIPT");
    std::istringstream words(text != nullptr ? text : "");
    bool minimise = false;
    bool quit = false;
    bool rect = false;
    for (std::string word; std::getline(words, word, ',');) {
        if (word == "hold") {
            Script().duringStartup = [](ProbeApplication&) {
                Say("starting");
                char line[16];
                (void)std::fgets(line, sizeof line, stdin);
            };
        } else if (word == "minimise") {
            minimise = true;
        } else if (word == "quit") {
            quit = true;
        } else if (word == "rect") {
            rect = true;
        } else if (word == "stdin-quit") {
            Script().afterIdle = [](ProbeApplication& application, bool, bool more) {
                pollfd input{0, POLLIN, 0};
                if (!application.IsExiting() && ::poll(&input, 1, 0) == 1)
                    application.OnExitRequest();
                return more;
            };
        } else if (word.rfind("renderer=", 0) == 0) {
            Script().rendererType = std::stoi(word.substr(9));
        } else if (word.rfind("startup=", 0) == 0) {
            Script().startupResult = static_cast<HRESULT>(std::stoul(word.substr(8), nullptr, 16));
        }
    }
    Script().beforeLoop = [minimise, quit, rect](ProbeApplication& application) {
        if (minimise)
            ShowWindow(application.GetMainWindowHandle(), SW_MINIMIZE);
        if (rect) {
            RECT place{};
            GetWindowRect(application.GetMainWindowHandle(), &place);
            Say("rect " + std::to_string(place.left) + " " + std::to_string(place.top) + " " +
                std::to_string(place.right) + " " + std::to_string(place.bottom));
        }
        Say("ready");
        if (quit)
            application.OnExitRequest();
    };
    Script().onCopyData = [](ProbeApplication& application, const std::string& text) {
        Say("copy data " + text);
        Say(std::string("iconic ") + (IsIconic(application.GetMainWindowHandle()) ? "1" : "0"));
        application.OnExitRequest();
    };
    return true;
}

[[maybe_unused]] const bool g_scriptRead = ReadScript();

} // namespace
} // namespace velmora::test
