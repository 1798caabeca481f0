// The parts of a device that the layers above the device context supply:
// the USB audio device object and the hubs it owns, the endpoint naming that
// reconfiguration runs, the MIDI filter factories, and what the device context
// asks of the open control, audio and MIDI filters. The driver installs the
// product's parts once; until then every operation answers as for a device
// that has none (no objects, nothing to name, no filter activity).
#pragma once

#include "AudioHub.h"
#include "KernelHelpers.h"
#include "MidiHub.h"
#include "UsbAudioDevice.h"

class DeviceContext;

// The driver-wide sample rate before any was set.
constexpr ULONG kDefaultSampleRate = 44100;

// The control filter's per-instance client of the driver's direct buffers.
class DirectBufferClient {
public:
    // The client has an active hub client.
    virtual bool IsActive() = 0;
    // ORs bits into the client's status word.
    virtual void OrStatus(ULONG bits) = 0;
    virtual void OnSampleRate(ULONG rate) = 0;

protected:
    ~DirectBufferClient() = default;
};

enum class MidiFilterKind : ULONG {
    OutputOnly = 0, // MIDI from the device
    InputOnly = 1,  // MIDI to the device
    Both = 2,
};

class DeviceParts {
public:
    virtual ~DeviceParts() = default;

    // The product's device object over the context's link, with the drivers
    // key path it keeps a copy of; null when it cannot be made (also while
    // the device core's components are not installed).
    virtual UsbAudioDevice* CreateDevice(DeviceLink* link, const WCHAR* driversKey);
    virtual AudioHub* CreateAudioHub(UsbAudioDevice& device);
    virtual MidiHub* CreateMidiHub(UsbAudioDevice& device);

    // The static filter descriptor of the control filter.
    virtual const KSFILTER_DESCRIPTOR* ControlFilterDescriptor();

    // Endpoint naming at passive level: enabling or creating the audio filter
    // factories for the hub's configuration, rewriting the stored endpoint
    // formats for a new rate, writing the pin names.
    virtual void ApplyEndpoints(DeviceContext& context);
    virtual NTSTATUS RewriteEndpointFormats(DeviceContext& context, ULONG rate);
    virtual void WritePinNames(DeviceContext& context);

    // Creates a MIDI filter factory of the kind for port indexes (-1: none).
    virtual void CreateMidiFilterFactory(DeviceContext& context, MidiFilterKind kind, LONG outputIndex,
                                         LONG inputIndex);

    // What the open filters answer.
    virtual void SignalNotifyEvent(PKSFILTER controlFilter);
    virtual DirectBufferClient* DirectBufferClientOf(PKSFILTER controlFilter);
    virtual bool HasActivePin(PKSFILTER audioFilter);
    virtual bool ListsPin(PKSFILTER midiFilter, PKSPIN pin);
    // Completes every frame the filter's MIDI pins hold (the device stopped).
    virtual void CompleteMidiFrames(PKSFILTER midiFilter);

    // The driver-wide sample rate last set through the control filter
    // (kDefaultSampleRate until one was set).
    virtual ULONG CurrentSampleRate();
};

// The installed parts (a do-nothing set until InstallDeviceParts).
DeviceParts& Parts();
// Installs the parts (null restores the do-nothing set); the caller keeps
// ownership and keeps them alive while devices exist.
void InstallDeviceParts(DeviceParts* parts);
