// The probe program as a process of its own, on real time. PROBE_SCRIPT, a
// list of words separated by commas, tells it what to do beyond starting:
//   hold             print "starting" as start-up begins, then wait for a line
//                    on the standard input
//   minimise         minimise the main window before the loop
//   quit             ask to exit as the loop starts
//   startup=<hex>    the start-up's answer
// It prints "ready" once its window is shown, and "copy data <text>" and
// "iconic <0|1>" when a second start hands over its command line (and then
// exits).
#include "ProbeProgram.h"

#include <cstdio>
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
        } else if (word.rfind("startup=", 0) == 0) {
            Script().startupResult = static_cast<HRESULT>(std::stoul(word.substr(8), nullptr, 16));
        }
    }
    Script().beforeLoop = [minimise, quit](ProbeApplication& application) {
        if (minimise)
            ShowWindow(application.GetMainWindowHandle(), SW_MINIMIZE);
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
