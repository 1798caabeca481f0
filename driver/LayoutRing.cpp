/*
 * Keeps a multi-plane ring in which each plane holds one stream entry, meaning a format and a
 * channel count, and copies or mixes channel runs of other layouts into it. Configure stores the
 * entries, sizes the base ring with one frame size per entry and precomputes the plane runs that
 * MixIntoRing walks. A plain store with identical layouts uses the base ring's whole-frame Write.
 * Other writes walk matching channel runs and convert them with the format kernels, splitting each
 * transfer at the ring's wrap. The run-by-run paths advance the write index once, after all runs.
 */
#include "LayoutRing.h"

#include "FormatKernels.h"
#include "FormatRunners.h"
#include "PoolAlloc.h"

#include <algorithm>

namespace {

// A run fits its frames: first + count <= width, checked without overflow.
bool FitsFrame(const ChannelRun& run)
{
    // Example: with width 8, three channels starting at 5 fit, because 5 <= 8 - 3. Checking count
    // <= width first keeps width - count from underflowing, and the subtraction form avoids first
    // + count wrapping.
    return run.channelCount <= run.frameWidth && run.firstChannel <= run.frameWidth - run.channelCount;
}

} // namespace

// layout_ starts with no entries and points at entries_, which Configure fills in place.
LayoutRing::LayoutRing(RingAllocator* allocator, ULONG granularity)
    : MultiChannelRing(allocator, granularity), layout_{0, entries_}
{
}

LayoutRing::~LayoutRing()
{
    Release();
}

void LayoutRing::FreePlaneRuns()
{
    // Clearing the pointer and the count lets Configure and Release both call this without freeing
    // the same block twice.
    PoolFree(planeRuns_);
    planeRuns_ = nullptr;
    planeRunCount_ = 0;
}

LONG LayoutRing::Configure(ULONG capacity, ULONG entryCount, const StreamEntry* entries, ULONG guardFrames)
{
    FreePlaneRuns();
    // Each entry becomes one plane, so more than kMaxPlanes entries are refused before anything is
    // copied. The old plane runs are already freed at this point.
    if (entryCount > kMaxPlanes)
        return E_INVALIDARG;
    for (ULONG i = 0; i < entryCount; ++i) {
        // Frame sizes are 32-bit byte counts.
        if (ULONGLONG{SampleBytes(entries[i].formatCode)} * entries[i].channels > 0xFFFFFFFFu)
            return E_INVALIDARG;
    }
    ULONG frameSizes[kMaxPlanes];
    for (ULONG i = 0; i < entryCount; ++i) {
        entries_[i] = entries[i];
        frameSizes[i] = entries[i].FrameSize();
    }
    // Unused slots get an empty entry and frame size 1, so the array handed to the base Configure
    // is defined in every position.
    for (ULONG i = entryCount; i < kMaxPlanes; ++i) {
        entries_[i] = StreamEntry{};
        frameSizes[i] = 1;
    }

    UseDefaultSilence();
    const LONG status = MultiChannelRing::Configure(capacity, entryCount, frameSizes, guardFrames);
    // An empty layout still gets the ring's one default plane; it carries no
    // entry.
    layout_.count = std::min(entryCount, PlaneCount());
    // layout_.count is set before this check, even on failure, so it stays within the planes the
    // base ring actually has.
    if (status < 0)
        return status;

    for (ULONG i = 0; i < layout_.count; ++i) {
        if (entries_[i].formatCode == SAMPLE_AM824_LABELLED) {
            // Silence for labelled quadlets is prepared per plane; it stays
            // zero bytes, as all silence the driver writes.
            UsePlanePatterns();
            break;
        }
    }

    // With no channel runs, planeRuns_ stays null and MixIntoRing mixes nothing.
    const ULONG runs = layout_.RunCount();
    if (runs == 0)
        return 0;
    planeRuns_ = static_cast<PlaneRun*>(PoolAllocZeroed(SIZE_T{runs} * sizeof(PlaneRun)));
    // On allocation failure the ring is emptied and its layout cleared, leaving the object
    // unconfigured rather than half-built.
    if (planeRuns_ == nullptr) {
        Empty();
        layout_.count = 0;
        return E_OUTOFMEMORY;
    }
    ULONG next = 0;
    for (ULONG entry = 0; entry < layout_.count; ++entry) {
        ULONG channel = 0;
        ULONG start;
        ULONG length;
        // NextRun reports each run of the entry from channel onward as a start and a length.
        // Resuming at start + length walks the runs in order, filling planeRuns_ entry by entry.
        while (layout_.NextRun(entry, channel, true, &start, &length)) {
            planeRuns_[next++] = PlaneRun{{entries_[entry].formatCode, entries_[entry].channels, start, length}, entry};
            channel = start + length;
        }
    }
    planeRunCount_ = runs;
    return 0;
}

void LayoutRing::Release()
{
    FreePlaneRuns();
    Empty();
    layout_.count = 0;
}

LONG LayoutRing::TransferIntoRing(ULONG frames, bool accumulate, const ChannelRun& sourceRun,
                                  const BYTE* sourceBuffer, ULONG sourceFrameOffset, const PlaneRun& destination)
{
    // Both runs must have the same channel count and fit their frames, and the destination's
    // format must give the plane's frame size. Otherwise the call returns E_INVALIDARG and writes
    // nothing.
    if (sourceBuffer == nullptr || sourceRun.channelCount != destination.channelCount || !FitsFrame(sourceRun) ||
        !FitsFrame(destination))
        return E_INVALIDARG;
    const ULONG plane = destination.planeIndex;
    if (plane >= PlaneCount() || destination.FrameSize() != FrameSize(plane) || frames > Capacity())
        return E_INVALIDARG;

    ULONG firstSpan;
    ULONG secondSpan;
    // The writable area may wrap around. Example: with the write index at 250 and a first span of
    // 6, writing 10 frames puts 6 at index 250 and the remaining 4 at the plane's start.
    const ULONG write = WritableSpans(&firstSpan, &secondSpan);
    const ULONG first = std::min(frames, firstSpan);
    const ULONG second = frames - first;
    const SIZE_T sourceFrameSize = sourceRun.FrameSize();
    // The source offset is counted in frames and scaled by the source frame size. The second part
    // continues first frames later in the source.
    const BYTE* source = sourceBuffer + sourceFrameSize * sourceFrameOffset;
    BYTE* base = Plane(plane);
    TransferRun(first, accumulate, sourceRun, source, destination, base + SIZE_T{write} * FrameSize(plane),
                nullptr);
    if (second != 0)
        TransferRun(second, accumulate, sourceRun, source + sourceFrameSize * first, destination, base, nullptr);
    return 0;
}

LONG LayoutRing::WriteFrames(ULONG frames, bool accumulate, ULONG firstRingChannel,
                             const StreamLayout& sourceLayout, const BYTE* const* sourceBuffers,
                             ULONG firstSourceChannel, ULONG channels, ULONG sourceFrameOffset)
{
    // In this fast path a plain store of every channel, with identical layouts and no excluded
    // channels, goes to the base ring's whole-frame Write, and its status is returned directly.
    if (!accumulate && firstRingChannel == 0 && firstSourceChannel == 0 && sourceLayout.Equals(layout_) &&
        sourceLayout.TotalWidth() == channels && sourceLayout.ExcludedTotal() == 0 && layout_.ExcludedTotal() == 0)
        return Write(sourceBuffers, sourceFrameOffset, frames);

    LayoutCursor source;
    LayoutCursor ring;
    sourceLayout.Locate(firstSourceChannel, &source.entry, &source.channel);
    layout_.Locate(firstRingChannel, &ring.entry, &ring.channel);
    LONG status = 0;
    ULONG left = channels;
    ULONG length;
    // Each step takes a length from NextRunPair for the current source and ring cursors and caps
    // it at the channels left. The loop ends when the channels run out or NextRunPair yields
    // nothing more.
    while (left != 0 && NextRunPair(sourceLayout, source, layout_, ring, true, &length)) {
        const ULONG count = std::min(length, left);
        const BYTE* buffer = sourceBuffers[source.entry];
        // A null source buffer skips its channels. The cursors still move past them, so later
        // channels stay aligned, and the ring keeps what those channels held.
        if (buffer != nullptr) {
            const StreamEntry& from = sourceLayout.entries[source.entry];
            const StreamEntry& to = entries_[ring.entry];
            status = TransferIntoRing(frames, accumulate, {from.formatCode, from.channels, source.channel, count},
                                      buffer, sourceFrameOffset,
                                      {{to.formatCode, to.channels, ring.channel, count}, ring.entry});
            if (status < 0)
                break;
        }
        source.channel += count;
        ring.channel += count;
        left -= count;
    }
    // The write index advances by frames once, after all runs, even when a run failed, so the
    // planes stay at one position. The failed run's status is still returned.
    AdvanceWrite(WriteIndex(), frames, false);
    return status;
}

// Mixes a source run into a plane run through a gain matrix. Rows are indexed by source channel
// (rowIndex + i) and columns by destination channel (columnIndex + j).
LONG MixRun(ULONG frames, bool accumulate, const LONGLONG* const* rows, const ChannelRun& sourceRun,
            const BYTE* sourceBase, ULONG rowIndex, const PlaneRun& destinationRun, BYTE* destinationBase,
            ULONG columnIndex)
{
    if (frames == 0)
        return 0;
    const CopyKernel copy = SelectFormatKernel(destinationRun.formatCode, sourceRun.formatCode, accumulate);
    const GainKernel gain = SelectGainKernel(destinationRun.formatCode, sourceRun.formatCode, accumulate);
    const ULONG sourceBytes = sourceRun.SampleSize();
    const ULONG sourceFrameSize = sourceRun.FrameSize();
    const ULONG destinationBytes = destinationRun.SampleSize();
    const ULONG destinationFrameSize = destinationRun.FrameSize();
    // Every source channel feeds every destination channel of the run. A null row means that
    // source channel contributes nothing.
    for (ULONG i = 0; i < sourceRun.channelCount; ++i) {
        const LONGLONG* row = rows[rowIndex + i];
        if (row == nullptr)
            continue;
        // Channel c starts c sample sizes into each frame, and the kernels then step by whole
        // frame sizes.
        const BYTE* source = sourceBase + SIZE_T{sourceBytes} * (sourceRun.firstChannel + i);
        for (ULONG j = 0; j < destinationRun.channelCount; ++j) {
            const LONGLONG g = row[columnIndex + j];
            BYTE* destination = destinationBase + SIZE_T{destinationBytes} * (destinationRun.firstChannel + j);
            // Unity gain takes the copy kernel and skips the multiply. Every other gain, zero
            // included, goes through the gain kernel.
            if (g == UNITY_GAIN)
                copy(source, sourceFrameSize, destination, destinationFrameSize, frames);
            else
                gain(source, sourceFrameSize, destination, destinationFrameSize, frames, g);
        }
    }
    return 0;
}

LONG LayoutRing::MixIntoRing(ULONG frames, ULONG sourceFrameOffset, const ChannelRun& sourceRun,
                             const BYTE* sourceBuffer, ULONG rowOffset, const LONGLONG* const* rows)
{
    // A null buffer returns 1, a non-negative status, and nothing is mixed.
    if (sourceBuffer == nullptr)
        return 1;
    if (frames > Capacity())
        return E_INVALIDARG;
    ULONG firstSpan;
    ULONG secondSpan;
    const ULONG write = WritableSpans(&firstSpan, &secondSpan);
    const ULONG first = std::min(frames, firstSpan);
    const ULONG second = frames - first;
    const SIZE_T sourceFrameSize = sourceRun.FrameSize();
    const BYTE* source = sourceBuffer + sourceFrameSize * sourceFrameOffset;
    ULONG column = 0;
    // column counts the destination channels of earlier plane runs, so each plane run reads its
    // own slice of every row. MixRun is always called with accumulate true, so mixing adds to the
    // ring's contents.
    for (ULONG r = 0; r < planeRunCount_; ++r) {
        const PlaneRun& run = planeRuns_[r];
        BYTE* base = Plane(run.planeIndex);
        MixRun(first, true, rows, sourceRun, source, rowOffset, run, base + SIZE_T{write} * FrameSize(run.planeIndex),
               column);
        if (second != 0)
            MixRun(second, true, rows, sourceRun, source + sourceFrameSize * first, rowOffset, run, base, column);
        column += run.channelCount;
    }
    return 0;
}

LONG LayoutRing::MixFrames(ULONG frames, ULONG sourceFrameOffset, const StreamLayout& sourceLayout,
                           const BYTE* const* sourceBuffers, ULONG firstSourceChannel, ULONG channels,
                           const LONGLONG* const* rows)
{
    LayoutCursor source;
    sourceLayout.Locate(firstSourceChannel, &source.entry, &source.channel);
    ULONG mixed = 0;
    ULONG left = channels;
    while (left != 0 && source.entry < sourceLayout.count) {
        ULONG start;
        ULONG length;
        // An entry with no further runs moves the cursor to channel 0 of the next entry.
        if (!sourceLayout.NextRun(source.entry, source.channel, true, &start, &length)) {
            ++source.entry;
            source.channel = 0;
            continue;
        }
        const ULONG count = std::min(left, length);
        const StreamEntry& entry = sourceLayout.entries[source.entry];
        // mixed serves as the row offset, so the first source channel mixed here uses rows[0] and
        // later ones follow in order.
        MixIntoRing(frames, sourceFrameOffset, {entry.formatCode, entry.channels, start, count},
                    sourceBuffers[source.entry], mixed, rows);
        mixed += count;
        left -= count;
        source.channel = start + count;
    }
    // The write index advances once, after every source run has been mixed, and the status of that
    // advance is the result.
    return AdvanceWrite(WriteIndex(), frames, false);
}
