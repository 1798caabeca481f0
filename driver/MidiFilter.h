// The MIDI filters: one filter factory per MIDI port pair (or lone port) of
// the device, with raw MIDI and DirectMusic streaming pins, bridge pins to
// the device and synthesizer nodes that answer the synthesizer properties.
// Output ports of the device (MIDI to the host) feed the capture pins; input
// ports (MIDI to the device) are fed by the render pins.
#pragma once

#include "DeviceParts.h"
#include "FilterCommon.h"

#include <dmusicks.h>

class DeviceContext;

// The reference GUID that marks the MIDI filter factories among the device's.
inline constexpr GUID kMidiFilterReferenceGuid = {0x456DC892, 0x44B5, 0x4220, {0x9C, 0x43, 0x87, 0x69, 0x7C, 0x5A, 0x09, 0x7C}};

class MidiFilterFactory final : public FactoryObject {
public:
    // A registered factory of the kind; null when both indexes are -1, without
    // pool, or when the streaming class took no factory.
    static MidiFilterFactory* Create(DeviceContext& device, MidiFilterKind kind, LONG outputIndex, LONG inputIndex);
    // What a device start calls: the disabled factory of the same kind and
    // port indexes is enabled again; only when there is none a factory is
    // created. Starts repeat, factories of a device are never deleted, so a
    // second one would give the stack two filters for one port.
    static void EnableOrCreate(DeviceContext& device, MidiFilterKind kind, LONG outputIndex, LONG inputIndex);
    // The factory object of a filter factory, when it is a MIDI one.
    static MidiFilterFactory* OfFactory(PKSFILTERFACTORY factory);
    static MidiFilterFactory* Of(PKSFILTER filter);

    MidiFilterKind Kind() const { return kind_; }
    LONG OutputIndex() const { return outputIndex_; }
    LONG InputIndex() const { return inputIndex_; }
    const KSFILTER_DESCRIPTOR& Descriptor() const { return descriptor_.descriptor; }

    // Synthesizer properties (nodes) and the master clock (filter).
    static NTSTATUS GetSynthCaps(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetPortParameters(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetChannelGroups(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetChannelGroups(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetLatencyClock(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS GetMasterClock(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER request, PVOID data);
    // The streaming pins' data intersection.
    static NTSTATUS Intersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                              PKSDATARANGE matchingRange, ULONG bufferSize, PVOID data, PULONG dataSize);

private:
    MidiFilterFactory(MidiFilterKind kind, LONG outputIndex, LONG inputIndex);
    NTSTATUS Register(DeviceContext& device, const WCHAR* name);

    MidiFilterKind kind_;
    LONG outputIndex_;
    LONG inputIndex_;
    FactoryDescriptor<MidiFilterFactory> descriptor_{};
    KSPIN_DESCRIPTOR_EX pins_[5]{};
    ULONG pinCount_ = 0;
};
