// HV::GetLongPathName, the strings' one call into the Win32 file services.
#include "Utilities/Storage/StringT.h"

#include <windows.h>

namespace HV {

StringT<char16_t, char> GetLongPathName(const StringT<char16_t, char>& path)
{
    WCHAR longPath[MAX_PATH] = {};
    const DWORD length = ::GetLongPathNameW(path.GetData(), longPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return StringT<char16_t, char>();
    return StringT<char16_t, char>(longPath);
}

} // namespace HV
