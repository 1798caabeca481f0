// Vector forms of the kernels for fully packed runs (every stride equal to its
// sample size) between the driver's own formats, LE16, LE24 and LE32: eight
// samples at a time in SSE2 registers, as scaled values, then the rest one by
// one. They give the per-sample kernels' bytes exactly; the byte shuffles of
// the 24-bit layout are what the compiler's vectoriser does not find on its
// own. Compiled for SSSE3 (see KernelTables.h), the 24-bit layout moves with
// one byte shuffle per four samples instead of shifts and masks. Runs whose
// source and destination overlap are left to the per-sample loops, whose
// order the blocks would not keep. Internal to the format kernels.
#pragma once

#include "SampleCodecs.h"

#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define DRIVER_PACKED_KERNELS 1
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace packed {
namespace {

using namespace sample_codecs;

template <class F>
constexpr bool kVectorised = std::is_same_v<F, Le16> || std::is_same_v<F, Le24> || std::is_same_v<F, Le32>;

inline bool Disjoint(const void* a, SIZE_T aBytes, const void* b, SIZE_T bBytes)
{
    const auto x = reinterpret_cast<ULONG_PTR>(a);
    const auto y = reinterpret_cast<ULONG_PTR>(b);
    return x + aBytes <= y || y + bBytes <= x;
}

#if DRIVER_PACKED_KERNELS

// Eight scaled samples.
struct Eight {
    __m128i lo;
    __m128i hi;
};

inline __m128i Load16(const BYTE* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store16(BYTE* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

#if !defined(__SSSE3__)

// Four 24-bit samples in bytes 0 to 11 -> four scaled values.
inline __m128i Expand24(__m128i x)
{
    // Two samples per 64-bit lane, at lane bytes 0-2 and 3-5; each moves up
    // to the top three bytes of its 32-bit half.
    const __m128i pairs = _mm_unpacklo_epi64(x, _mm_srli_si128(x, 6));
    const __m128i first = _mm_and_si128(_mm_slli_epi64(pairs, 8), _mm_set1_epi64x(0x00000000FFFFFF00LL));
    const __m128i second =
        _mm_and_si128(_mm_slli_epi64(pairs, 16), _mm_set1_epi64x(static_cast<long long>(0xFFFFFF0000000000ULL)));
    return _mm_or_si128(first, second);
}

// Four scaled values -> their top three bytes in bytes 0 to 11, zeros above.
inline __m128i Compact24(__m128i v)
{
    const __m128i first = _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0x0000000000FFFFFFLL));
    const __m128i second = _mm_and_si128(_mm_srli_epi64(v, 16), _mm_set1_epi64x(0x0000FFFFFF000000LL));
    const __m128i lanes = _mm_or_si128(first, second); // six bytes at the bottom of each lane
    return _mm_or_si128(_mm_move_epi64(lanes), _mm_slli_si128(_mm_srli_si128(lanes, 8), 6));
}

#endif

// Reads exactly eight samples' bytes; writes exactly eight samples' bytes.
template <class F>
Eight LoadEight(const BYTE* p);
template <class F>
void StoreEight(BYTE* p, Eight v);

template <>
inline Eight LoadEight<Le16>(const BYTE* p)
{
    const __m128i x = Load16(p);
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi16(zero, x), _mm_unpackhi_epi16(zero, x)};
}

template <>
inline void StoreEight<Le16>(BYTE* p, Eight v)
{
    // After the arithmetic shift every value fits 16 bits: the saturating
    // pack is exact.
    Store16(p, _mm_packs_epi32(_mm_srai_epi32(v.lo, 16), _mm_srai_epi32(v.hi, 16)));
}

#if defined(__SSSE3__)

// With a byte shuffle each group of four samples is one instruction.
template <>
inline Eight LoadEight<Le24>(const BYTE* p)
{
    const __m128i first = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128i second = _mm_setr_epi8(-1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15);
    return {_mm_shuffle_epi8(Load16(p), first), _mm_shuffle_epi8(Load16(p + 8), second)};
}

template <>
inline void StoreEight<Le24>(BYTE* p, Eight v)
{
    const __m128i first = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    const __m128i secondHead = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5);
    const __m128i secondTail = _mm_setr_epi8(6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    Store16(p, _mm_or_si128(_mm_shuffle_epi8(v.lo, first), _mm_shuffle_epi8(v.hi, secondHead)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(v.hi, secondTail));
}

#else

template <>
inline Eight LoadEight<Le24>(const BYTE* p)
{
    return {Expand24(Load16(p)), Expand24(_mm_srli_si128(Load16(p + 8), 4))};
}

template <>
inline void StoreEight<Le24>(BYTE* p, Eight v)
{
    const __m128i first = Compact24(v.lo);
    const __m128i second = Compact24(v.hi);
    Store16(p, _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(second, 4));
}

#endif

template <>
inline Eight LoadEight<Le32>(const BYTE* p)
{
    return {Load16(p), Load16(p + 16)};
}

template <>
inline void StoreEight<Le32>(BYTE* p, Eight v)
{
    Store16(p, v.lo);
    Store16(p + 16, v.hi);
}

// The high half of a gain selects how x * high is formed: gains in [0, 1)
// and [-1, 0) need no multiply for it.
enum class GainHigh { Zero, MinusOne, Any };

// ApplyGain (SampleCodecs.h) on four lanes.
template <GainHigh High>
inline __m128i ApplyGain4(__m128i x, __m128i low, __m128i high)
{
    const __m128i round = _mm_set1_epi64x(0x80000000LL);
    const __m128i even = _mm_add_epi64(_mm_mul_epu32(x, low), round);
    const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), low), round);
    const __m128i highHalves = _mm_set1_epi64x(static_cast<long long>(0xFFFFFFFF00000000ULL));
    __m128i result = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, highHalves));
    result = _mm_sub_epi32(result, _mm_and_si128(_mm_srai_epi32(x, 31), low));
    if constexpr (High == GainHigh::MinusOne) {
        result = _mm_sub_epi32(result, x);
    } else if constexpr (High == GainHigh::Any) {
        const __m128i evenProducts = _mm_mul_epu32(x, high);
        const __m128i oddProducts = _mm_mul_epu32(_mm_srli_epi64(x, 32), high);
        const __m128i products = _mm_unpacklo_epi32(_mm_shuffle_epi32(evenProducts, _MM_SHUFFLE(0, 0, 2, 0)),
                                                    _mm_shuffle_epi32(oddProducts, _MM_SHUFFLE(0, 0, 2, 0)));
        result = _mm_add_epi32(result, products);
    }
    return result;
}

// One group of eight samples from S to D.
template <class D, class S>
inline void ConvertEight(const BYTE* source, BYTE* destination)
{
    StoreEight<D>(destination, LoadEight<S>(source));
}

#if defined(__SSSE3__)

// Between 16 and 24 bits the bytes move straight to their places.
template <>
inline void ConvertEight<Le16, Le24>(const BYTE* source, BYTE* destination)
{
    const __m128i first = _mm_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15);
    Store16(destination,
            _mm_or_si128(_mm_shuffle_epi8(Load16(source), first), _mm_shuffle_epi8(Load16(source + 8), second)));
}

template <>
inline void ConvertEight<Le24, Le16>(const BYTE* source, BYTE* destination)
{
    const __m128i first = _mm_setr_epi8(-1, 0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1);
    const __m128i second = _mm_setr_epi8(10, 11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i x = Load16(source);
    Store16(destination, _mm_shuffle_epi8(x, first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 16), _mm_shuffle_epi8(x, second));
}

#endif

template <class D, class S>
bool Convert(const BYTE* source, BYTE* destination, ULONG count)
{
    if constexpr (!kVectorised<D> || !kVectorised<S>) {
        return false;
    } else {
        if (!Disjoint(source, SIZE_T{count} * S::kBytes, destination, SIZE_T{count} * D::kBytes))
            return false;
        SIZE_T i = 0;
        for (; count - i >= 8; i += 8)
            ConvertEight<D, S>(source + i * S::kBytes, destination + i * D::kBytes);
        for (; i < count; ++i)
            D::Write(destination + i * D::kBytes, S::Read(source + i * S::kBytes));
        return true;
    }
}

template <class D, class S>
bool Accumulate(const BYTE* source, BYTE* destination, ULONG count)
{
    if constexpr (!kVectorised<D> || !kVectorised<S>) {
        return false;
    } else {
        if (!Disjoint(source, SIZE_T{count} * S::kBytes, destination, SIZE_T{count} * D::kBytes))
            return false;
        SIZE_T i = 0;
        for (; count - i >= 8; i += 8) {
            BYTE* d = destination + i * D::kBytes;
            const Eight a = LoadEight<D>(d);
            const Eight b = LoadEight<S>(source + i * S::kBytes);
            StoreEight<D>(d, {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)});
        }
        for (; i < count; ++i) {
            BYTE* d = destination + i * D::kBytes;
            D::Write(d, D::Read(d) + S::Read(source + i * S::kBytes));
        }
        return true;
    }
}

template <class D, class S, bool Add, GainHigh High>
void GainLoop(const BYTE* source, BYTE* destination, ULONG count, GainFactors gain)
{
    const __m128i low = _mm_set1_epi32(static_cast<int>(gain.low));
    const __m128i high = _mm_set1_epi32(static_cast<int>(gain.high));
    SIZE_T i = 0;
    for (; count - i >= 8; i += 8) {
        BYTE* d = destination + i * D::kBytes;
        const Eight x = LoadEight<S>(source + i * S::kBytes);
        Eight r{ApplyGain4<High>(x.lo, low, high), ApplyGain4<High>(x.hi, low, high)};
        if constexpr (Add) {
            const Eight a = LoadEight<D>(d);
            r = {_mm_add_epi32(a.lo, r.lo), _mm_add_epi32(a.hi, r.hi)};
        }
        StoreEight<D>(d, r);
    }
    for (; i < count; ++i) {
        BYTE* d = destination + i * D::kBytes;
        const ULONG r = ApplyGain(S::Read(source + i * S::kBytes), gain);
        D::Write(d, Add ? D::Read(d) + r : r);
    }
}

// A non-zero gain, stored or added.
template <class D, class S, bool Add>
bool Gain(const BYTE* source, BYTE* destination, ULONG count, GainFactors gain)
{
    if constexpr (!kVectorised<D> || !kVectorised<S>) {
        return false;
    } else {
        if (!Disjoint(source, SIZE_T{count} * S::kBytes, destination, SIZE_T{count} * D::kBytes))
            return false;
        if (gain.high == 0)
            GainLoop<D, S, Add, GainHigh::Zero>(source, destination, count, gain);
        else if (gain.high == 0xFFFFFFFFu)
            GainLoop<D, S, Add, GainHigh::MinusOne>(source, destination, count, gain);
        else
            GainLoop<D, S, Add, GainHigh::Any>(source, destination, count, gain);
        return true;
    }
}

// Peaks of every channel of whole frames of `width` channels, width 1, 2, 4
// or 8 (so each vector lane stays on one channel). Raises peaks[0..width).
template <class S>
bool FramePeaks(const BYTE* source, ULONG frames, ULONG width, ULONG* peaks)
{
    if constexpr (!kVectorised<S>) {
        return false;
    } else {
        if (width != 1 && width != 2 && width != 4 && width != 8)
            return false;
        const SIZE_T count = SIZE_T{frames} * width;
        ULONG lanes[8];
        SIZE_T i = 0;
        if constexpr (std::is_same_v<S, Le16>) {
            // In 16 bits: the largest sample and the largest ones' complement
            // of a negative sample, per lane. A negative sample's magnitude
            // has ones below its 16 bits, so it is kept apart.
            __m128i positive = _mm_setzero_si128();
            __m128i negative = _mm_set1_epi16(-1);
            const __m128i ones = _mm_set1_epi16(-1);
            for (; count - i >= 8; i += 8) {
                const __m128i x = Load16(source + i * 2);
                positive = _mm_max_epi16(positive, x);
                negative = _mm_max_epi16(negative, _mm_xor_si128(x, ones));
            }
            SHORT largest[8];
            SHORT complement[8];
            Store16(reinterpret_cast<BYTE*>(largest), positive);
            Store16(reinterpret_cast<BYTE*>(complement), negative);
            for (int lane = 0; lane < 8; ++lane) {
                const ULONG up = static_cast<ULONG>(largest[lane]) << 16;
                const ULONG down = complement[lane] < 0 ? 0 : static_cast<ULONG>(complement[lane]) << 16 | 0xFFFF;
                lanes[lane] = up > down ? up : down;
            }
        } else {
            // Magnitudes never exceed 0x7FFFFFFF, so a signed maximum orders
            // them.
            __m128i lo = _mm_setzero_si128();
            __m128i hi = _mm_setzero_si128();
            for (; count - i >= 8; i += 8) {
                const Eight x = LoadEight<S>(source + i * S::kBytes);
                const __m128i a = _mm_xor_si128(x.lo, _mm_srai_epi32(x.lo, 31));
                const __m128i b = _mm_xor_si128(x.hi, _mm_srai_epi32(x.hi, 31));
                const __m128i aAbove = _mm_cmpgt_epi32(a, lo);
                const __m128i bAbove = _mm_cmpgt_epi32(b, hi);
                lo = _mm_or_si128(_mm_and_si128(aAbove, a), _mm_andnot_si128(aAbove, lo));
                hi = _mm_or_si128(_mm_and_si128(bAbove, b), _mm_andnot_si128(bAbove, hi));
            }
            Store16(reinterpret_cast<BYTE*>(lanes), lo);
            Store16(reinterpret_cast<BYTE*>(lanes + 4), hi);
        }
        for (; i < count; ++i) {
            const ULONG magnitude = Magnitude(S::Read(source + i * S::kBytes));
            ULONG& lane = lanes[i % 8];
            lane = magnitude > lane ? magnitude : lane;
        }
        for (ULONG lane = 0; lane < 8; ++lane) {
            ULONG& peak = peaks[lane % width];
            peak = lanes[lane] > peak ? lanes[lane] : peak;
        }
        return true;
    }
}

#else

template <class D, class S>
bool Convert(const BYTE*, BYTE*, ULONG)
{
    return false;
}

template <class D, class S>
bool Accumulate(const BYTE*, BYTE*, ULONG)
{
    return false;
}

template <class D, class S, bool Add>
bool Gain(const BYTE*, BYTE*, ULONG, GainFactors)
{
    return false;
}

template <class S>
bool FramePeaks(const BYTE*, ULONG, ULONG, ULONG*)
{
    return false;
}

#endif

} // namespace
} // namespace packed
