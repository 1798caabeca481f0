// The control filter: the driver's private door for user-mode control
// software (above all the ASIO driver). It carries no audio; every open
// instance holds the caller's audio direct-buffer client and MIDI direct
// client, and its automation table offers the device-wide control set, the
// direct-buffer set and the class-request and MIDI direct-buffer sets.
#pragma once

#include "DirectBuffer.h"
#include "FilterCommon.h"

// {EC564D60-879D-44B9-8AFF-9B9656A80B36}
inline constexpr GUID KSPROPSETID_DirectBuffer = {
    0xEC564D60, 0x879D, 0x44B9, {0x8A, 0xFF, 0x9B, 0x96, 0x56, 0xA8, 0x0B, 0x36}};
// {55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789}
inline constexpr GUID KSPROPSETID_DeviceControl = {
    0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
// {3961234E-B801-4B28-8FAA-5BB5DC0EF610}
inline constexpr GUID KSPROPSETID_ClassRequest = {
    0x3961234E, 0xB801, 0x4B28, {0x8F, 0xAA, 0x5B, 0xB5, 0xDC, 0x0E, 0xF6, 0x10}};
// {A0634132-2F7F-4FDA-93BA-EA6D7D1BDD0D}
inline constexpr GUID KSPROPSETID_MidiDirectBuffer = {
    0xA0634132, 0x2F7F, 0x4FDA, {0x93, 0xBA, 0xEA, 0x6D, 0x7D, 0x1B, 0xDD, 0x0D}};
inline constexpr GUID KSEVENTSETID_MidiDirectBuffer = KSPROPSETID_MidiDirectBuffer;
constexpr ULONG KSEVENT_MIDIDIRECT_CHANGED = 0;

enum : ULONG {
    KSPROPERTY_DEVICECONTROL_INFO = 0,
    KSPROPERTY_DEVICECONTROL_VERSION = 1,
    KSPROPERTY_DEVICECONTROL_CLIENT_FLAG = 2,
    KSPROPERTY_DEVICECONTROL_SAMPLE_RATE = 4,
    KSPROPERTY_DEVICECONTROL_BUFFER_SIZE = 5,
    KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT = 7,
    KSPROPERTY_DEVICECONTROL_NOTIFY_RELEASE = 8,
    KSPROPERTY_DEVICECONTROL_STREAMING = 9,
    KSPROPERTY_DEVICECONTROL_CLOCK_STATUS = 10,
    KSPROPERTY_DEVICECONTROL_OPTION = 11,
    KSPROPERTY_DEVICECONTROL_CLOCK_SOURCE = 12,
    KSPROPERTY_DEVICECONTROL_CLOCK_SOURCE_ENTRY = 13,
    KSPROPERTY_DEVICECONTROL_RATE_SELECTION = 14,
    KSPROPERTY_DEVICECONTROL_RATE_ENTRY = 15,
    KSPROPERTY_DEVICECONTROL_EXT_SET = 16,
    KSPROPERTY_DEVICECONTROL_EXT_FLAG_A = 17,
    KSPROPERTY_DEVICECONTROL_EXT_FLAG_B = 18,
    KSPROPERTY_DEVICECONTROL_EXT_BLOCK = 19,
    KSPROPERTY_DEVICECONTROL_EXT_VALUE = 20,
    KSPROPERTY_DEVICECONTROL_MIXER_GAINS = 21,
    KSPROPERTY_DEVICECONTROL_PEAKS_1 = 22,
    KSPROPERTY_DEVICECONTROL_PEAKS_2 = 23,
    KSPROPERTY_DEVICECONTROL_MIXER_ENABLE = 24,
};

enum : ULONG {
    KSPROPERTY_DIRECTBUFFER_CLOCK_SOURCES = 0,
    KSPROPERTY_DIRECTBUFFER_ACTIVE = 1,
    KSPROPERTY_DIRECTBUFFER_RESERVED = 2,
    KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS = 3,
    KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS = 4,
    KSPROPERTY_DIRECTBUFFER_EVENTS = 5,
    KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS = 6,
    KSPROPERTY_DIRECTBUFFER_RELEASE_INPUT = 7,
    KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT = 8,
    KSPROPERTY_DIRECTBUFFER_HALF_DONE = 9,
    KSPROPERTY_DIRECTBUFFER_START = 10,
    KSPROPERTY_DIRECTBUFFER_STOP = 11,
    KSPROPERTY_DIRECTBUFFER_STATUS = 12,
    KSPROPERTY_DIRECTBUFFER_WAIT = 13,
    KSPROPERTY_DIRECTBUFFER_WAKE = 14,
    KSPROPERTY_DIRECTBUFFER_POSITION = 15,
    KSPROPERTY_DIRECTBUFFER_INPUT_CHANNEL_NAME = 16,
    KSPROPERTY_DIRECTBUFFER_OUTPUT_CHANNEL_NAME = 17,
    KSPROPERTY_DIRECTBUFFER_RATE_CHECK = 18,
    KSPROPERTY_DIRECTBUFFER_LATENCIES = 19,
    KSPROPERTY_DIRECTBUFFER_BUFFER_SIZES = 20,
};

// The MIDI direct client of an instance; the MIDI side of the driver gives
// it its behaviour.
class MidiDirectClient : public PoolObject {
public:
    explicit MidiDirectClient(DeviceContext* context) : context_(context) {}

protected:
    DeviceContext* context_;
};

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
