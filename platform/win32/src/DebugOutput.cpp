/*
 * Forwards debug output to the platform's debug writer, converting wide text from UTF-16 to UTF-8;
 * null text writes nothing.
 */
#include "win32/DebugOutput.h"

#include "platform/DebugOutput.h"
#include "platform/Text.h"

#include <string_view>

extern "C" {

void WINAPI OutputDebugStringA(LPCSTR text)
{
    if (text != nullptr)
        velmora::platform::WriteDebugOutput(text);
}

void WINAPI OutputDebugStringW(LPCWSTR text)
{
    if (text != nullptr)
        velmora::platform::WriteDebugOutput(velmora::platform::Utf16ToUtf8(std::u16string_view(text)));
}

} // extern "C"
