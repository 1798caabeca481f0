// The system parameters that describe fonts.
#include "FontParameters.h"

#include "win32/Errors.h"

#include <mutex>

namespace velmora::platform {

namespace {

struct Parameters {
    std::mutex lock;
    // A negative height asks for a character height of 12 logical units, as LOGFONTW reads it.
    // SetIconTitleFont replaces the whole structure.
    LOGFONTW iconTitleFont{-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI"};
};

Parameters& State()
{
    static auto* parameters = new Parameters;
    return *parameters;
}

} // namespace

void SetIconTitleFont(const LOGFONTW& font)
{
    std::lock_guard guard(State().lock);
    State().iconTitleFont = font;
}

BOOL GetIconTitleFont(UINT size, PVOID out)
{
    // Size must be exactly sizeof(LOGFONTW). The copy goes out under the lock, so a concurrent
    // SetIconTitleFont never yields a half-written font.
    if (out == nullptr || size != sizeof(LOGFONTW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(State().lock);
    *static_cast<LOGFONTW*>(out) = State().iconTitleFont;
    return TRUE;
}

} // namespace velmora::platform
