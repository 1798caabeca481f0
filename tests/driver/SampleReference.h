// A straightforward per-sample model of the sample formats and of what each
// format kernel computes, written from the definitions and nothing else
// (format switched per sample, the gain as one 64 x 64 multiply), for checking
// the driver's kernels byte for byte.
#pragma once

#include "SampleFormat.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace reference {

// The seven format codes, for tests that loop over every format.
inline constexpr ULONG kAllFormats[] = {SAMPLE_LE16, SAMPLE_LE24, SAMPLE_LE32,          SAMPLE_BE16,
                                        SAMPLE_BE24, SAMPLE_AM824, SAMPLE_AM824_LABELLED};

// The two AM824 codes; Read and Write handle them in their default branch, where byte 0 is the
// label.
inline bool IsQuadlet(ULONG code)
{
    return code == SAMPLE_AM824 || code == SAMPLE_AM824_LABELLED;
}

// Returns the sample left-aligned in 32 bits with the low bits zero: LE16 bytes 34 12 give
// 0x12340000, and a quadlet skips byte 0 and reads bytes 1 to 3 big-endian.
inline ULONG Read(ULONG code, const BYTE* p)
{
    switch (code) {
    case SAMPLE_LE16:
        return ULONG{p[1]} << 24 | ULONG{p[0]} << 16;
    case SAMPLE_LE24:
        return ULONG{p[2]} << 24 | ULONG{p[1]} << 16 | ULONG{p[0]} << 8;
    case SAMPLE_LE32:
        return ULONG{p[3]} << 24 | ULONG{p[2]} << 16 | ULONG{p[1]} << 8 | p[0];
    case SAMPLE_BE16:
        return ULONG{p[0]} << 24 | ULONG{p[1]} << 16;
    case SAMPLE_BE24:
        return ULONG{p[0]} << 24 | ULONG{p[1]} << 16 | ULONG{p[2]} << 8;
    default:
        return ULONG{p[1]} << 24 | ULONG{p[2]} << 16 | ULONG{p[3]} << 8;
    }
}

// Writes the top bytes of v; `label` is the label byte of a quadlet, or -1 to
// keep the one in place.
inline void Write(ULONG code, BYTE* p, ULONG v, int label = AM824_LABEL)
{
    // Narrow formats keep only the top bytes, so Write after Read drops low bits: an LE32
    // 0x12345678 stored as LE16 becomes 0x1234.
    const BYTE b3 = static_cast<BYTE>(v >> 24), b2 = static_cast<BYTE>(v >> 16), b1 = static_cast<BYTE>(v >> 8),
               b0 = static_cast<BYTE>(v);
    switch (code) {
    case SAMPLE_LE16:
        p[0] = b2, p[1] = b3;
        break;
    case SAMPLE_LE24:
        p[0] = b1, p[1] = b2, p[2] = b3;
        break;
    case SAMPLE_LE32:
        p[0] = b0, p[1] = b1, p[2] = b2, p[3] = b3;
        break;
    case SAMPLE_BE16:
        p[0] = b3, p[1] = b2;
        break;
    case SAMPLE_BE24:
        p[0] = b3, p[1] = b2, p[2] = b1;
        break;
    default:
        if (label >= 0)
            p[0] = static_cast<BYTE>(label);
        p[1] = b3, p[2] = b2, p[3] = b1;
        break;
    }
}

enum class Op { Store, Accumulate, StoreGain, AccumulateGain };

// Sign-extends x and multiplies in unsigned 64-bit so the product wraps instead of overflowing,
// then keeps bits 32 and up, rounding with bit 31: x 3 and gain 0x80000000 give 0x180000000, so 1
// + 1 = 2.
inline ULONG Gained(ULONG x, LONGLONG gain)
{
    const std::int64_t product = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(x))) *
        static_cast<std::uint64_t>(gain));
    return static_cast<ULONG>((product >> 32) + ((product >> 31) & 1));
}

// One destination sample after one kernel step.
inline void Apply(Op op, ULONG destinationCode, BYTE* d, ULONG sourceCode, const BYTE* s, LONGLONG gain = 0)
{
    switch (op) {
    case Op::Store:
        // Quadlet to quadlet copies all four bytes, label included; any other pair converts
        // through the left-aligned value and writes the default label.
        if (IsQuadlet(destinationCode) && IsQuadlet(sourceCode))
            std::memcpy(d, s, 4);
        else
            Write(destinationCode, d, Read(sourceCode, s));
        break;
    case Op::Accumulate: {
        // A big-endian source keeps the destination's own label byte; any other source writes
        // AM824_LABEL. The sum wraps modulo 2^32.
        const bool keepLabel = sourceCode == SAMPLE_BE16 || sourceCode == SAMPLE_BE24;
        Write(destinationCode, d, Read(destinationCode, d) + Read(sourceCode, s), keepLabel ? -1 : AM824_LABEL);
        break;
    }
    case Op::StoreGain:
        // A zero gain clears every byte of the sample, a quadlet's label too, whereas
        // AccumulateGain with a zero gain leaves the destination untouched.
        if (gain == 0)
            std::memset(d, 0, SampleBytes(destinationCode));
        else
            Write(destinationCode, d, Gained(Read(sourceCode, s), gain));
        break;
    case Op::AccumulateGain:
        if (gain != 0)
            Write(destinationCode, d, Read(destinationCode, d) + Gained(Read(sourceCode, s), gain));
        break;
    }
}

inline ULONG PeakMagnitude(ULONG code, const BYTE* p)
{
    const std::int64_t v = static_cast<std::int32_t>(Read(code, p));
    // Negative values map to -v - 1, so the most negative sample 0x80000000 gives 0x7FFFFFFF and
    // -1 gives 0.
    return static_cast<ULONG>(v >= 0 ? v : -v - 1);
}

inline std::vector<BYTE> RandomBytes(std::mt19937& random, size_t n)
{
    // Each byte is the low 8 bits of one draw, so a fixed seed always yields the same bytes.
    std::vector<BYTE> bytes(n);
    for (BYTE& b : bytes)
        b = static_cast<BYTE>(random());
    return bytes;
}

} // namespace reference
