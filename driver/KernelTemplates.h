// The format kernels as templates over the (destination, source) layouts, and
// the tables built from them. Included by exactly the translation units that
// build a kernel table; everything has internal linkage.
#pragma once

#include "KernelTables.h"
#include "PackedKernels.h"
#include "SampleCodecs.h"

#include <cstring>
#include <tuple>
#include <utility>

namespace kernel_templates {
namespace {

using namespace sample_codecs;

// ---- per-sample operations ------------------------------------------------

template <class D, class S>
inline void StoreSample(BYTE* destination, const BYTE* source)
{
    // A quadlet-to-quadlet store is a plain 4-byte copy. Every other pair converts through the
    // source's Read and the destination's Write.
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
    // The destination is read before it is overwritten, so the source sample is added to what the
    // destination already holds.
    const ULONG sum = D::Read(destination) + S::Read(source);
    if constexpr (kAccumulateKeepsLabel<D, S>)
        D::WriteKeepingLabel(destination, sum);
    else
        D::Write(destination, sum);
}

// ---- loops ----------------------------------------------------------------

// Walks count samples. Packed runs (each stride equal to its sample size)
// take a loop whose strides are constants; the result is the same either way.
template <class D, class S, class Op>
inline void ForEachSample(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride,
                          ULONG count, Op op)
{
    // In the packed case, indexing by i times the compile-time sizes gives constant strides.
    // SIZE_T i keeps i * kBytes from wrapping at 32 bits.
    if (sourceStride == S::kBytes && destinationStride == D::kBytes) {
        for (SIZE_T i = 0; i < count; ++i)
            op(destination + i * D::kBytes, source + i * S::kBytes);
        return;
    }
    // In the strided case the strides are frame sizes, for example one channel of an interleaved
    // frame. With two Le16 channels each step moves 4 bytes.
    for (; count != 0; --count) {
        op(destination, source);
        source += sourceStride;
        destination += destinationStride;
    }
}

template <class D, class S>
LONG StoreCopy(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride, ULONG count)
{
    // The packed converter is tried only for packed runs and may decline by returning false. The
    // per-sample loop then does the work, so every pair still gets a result.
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
    if (sourceStride == S::kBytes && destinationStride == D::kBytes &&
        packed::Accumulate<D, S>(source, destination, count))
        return 0;
    ForEachSample<D, S>(source, sourceStride, destination, destinationStride, count, AccumulateSample<D, S>);
    return 0;
}

template <ULONG Bytes>
void ZeroFill(BYTE* destination, ULONG stride, ULONG count)
{
    for (; count != 0; --count) {
        std::memset(destination, 0, Bytes);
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
            ZeroFill<D::kBytes>(destination, destinationStride, count);
        return 0;
    }
    // The packed gain path is tried only for packed runs. When it declines, the generic loop below
    // applies the gain.
    if (sourceStride == S::kBytes && destinationStride == D::kBytes &&
        packed::Gain<D, S, Accumulate>(source, destination, count, gain))
        return 0;
    // The gain is split into factors once, outside the loop, so each sample only applies
    // precomputed factors. The lambda captures them by value.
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
    // The running peak starts from *peak, so calls over consecutive blocks keep the maximum across
    // all of them. A caller wanting a fresh peak stores zero first.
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

using Formats = std::tuple<Le16, Le24, Le32, Be16, Be24, Quadlet>;
// The tuple order fixes each format's table index, from Le16 as 0 to Quadlet as 5. The assertion
// keeps that order in step with kKernelFormatCount.
static_assert(std::tuple_size_v<Formats> == kKernelFormatCount);

// Index encodes the pair as destination * 6 + source. For example, Index 33 gives D = element 5
// (Quadlet) and S = element 3 (Be16).
template <SIZE_T Index>
constexpr PairKernels MakePairKernels()
{
    using D = std::tuple_element_t<Index / kKernelFormatCount, Formats>;
    using S = std::tuple_element_t<Index % kKernelFormatCount, Formats>;
    // The initializer order must match the PairKernels fields: store, accumulate, storeGain,
    // accumulateGain, then the two frame-gain kernels of the packed layer.
    return {&StoreCopy<D, S>,
            &AccumulateCopy<D, S>,
            &GainCopy<D, S, false>,
            &GainCopy<D, S, true>,
            &packed::FrameGain<D, S, false>,
            &packed::FrameGain<D, S, true>};
}

template <SIZE_T... Pair, SIZE_T... Format>
constexpr KernelTables MakeTables(std::index_sequence<Pair...>, std::index_sequence<Format...>)
{
    // The pack expansions produce 36 PairKernels and 6 entries each for peaks and framePeaks. They
    // fill the std::array members in declaration order.
    return {{MakePairKernels<Pair>()...},
            {&Peak<std::tuple_element_t<Format, Formats>>...},
            {&packed::FramePeaks<std::tuple_element_t<Format, Formats>>...}};
}

// Because this is constexpr, a table built from it can be a compile-time constant in each
// translation unit that includes this header.
constexpr KernelTables MakeKernelTables()
{
    return MakeTables(std::make_index_sequence<kKernelFormatCount * kKernelFormatCount>{},
                      std::make_index_sequence<kKernelFormatCount>{});
}

} // namespace
} // namespace kernel_templates
