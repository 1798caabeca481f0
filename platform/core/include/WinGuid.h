// GUIDs, shared by user and kernel mode: interface, property-set and
// event-set identifiers.
#pragma once

#include "WinTypes.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    // Compares each field in turn and returns false at the first difference; being constexpr, it
    // can also be used in constant expressions.
    friend constexpr bool operator==(const GUID& a, const GUID& b) noexcept
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
using LPGUID = GUID*;
using LPCGUID = const GUID*;
using REFGUID = const GUID&;
using IID = GUID;
using REFIID = const IID&;
using CLSID = GUID;
using REFCLSID = const CLSID&;

// Holds the layout to the 16 bytes of a Windows GUID: four, two, two and eight bytes with no
// padding.
static_assert(sizeof(GUID) == 16);

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) noexcept
{
    return a == b;
}
