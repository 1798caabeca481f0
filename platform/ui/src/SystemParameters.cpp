// System parameters.
#include "ui/SystemParameters.h"

#include "win32/Errors.h"

#include <mutex>

namespace velmora::platform {

namespace {

struct Parameters {
    std::mutex lock;
    LOGFONTW iconTitleFont{-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI"};
};

Parameters& State()
{
    static auto* parameters = new Parameters;
    return *parameters;
}

// Copies a parameter's value out to the caller's structure of `size` bytes.
template <typename Value>
BOOL Answer(const Value& value, UINT size, PVOID out)
{
    if (out == nullptr || size != sizeof(Value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<Value*>(out) = value;
    return TRUE;
}

} // namespace

void SetIconTitleFont(const LOGFONTW& font)
{
    std::lock_guard guard(State().lock);
    State().iconTitleFont = font;
}

} // namespace velmora::platform

extern "C" {

BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID value, UINT)
{
    velmora::platform::Parameters& parameters = velmora::platform::State();
    std::lock_guard guard(parameters.lock);
    switch (action) {
    case SPI_GETICONTITLELOGFONT:
        return velmora::platform::Answer(parameters.iconTitleFont, param, value);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

} // extern "C"
