#include "FormatRunners.h"

#include "FormatKernels.h"

#include <cstring>

namespace {

bool AllGainsEqual(const LONGLONG* gains, ULONG count, LONGLONG value)
{
    for (ULONG i = 0; i < count; ++i) {
        if (gains[i] != value)
            return false;
    }
    return true;
}

// Whether channel-by-channel passes over both buffers give the same bytes as
// one pass over all their samples in order: true unless the two byte ranges
// overlap other than exactly. Exactly is a run rewritten in place, which the
// driver does only within one format (a gain); no buffer of it holds two
// sample sizes, so nothing converts in place between sizes.
bool SamePassOrderResult(const BYTE* source, SIZE_T sourceBytes, const BYTE* destination, SIZE_T destinationBytes)
{
    const auto s = reinterpret_cast<ULONG_PTR>(source);
    const auto d = reinterpret_cast<ULONG_PTR>(destination);
    return s + sourceBytes <= d || d + destinationBytes <= s || s == d;
}

} // namespace

LONG TransferRun(ULONG frames, bool accumulate, const ChannelRun& sourceRun, const BYTE* sourceFrames,
                 const ChannelRun& destinationRun, BYTE* destinationFrames, const LONGLONG* gains)
{
    if (frames == 0)
        return 0;

    const ULONG channels = sourceRun.channelCount;
    const bool allUnity = gains == nullptr || AllGainsEqual(gains, channels, UNITY_GAIN);
    const ULONG sourceBytes = sourceRun.SampleSize();
    const ULONG destinationBytes = destinationRun.SampleSize();
    const BYTE* source = sourceFrames + SIZE_T{sourceBytes} * sourceRun.firstChannel;
    BYTE* destination = destinationFrames + SIZE_T{destinationBytes} * destinationRun.firstChannel;
    const ULONG sourceFrameSize = sourceRun.FrameSize();
    const ULONG destinationFrameSize = destinationRun.FrameSize();

    const bool fullFrames = channels == sourceRun.frameWidth && channels == destinationRun.frameWidth;
    if (allUnity && fullFrames && !accumulate && sourceRun.formatCode == destinationRun.formatCode) {
        // The same frames in the same format: one block move (the buffers
        // may overlap).
        std::memmove(destination, source, SIZE_T{frames} * sourceFrameSize);
        return 0;
    }

    const CopyKernel copy = SelectFormatKernel(destinationRun.formatCode, sourceRun.formatCode, accumulate);
    const GainKernel gain =
        allUnity ? nullptr : SelectGainKernel(destinationRun.formatCode, sourceRun.formatCode, accumulate);

    // Whole frames on both sides with one gain for every channel: every
    // sample gets the same kernel, so one pass over all samples in order
    // gives the same bytes as one pass per channel, with longer loops.
    if (fullFrames && channels != 0 && frames <= 0xFFFFFFFFu / channels &&
        (allUnity || AllGainsEqual(gains, channels, gains[0])) &&
        SamePassOrderResult(source, SIZE_T{frames} * sourceFrameSize, destination,
                            SIZE_T{frames} * destinationFrameSize)) {
        const ULONG samples = frames * channels;
        if (allUnity || gains[0] == UNITY_GAIN)
            copy(source, sourceBytes, destination, destinationBytes, samples);
        else
            gain(source, sourceBytes, destination, destinationBytes, samples, gains[0]);
        return 0;
    }

    // Whole frames with a gain per channel: one pass over all samples where
    // the pair has a routine for it, again only where the order of the
    // passes cannot show.
    if (!allUnity && fullFrames && channels != 0 &&
        SamePassOrderResult(source, SIZE_T{frames} * sourceFrameSize, destination,
                            SIZE_T{frames} * destinationFrameSize) &&
        SelectFrameGainKernel(destinationRun.formatCode, sourceRun.formatCode, accumulate)(source, destination, frames,
                                                                                          channels, gains))
        return 0;

    for (ULONG i = 0; i < channels; ++i) {
        const BYTE* sourceChannel = source + SIZE_T{i} * sourceBytes;
        BYTE* destinationChannel = destination + SIZE_T{i} * destinationBytes;
        if (allUnity || gains[i] == UNITY_GAIN)
            copy(sourceChannel, sourceFrameSize, destinationChannel, destinationFrameSize, frames);
        else
            gain(sourceChannel, sourceFrameSize, destinationChannel, destinationFrameSize, frames, gains[i]);
    }
    return 0;
}

LONG MeasureRunPeaks(ULONG frames, const ChannelRun& run, const BYTE* framesBase, ULONG* peaks)
{
    if (frames == 0)
        return 0;
    if (framesBase == nullptr)
        return E_INVALIDARG;
    const PeakKernel peak = SelectPeakKernel(run.formatCode);
    // Whole frames: every channel in one pass where the format has a routine.
    if (run.channelCount == run.frameWidth &&
        SelectFramePeakKernel(run.formatCode)(framesBase, frames, run.frameWidth, peaks))
        return 0;
    const ULONG bytes = run.SampleSize();
    const ULONG frameSize = run.FrameSize();
    for (ULONG i = 0; i < run.channelCount; ++i)
        peak(framesBase + SIZE_T{bytes} * (run.firstChannel + i), frameSize, &peaks[i], frames);
    return 0;
}
