// Vector forms of the kernels for fully packed runs (every stride equal to its
// sample size), for every pair of the six layouts: eight samples at a time in
// SSE2 registers, as scaled values, then the rest one by one. They give the
// per-sample kernels' bytes exactly. Compiled for SSSE3 (see KernelTables.h),
// a storing conversion is a byte shuffle: sixteen samples move with one or two
// byte shuffles per sixteen bytes written, and the byte orders and the 24-bit
// layouts load and store with one shuffle per four samples. Compiled for
// SSE4.1, narrowing from 32 bits takes one shuffle per register written,
// peak meters of 24- and 32-bit samples keep a 32-bit maximum and minimum,
// and a gain's high half costs one 32-bit multiply per four samples.
// Loops store at least four registers a pass: on current processors a loop
// pass costs about a cycle however little it does. Runs whose source and
// destination overlap are left to the per-sample loops, whose order the
// blocks would not keep. Internal to the format kernels.
#pragma once

#include "SampleCodecs.h"

#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define DRIVER_PACKED_KERNELS 1
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

namespace packed {
namespace {

using namespace sample_codecs;

template <class F>
constexpr bool kSixteenBit = F::kBytes == 2;

inline bool Disjoint(const void* a, SIZE_T aBytes, const void* b, SIZE_T bBytes)
{
    const auto x = reinterpret_cast<ULONG_PTR>(a);
    const auto y = reinterpret_cast<ULONG_PTR>(b);
    return x + aBytes <= y || y + bBytes <= x;
}

// Calls f(0) to f(N - 1), written out: GCC leaves a short loop a loop at -O2.
template <SIZE_T N, class F>
inline void Unrolled(F f)
{
    [&]<SIZE_T... K>(std::index_sequence<K...>) { (f(K), ...); }(std::make_index_sequence<N>{});
}

#if DRIVER_PACKED_KERNELS

// ---- registers ----------------------------------------------------------------

inline __m128i Load16(const BYTE* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store16(BYTE* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline void Store8(BYTE* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

#if defined(__SSSE3__)

inline __m128i Shuffle(__m128i x, const signed char (&mask)[16])
{
    return _mm_shuffle_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
}

inline __m128i Swap16(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}

inline __m128i Swap32(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

#else

inline __m128i Swap16(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

inline __m128i Swap32(__m128i x)
{
    return Swap16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
}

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

// An AM824 quadlet's label byte, in each 32-bit lane.
inline __m128i LabelBytes()
{
    return _mm_set1_epi32(AM824_LABEL);
}

// ---- eight samples as scaled values --------------------------------------------

struct Eight {
    __m128i lo;
    __m128i hi;
};

// Eight 16-bit samples as they are in memory, in little-endian order.
template <class F>
inline __m128i LoadWords(const BYTE* p)
{
    if constexpr (F::kBigEndian)
        return Swap16(Load16(p));
    else
        return Load16(p);
}

template <class F>
inline void StoreWords(BYTE* p, __m128i words)
{
    Store16(p, F::kBigEndian ? Swap16(words) : words);
}

inline Eight WidenWords(__m128i words)
{
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi16(zero, words), _mm_unpackhi_epi16(zero, words)};
}

// After the arithmetic shift every value fits 16 bits: the saturating pack is
// exact.
inline __m128i NarrowToWords(Eight v)
{
    return _mm_packs_epi32(_mm_srai_epi32(v.lo, 16), _mm_srai_epi32(v.hi, 16));
}

// A quadlet's sample is big-endian in its last three bytes.
inline __m128i QuadletsToScaled(__m128i words)
{
    return _mm_slli_epi32(Swap32(words), 8);
}

inline __m128i ScaledToQuadlets(__m128i v)
{
    return _mm_or_si128(Swap32(_mm_srli_epi32(v, 8)), LabelBytes());
}

#if defined(__SSSE3__)

// With a byte shuffle each group of four 24-bit samples is one instruction.
constexpr signed char kLe24First[16] = {-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11};
constexpr signed char kLe24Second[16] = {-1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15};
constexpr signed char kBe24First[16] = {-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9};
constexpr signed char kBe24Second[16] = {-1, 6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13};

constexpr signed char kToLe24First[16] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1};
constexpr signed char kToLe24SecondHead[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 3, 5};
constexpr signed char kToLe24SecondTail[16] = {6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr signed char kToBe24First[16] = {3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1};
constexpr signed char kToBe24SecondHead[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 2, 1, 7};
constexpr signed char kToBe24SecondTail[16] = {6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1, -1, -1, -1, -1};

template <class F>
inline Eight LoadEight24(const BYTE* p)
{
    if constexpr (F::kBigEndian)
        return {Shuffle(Load16(p), kBe24First), Shuffle(Load16(p + 8), kBe24Second)};
    else
        return {Shuffle(Load16(p), kLe24First), Shuffle(Load16(p + 8), kLe24Second)};
}

template <class F>
inline void StoreEight24(BYTE* p, Eight v)
{
    if constexpr (F::kBigEndian) {
        Store16(p, _mm_or_si128(Shuffle(v.lo, kToBe24First), Shuffle(v.hi, kToBe24SecondHead)));
        Store8(p + 16, Shuffle(v.hi, kToBe24SecondTail));
    } else {
        Store16(p, _mm_or_si128(Shuffle(v.lo, kToLe24First), Shuffle(v.hi, kToLe24SecondHead)));
        Store8(p + 16, Shuffle(v.hi, kToLe24SecondTail));
    }
}

#else

// A big-endian 24-bit sample is the little-endian one with its bytes reversed.
template <class F>
inline Eight LoadEight24(const BYTE* p)
{
    Eight v{Expand24(Load16(p)), Expand24(_mm_srli_si128(Load16(p + 8), 4))};
    if constexpr (F::kBigEndian)
        v = {_mm_slli_epi32(Swap32(v.lo), 8), _mm_slli_epi32(Swap32(v.hi), 8)};
    return v;
}

template <class F>
inline void StoreEight24(BYTE* p, Eight v)
{
    if constexpr (F::kBigEndian)
        v = {_mm_slli_epi32(Swap32(v.lo), 8), _mm_slli_epi32(Swap32(v.hi), 8)};
    const __m128i first = Compact24(v.lo);
    const __m128i second = Compact24(v.hi);
    Store16(p, _mm_or_si128(first, _mm_slli_si128(second, 12)));
    Store8(p + 16, _mm_srli_si128(second, 4));
}

#endif

// Reads exactly eight samples' bytes; writes exactly eight samples' bytes.
template <class F>
inline Eight LoadEight(const BYTE* p)
{
    if constexpr (F::kBytes == 2)
        return WidenWords(LoadWords<F>(p));
    else if constexpr (F::kBytes == 3)
        return LoadEight24<F>(p);
    else if constexpr (F::kQuadlet)
        return {QuadletsToScaled(Load16(p)), QuadletsToScaled(Load16(p + 16))};
    else
        return {Load16(p), Load16(p + 16)};
}

template <class F>
inline void StoreEight(BYTE* p, Eight v)
{
    if constexpr (F::kBytes == 2) {
        StoreWords<F>(p, NarrowToWords(v));
    } else if constexpr (F::kBytes == 3) {
        StoreEight24<F>(p, v);
    } else if constexpr (F::kQuadlet) {
        Store16(p, ScaledToQuadlets(v.lo));
        Store16(p + 16, ScaledToQuadlets(v.hi));
    } else {
        Store16(p, v.lo);
        Store16(p + 16, v.hi);
    }
}

// ---- storing copies ------------------------------------------------------------

template <class D, class S>
inline void ConvertEight(const BYTE* source, BYTE* destination)
{
    if constexpr (kSixteenBit<D> && kSixteenBit<S>)
        StoreWords<D>(destination, LoadWords<S>(source)); // a byte swap
    else
        StoreEight<D>(destination, LoadEight<S>(source));
}

#if defined(__SSSE3__)

// A storing copy moves bytes and writes zeros and labels: no arithmetic. For
// sixteen samples, each sixteen bytes of the destination are one or two byte
// shuffles of sixteen source bytes (two when the bytes they need span more
// than one register, as when narrowing), worked out here once per pair.
struct RegisterPlan {
    int first;  // offsets of the source bytes the shuffles read
    int second; // (the second only when `two`)
    bool two;
    bool label;
    signed char firstMask[16];
    signed char secondMask[16];
    signed char labels[16];
};

// One byte shuffle's mask.
struct StepMask {
    signed char bytes[16];
};

template <class D>
struct ConversionPlan {
    RegisterPlan registers[D::kBytes];
};

// Which byte of the scaled value (3 = the top one) byte `offset` of a sample
// holds; -1 for a quadlet's label.
template <class F>
constexpr int ScaledByte(int offset)
{
    if constexpr (F::kQuadlet)
        return offset == 0 ? -1 : 4 - offset;
    else if constexpr (F::kBigEndian)
        return 3 - offset;
    else
        return offset + 4 - static_cast<int>(F::kBytes);
}

// The byte of a source sample holding scaled byte `scaled`; -1 where the
// source has none (its precision ends above it).
template <class S>
constexpr int SourceOffset(int scaled)
{
    for (int offset = 0; offset < static_cast<int>(S::kBytes); ++offset) {
        if (ScaledByte<S>(offset) == scaled)
            return offset;
    }
    return -1;
}

template <class D, class S>
constexpr ConversionPlan<D> MakeConversionPlan()
{
    constexpr int kSourceBytes = 16 * static_cast<int>(S::kBytes);
    ConversionPlan<D> plan{};
    for (int r = 0; r < static_cast<int>(D::kBytes); ++r) {
        int from[16];
        int low = kSourceBytes;
        int high = 0;
        for (int k = 0; k < 16; ++k) {
            const int at = 16 * r + k;
            const int sample = at / static_cast<int>(D::kBytes);
            const int scaled = ScaledByte<D>(at % static_cast<int>(D::kBytes));
            const int offset = scaled < 0 ? -1 : SourceOffset<S>(scaled);
            from[k] = scaled < 0 ? -2 : offset < 0 ? -1 : sample * static_cast<int>(S::kBytes) + offset;
            if (from[k] >= 0) {
                low = from[k] < low ? from[k] : low;
                high = from[k] > high ? from[k] : high;
            }
        }
        RegisterPlan& p = plan.registers[r];
        p.first = low < kSourceBytes - 16 ? low : kSourceBytes - 16;
        p.second = high > 15 ? high - 15 : 0;
        p.two = high >= p.first + 16;
        if (p.two && high - p.first >= 32)
            throw "a register needs bytes from more than two source registers";
        for (int k = 0; k < 16; ++k) {
            const bool inFirst = from[k] >= 0 && from[k] < p.first + 16;
            const bool inSecond = from[k] >= 0 && !inFirst;
            p.firstMask[k] = static_cast<signed char>(inFirst ? from[k] - p.first : -1);
            p.secondMask[k] = static_cast<signed char>(inSecond ? from[k] - p.second : -1);
            p.labels[k] = static_cast<signed char>(from[k] == -2 ? AM824_LABEL : 0);
            p.label = p.label || from[k] == -2;
        }
    }
    return plan;
}

template <class D, class S>
constexpr ConversionPlan<D> kConversionPlan = MakeConversionPlan<D, S>();

// The shuffles of one pair, held in registers for a whole run.
template <class D, class S>
class ShuffleConverter {
public:
    ShuffleConverter()
    {
        for (ULONG r = 0; r < D::kBytes; ++r) {
            const RegisterPlan& p = kConversionPlan<D, S>.registers[r];
            first_[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.firstMask));
            second_[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.secondMask));
            labels_[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.labels));
        }
    }

    // Sixteen samples.
    void operator()(const BYTE* source, BYTE* destination) const
    {
        Registers(source, destination, std::make_index_sequence<D::kBytes>{});
    }

private:
    template <SIZE_T... R>
    void Registers(const BYTE* source, BYTE* destination, std::index_sequence<R...>) const
    {
        (Register<R>(source, destination), ...);
    }

    template <SIZE_T R>
    void Register(const BYTE* source, BYTE* destination) const
    {
        constexpr RegisterPlan p = kConversionPlan<D, S>.registers[R];
        __m128i out = _mm_shuffle_epi8(Load16(source + p.first), first_[R]);
        if constexpr (p.two)
            out = _mm_or_si128(out, _mm_shuffle_epi8(Load16(source + p.second), second_[R]));
        if constexpr (p.label)
            out = _mm_or_si128(out, labels_[R]);
        Store16(destination + 16 * R, out);
    }

    __m128i first_[D::kBytes];
    __m128i second_[D::kBytes];
    __m128i labels_[D::kBytes];
};

#endif

#if defined(__SSE4_1__)

// From 32-bit samples or quadlets to 16-bit samples, the two bytes a sample
// keeps are adjacent, `kKeptAt` bytes into it. A load that many bytes on
// holds samples 0 to 3's kept bytes in the low halves of its 32-bit lanes;
// one 16 bytes on, less two, samples 4 to 7's in the high halves. A word
// blend of the two and one byte shuffle (into order, and into the
// destination's byte order) give eight samples: one shuffle per register
// stored where the general plan needs two.
template <class D, class S>
constexpr bool kBlendNarrowing = D::kBytes == 2 && S::kBytes == 4;

template <class S>
constexpr int kKeptAt = SourceOffset<S>(2) < SourceOffset<S>(3) ? SourceOffset<S>(2) : SourceOffset<S>(3);

template <class D, class S>
constexpr StepMask MakeBlendMask()
{
    StepMask mask{};
    for (int k = 0; k < 16; ++k) {
        const int sample = k / 2;
        const int word = sample < 4 ? 2 * sample : 2 * (sample - 4) + 1;
        mask.bytes[k] = static_cast<signed char>(2 * word + SourceOffset<S>(ScaledByte<D>(k % 2)) - kKeptAt<S>);
    }
    return mask;
}

template <class D, class S>
constexpr StepMask kBlendMask = MakeBlendMask<D, S>();

// Eight samples at a time, four registers a pass; returns the first sample
// not converted.
template <class D, class S>
SIZE_T ConvertByBlends(const BYTE* source, BYTE* destination, SIZE_T count)
{
    static_assert(kKeptAt<S> >= 0 && kKeptAt<S> <= 2, "the loads stay inside their eight samples");
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlendMask<D, S>.bytes));
    const auto eight = [&](SIZE_T at) {
        const BYTE* p = source + at * 4 + kKeptAt<S>;
        Store16(destination + at * 2, _mm_shuffle_epi8(_mm_blend_epi16(Load16(p), Load16(p + 14), 0xAA), mask));
    };
    SIZE_T i = 0;
    for (; count - i >= 32; i += 32)
        Unrolled<4>([&](SIZE_T k) { eight(i + 8 * k); });
    for (; count - i >= 8; i += 8)
        eight(i);
    return i;
}

#endif

// Into 24-bit samples from 24- or 32-bit ones, one source register holds
// whole samples for one destination register: a step of K samples is one
// shuffle. Each step's store runs past its K samples into the next ones,
// which the next step (or the loop of the last samples) writes over.
template <class D, class S>
constexpr bool kOverlappingSteps = D::kBytes == 3 && S::kBytes >= 3 && !std::is_same_v<D, S>;

template <class S>
constexpr SIZE_T kStepSamples = 16 / S::kBytes;

// Steps run while the register loaded and the one stored stay inside the run.
constexpr SIZE_T kStepRoom = 6;

// Runs step(i) for i = 0, K, 2K, ... while a step has room; returns the
// first sample not converted. Four steps a pass, in order (each store is
// overwritten in part by the next): a loop costs about a cycle a pass
// whatever it does, which one 16-byte store a pass cannot pay for.
template <class S, class Step>
inline SIZE_T InSteps(SIZE_T count, Step step)
{
    constexpr SIZE_T K = kStepSamples<S>;
    SIZE_T i = 0;
    for (; count - i >= 3 * K + kStepRoom; i += 4 * K) {
        step(i);
        step(i + K);
        step(i + 2 * K);
        step(i + 3 * K);
    }
    for (; count - i >= kStepRoom; i += K)
        step(i);
    return i;
}

#if defined(__SSSE3__)

template <class D, class S>
constexpr StepMask MakeStepMask()
{
    StepMask mask{};
    for (int k = 0; k < 16; ++k) {
        const int sample = k / static_cast<int>(D::kBytes);
        const int offset = SourceOffset<S>(ScaledByte<D>(k % static_cast<int>(D::kBytes)));
        mask.bytes[k] = static_cast<signed char>(
            sample < static_cast<int>(kStepSamples<S>) && offset >= 0 ? sample * static_cast<int>(S::kBytes) + offset
                                                                      : -1);
    }
    return mask;
}

template <class D, class S>
constexpr StepMask kStepMask = MakeStepMask<D, S>();

template <class D, class S>
SIZE_T ConvertInSteps(const BYTE* source, BYTE* destination, SIZE_T count)
{
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kStepMask<D, S>.bytes));
    return InSteps<S>(count, [&](SIZE_T at) {
        Store16(destination + at * 3, _mm_shuffle_epi8(Load16(source + at * S::kBytes), mask));
    });
}

#else

// Reversing the bytes of 24-bit samples: each byte moves by -2, 0 or +2.
template <class D, class S>
SIZE_T ConvertInSteps(const BYTE* source, BYTE* destination, SIZE_T count)
{
    if constexpr (S::kBytes == 3) {
        const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
        const __m128i middle = _mm_slli_si128(first, 1);
        const __m128i last = _mm_slli_si128(first, 2);
        return InSteps<S>(count, [&](SIZE_T at) {
            const __m128i x = Load16(source + at * 3);
            const __m128i moved = _mm_or_si128(_mm_and_si128(_mm_srli_si128(x, 2), first),
                                               _mm_and_si128(_mm_slli_si128(x, 2), last));
            Store16(destination + at * 3, _mm_or_si128(moved, _mm_and_si128(x, middle)));
        });
    } else {
        return 0;
    }
}

#endif

template <class D, class S>
bool Convert(const BYTE* source, BYTE* destination, ULONG count)
{
    if (!Disjoint(source, SIZE_T{count} * S::kBytes, destination, SIZE_T{count} * D::kBytes))
        return false;
    if constexpr (std::is_same_v<D, S>) {
        // One layout: the bytes themselves, a quadlet's label included.
        std::memcpy(destination, source, SIZE_T{count} * D::kBytes);
    } else {
        SIZE_T i = 0;
        if constexpr (kOverlappingSteps<D, S>) {
            i = ConvertInSteps<D, S>(source, destination, count);
#if defined(__SSE4_1__)
        } else if constexpr (kBlendNarrowing<D, S>) {
            i = ConvertByBlends<D, S>(source, destination, count);
#endif
        } else {
#if defined(__SSSE3__)
            // At least four registers stored a pass (see InSteps).
            const ShuffleConverter<D, S> convert;
            if constexpr (D::kBytes == 2) {
                for (; count - i >= 32; i += 32) {
                    convert(source + i * S::kBytes, destination + i * D::kBytes);
                    convert(source + (i + 16) * S::kBytes, destination + (i + 16) * D::kBytes);
                }
            }
            for (; count - i >= 16; i += 16)
                convert(source + i * S::kBytes, destination + i * D::kBytes);
#endif
        }
        // Four blocks a pass where a block is cheap; the 24-bit layouts'
        // shifts and masks (without SSSE3) are not, and four of them run out
        // of registers.
        if constexpr (D::kBytes != 3 && S::kBytes != 3) {
            for (; count - i >= 32; i += 32) {
                Unrolled<4>([&](SIZE_T k) {
                    ConvertEight<D, S>(source + (i + 8 * k) * S::kBytes, destination + (i + 8 * k) * D::kBytes);
                });
            }
        }
        for (; count - i >= 8; i += 8)
            ConvertEight<D, S>(source + i * S::kBytes, destination + i * D::kBytes);
        for (; i < count; ++i)
            D::Write(destination + i * D::kBytes, S::Read(source + i * S::kBytes));
    }
    return true;
}

// ---- accumulating copies ---------------------------------------------------------

// Accumulating a big-endian 16- or 24-bit sample into a quadlet keeps the
// quadlet's label.
template <class D, class S>
constexpr bool kKeepsLabel = D::kQuadlet && S::kBigEndian && !S::kQuadlet;

template <class D, class S>
inline void AccumulateEight(BYTE* destination, Eight sum)
{
    if constexpr (kKeepsLabel<D, S>) {
        const __m128i labels = _mm_set1_epi32(0xFF);
        const __m128i lo = _mm_andnot_si128(labels, ScaledToQuadlets(sum.lo));
        const __m128i hi = _mm_andnot_si128(labels, ScaledToQuadlets(sum.hi));
        Store16(destination, _mm_or_si128(lo, _mm_and_si128(Load16(destination), labels)));
        Store16(destination + 16, _mm_or_si128(hi, _mm_and_si128(Load16(destination + 16), labels)));
    } else {
        StoreEight<D>(destination, sum);
    }
}

template <class D, class S>
bool Accumulate(const BYTE* source, BYTE* destination, ULONG count)
{
    if (!Disjoint(source, SIZE_T{count} * S::kBytes, destination, SIZE_T{count} * D::kBytes))
        return false;
    SIZE_T i = 0;
    for (; count - i >= 8; i += 8) {
        BYTE* d = destination + i * D::kBytes;
        const BYTE* s = source + i * S::kBytes;
        if constexpr (kSixteenBit<D> && kSixteenBit<S>) {
            // Sums of the top 16 bits wrap as the scaled sums do.
            StoreWords<D>(d, _mm_add_epi16(LoadWords<D>(d), LoadWords<S>(s)));
        } else {
            const Eight a = LoadEight<D>(d);
            const Eight b = LoadEight<S>(s);
            AccumulateEight<D, S>(d, {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)});
        }
    }
    for (; i < count; ++i) {
        BYTE* d = destination + i * D::kBytes;
        const ULONG sum = D::Read(d) + S::Read(source + i * S::kBytes);
        if constexpr (kKeepsLabel<D, S>)
            D::WriteKeepingLabel(d, sum);
        else
            D::Write(d, sum);
    }
    return true;
}

// ---- gains -----------------------------------------------------------------------

// Gains for eight lanes, lane i of a block taking gains[i % width]: one gain
// for a whole run (width 1), or one per channel of whole frames of 2, 4 or 8
// channels.
struct LaneGains {
    LONGLONG lanes[8];

    LaneGains(const LONGLONG* gains, ULONG width)
    {
        for (ULONG i = 0; i < 8; ++i)
            lanes[i] = gains[i % width];
    }

    bool All(bool (*test)(LONGLONG)) const
    {
        for (LONGLONG gain : lanes) {
            if (!test(gain))
                return false;
        }
        return true;
    }
};

// ApplyGain (SampleCodecs.h) on four lanes, each with its own gain. With x
// the signed sample and xb = x + 2^31 its bits read unsigned,
//   x * gain + 2^31 = xb * low + ((xb * high) << 32) + (2^31 - gain * 2^31)
// modulo 2^64, so one unsigned 32 x 32 -> 64 product and a per-lane constant
// give the rounded product, with no correction for negative samples. The
// high half of the gain selects how xb * high is formed: gains in [0, 1) and
// [-1, 0) need no multiply for it.
enum class GainHigh { Zero, MinusOne, Any };

struct FourGains {
    __m128i low;      // low halves of lanes 0 to 3
    __m128i lowOdd;   // low halves of lanes 1 and 3, in 32-bit lanes 0 and 2
    __m128i high;     // high halves of lanes 0 and 2, in 32-bit lanes 0 and 2
    __m128i highOdd;  // high halves of lanes 1 and 3, likewise
    __m128i biasEven; // 2^31 - gain * 2^31 of lanes 0 and 2, as 64-bit lanes
    __m128i biasOdd;  // of lanes 1 and 3
    __m128i highAll;  // high halves of lanes 0 to 3

    explicit FourGains(const LONGLONG* g)
    {
        const auto low32 = [](LONGLONG gain) { return static_cast<int>(static_cast<ULONG>(gain)); };
        const auto high32 = [](LONGLONG gain) { return static_cast<int>(static_cast<ULONGLONG>(gain) >> 32); };
        const auto bias = [](LONGLONG gain) {
            return static_cast<long long>(0x80000000ULL - (static_cast<ULONGLONG>(gain) << 31));
        };
        low = _mm_setr_epi32(low32(g[0]), low32(g[1]), low32(g[2]), low32(g[3]));
        lowOdd = _mm_setr_epi32(low32(g[1]), 0, low32(g[3]), 0);
        high = _mm_setr_epi32(high32(g[0]), 0, high32(g[2]), 0);
        highOdd = _mm_setr_epi32(high32(g[1]), 0, high32(g[3]), 0);
        biasEven = _mm_set_epi64x(bias(g[2]), bias(g[0]));
        biasOdd = _mm_set_epi64x(bias(g[3]), bias(g[1]));
        highAll = _mm_setr_epi32(high32(g[0]), high32(g[1]), high32(g[2]), high32(g[3]));
    }
};

template <GainHigh High>
inline __m128i ApplyGain4(__m128i x, const FourGains& g)
{
    const __m128i xb = _mm_xor_si128(x, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    const __m128i xo = _mm_srli_epi64(xb, 32);
    const __m128i even = _mm_add_epi64(_mm_mul_epu32(xb, g.low), g.biasEven);
    const __m128i odd = _mm_add_epi64(_mm_mul_epu32(xo, g.lowOdd), g.biasOdd);
    // The high halves of the four sums, in the order 0, 2, 1, 3.
    __m128i r = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(even), _mm_castsi128_ps(odd), _MM_SHUFFLE(3, 1, 3, 1)));
#if defined(__SSE4_1__)
    r = _mm_shuffle_epi32(r, _MM_SHUFFLE(3, 1, 2, 0));
    // Only the low half of xb * high reaches the result: one 32-bit multiply
    // for all four lanes.
    if constexpr (High == GainHigh::Any)
        r = _mm_add_epi32(r, _mm_mullo_epi32(xb, g.highAll));
#else
    if constexpr (High == GainHigh::Any) {
        const __m128i products = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_mul_epu32(xb, g.high)),
                                                                 _mm_castsi128_ps(_mm_mul_epu32(xo, g.highOdd)),
                                                                 _MM_SHUFFLE(2, 0, 2, 0)));
        r = _mm_add_epi32(r, products);
    }
    r = _mm_shuffle_epi32(r, _MM_SHUFFLE(3, 1, 2, 0));
#endif
    if constexpr (High == GainHigh::MinusOne)
        r = _mm_sub_epi32(r, xb);
    return r;
}

template <class D, class S, bool Add, GainHigh High>
void GainLoop(const BYTE* source, BYTE* destination, ULONG count, const LaneGains& gains)
{
    const FourGains lo(gains.lanes);
    const FourGains hi(gains.lanes + 4);
    SIZE_T i = 0;
    for (; count - i >= 8; i += 8) {
        BYTE* d = destination + i * D::kBytes;
        const Eight x = LoadEight<S>(source + i * S::kBytes);
        Eight r{ApplyGain4<High>(x.lo, lo), ApplyGain4<High>(x.hi, hi)};
        if constexpr (Add) {
            const Eight a = LoadEight<D>(d);
            r = {_mm_add_epi32(a.lo, r.lo), _mm_add_epi32(a.hi, r.hi)};
        }
        StoreEight<D>(d, r);
    }
    for (; i < count; ++i) {
        BYTE* d = destination + i * D::kBytes;
        const ULONG r = ApplyGain(S::Read(source + i * S::kBytes), SplitGain(gains.lanes[i % 8]));
        D::Write(d, Add ? D::Read(d) + r : r);
    }
}

// Between 16-bit layouts the result is the top 16 bits of the rounded
// product: with s the 16-bit sample and the gain's low 48 bits as the
// unsigned 16-bit pieces g2:g1:g0, bits 32 to 47 of s * gain + 2^15, that is
//   s * g2 + floor((s * g1 + floor((s * g0 + 2^15) / 2^16)) / 2^16)
// modulo 2^16: 16-bit multiplies on eight lanes at once. The signed
// multiplies read a piece of 0x8000 or more as 2^16 less, which takes s back
// (the `wrap` masks). Gains whose g0 is zero (every gain of 1/65536 steps)
// skip the inner term, whose g2 is zero (gains in [0, 1)) the outer product.
struct EightGains16 {
    __m128i g0;
    __m128i g0Wraps;
    __m128i g1;
    __m128i g1Wraps;
    __m128i g1OneLo; // (g1, 1) pairs of lanes 0 to 3, for a multiply-add with (s, inner)
    __m128i g1OneHi; // of lanes 4 to 7
    __m128i g2;

    explicit EightGains16(const LaneGains& gains)
    {
        SHORT piece[3][8];
        for (int lane = 0; lane < 8; ++lane) {
            for (int k = 0; k < 3; ++k)
                piece[k][lane] = static_cast<SHORT>(static_cast<ULONGLONG>(gains.lanes[lane]) >> (16 * k));
        }
        const auto load = [](const SHORT* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i zero = _mm_setzero_si128();
        g0 = load(piece[0]);
        g1 = load(piece[1]);
        g2 = load(piece[2]);
        g0Wraps = _mm_cmplt_epi16(g0, zero);
        g1Wraps = _mm_cmplt_epi16(g1, zero);
        const __m128i ones = _mm_set1_epi16(1);
        g1OneLo = _mm_unpacklo_epi16(g1, ones);
        g1OneHi = _mm_unpackhi_epi16(g1, ones);
    }
};

template <bool Inner, bool High>
inline __m128i ApplyGain16(__m128i s, const EightGains16& g)
{
    __m128i outer;
    if constexpr (Inner) {
        const __m128i productLow = _mm_mullo_epi16(s, g.g0);
        const __m128i productHigh = _mm_add_epi16(_mm_mulhi_epi16(s, g.g0), _mm_and_si128(s, g.g0Wraps));
        const __m128i inner = _mm_add_epi16(productHigh, _mm_srli_epi16(productLow, 15));
        // s * g1 + inner stays within 31 bits: the pack after the shift is exact.
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(s, inner), g.g1OneLo);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(s, inner), g.g1OneHi);
        outer = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
    } else {
        outer = _mm_mulhi_epi16(s, g.g1);
    }
    outer = _mm_add_epi16(outer, _mm_and_si128(s, g.g1Wraps));
    if constexpr (High)
        outer = _mm_add_epi16(outer, _mm_mullo_epi16(s, g.g2));
    return outer;
}

template <class D, class S, bool Add, bool Inner, bool High>
void GainLoop16(const BYTE* source, BYTE* destination, ULONG count, const LaneGains& gains)
{
    const EightGains16 g(gains);
    SIZE_T i = 0;
    for (; count - i >= 8; i += 8) {
        BYTE* d = destination + i * 2;
        __m128i r = ApplyGain16<Inner, High>(LoadWords<S>(source + i * 2), g);
        if constexpr (Add)
            r = _mm_add_epi16(LoadWords<D>(d), r);
        StoreWords<D>(d, r);
    }
    for (; i < count; ++i) {
        BYTE* d = destination + i * 2;
        const ULONG r = ApplyGain(S::Read(source + i * 2), SplitGain(gains.lanes[i % 8]));
        D::Write(d, Add ? D::Read(d) + r : r);
    }
}

// Gains of lanes given per lane, stored or added. A quadlet destination
// never takes this path (its label depends on the gain: see KernelTemplates).
template <class D, class S, bool Add>
void GainLanes(const BYTE* source, BYTE* destination, ULONG count, const LaneGains& gains)
{
    if constexpr (kSixteenBit<D> && kSixteenBit<S>) {
        const bool inner = !gains.All([](LONGLONG g) { return (g & 0xFFFF) == 0; });
        const bool high = !gains.All([](LONGLONG g) { return (g >> 32 & 0xFFFF) == 0; });
        if (inner)
            high ? GainLoop16<D, S, Add, true, true>(source, destination, count, gains)
                 : GainLoop16<D, S, Add, true, false>(source, destination, count, gains);
        else
            high ? GainLoop16<D, S, Add, false, true>(source, destination, count, gains)
                 : GainLoop16<D, S, Add, false, false>(source, destination, count, gains);
    } else {
        if (gains.All([](LONGLONG g) { return g >> 32 == 0; }))
            GainLoop<D, S, Add, GainHigh::Zero>(source, destination, count, gains);
        else if (gains.All([](LONGLONG g) { return g >> 32 == -1; }))
            GainLoop<D, S, Add, GainHigh::MinusOne>(source, destination, count, gains);
        else
            GainLoop<D, S, Add, GainHigh::Any>(source, destination, count, gains);
    }
}

// A non-zero gain, stored or added.
template <class D, class S, bool Add>
bool Gain(const BYTE* source, BYTE* destination, ULONG count, LONGLONG gain)
{
    if (!Disjoint(source, SIZE_T{count} * S::kBytes, destination, SIZE_T{count} * D::kBytes))
        return false;
    GainLanes<D, S, Add>(source, destination, count, LaneGains(&gain, 1));
    return true;
}

// Whole frames of `width` channels, channel c with gains[c], in one pass.
// Zero and unity gains give what the per-channel kernels give, except for a
// quadlet's label, so quadlet destinations are left to them.
template <class D, class S, bool Add>
bool FrameGain(const BYTE* source, BYTE* destination, ULONG frames, ULONG width, const LONGLONG* gains)
{
    if constexpr (D::kQuadlet) {
        return false;
    } else {
        if (width != 1 && width != 2 && width != 4 && width != 8)
            return false;
        const SIZE_T count = SIZE_T{frames} * width;
        if (count > 0xFFFFFFFFu || !Disjoint(source, count * S::kBytes, destination, count * D::kBytes))
            return false;
        GainLanes<D, S, Add>(source, destination, static_cast<ULONG>(count), LaneGains(gains, width));
        return true;
    }
}

// ---- peaks -------------------------------------------------------------------------

// The magnitude falls towards zero and rises again, so the largest one of a
// lane is that of its largest or of its smallest value: a running maximum and
// minimum per lane, both from zero (whose magnitude, 0, is below every
// other). `Lanes` is the number of lanes of a register: eight 16-bit ones or
// four 32-bit ones (with SSE4.1).
template <int Lanes>
struct Extremes {
    __m128i largest = _mm_setzero_si128();
    __m128i smallest = _mm_setzero_si128();

    void Take(__m128i v)
    {
        if constexpr (Lanes == 8) {
            largest = _mm_max_epi16(largest, v);
            smallest = _mm_min_epi16(smallest, v);
        } else {
#if defined(__SSE4_1__)
            largest = _mm_max_epi32(largest, v);
            smallest = _mm_min_epi32(smallest, v);
#endif
        }
    }

    // The magnitudes of the lanes into lanes[0..Lanes).
    void Magnitudes(ULONG* lanes) const
    {
        if constexpr (Lanes == 8) {
            // As scaled values: each 16-bit lane to the top of a 32-bit one.
            const __m128i zero = _mm_setzero_si128();
            Extremes<4>{_mm_unpacklo_epi16(zero, largest), _mm_unpacklo_epi16(zero, smallest)}.Magnitudes(lanes);
            Extremes<4>{_mm_unpackhi_epi16(zero, largest), _mm_unpackhi_epi16(zero, smallest)}.Magnitudes(lanes + 4);
        } else {
            ULONG top[4];
            ULONG bottom[4];
            Store16(reinterpret_cast<BYTE*>(top), largest);
            Store16(reinterpret_cast<BYTE*>(bottom), smallest);
            for (int k = 0; k < 4; ++k) {
                const ULONG up = Magnitude(top[k]);
                const ULONG down = Magnitude(bottom[k]);
                lanes[k] = up > down ? up : down;
            }
        }
    }
};

// Peaks of every channel of whole frames of `width` channels, width 1, 2, 4
// or 8 (so each vector lane stays on one channel). Raises peaks[0..width).
template <class S>
bool FramePeaks(const BYTE* source, ULONG frames, ULONG width, ULONG* peaks)
{
    if (width != 1 && width != 2 && width != 4 && width != 8)
        return false;
    const SIZE_T count = SIZE_T{frames} * width;
    // Sample i goes to lanes[i % 16] (the vector lanes and the loop of the
    // last samples alike); 16 is a multiple of every width.
    ULONG lanes[16] = {};
    SIZE_T i = 0;
    if constexpr (kSixteenBit<S>) {
        // Four registers a step into two sets of extremes, so that the
        // compares need not wait for one another. (Named, not an array: GCC
        // keeps named ones in registers.)
        Extremes<8> e0;
        Extremes<8> e1;
        for (; count - i >= 32; i += 32) {
            const BYTE* p = source + i * 2;
            e0.Take(LoadWords<S>(p));
            e1.Take(LoadWords<S>(p + 16));
            e0.Take(LoadWords<S>(p + 32));
            e1.Take(LoadWords<S>(p + 48));
        }
        e0.Magnitudes(lanes);
        e1.Magnitudes(lanes + 8);
    } else {
#if defined(__SSE4_1__)
        Extremes<4> e0;
        Extremes<4> e1;
        for (; count - i >= 16; i += 16) {
            const Eight a = LoadEight<S>(source + i * S::kBytes);
            const Eight b = LoadEight<S>(source + (i + 8) * S::kBytes);
            e0.Take(a.lo);
            e1.Take(a.hi);
            e0.Take(b.lo);
            e1.Take(b.hi);
        }
        e0.Magnitudes(lanes);
        e1.Magnitudes(lanes + 4);
#else
        // Without a 32-bit maximum: magnitudes never exceed 0x7FFFFFFF, so a
        // signed compare orders them, and a mask picks the larger. Four
        // running maxima, one per register of a block, keep the compares
        // independent of one another.
        __m128i highest[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        const auto raise = [](__m128i& top, __m128i v) {
            const __m128i magnitude = _mm_xor_si128(v, _mm_srai_epi32(v, 31));
            const __m128i above = _mm_cmpgt_epi32(magnitude, top);
            top = _mm_or_si128(_mm_and_si128(above, magnitude), _mm_andnot_si128(above, top));
        };
        for (; count - i >= 16; i += 16) {
            const Eight a = LoadEight<S>(source + i * S::kBytes);
            const Eight b = LoadEight<S>(source + (i + 8) * S::kBytes);
            raise(highest[0], a.lo);
            raise(highest[1], a.hi);
            raise(highest[2], b.lo);
            raise(highest[3], b.hi);
        }
        for (int r = 0; r < 4; ++r)
            Store16(reinterpret_cast<BYTE*>(lanes + 4 * r), highest[r]);
#endif
    }
    for (; i < count; ++i) {
        const ULONG magnitude = Magnitude(S::Read(source + i * S::kBytes));
        ULONG& lane = lanes[i % 16];
        lane = magnitude > lane ? magnitude : lane;
    }
    for (ULONG lane = 0; lane < 16; ++lane) {
        ULONG& peak = peaks[lane % width];
        peak = lanes[lane] > peak ? lanes[lane] : peak;
    }
    return true;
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
bool Gain(const BYTE*, BYTE*, ULONG, LONGLONG)
{
    return false;
}

template <class D, class S, bool Add>
bool FrameGain(const BYTE*, BYTE*, ULONG, ULONG, const LONGLONG*)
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
