// Which window layer a process draws through: X11 when DISPLAY names a
// display, headless (windows as images in memory) otherwise. A program, or a
// test program's main, may force either before its first window; the window
// layer fixes the choice when it makes that window, and it holds for the rest
// of the process.
#pragma once

#include "PlatformExport.h"

#include <optional>

namespace velmora::platform {

enum class WindowBackend { Headless, X11 };

// The rule: the forced backend, else X11 when `display` (DISPLAY's value, or
// null when unset) names a display, else headless.
VELMORA_CORE_API WindowBackend ChooseWindowBackend(std::optional<WindowBackend> forced, const char* display);
// Forces `backend`. Before the first window the last call wins; afterwards
// only the backend in use is accepted: false for the other, nothing changes.
VELMORA_CORE_API bool ForceWindowBackend(WindowBackend backend);
// The backend, fixed by its first call (the window layer makes it for the
// first window) by the rule above.
VELMORA_CORE_API WindowBackend FixWindowBackend();

} // namespace velmora::platform
