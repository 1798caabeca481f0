// The format kernels: one small routine per (destination format, source
// format, operation) that walks one channel of interleaved frames. Callers
// select a kernel once per run and call it for a whole run of frames, so no
// format test happens inside a sample loop.
//
// What every kernel computes, per sample (v is the scaled value, see
// SampleFormat.h):
// - storing copy: destination = v, truncated to the destination's width;
// - accumulating copy: destination = destination + v, wrapping at the
//   destination's width (no saturation);
// - gain: v times the Q32.32 gain, rounded half up at the 32-bit scale, then
//   stored or accumulated as above. A zero gain makes an accumulating kernel
//   return at once and a storing kernel write zero bytes (label included);
// - peak: the cell becomes max(cell, |v|) with negative values read as -v-1;
// - AM824 labels: produced quadlets carry the label 0x40, except that storing
//   a quadlet into a quadlet copies all four bytes and accumulating a BE16 or
//   BE24 sample into a quadlet keeps the destination's label.
// Strides are in bytes; count is in samples. Every kernel returns 0.
#pragma once

#include "SampleFormat.h"

using CopyKernel = LONG (*)(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride,
                            ULONG count);
using GainKernel = LONG (*)(const BYTE* source, ULONG sourceStride, BYTE* destination, ULONG destinationStride,
                            ULONG count, LONGLONG gain);
using PeakKernel = LONG (*)(const BYTE* source, ULONG stride, ULONG* peak, ULONG count);

// The copy kernel from sourceCode to destinationCode; accumulate selects the
// accumulating form. A code outside the seven is a bug check
// (BUGCHECK_BAD_SAMPLE_FORMAT).
CopyKernel SelectFormatKernel(ULONG destinationCode, ULONG sourceCode, bool accumulate);

// The gain kernel from sourceCode to destinationCode, storing or accumulating.
GainKernel SelectGainKernel(ULONG destinationCode, ULONG sourceCode, bool accumulate);

// Gains whole frames of `width` channels in one pass, channel c by gains[c],
// storing or accumulating: the bytes the gain kernel per channel gives (and
// the copy kernel for a UNITY_GAIN channel). False (nothing done) where no
// such routine exists for the pair, the width or the buffers (they overlap),
// and the caller runs the kernels per channel.
using FrameGainKernel = bool (*)(const BYTE* source, BYTE* destination, ULONG frames, ULONG width,
                                 const LONGLONG* gains);
FrameGainKernel SelectFrameGainKernel(ULONG destinationCode, ULONG sourceCode, bool accumulate);

// The peak kernel for samples of formatCode.
PeakKernel SelectPeakKernel(ULONG formatCode);

// Raises peaks[c] to the peak of channel c over whole frames of `width`
// channels in one pass; false (nothing done) where no such routine exists for
// the format and width, and the caller runs the peak kernel per channel.
using FramePeakKernel = bool (*)(const BYTE* frames, ULONG frameCount, ULONG width, ULONG* peaks);
FramePeakKernel SelectFramePeakKernel(ULONG formatCode);

// Zero fill of 2-, 3- and 4-byte samples.
LONG ZeroFill16(BYTE* destination, ULONG stride, ULONG count);
LONG ZeroFill24(BYTE* destination, ULONG stride, ULONG count);
LONG ZeroFill32(BYTE* destination, ULONG stride, ULONG count);
