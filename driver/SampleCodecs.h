// How each sample layout reads into and writes from the scaled value (a
// 32-bit value with the sample's bits at the top), and the arithmetic of gains
// and peaks. Internal to the format kernels.
//
// Everything here has internal linkage: the kernels are compiled once per
// instruction set (see KernelTables.h), and no copy built for one may stand in
// for another at link time.
#pragma once

#include "SampleFormat.h"

#include <bit>
#include <cstring>

namespace sample_codecs {
namespace {

// Samples are assembled from bytes by shifts; the native loads used for the
// little-endian layouts assume a little-endian processor, as every Windows
// target is.
static_assert(std::endian::native == std::endian::little);

inline ULONG Byte(const BYTE* p, int i)
{
    return static_cast<ULONG>(p[i]);
}

struct Le16 {
    static constexpr ULONG kBytes = 2;
    static constexpr bool kBigEndian = false;
    static constexpr bool kQuadlet = false;
    static ULONG Read(const BYTE* p)
    {
        USHORT value;
        std::memcpy(&value, p, 2);
        return static_cast<ULONG>(value) << 16;
    }
    static void Write(BYTE* p, ULONG v)
    {
        const USHORT value = static_cast<USHORT>(v >> 16);
        std::memcpy(p, &value, 2);
    }
};

struct Le24 {
    static constexpr ULONG kBytes = 3;
    static constexpr bool kBigEndian = false;
    static constexpr bool kQuadlet = false;
    static ULONG Read(const BYTE* p) { return Byte(p, 0) << 8 | Byte(p, 1) << 16 | Byte(p, 2) << 24; }
    static void Write(BYTE* p, ULONG v)
    {
        p[0] = static_cast<BYTE>(v >> 8);
        p[1] = static_cast<BYTE>(v >> 16);
        p[2] = static_cast<BYTE>(v >> 24);
    }
};

struct Le32 {
    static constexpr ULONG kBytes = 4;
    static constexpr bool kBigEndian = false;
    static constexpr bool kQuadlet = false;
    static ULONG Read(const BYTE* p)
    {
        ULONG value;
        std::memcpy(&value, p, 4);
        return value;
    }
    static void Write(BYTE* p, ULONG v) { std::memcpy(p, &v, 4); }
};

struct Be16 {
    static constexpr ULONG kBytes = 2;
    static constexpr bool kBigEndian = true;
    static constexpr bool kQuadlet = false;
    static ULONG Read(const BYTE* p) { return Byte(p, 0) << 24 | Byte(p, 1) << 16; }
    static void Write(BYTE* p, ULONG v)
    {
        p[0] = static_cast<BYTE>(v >> 24);
        p[1] = static_cast<BYTE>(v >> 16);
    }
};

struct Be24 {
    static constexpr ULONG kBytes = 3;
    static constexpr bool kBigEndian = true;
    static constexpr bool kQuadlet = false;
    static ULONG Read(const BYTE* p) { return Byte(p, 0) << 24 | Byte(p, 1) << 16 | Byte(p, 2) << 8; }
    static void Write(BYTE* p, ULONG v)
    {
        p[0] = static_cast<BYTE>(v >> 24);
        p[1] = static_cast<BYTE>(v >> 16);
        p[2] = static_cast<BYTE>(v >> 8);
    }
};

// The AM824 quadlet: label byte, then a big-endian 24-bit sample. Reading
// ignores the label.
struct Quadlet {
    static constexpr ULONG kBytes = 4;
    static constexpr bool kBigEndian = true;
    static constexpr bool kQuadlet = true;
    static ULONG Read(const BYTE* p) { return Be24::Read(p + 1); }
    static void Write(BYTE* p, ULONG v)
    {
        p[0] = AM824_LABEL;
        Be24::Write(p + 1, v);
    }
    static void WriteKeepingLabel(BYTE* p, ULONG v) { Be24::Write(p + 1, v); }
};

// A Q32.32 gain as its two 32-bit halves: gain = high * 2^32 + low.
struct GainFactors {
    ULONG low;
    ULONG high;
};

inline GainFactors SplitGain(LONGLONG gain)
{
    const ULONGLONG bits = static_cast<ULONGLONG>(gain);
    return {static_cast<ULONG>(bits), static_cast<ULONG>(bits >> 32)};
}

// The scaled sample x times the gain, divided by 2^32 and rounded half up:
// with P the low 64 bits of the signed product, (P >> 32) + bit 31 of P,
// modulo 2^32. Computed from one unsigned 32 x 32 -> 64 product: writing x as
// its unsigned bits minus 2^32 when negative,
//   P = x * low + ((x * high - (negative ? low : 0)) << 32)   (mod 2^64),
// so the low half of P is the low half of x * low and the rounding bit is
// its bit 31. This is what the 64 x 64 multiply gives, bit for bit, and it
// stays cheap in 32-bit code.
inline ULONG ApplyGain(ULONG x, GainFactors gain)
{
    const ULONGLONG product = static_cast<ULONGLONG>(x) * gain.low;
    const ULONG negativeCorrection = gain.low & (0u - (x >> 31));
    return static_cast<ULONG>((product + 0x80000000u) >> 32) + x * gain.high - negativeCorrection;
}

// The peak meter's magnitude: v when not negative, else -v - 1 (its ones'
// complement), so that full scale reads the same both ways.
inline ULONG Magnitude(ULONG v)
{
    return v ^ (0u - (v >> 31));
}

} // namespace
} // namespace sample_codecs
