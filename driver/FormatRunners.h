// The runners that apply the format kernels to a run of channels: conversion,
// mixing and gain between two interleaved buffers, and peak metering.
#pragma once

#include "SampleFormat.h"

// Moves `frames` frames of the source run's channels into the destination run:
// channel i of the source run goes to channel i of the destination run
// (destination first channel + i), converted, and stored or accumulated.
// gains, when given, holds one Q32.32 gain per source channel; UNITY_GAIN
// channels are copied. Both buffers point at frame 0 of their side. The
// caller checks the runs (equal channel counts, runs inside their frames).
// The buffers lie apart or at one address (a run rewritten in place, with one
// sample size on both sides); a move of whole frames in one format without
// gain or accumulation may overlap them in any way. Returns 0.
LONG TransferRun(ULONG frames, bool accumulate, const ChannelRun& sourceRun, const BYTE* sourceFrames,
                 const ChannelRun& destinationRun, BYTE* destinationFrames, const LONGLONG* gains);

// Raises peaks[i] to the peak of channel i of the run over `frames` frames
// from `framesBase`. Returns 0, or E_INVALIDARG for a null base.
LONG MeasureRunPeaks(ULONG frames, const ChannelRun& run, const BYTE* framesBase, ULONG* peaks);
