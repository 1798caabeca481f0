// Converting frames between two sets of buffers laid out by stream layouts.
#pragma once

#include "StreamLayout.h"

// Moves `channels` channels from the source layout (from firstSourceChannel)
// to the destination layout (from firstDestinationChannel), run by run, over
// `frames` frames: converted through the format kernels, stored or
// accumulated, with one gain per channel when gains is given. Buffers are one
// per entry of their layout; an entry whose buffer is null (on either side)
// moves nothing but still takes its channels, so the channels after it stay
// aligned. With skipExcluded, excluded channels are skipped on both sides.
// Frame offsets count frames of each entry's own frame size. Returns 0 or the
// first failure.
LONG TransferLayout(ULONG frames, ULONG channels, bool accumulate, bool skipExcluded,
                    const StreamLayout& sourceLayout, const BYTE* const* sourceBuffers, ULONG firstSourceChannel,
                    ULONG sourceFrameOffset, const StreamLayout& destinationLayout, BYTE* const* destinationBuffers,
                    ULONG firstDestinationChannel, ULONG destinationFrameOffset, const LONGLONG* gains);
