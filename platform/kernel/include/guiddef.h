// Globally unique identifiers, as interfaces and property sets name them.
// Guarded by GUID_DEFINED, the macro every header that declares GUID checks,
// so that two headers declaring it can meet in one source.
#pragma once

#include "WinTypes.h"

#ifndef GUID_DEFINED
#define GUID_DEFINED
struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
};
using LPGUID = GUID*;
using LPCGUID = const GUID*;
using REFGUID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return true;
}

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#endif
