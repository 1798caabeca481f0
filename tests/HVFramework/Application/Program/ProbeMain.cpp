// The probe program as a process of its own, on real time. PROBE_SCRIPT, a
// list of words separated by commas, tells it what to do beyond starting:
//   hold             print "starting" as start-up begins, then wait for a line
//                    on the standard input
//   minimise         minimise the main window before the loop
//   alt-f4           press Alt+F4 as the loop starts (the window layer's own
//                    input, as a person gives it)
//   close            post the system close command to the main window as the
//                    loop starts
//   move=<x>:<y>     move the main window to (x, y), 500 x 400, before the loop
//   startup=<hex>    the start-up's answer
//   renderer=<n>     the main window's renderer type
//   rect             print the main window's rectangle ("rect l t r b") with
//                    "ready"
//   events           print "event shutdown" as the application shuts down and
//                    "event destroyed" as its object ends
// It prints "ready" once its window is shown, and "copy data <text>" and
// "iconic <0|1>" when a second start hands over its command line (and then
// closes its main window). The program always ends through its main window:
// the application decides at its next idle pass.
#include "ProbeProgram.h"

#include "UiControl.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace velmora::test {
namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The user's system close command (the close box or the window menu).
void Close(ProbeApplication& application)
{
    PostMessageW(application.GetMainWindowHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void PressAltF4()
{
    velmora::platform::InjectKey(VK_MENU, true);
    velmora::platform::InjectKeyStroke(VK_F4);
    velmora::platform::InjectKey(VK_MENU, false);
}

bool ReadScript()
{
    const char* text = std::getenv("PROBE_SCRIPT");
    std::istringstream words(text != nullptr ? text : "");
    bool minimise = false;
    bool altF4 = false;
    bool close = false;
    std::optional<POINT> move;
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
        } else if (word == "alt-f4") {
            altF4 = true;
        } else if (word == "close") {
            close = true;
        } else if (word.rfind("move=", 0) == 0) {
            const std::size_t colon = word.find(':');
            move = POINT{std::stoi(word.substr(5)), std::stoi(word.substr(colon + 1))};
        } else if (word == "rect") {
            rect = true;
        } else if (word == "events") {
            Script().onEvent = [](const std::string& event) {
                if (event == "shutdown" || event == "destroyed")
                    Say("event " + event);
            };
        } else if (word.rfind("renderer=", 0) == 0) {
            Script().rendererType = std::stoi(word.substr(9));
        } else if (word.rfind("startup=", 0) == 0) {
            Script().startupResult = static_cast<HRESULT>(std::stoul(word.substr(8), nullptr, 16));
        }
    }
    Script().beforeLoop = [minimise, altF4, close, move, rect](ProbeApplication& application) {
        if (move)
            MoveWindow(application.GetMainWindowHandle(), move->x, move->y, 500, 400, TRUE);
        if (minimise)
            ShowWindow(application.GetMainWindowHandle(), SW_MINIMIZE);
        if (rect) {
            RECT place{};
            GetWindowRect(application.GetMainWindowHandle(), &place);
            Say("rect " + std::to_string(place.left) + " " + std::to_string(place.top) + " " +
                std::to_string(place.right) + " " + std::to_string(place.bottom));
        }
        Say("ready");
        if (altF4)
            PressAltF4();
        if (close)
            Close(application);
    };
    Script().onCopyData = [](ProbeApplication& application, const std::string& text) {
        Say("copy data " + text);
        Say(std::string("iconic ") + (IsIconic(application.GetMainWindowHandle()) ? "1" : "0"));
        Close(application);
    };
    return true;
}

[[maybe_unused]] const bool g_scriptRead = ReadScript();

} // namespace
} // namespace velmora::test
