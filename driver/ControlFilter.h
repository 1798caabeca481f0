// The control filter: the driver's private door for user-mode control
// software (above all the ASIO driver). It carries no audio; every open
// instance holds the caller's audio direct-buffer client and MIDI direct
// client, and its automation table offers the device-wide control set, the
// direct-buffer set and the class-request and MIDI direct-buffer sets.
#pragma once

#include "ControlProperties.h"
#include "DirectBuffer.h"
#include "FilterCommon.h"
#include "MidiDirect.h"

class ControlFilterInstance final : public ContextObject {
public:
    static NTSTATUS Create(PKSFILTER filter, PIRP irp);
    static NTSTATUS Close(PKSFILTER filter, PIRP irp);

    // Signals the registered notify event (Plug and Play stop and surprise
    // removal); never one already released.
    void SignalNotifyEvent();
    NTSTATUS RegisterNotifyEvent(HANDLE handle, PFILE_OBJECT fileObject);
    NTSTATUS ReleaseNotifyEvent();

    PKSFILTER Filter() const { return filter_; }
    DeviceContext* Context() const { return context_; }
    AudioDirectBufferClient& DirectClient() { return directBufferClient_; }
    MidiDirectClient& MidiClient() { return midiDirectClient_; }

private:
    ControlFilterInstance(PKSFILTER filter, DeviceContext* context);
    ~ControlFilterInstance() override;

    PKSFILTER filter_;
    DeviceContext* context_;
    HANDLE notifyEventHandle_ = nullptr;
    PKEVENT notifyEvent_ = nullptr;
    PFILE_OBJECT notifyFileObject_ = nullptr;
    // Guards the notify event against its release while it is signalled.
    KSPIN_LOCK notifyLock_ = 0;
    AudioDirectBufferClient directBufferClient_;
    MidiDirectClient midiDirectClient_;
};

// The static descriptor of the control filter.
const KSFILTER_DESCRIPTOR& ControlFilterDescriptor();
// The instance of an open control filter; null for any other filter.
ControlFilterInstance* ControlFilterInstanceOf(PKSFILTER filter);
