// The driver's pool tags. A tag is four characters that read in order in a
// memory dump of the pool header.
#pragma once

#include <wdm.h>

constexpr ULONG MakePoolTag(const char (&text)[5])
{
    return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

// Objects, tables and everything else the driver allocates.
constexpr ULONG DRIVER_POOL_TAG = MakePoolTag("Vlmd");
// The planes of the sample rings.
constexpr ULONG RING_POOL_TAG = MakePoolTag("Vlmr");
