/*
 * Chooses the window backend once for the process. A forced backend wins, otherwise a non-empty
 * DISPLAY selects X11 and anything else Headless. After FixWindowBackend has settled the choice,
 * ForceWindowBackend only reports whether the fixed backend matches.
 */
#include "platform/WindowBackend.h"

#include <cstdlib>
#include <mutex>

namespace velmora::platform {

namespace {

struct Choice {
    std::mutex lock;
    std::optional<WindowBackend> forced;
    std::optional<WindowBackend> fixed;
};

Choice& State()
{
    static auto* choice = new Choice;
    return *choice;
}

} // namespace

WindowBackend ChooseWindowBackend(std::optional<WindowBackend> forced, const char* display)
{
    if (forced)
        return *forced;
    // For example, DISPLAY ":0" gives X11; unset or "" gives Headless.
    return display != nullptr && *display != 0 ? WindowBackend::X11 : WindowBackend::Headless;
}

bool ForceWindowBackend(WindowBackend backend)
{
    Choice& choice = State();
    std::lock_guard guard(choice.lock);
    if (choice.fixed)
        return *choice.fixed == backend;
    choice.forced = backend;
    return true;
}

WindowBackend FixWindowBackend()
{
    Choice& choice = State();
    std::lock_guard guard(choice.lock);
    if (!choice.fixed)
        choice.fixed = ChooseWindowBackend(choice.forced, std::getenv("DISPLAY"));
    return *choice.fixed;
}

} // namespace velmora::platform
