// Sample format codes, channel runs and gains: the vocabulary of every routine
// that moves samples.
//
// A format code is 32 bits: the two low bits are the bytes per sample minus
// one, bit 31 is always set, bit 30 marks big-endian order and bit 24 the
// labelled AM824 quadlet. Every routine works on a sample as its "scaled
// value": a signed 32-bit number with the sample's bits at the top and zeros
// below, so all formats meet at one precision.
#pragma once

#include <wdm.h>

constexpr ULONG SAMPLE_LE16 = 0x80000001;
constexpr ULONG SAMPLE_LE24 = 0x80000002;
constexpr ULONG SAMPLE_LE32 = 0x80000003;
constexpr ULONG SAMPLE_BE16 = 0xC0000001;
constexpr ULONG SAMPLE_BE24 = 0xC0000002;
// IEC 61883-6 quadlet: a label byte, then a signed 24-bit big-endian sample.
constexpr ULONG SAMPLE_AM824 = 0xC0000003;
// The same quadlet; rings prepare per-plane silence for it (see LayoutRing).
constexpr ULONG SAMPLE_AM824_LABELLED = 0xC1000003;

// The label every routine writes into an AM824 quadlet it produces.
constexpr UCHAR AM824_LABEL = 0x40;

// Gains are signed 64-bit fixed point with 32 fractional bits.
constexpr LONGLONG UNITY_GAIN = 0x0000000100000000LL;

// The bug check raised when a format code outside the seven reaches a
// kernel selection: every producer builds its codes from 2, 3 or 4 bytes, so
// another code means memory or an invariant is broken.
constexpr ULONG BUGCHECK_BAD_SAMPLE_FORMAT = 0xDEADDEAD;

constexpr ULONG SampleBytes(ULONG formatCode)
{
    return (formatCode & 3) + 1;
}

// The code the driver uses for its own streams: little-endian, 2 to 4 bytes.
constexpr ULONG MakeSampleFormat(ULONG bytesPerSample)
{
    return 0x80000000u | (bytesPerSample - 1);
}

// A run of adjacent channels inside interleaved frames. Valid when
// firstChannel + channelCount <= frameWidth.
struct ChannelRun {
    ULONG formatCode;
    ULONG frameWidth;   // samples per frame in the buffer (the interleave)
    ULONG firstChannel; // the run's first channel within the frame
    ULONG channelCount;

    ULONG SampleSize() const { return SampleBytes(formatCode); }
    ULONG FrameSize() const { return frameWidth * SampleBytes(formatCode); }
};
