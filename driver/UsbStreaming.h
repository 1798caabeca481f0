// The isochronous streaming side of the USB transport, as the configuration
// side and the device core call it. The transport owns one; the streaming
// engine fills the pipes' transfers and drives the audio engine from the
// master pipe's completions.
#pragma once

#include <wdm.h>

class UsbTransport;

// What a stream start hands to the streaming side: the device core's
// callbacks and their context.
struct StreamCallbacks {
    PVOID context;
    // Provides an OUT transfer's frames: *buffer is the transfer's own buffer,
    // which the callee may fill or replace by a pointer of its own (null:
    // nothing to send but silence). The previous slot's start frame and
    // sample total let the callee follow skipped slots.
    void (*fill)(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR* buffer, bool forceCopy,
                 LONG previousStartFrame, ULONG previousTotal);
    // An OUT transfer went out.
    void (*playbackDone)(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer);
    // Captured input of one period (or, without an input pipe, the output
    // master's advance with a null buffer), at DISPATCH_LEVEL. Lateness is
    // the long-term lateness in milliseconds.
    void (*capture)(PVOID context, ULONG startFrame, ULONG samples, ULONG streamIndex, PUCHAR buffer, ULONG flags,
                    ULONG outputSamples, ULONG lateness);
    // The stream cannot go on; the device core restarts it.
    void (*stopRequest)(PVOID context);
};

class IsochronousStreaming {
public:
    virtual ~IsochronousStreaming() = default;

    // Selects the configured alternate settings and starts the transfers at
    // the transport's nominal rate. `urbSamples` is the requested URB length.
    virtual NTSTATUS SetCallbacksAndStart(const StreamCallbacks& callbacks, ULONG primingTarget, ULONG urbSamples) = 0;
    // Stops every transfer and returns the interfaces to alternate setting 0.
    virtual NTSTATUS StopStreaming() = 0;
    virtual bool IsStreaming() = 0;
    // The 64-bit sample position.
    virtual ULONGLONG GetSampleCounter() = 0;
    // CurrentTime100ns of the last master completion.
    virtual ULONGLONG LastMasterCompletion() = 0;
    // The transport's nominal rate changed, possibly under a running stream
    // (a stop that came too soon after a start leaves it running): the URBs
    // scheduled from now on carry the new rate.
    virtual void OnNominalRate(ULONG rate) {}
};
