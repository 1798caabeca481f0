/*
 * Converts frames between two sets of per-entry buffers described by stream layouts. When nothing
 * has to change on the way (no accumulation, both sides starting at channel 0, equal layouts moved
 * whole, no excluded channels to skip, no gain other than unity) each entry is copied in one
 * block. Otherwise a cursor on each side walks the paired channel runs that NextRunPair yields,
 * and TransferRun converts each run. The gain pointer moves with the channels already consumed, so
 * it stays lined up with the current run.
 */
#include "LayoutTransfer.h"

#include "FormatRunners.h"

#include <algorithm>
#include <cstring>

namespace {

// True when the gains are null or every one of the first `channels` equals UNITY_GAIN. For
// example, {UNITY_GAIN, UNITY_GAIN} over 2 channels gives true.
bool NoGainToApply(const LONGLONG* gains, ULONG channels)
{
    if (gains == nullptr)
        return true;
    for (ULONG i = 0; i < channels; ++i) {
        if (gains[i] != UNITY_GAIN)
            return false;
    }
    return true;
}

} // namespace

LONG TransferLayout(ULONG frames, ULONG channels, bool accumulate, bool skipExcluded,
                    const StreamLayout& sourceLayout, const BYTE* const* sourceBuffers, ULONG firstSourceChannel,
                    ULONG sourceFrameOffset, const StreamLayout& destinationLayout, BYTE* const* destinationBuffers,
                    ULONG firstDestinationChannel, ULONG destinationFrameOffset, const LONGLONG* gains)
{
    // Zero frames succeed before any buffer or layout is touched.
    if (frames == 0)
        return 0;

    // Identical layouts moved whole: one copy per entry. Gains other than
    // unity rule this out, as they have to reach the samples.
    if (!accumulate && firstSourceChannel == 0 && firstDestinationChannel == 0 &&
        sourceLayout.Equals(destinationLayout) && sourceLayout.TotalWidth() == channels &&
        (!skipExcluded || sourceLayout.ExcludedTotal() == 0) && NoGainToApply(gains, channels)) {
        for (ULONG i = 0; i < sourceLayout.count; ++i) {
            // An entry with a null buffer on either side is skipped, and the other entries are
            // still copied.
            if (sourceBuffers[i] == nullptr || destinationBuffers[i] == nullptr)
                continue;
            // Offsets count frames of this entry's own size: with a frame size of 8 and an offset
            // of 3, the copy starts at byte 24.
            const SIZE_T frameSize = sourceLayout.entries[i].FrameSize();
            std::memmove(destinationBuffers[i] + frameSize * destinationFrameOffset,
                         sourceBuffers[i] + frameSize * sourceFrameOffset, frameSize * frames);
        }
        return 0;
    }

    LayoutCursor source;
    LayoutCursor destination;
    // Turns each flat channel index into an entry and a channel within that entry.
    sourceLayout.Locate(firstSourceChannel, &source.entry, &source.channel);
    destinationLayout.Locate(firstDestinationChannel, &destination.entry, &destination.channel);
    ULONG left = channels;
    ULONG length;
    // The loop ends when all channels have moved or when NextRunPair finds no further pair of
    // runs.
    while (left != 0 &&
           NextRunPair(sourceLayout, source, destinationLayout, destination, skipExcluded, &length)) {
        // Clamps the last run to the channels still wanted: with 3 left and a run of 4, only 3
        // move.
        const ULONG count = std::min(length, left);
        const BYTE* sourceBuffer = sourceBuffers[source.entry];
        BYTE* destinationBuffer = destinationBuffers[destination.entry];
        // Null buffers still advance both cursors and the gains below, so the channels after them
        // stay aligned.
        if (sourceBuffer != nullptr && destinationBuffer != nullptr) {
            const StreamEntry& from = sourceLayout.entries[source.entry];
            const StreamEntry& to = destinationLayout.entries[destination.entry];
            const LONG status = TransferRun(
                frames, accumulate, {from.formatCode, from.channels, source.channel, count},
                sourceBuffer + SIZE_T{from.FrameSize()} * sourceFrameOffset,
                {to.formatCode, to.channels, destination.channel, count},
                destinationBuffer + SIZE_T{to.FrameSize()} * destinationFrameOffset, gains);
            // The first negative status is returned at once, and the runs already written stay
            // written.
            if (status < 0)
                return status;
        }
        source.channel += count;
        destination.channel += count;
        left -= count;
        // The gains advance so that gains[0] always belongs to the first channel of the next run.
        if (gains != nullptr)
            gains += count;
    }
    return 0;
}
