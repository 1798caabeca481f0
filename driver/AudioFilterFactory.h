// One audio endpoint as the system's audio stack sees it: a filter factory
// made at run time from the endpoint's description, with its pins, nodes,
// data ranges and the filter-level properties (component id, proposed data
// format), and the data intersection of its streaming pins.
#pragma once

#include "DeviceConfiguration.h"
#include "FilterCommon.h"

class DeviceContext;

// The description of one audio endpoint, from which a factory is created or
// an existing one reused.
struct AudioFilterRequest {
    ULONG osVersion;
    WCHAR name[32];
    ULONG firstChannel;
    ULONG channelCount; // 0: no endpoint
    LONG channelKind;   // 0 line, 1 S/PDIF, 3 mixed, -1 none
    UCHAR isDefault;
    UCHAR isCapture;
    UCHAR isSpdif;
    const GUID* category; // the bridge pin's name
    ULONG lowestRate;
    ULONG highestRate;
    UCHAR enable;
};

// The reference GUID that marks the audio filter factories among the device's.
inline constexpr GUID kAudioFilterReferenceGuid = {0x456DC893, 0x44B5, 0x4220,
                                                   {0x9C, 0x43, 0x87, 0x69, 0x7C, 0x5A, 0x09, 0x7C}};
// The driver package, the product of the filters' component id.
inline constexpr GUID DriverPackageGuid = {0xDE34D962, 0x35A4, 0x4FDA,
                                           {0xBD, 0x01, 0x3C, 0x7F, 0xDB, 0x93, 0xD7, 0x21}};
// The component id of every filter of the driver, audio and MIDI.
extern const KSCOMPONENTID kDriverComponentId;

class AudioFilterFactory final : public FactoryObject {
public:
    // The factory object for the request, registered when the streaming
    // class took it (Factory() not null: the factory's bag owns it); null
    // only for a request without channels or without pool. An object
    // attached to no factory belongs to the caller.
    static AudioFilterFactory* Create(DeviceContext& device, const AudioFilterRequest& request);
    // The factory object of an audio filter (null for other filters).
    static AudioFilterFactory* Of(PKSFILTER filter);
    // The factory object of a filter factory, when it is an audio one.
    static AudioFilterFactory* OfFactory(PKSFILTERFACTORY factory);

    // Same name, channel kind, default, capture and S/PDIF flags and category.
    bool Matches(const AudioFilterRequest& request) const;
    // Only while disabled: the ranges are what the stack reads.
    void UpdateRates(ULONG lowest, ULONG highest);
    void UpdateChannels(ULONG count);
    void SetFirstChannel(ULONG channel) { request_.firstChannel = channel; }
    // Enables or disables the factory's device interfaces.
    NTSTATUS SetEnabled(bool enabled);

    static constexpr ULONG GetPassThroughPinId() { return 1; }
    const AudioFilterRequest& Request() const { return request_; }
    bool IsEnabled() const { return enabled_; }
    ULONG Kind() const { return kind_; }
    const KSFILTER_DESCRIPTOR& Descriptor() const { return descriptor_.descriptor; }

    // Filter properties and the streaming pins' data intersection.
    static NTSTATUS GetComponentId(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS SetProposedDataFormat(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS IntersectCapture(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                     PKSDATARANGE matchingRange, ULONG bufferSize, PVOID data, PULONG dataSize);
    static NTSTATUS IntersectRender(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                    PKSDATARANGE matchingRange, ULONG bufferSize, PVOID data, PULONG dataSize);

private:
    struct RangeBlock {
        ULONG count;
        KSDATARANGE_AUDIO ranges[4];
        PKSDATARANGE pointers[4];
    };

    explicit AudioFilterFactory(const AudioFilterRequest& request);
    void BuildDescriptors();
    void BuildStreamingPin(KSPIN_DESCRIPTOR_EX& pin, bool capture, RangeBlock& ranges);
    void BuildBridgePin(KSPIN_DESCRIPTOR_EX& pin, bool capture);
    NTSTATUS Register(DeviceContext& device);

    static NTSTATUS Intersect(PVOID context, PKSDATARANGE callerRange, PKSDATARANGE matchingRange, ULONG bufferSize,
                              PVOID data, PULONG dataSize);

    bool enabled_ = false;
    AudioFilterRequest request_;
    ULONG kind_ = 0;
    FactoryDescriptor<AudioFilterFactory> descriptor_{};
    ULONG pinCount_ = 0;
    KSPIN_DESCRIPTOR_EX pins_[3]{};
    RangeBlock blocks_[3]{}; // capture PCM, render PCM, pass-through
    KSDATARANGE bridgeRange_{};
    PKSDATARANGE bridgeRangePointer_ = nullptr;
};

// The configuration the device's clients share: the hub's copy (the device
// object's while there is no hub).
void ReadAudioConfiguration(DeviceContext& device, AudioConfiguration* configuration);
// The rate at the device's current rate index, read until the configuration
// and the index agree on the configuration id; 0 when there is none.
ULONG CurrentDeviceRate(DeviceContext& device, AudioConfiguration* configuration = nullptr);
