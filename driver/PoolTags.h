// The driver's pool tags. A tag is four characters that read in order in a
// memory dump of the pool header.
#pragma once

#include <wdm.h>

constexpr ULONG MakePoolTag(const char (&text)[5])
{
    ULONG tag = 0;
    for (int i = 3; i >= 0; --i)
        tag = tag << 8 | static_cast<UCHAR>(text[i]);
    return tag;
}

// Objects, tables and everything else the driver allocates.
constexpr ULONG DRIVER_POOL_TAG = MakePoolTag("Vlmd");
// The planes of the sample rings.
constexpr ULONG RING_POOL_TAG = MakePoolTag("Vlmr");
