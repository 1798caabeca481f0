#include "FormatKernels.h"

#include "PackedConversions.h"
#include "SampleCodecs.h"

#include <array>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

using namespace sample_codecs;

// ---- per-sample operations ------------------------------------------------

template <class D, class S>
inline void StoreSample(BYTE* destination, const BYTE* source)
{
    if constexpr (D::kQuadlet && S::kQuadlet)
        std::memcpy(destination, source, 4); // the label travels with the sample
    else
        D::Write(destination, S::Read(source));
}

// Accumulating a big-endian 16- or 24-bit sample into a quadlet adds into the
// quadlet's sample bytes only: its label stays as it was.
template <class D, class S>
constexpr bool kAccumulateKeepsLabel = D::kQuadlet && S::kBigEndian && !S::kQuadlet;

template <class D, class S>
inline void AccumulateSample(BYTE* destination, const BYTE* source)
{
    const ULONG sum = D::Read(destination) + S::Read(source);
    if constexpr (kAccumulateKeepsLabel<D, S>)
        D::WriteKeepingLabel(destination, sum);
    else
        D::Write(destination, sum);
}

// ---- loops ----------------------------------------------------------------

// Walks count samples. Fully packed runs (each stride equal to its sample
// size) take a loop whose strides are constants, which the compiler can
// vectorise; the result is the same either way.
template <class D, class S, class Op>
inline void ForEachSample(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride,
                          ULONG count, Op op)
{
    if (sourceStride == S::kBytes && destinationStride == D::kBytes) {
        for (SIZE_T i = 0; i < count; ++i)
            op(destination + i * D::kBytes, source + i * S::kBytes);
        return;
    }
    for (; count != 0; --count) {
        op(destination, source);
        source += sourceStride;
        destination += destinationStride;
    }
}

template <class D, class S>
LONG StoreCopy(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride, ULONG count)
{
    if (sourceStride == S::kBytes && destinationStride == D::kBytes &&
        packed::Convert<D, S>(source, destination, count))
        return 0;
    ForEachSample<D, S>(source, sourceStride, destination, destinationStride, count, StoreSample<D, S>);
    return 0;
}

template <class D, class S>
LONG AccumulateCopy(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride,
                    ULONG count)
{
    ForEachSample<D, S>(source, sourceStride, destination, destinationStride, count, AccumulateSample<D, S>);
    return 0;
}

template <class D>
void ZeroFill(BYTE* destination, ULONG stride, ULONG count)
{
    for (; count != 0; --count) {
        std::memset(destination, 0, D::kBytes);
        destination += stride;
    }
}

template <class D, class S, bool Accumulate>
LONG GainCopy(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride, ULONG count,
              LONGLONG gain)
{
    if (gain == 0) {
        // Muted: nothing to add; a store leaves silence (zero bytes, also
        // in an AM824 label).
        if constexpr (!Accumulate)
            ZeroFill<D>(destination, destinationStride, count);
        return 0;
    }
    const GainFactors factors = SplitGain(gain);
    ForEachSample<D, S>(source, sourceStride, destination, destinationStride, count,
                        [factors](BYTE* d, const BYTE* s) {
                            const ULONG scaled = ApplyGain(S::Read(s), factors);
                            if constexpr (Accumulate)
                                D::Write(d, D::Read(d) + scaled);
                            else
                                D::Write(d, scaled);
                        });
    return 0;
}

template <class S>
LONG Peak(const BYTE* source, ULONG stride, ULONG* peak, ULONG count)
{
    ULONG highest = *peak;
    if (stride == S::kBytes) {
        for (SIZE_T i = 0; i < count; ++i) {
            const ULONG magnitude = Magnitude(S::Read(source + i * S::kBytes));
            highest = magnitude > highest ? magnitude : highest;
        }
    } else {
        for (; count != 0; --count) {
            const ULONG magnitude = Magnitude(S::Read(source));
            highest = magnitude > highest ? magnitude : highest;
            source += stride;
        }
    }
    *peak = highest;
    return 0;
}

// ---- tables ---------------------------------------------------------------

// The kernel table's formats, in index order. Both AM824 codes share the
// quadlet's kernels.
using Formats = std::tuple<Le16, Le24, Le32, Be16, Be24, Quadlet>;
constexpr SIZE_T kFormatCount = std::tuple_size_v<Formats>;

int FormatIndex(ULONG formatCode)
{
    switch (formatCode) {
    case SAMPLE_LE16:
        return 0;
    case SAMPLE_LE24:
        return 1;
    case SAMPLE_LE32:
        return 2;
    case SAMPLE_BE16:
        return 3;
    case SAMPLE_BE24:
        return 4;
    case SAMPLE_AM824:
    case SAMPLE_AM824_LABELLED:
        return 5;
    default:
        return -1;
    }
}

struct PairKernels {
    CopyKernel store;
    CopyKernel accumulate;
    GainKernel storeGain;
    GainKernel accumulateGain;
};

template <SIZE_T Index>
constexpr PairKernels MakePairKernels()
{
    using D = std::tuple_element_t<Index / kFormatCount, Formats>;
    using S = std::tuple_element_t<Index % kFormatCount, Formats>;
    return {&StoreCopy<D, S>, &AccumulateCopy<D, S>, &GainCopy<D, S, false>, &GainCopy<D, S, true>};
}

template <SIZE_T... Index>
constexpr std::array<PairKernels, sizeof...(Index)> MakePairTable(std::index_sequence<Index...>)
{
    return {MakePairKernels<Index>()...};
}

// [destination index * kFormatCount + source index]
constexpr auto kPairKernels = MakePairTable(std::make_index_sequence<kFormatCount * kFormatCount>{});

template <SIZE_T... Index>
constexpr std::array<PeakKernel, sizeof...(Index)> MakePeakTable(std::index_sequence<Index...>)
{
    return {&Peak<std::tuple_element_t<Index, Formats>>...};
}

constexpr auto kPeakKernels = MakePeakTable(std::make_index_sequence<kFormatCount>{});

const PairKernels& KernelsFor(ULONG destinationCode, ULONG sourceCode, bool accumulate)
{
    const int destination = FormatIndex(destinationCode);
    const int source = FormatIndex(sourceCode);
    if (destination < 0 || source < 0)
        KeBugCheckEx(BUGCHECK_BAD_SAMPLE_FORMAT, destinationCode, sourceCode, accumulate, 0);
    return kPairKernels[static_cast<SIZE_T>(destination) * kFormatCount + static_cast<SIZE_T>(source)];
}

} // namespace

CopyKernel SelectFormatKernel(ULONG destinationCode, ULONG sourceCode, bool accumulate)
{
    const PairKernels& kernels = KernelsFor(destinationCode, sourceCode, accumulate);
    return accumulate ? kernels.accumulate : kernels.store;
}

GainKernel SelectGainKernel(ULONG destinationCode, ULONG sourceCode, bool accumulate)
{
    const PairKernels& kernels = KernelsFor(destinationCode, sourceCode, accumulate);
    return accumulate ? kernels.accumulateGain : kernels.storeGain;
}

PeakKernel SelectPeakKernel(ULONG formatCode)
{
    const int index = FormatIndex(formatCode);
    if (index < 0)
        KeBugCheckEx(BUGCHECK_BAD_SAMPLE_FORMAT, formatCode, 0, 0, 0);
    return kPeakKernels[static_cast<SIZE_T>(index)];
}

LONG ZeroFill16(BYTE* destination, ULONG stride, ULONG count)
{
    ZeroFill<Le16>(destination, stride, count);
    return 0;
}

LONG ZeroFill24(BYTE* destination, ULONG stride, ULONG count)
{
    ZeroFill<Le24>(destination, stride, count);
    return 0;
}

LONG ZeroFill32(BYTE* destination, ULONG stride, ULONG count)
{
    ZeroFill<Le32>(destination, stride, count);
    return 0;
}
