/*
 * Builds the kernel-streaming description of one audio endpoint filter from an AudioFilterRequest
 * at run time, and registers it with the device as a filter factory. The constructor fills the
 * data ranges, pins, nodes and connections inside the object itself, so everything the factory
 * points at lives as long as the object does. Register then creates the factory, sets its
 * interface state and hands the object to the factory's bag. The static property and intersection
 * handlers run later on filter requests. They reach the DeviceContext through the filter and read
 * the shared configuration and the current rate through ReadAudioConfiguration and
 * CurrentDeviceRate.
 */
#include "AudioFilterFactory.h"

#include "AudioPin.h"
#include "DeviceContext.h"

#include <cstring>

namespace {

// These are compared with >= against the OS version of the request (kVista, in BuildBridgePin) and
// of the device (kWin8, in SetProposedDataFormat).
constexpr ULONG kWin8 = 0x06020000;
constexpr ULONG kVista = 0x06000000;

// The manufacturer of the driver's filters.
constexpr GUID kManufacturerGuid = {0x7E1C59B2, 0x3A1F, 0x4C5D, {0x9B, 0x6E, 0x2F, 0x8A, 0x4D, 0x0C, 0x1E, 0x35}};

// --- Automation ------------------------------------------------------------------

const KSPROPERTY_ITEM kGeneralItems[] = {
    {KSPROPERTY_GENERAL_COMPONENTID, &AudioFilterFactory::GetComponentId, sizeof(KSPROPERTY), sizeof(KSCOMPONENTID),
     nullptr, nullptr, 0, nullptr, nullptr, 0},
};
// The smallest proposed format that carries a wave format.
constexpr ULONG kProposedFormatMinimum = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
// The proposed-format property is set-only. Its MinData of kProposedFormatMinimum makes the
// streaming class refuse shorter data buffers before SetProposedDataFormat runs; the handler still
// checks FormatSize before it reads the wave part.
const KSPROPERTY_ITEM kPinItems[] = {
    {KSPROPERTY_PIN_PROPOSEDATAFORMAT, nullptr, sizeof(KSP_PIN), kProposedFormatMinimum,
     &AudioFilterFactory::SetProposedDataFormat, nullptr, 0, nullptr, nullptr, 0},
};
// The first set is the general one, whose item returns kDriverComponentId; the second is the pin
// set, whose item checks proposed formats.
const KSPROPERTY_SET kFilterPropertySets[] = {
    {&KSPROPSETID_General, 1, kGeneralItems, 0, nullptr},
    {&KSPROPSETID_Pin, 1, kPinItems, 0, nullptr},
};
// Two property sets with no methods or events; the leading 2 must match the number of entries in
// kFilterPropertySets.
const KSAUTOMATION_TABLE kFilterAutomation = {2, sizeof(KSPROPERTY_ITEM), kFilterPropertySets, 0, 0, nullptr,
                                              0, 0, nullptr};

const KSPROPERTY_ITEM kAudioItems[] = {
    {KSPROPERTY_AUDIO_POSITION, &AudioPin::GetPosition, sizeof(KSPROPERTY), sizeof(KSAUDIO_POSITION),
     &AudioPin::SetPosition, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kPinPropertySets[] = {{&KSPROPSETID_Audio, 1, kAudioItems, 0, nullptr}};
// Every streaming pin built by BuildStreamingPin gets the audio position property, served by
// AudioPin; bridge pins get no automation table.
const KSAUTOMATION_TABLE kPinAutomation = {1, sizeof(KSPROPERTY_ITEM), kPinPropertySets, 0, 0, nullptr, 0, 0, nullptr};

// --- Descriptors shared by every factory -------------------------------------------

const KSPIN_INTERFACE kStreamingInterfaces[] = {
    {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0},
    {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_LOOPED_STREAMING, 0},
};
const KSPIN_MEDIUM kStandardMedium[] = {{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}};

// One framing item: two frames of nonpaged kernel memory, each 64 to 8192 bytes in steps of 1, at
// any physical address. The preferences-only flag makes these requirements preferences rather than
// demands.
const KSALLOCATOR_FRAMING_EX kAudioFraming = {
    1, 0, {1, 1, 0}, 0,
    {{KSMEMORY_TYPE_KERNEL_NONPAGED, {}, 0, 0,
      KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY |
          KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER,
      2, {0}, 0, {0, 0xFFFFFFFF, 1}, {{64, 8192, 1}, 0, 0}}},
};

// Each list has two entries, matching the CategoriesCount of 2 that BuildDescriptors sets for
// every layout.
const GUID kCaptureCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID kRenderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};

const KSNODE_DESCRIPTOR kAdcNodes[] = {{nullptr, &KSNODETYPE_ADC, nullptr}};
const KSNODE_DESCRIPTOR kDacNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr}};
// The node index is the position in this array: the DAC is node 0 and the S/PDIF interface node 1,
// as kPassThroughConnections expects.
const KSNODE_DESCRIPTOR kPassThroughNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr},
                                               {nullptr, &KSNODETYPE_SPDIF_INTERFACE, nullptr}};

// Each connection reads from-node, from-pin, to-node, to-pin, with KSFILTER_NODE standing for the
// filter's own pins. In capture, bridge pin 1 feeds pin 1 of the ADC (node 0), and the ADC's pin 0
// feeds streaming pin 0.
const KSTOPOLOGY_CONNECTION kCaptureConnections[] = {{KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 0}};
// In render, streaming pin 0 feeds pin 1 of the DAC, and the DAC's pin 0 feeds bridge pin 1.
const KSTOPOLOGY_CONNECTION kRenderConnections[] = {{KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 1}};
// PCM pin 0 passes through the DAC (node 0) and encoded pin 1 through the S/PDIF node (node 1);
// both paths end at bridge pin 2.
const KSTOPOLOGY_CONNECTION kPassThroughConnections[] = {
    {KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 2}, {KSFILTER_NODE, 1, 1, 1}, {1, 0, KSFILTER_NODE, 2}};

// Only the parts that differ between the audio ranges of one block; the channel count and the
// rates come from the request.
struct RangeShape {
    const GUID* subFormat;
    const GUID* specifier;
    ULONG minimumBits;
    ULONG maximumBits;
};
// One PCM subformat under the wave and DirectSound specifiers, 16 to 32 bits; BuildDescriptors
// fills blocks 0 and 1 from these two entries.
const RangeShape kPcmRanges[] = {
    {&KSDATAFORMAT_SUBTYPE_PCM, &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 32},
    {&KSDATAFORMAT_SUBTYPE_PCM, &KSDATAFORMAT_SPECIFIER_DSOUND, 16, 32},
};
// Two encoded subformats times two specifiers, 16 bits only. These fill the four ranges of block 2
// in this order.
const RangeShape kPassThroughRanges[] = {
    {&KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 16},
    {&KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, &KSDATAFORMAT_SPECIFIER_DSOUND, 16, 16},
    {&KSDATAFORMAT_SUBTYPE_WMA_SPDIF, &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 16},
    {&KSDATAFORMAT_SUBTYPE_WMA_SPDIF, &KSDATAFORMAT_SPECIFIER_DSOUND, 16, 16},
};

// The pin's first range as an audio range, when it is one.
const KSDATARANGE_AUDIO* FirstAudioRange(const KSPIN_DESCRIPTOR_EX& pin)
{
    if (pin.PinDescriptor.DataRangesCount == 0)
        return nullptr;
    const KSDATARANGE* range = pin.PinDescriptor.DataRanges[0];
    // The FormatSize check keeps callers from reading audio fields past the end of a bare
    // KSDATARANGE; a pin with no ranges also yields null.
    return range->FormatSize >= sizeof(KSDATARANGE_AUDIO) ? reinterpret_cast<const KSDATARANGE_AUDIO*>(range)
                                                           : nullptr;
}

bool IsPcm(const WAVEFORMATEX& wave)
{
    // For example, 2 channels of 16 bits need an nBlockAlign of 4. A 24-bit format, or one with no
    // channels, fails.
    return (wave.wBitsPerSample == 16 || wave.wBitsPerSample == 32) && wave.nChannels != 0 &&
           wave.nBlockAlign == wave.nChannels * wave.wBitsPerSample / 8;
}

} // namespace

// Manufacturer and product GUIDs, an empty component and name, then the Version and Revision
// fields. GetComponentId copies this whole structure.
const KSCOMPONENTID kDriverComponentId = {kManufacturerGuid, DriverPackageGuid, {}, {}, 0x00070000, 3501};

// --- Configuration and rate of the device -------------------------------------------

void ReadAudioConfiguration(DeviceContext& device, AudioConfiguration* configuration)
{
    *configuration = {};
    // The hub's copy wins when there is a hub. With neither a hub nor a device object, the
    // configuration stays zeroed from the line before.
    if (AudioHub* hub = device.Hub())
        hub->GetConfiguration(configuration);
    else if (UsbAudioDevice* object = device.Device())
        object->GetConfiguration(configuration);
}

ULONG CurrentDeviceRate(DeviceContext& device, AudioConfiguration* configuration)
{
    UsbAudioDevice* object = device.Device();
    AudioConfiguration local{};
    // The snapshot aliases the caller's buffer when one is given, so the caller receives the very
    // configuration that the returned rate came from.
    AudioConfiguration& snapshot = configuration != nullptr ? *configuration : local;
    // With no device object, the caller's configuration is zeroed and the rate is 0.
    if (object == nullptr) {
        snapshot = {};
        return 0;
    }
    // The configuration and the rate index are read separately, so an index is trusted only when
    // its configuration id matches the snapshot's. On a mismatch both are read again; after
    // kConsistentReadTries failed attempts the result is 0.
    for (ULONG attempt = 0; attempt < kConsistentReadTries; ++attempt) {
        ReadAudioConfiguration(device, &snapshot);
        ULONG id = 0;
        const ULONG index = object->GetRateIndex(&id);
        // With rates {44100, 48000}, index 1 gives 48000. Index 2, or a null rate list, gives 0.
        if (id == snapshot.configurationId)
            return index < snapshot.rateCount && snapshot.rates != nullptr ? snapshot.rates[index] : 0;
    }
    return 0;
}

// --- Construction and registration -------------------------------------------------

AudioFilterFactory::AudioFilterFactory(const AudioFilterRequest& request) : request_(request)
{
    // This must run before Register, because KsCreateFilterFactory reads descriptor_ and the pins
    // and ranges it points into.
    BuildDescriptors();
}

AudioFilterFactory* AudioFilterFactory::Create(DeviceContext& device, const AudioFilterRequest& request)
{
    // A channel count of 0 marks a request without an endpoint, so no object is made.
    if (request.channelCount == 0)
        return nullptr;
    auto* object = new AudioFilterFactory(request);
    if (object == nullptr)
        return nullptr;
    // Registered or not, the object is the answer: one without a factory
    // belongs to the caller, one with a factory to that factory's bag.
    object->Register(device);
    return object;
}

NTSTATUS AudioFilterFactory::Register(DeviceContext& device)
{
    WCHAR reference[kReferenceStringUnits + 1];
    // The sanitized request name becomes the factory's reference string.
    SanitizeReferenceString(request_.name, reference);
    PKSFILTERFACTORY factory = nullptr;
    // The descriptor passed here lives inside this object, so the factory depends on the object
    // staying alive. KSCREATE_ITEM_FREEONSTOP lets the create item go when the device stops.
    const NTSTATUS created =
        KsCreateFilterFactory(device.KsDevice()->FunctionalDeviceObject, &descriptor_.descriptor, reference, nullptr,
                              KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory);
    // Either failure returns before factory_ is set, which leaves the object unregistered and
    // owned by the caller.
    if (factory == nullptr || !NT_SUCCESS(created))
        return E_FAIL;
    factory_ = factory;
    WriteInterfaceValues(factory, request_.name); // a missing friendly name is no reason to fail
    // The interface state follows request_.enable. enabled_ changes only on success; on failure
    // the factory stays registered and Register returns that failure.
    const NTSTATUS status = KsFilterFactorySetDeviceClassesState(factory, request_.enable != 0);
    if (NT_SUCCESS(status))
        enabled_ = request_.enable != 0;
    // This hands the object to the factory's bag; from here on the bag frees it.
    const NTSTATUS attached = AttachFactoryObject(this);
    if (!NT_SUCCESS(attached)) {
        // The factory points into this object, which its bag could not
        // take: nothing would ever free the object, so the factory goes and
        // the object is left to the caller, attached to no factory.
        KsDeleteFilterFactory(factory);
        factory_ = nullptr;
        enabled_ = false;
        return attached;
    }
    // Reaching this line means the object is attached, even when the interface state could not be
    // set.
    return status;
}

void AudioFilterFactory::BuildDescriptors()
{
    const bool capture = request_.isCapture != 0;
    // channelKind 1 (S/PDIF) gives kind 4 for capture and 5 for render; every other value gives 1
    // or 2. Kinds 1 and 4 share the capture layout, 2 is plain render, and 5 is pass-through
    // render.
    switch (request_.channelKind) {
    case 1:
        kind_ = capture ? 4 : 5;
        break;
    default: // line, mixed, and a multichannel endpoint of neither
        kind_ = capture ? 1 : 2;
        break;
    }

    // All three blocks are built for every kind, even though a layout exposes one or two of them.
    // For example, a capture filter uses only block 0. UpdateRates and UpdateChannels keep all
    // three in step.
    for (ULONG block = 0; block < 3; ++block) {
        const RangeShape* shapes = block < 2 ? kPcmRanges : kPassThroughRanges;
        RangeBlock& ranges = blocks_[block];
        ranges.count = block < 2 ? 2 : 4;
        for (ULONG i = 0; i < ranges.count; ++i) {
            KSDATARANGE_AUDIO& range = ranges.ranges[i];
            range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
            range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
            range.DataRange.SubFormat = *shapes[i].subFormat;
            range.DataRange.Specifier = *shapes[i].specifier;
            range.MaximumChannels = request_.channelCount;
            range.MinimumBitsPerSample = shapes[i].minimumBits;
            range.MaximumBitsPerSample = shapes[i].maximumBits;
            range.MinimumSampleFrequency = request_.lowestRate;
            range.MaximumSampleFrequency = request_.highestRate;
            // The pointer targets a range in the same block, and the pin's DataRanges refers to
            // this pointer array. The object therefore must not be moved or copied once the
            // factory exists.
            ranges.pointers[i] = &range.DataRange;
        }
    }
    // The bridge pin's only range is analog audio with no specifier, sized as a bare KSDATARANGE.
    // Intersect answers it with a plain header copy.
    bridgeRange_.FormatSize = sizeof(KSDATARANGE);
    bridgeRange_.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    bridgeRange_.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    bridgeRange_.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    bridgeRangePointer_ = &bridgeRange_;

    // The reference GUID given here is the one Of and OfFactory look for later. pins_ becomes the
    // pin array, whose count is set at the end.
    descriptor_.Init(this, &FilterContext::kAudioDispatch, &kFilterAutomation, &kAudioFilterReferenceGuid, pins_,
                     &kDriverComponentId);
    KSFILTER_DESCRIPTOR& filter = descriptor_.descriptor;
    filter.CategoriesCount = 2;
    // Streaming pins come first and the bridge pin last, which matches the connection tables and
    // the fixed pass-through pin id of 1.
    if (kind_ == 1 || kind_ == 4) {
        pinCount_ = 2;
        BuildStreamingPin(pins_[0], true, blocks_[0]);
        BuildBridgePin(pins_[1], true);
        filter.Categories = kCaptureCategories;
        filter.NodeDescriptorsCount = 1;
        filter.NodeDescriptors = kAdcNodes;
        filter.ConnectionsCount = 2;
        filter.Connections = kCaptureConnections;
    } else if (kind_ == 2) {
        pinCount_ = 2;
        BuildStreamingPin(pins_[0], false, blocks_[1]);
        BuildBridgePin(pins_[1], false);
        filter.Categories = kRenderCategories;
        filter.NodeDescriptorsCount = 1;
        filter.NodeDescriptors = kDacNodes;
        filter.ConnectionsCount = 2;
        filter.Connections = kRenderConnections;
    } else {
        pinCount_ = 3;
        BuildStreamingPin(pins_[0], false, blocks_[1]);
        BuildStreamingPin(pins_[1], false, blocks_[2]);
        BuildBridgePin(pins_[2], false);
        filter.Categories = kRenderCategories;
        filter.NodeDescriptorsCount = 2;
        filter.NodeDescriptors = kPassThroughNodes;
        filter.ConnectionsCount = 4;
        filter.Connections = kPassThroughConnections;
    }
    // Only the first pinCount_ entries of pins_ are exposed; in two-pin layouts pins_[2] stays
    // zeroed.
    filter.PinDescriptorsCount = pinCount_;
}

void AudioFilterFactory::BuildStreamingPin(KSPIN_DESCRIPTOR_EX& pin, bool capture, RangeBlock& ranges)
{
    pin.Dispatch = capture ? &AudioPin::kCaptureDispatch : &AudioPin::kRenderDispatch;
    pin.AutomationTable = &kPinAutomation;
    KSPIN_DESCRIPTOR& descriptor = pin.PinDescriptor;
    descriptor.InterfacesCount = 2;
    descriptor.Interfaces = kStreamingInterfaces;
    descriptor.MediumsCount = 1;
    descriptor.Mediums = kStandardMedium;
    descriptor.DataRangesCount = ranges.count;
    descriptor.DataRanges = ranges.pointers;
    // A capture pin hands data out of the filter, and a render pin takes it in.
    descriptor.DataFlow = capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
    descriptor.Communication = KSPIN_COMMUNICATION_SINK;
    descriptor.Category = &KSCATEGORY_AUDIO;
    descriptor.Name = nullptr;
    // Processing runs at dispatch level and only in the run state. Capture pins also keep arriving
    // frames from starting processing.
    pin.Flags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY |
                (capture ? KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING : 0);
    // One instance per pin, and none is needed for the filter to run.
    pin.InstancesPossible = 1;
    pin.InstancesNecessary = 0;
    pin.AllocatorFraming = &kAudioFraming;
    // Both handlers forward to the same Intersect.
    pin.IntersectHandler = capture ? &AudioFilterFactory::IntersectCapture : &AudioFilterFactory::IntersectRender;
}

void AudioFilterFactory::BuildBridgePin(KSPIN_DESCRIPTOR_EX& pin, bool capture)
{
    KSPIN_DESCRIPTOR& descriptor = pin.PinDescriptor;
    // With a count of 1, only the first entry, standard streaming, applies to bridge pins.
    descriptor.InterfacesCount = 1;
    descriptor.Interfaces = kStreamingInterfaces;
    descriptor.MediumsCount = 1;
    descriptor.Mediums = kStandardMedium;
    descriptor.DataRangesCount = 1;
    descriptor.DataRanges = &bridgeRangePointer_;
    // The bridge pin flows opposite to its filter's streaming pin.
    descriptor.DataFlow = capture ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
    descriptor.Communication = KSPIN_COMMUNICATION_NONE;
    // From kVista on, the pin is named after request_.category; older systems get fixed audio
    // names.
    const bool modern = request_.osVersion >= kVista;
    if (capture) {
        descriptor.Category = &KSNODETYPE_LINE_CONNECTOR;
        descriptor.Name = modern ? request_.category : &KSAUDFNAME_RECORDING_CONTROL;
    } else if (modern) {
        // The default endpoint is a speaker. An S/PDIF kind, or a mixed kind flagged as S/PDIF, is
        // an S/PDIF interface; anything else is a line connector.
        if (request_.isDefault)
            descriptor.Category = &KSNODETYPE_SPEAKER;
        else if (request_.channelKind == 1 || (request_.channelKind == 3 && request_.isSpdif))
            descriptor.Category = &KSNODETYPE_SPDIF_INTERFACE;
        else
            descriptor.Category = &KSNODETYPE_LINE_CONNECTOR;
        descriptor.Name = request_.category;
    } else {
        descriptor.Category = &KSNODETYPE_SPEAKER;
        descriptor.Name = &KSAUDFNAME_VOLUME_CONTROL;
    }
}

AudioFilterFactory* AudioFilterFactory::Of(PKSFILTER filter)
{
    // It looks for the same kAudioFilterReferenceGuid that BuildDescriptors passed to
    // descriptor_.Init.
    return FactoryDescriptor<AudioFilterFactory>::OwnerOf(filter, kAudioFilterReferenceGuid);
}

AudioFilterFactory* AudioFilterFactory::OfFactory(PKSFILTERFACTORY factory)
{
    const KSFILTER_DESCRIPTOR* descriptor = factory->FilterDescriptor;
    // Every check must pass before Context is treated as this class. The context is read as a
    // ContextObject first, then cast down.
    if (factory->Context == nullptr || descriptor == nullptr || descriptor->ReferenceGuid == nullptr ||
        !GuidEquals(*descriptor->ReferenceGuid, kAudioFilterReferenceGuid))
        return nullptr;
    return static_cast<AudioFilterFactory*>(static_cast<ContextObject*>(factory->Context));
}

// --- Refresh -------------------------------------------------------------------------

bool AudioFilterFactory::Matches(const AudioFilterRequest& request) const
{
    // At most 32 wide characters are compared, stopping at the first terminator the two names
    // share. Names without a terminator are compared over all 32.
    for (SIZE_T i = 0; i < 32; ++i) {
        if (request_.name[i] != request.name[i])
            return false;
        if (request.name[i] == 0)
            break;
    }
    // Both categories must be non-null, so a request with a null category never matches anything.
    return request_.channelKind == request.channelKind && request_.isDefault == request.isDefault &&
           request_.isCapture == request.isCapture && request_.isSpdif == request.isSpdif &&
           request_.category != nullptr && request.category != nullptr &&
           GuidEquals(*request_.category, *request.category);
}

void AudioFilterFactory::UpdateRates(ULONG lowest, ULONG highest)
{
    // request_ keeps the new values too, and every range of all three blocks is updated, including
    // blocks the layout does not expose.
    request_.lowestRate = lowest;
    request_.highestRate = highest;
    for (RangeBlock& block : blocks_) {
        for (ULONG i = 0; i < block.count; ++i) {
            block.ranges[i].MinimumSampleFrequency = lowest;
            block.ranges[i].MaximumSampleFrequency = highest;
        }
    }
}

void AudioFilterFactory::UpdateChannels(ULONG count)
{
    // MaximumChannels is the limit that Intersect and SetProposedDataFormat read from the pin's
    // ranges.
    request_.channelCount = count;
    for (RangeBlock& block : blocks_)
        for (ULONG i = 0; i < block.count; ++i)
            block.ranges[i].MaximumChannels = count;
}

NTSTATUS AudioFilterFactory::SetEnabled(bool enabled)
{
    // Without a registered factory there are no interfaces to change, and enabled_ stays as it is.
    if (factory_ == nullptr)
        return STATUS_UNSUCCESSFUL;
    const NTSTATUS status = KsFilterFactorySetDeviceClassesState(factory_, enabled);
    if (NT_SUCCESS(status))
        enabled_ = enabled;
    return status;
}

// --- Properties ------------------------------------------------------------------------

NTSTATUS AudioFilterFactory::GetComponentId(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    if (FilterContextOf(irp) == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    // MinData in kGeneralItems guarantees that the data buffer holds a whole KSCOMPONENTID.
    std::memcpy(data, &kDriverComponentId, sizeof kDriverComponentId);
    irp->IoStatus.Information = sizeof kDriverComponentId;
    return STATUS_SUCCESS;
}

NTSTATUS AudioFilterFactory::SetProposedDataFormat(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    if (filter == nullptr || FilterContextOf(irp) == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    DeviceContext* device = static_cast<DeviceContext*>(KsGetDevice(filter)->Context);
    const auto& pinRequest = *reinterpret_cast<const KSP_PIN*>(request);
    const auto* format = static_cast<const KSDATAFORMAT*>(data);
    // The wave format directly follows the header, and is read only when FormatSize covers both
    // parts.
    const WAVEFORMATEX* wave = format->FormatSize >= kProposedFormatMinimum
                                   ? reinterpret_cast<const WAVEFORMATEX*>(format + 1)
                                   : nullptr;
    const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
    // A PinId past the filter's pins leaves pin null.
    const KSPIN_DESCRIPTOR_EX* pin =
        pinRequest.PinId < descriptor->PinDescriptorsCount ? &descriptor->PinDescriptors[pinRequest.PinId] : nullptr;

    // Only audio formats with the wave specifier are considered; proposals with the DirectSound
    // specifier are refused here.
    if (format->MajorFormat != KSDATAFORMAT_TYPE_AUDIO || format->Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
        return STATUS_NO_MATCH;

    if (format->SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
        // A PCM proposal with no wave part is accepted as is.
        if (wave == nullptr)
            return STATUS_SUCCESS;
        if (device == nullptr)
            return STATUS_NO_MATCH;
        const KSDATARANGE_AUDIO* first = pin != nullptr ? FirstAudioRange(*pin) : nullptr;
        // channelLimit is 0 when the pin has no audio range, so only stereo extensible formats can
        // pass.
        const ULONG channelLimit = first != nullptr ? first->MaximumChannels : 0;
        AudioConfiguration configuration{};
        const ULONG current = CurrentDeviceRate(*device, &configuration);
        // Before kWin8, only the device's current rate is acceptable, and a rate of 0 rejects
        // everything.
        bool rateAcceptable = current != 0 && wave->nSamplesPerSec == current;
        if (device->GetOsVersion() >= kWin8) {
            if (pin == nullptr)
                return STATUS_NO_MATCH;
            const bool bridge = pin->PinDescriptor.Communication == KSPIN_COMMUNICATION_NONE;
            // Bridge pins of capture filters flow in, and their streaming pins flow out, so both
            // pins of a capture filter count as the capture side.
            const bool captureSide = bridge ? pin->PinDescriptor.DataFlow == KSPIN_DATAFLOW_IN
                                            : pin->PinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT;
            if (captureSide) {
                // The capture side checks the device's rate table. The render side needs the rate
                // in the configuration that CurrentDeviceRate read.
                rateAcceptable = device->IsRateInTable(wave->nSamplesPerSec);
            } else {
                rateAcceptable = false;
                for (ULONG i = 0; i < configuration.rateCount && configuration.rates != nullptr; ++i)
                    rateAcceptable = rateAcceptable || configuration.rates[i] == wave->nSamplesPerSec;
            }
        }
        // For example, 48000 Hz stereo at 16 bits needs an nBlockAlign of 4 and an nAvgBytesPerSec
        // of 192000.
        if (!IsPcm(*wave) || !rateAcceptable || wave->nAvgBytesPerSec != wave->nBlockAlign * wave->nSamplesPerSec)
            return STATUS_NO_MATCH;
        // Plain PCM is accepted only in stereo. Extensible needs the 22-byte extension and either
        // stereo or exactly the pin's maximum channels: with a limit of 8, 8 channels pass and 6
        // are refused.
        const bool plain = wave->wFormatTag == WAVE_FORMAT_PCM && wave->cbSize == 0 && wave->nChannels == 2;
        const bool extensible = wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize == 22 &&
                                (wave->nChannels == 2 || wave->nChannels == channelLimit);
        return plain || extensible ? STATUS_SUCCESS : STATUS_NO_MATCH;
    }

    if (format->SubFormat == KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF ||
        format->SubFormat == KSDATAFORMAT_SUBTYPE_WMA_SPDIF) {
        if (device == nullptr)
            return STATUS_NO_MATCH;
        if (pin != nullptr) {
            const AudioFilterFactory* factory = Of(filter);
            // Encoded formats go only to pin 1 flowing in. When the filter is not an audio filter,
            // ~0u matches no pin. When PinId is out of range, the pin test is skipped.
            const ULONG passThrough = factory != nullptr ? GetPassThroughPinId() : ~0u;
            if (pinRequest.PinId != passThrough || pin->PinDescriptor.DataFlow != KSPIN_DATAFLOW_IN)
                return STATUS_NO_MATCH;
        }
        // Encoded formats are refused while any client or audio pin is active on the device.
        if (device->IsAnyClientActive() || device->IsAnyAudioPinActive())
            return STATUS_NO_MATCH;
        if (wave == nullptr)
            return STATUS_SUCCESS;
        // The rate is not checked; only 16-bit stereo with a consistent byte rate passes.
        return wave->wBitsPerSample == 16 && wave->nChannels == 2 &&
                       wave->nAvgBytesPerSec == wave->nBlockAlign * wave->nSamplesPerSec
                   ? STATUS_SUCCESS
                   : STATUS_NO_MATCH;
    }
    return STATUS_NO_MATCH;
}

// --- Data intersection -------------------------------------------------------------------

NTSTATUS AudioFilterFactory::IntersectCapture(PVOID context, PIRP, PKSP_PIN, PKSDATARANGE callerRange,
                                              PKSDATARANGE matchingRange, ULONG bufferSize, PVOID data,
                                              PULONG dataSize)
{
    return Intersect(context, callerRange, matchingRange, bufferSize, data, dataSize);
}

NTSTATUS AudioFilterFactory::IntersectRender(PVOID context, PIRP, PKSP_PIN, PKSDATARANGE callerRange,
                                             PKSDATARANGE matchingRange, ULONG bufferSize, PVOID data, PULONG dataSize)
{
    return Intersect(context, callerRange, matchingRange, bufferSize, data, dataSize);
}

NTSTATUS AudioFilterFactory::Intersect(PVOID context, PKSDATARANGE callerRange, PKSDATARANGE matchingRange,
                                       ULONG bufferSize, PVOID data, PULONG dataSize)
{
    const KSDATARANGE& caller = *callerRange;
    // A range with no specifier is the analog range of a bridge pin.
    const bool plain = caller.Specifier == KSDATAFORMAT_SPECIFIER_NONE;
    const bool dsound = caller.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
    if (!plain && (caller.MajorFormat != KSDATAFORMAT_TYPE_AUDIO || caller.SubFormat != KSDATAFORMAT_SUBTYPE_PCM))
        return STATUS_INVALID_PARAMETER;
    // Header-only answers are for bridge ranges. With DirectSound, the extensible wave follows the
    // buffer description; otherwise it follows the KSDATAFORMAT header.
    const ULONG answerSize = plain    ? sizeof(KSDATAFORMAT)
                             : dsound ? ULONG{offsetof(KSDATAFORMAT_DSOUND, BufferDesc.WaveFormatEx) +
                                              sizeof(WAVEFORMATEXTENSIBLE)}
                                      : ULONG{sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE)};
    // A zero-size buffer is a size query: the needed size comes back with STATUS_BUFFER_OVERFLOW.
    if (bufferSize == 0) {
        *dataSize = answerSize;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < answerSize)
        return STATUS_BUFFER_TOO_SMALL;
    if (plain) {
        // The answer is the first sizeof(KSDATAFORMAT) bytes of the caller's range, unchanged.
        std::memcpy(data, callerRange, sizeof(KSDATAFORMAT));
        *dataSize = sizeof(KSDATAFORMAT);
        return STATUS_SUCCESS;
    }
    // The caller's range is only as long as it says: read its audio fields
    // only when it has them.
    if (caller.FormatSize < sizeof(KSDATARANGE_AUDIO) || matchingRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    const auto& c = *reinterpret_cast<const KSDATARANGE_AUDIO*>(callerRange);
    const auto& m = *reinterpret_cast<const KSDATARANGE_AUDIO*>(matchingRange);

    auto* device = static_cast<DeviceContext*>(KsGetDevice(context)->Context);
    UsbAudioDevice* object = device != nullptr ? device->Device() : nullptr;
    if (object == nullptr)
        return STATUS_NO_MATCH;
    ULONG rate;
    // While the device is busy, its rate is fixed and is checked only against the caller's range.
    if (device->IsBusy()) {
        rate = object->GetSampleRate();
        if (rate < c.MinimumSampleFrequency || rate > c.MaximumSampleFrequency)
            return STATUS_NO_MATCH;
    } else {
        // For example, caller 44100–96000 and pin 32000–48000 give 44100–48000. A current rate of
        // 32000 is then raised to 44100, and the device must still support that rate.
        const ULONG low = c.MinimumSampleFrequency > m.MinimumSampleFrequency ? c.MinimumSampleFrequency
                                                                              : m.MinimumSampleFrequency;
        const ULONG high = c.MaximumSampleFrequency < m.MaximumSampleFrequency ? c.MaximumSampleFrequency
                                                                               : m.MaximumSampleFrequency;
        if (low > high)
            return STATUS_NO_MATCH;
        rate = CurrentDeviceRate(*device);
        if (rate == 0) // no rate to offer: the configuration and its index never agreed
            return STATUS_NO_MATCH;
        rate = rate < low ? low : rate > high ? high : rate;
        if (!object->IsRateSupported(rate))
            return STATUS_NO_MATCH;
    }

    // A caller that allows fewer channels than the pin gets the pin's count
    // with no speaker positions: the stack down-mixes from there.
    ULONG channels = c.MaximumChannels < m.MaximumChannels ? c.MaximumChannels : m.MaximumChannels;
    // Mask 3 sets the front-left and front-right bits. Caller 2 with pin 8 gives stereo with mask
    // 3; caller 6 with pin 8 gives 8 channels with mask 0.
    ULONG mask = 3;
    if (channels != 2) {
        channels = m.MaximumChannels;
        mask = 0;
    }
    const ULONG smallerBits = c.MaximumBitsPerSample < m.MaximumBitsPerSample ? c.MaximumBitsPerSample
                                                                              : m.MaximumBitsPerSample;
    // The smaller of the two maximum bit depths picks the container: above 16 gives 32, otherwise
    // 16. The chosen depth must still lie within both ranges.
    const ULONG bits = smallerBits > 16 ? 32 : 16;
    if (bits < m.MinimumBitsPerSample || bits > m.MaximumBitsPerSample || bits < c.MinimumBitsPerSample ||
        bits > c.MaximumBitsPerSample)
        return STATUS_NO_MATCH;

    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = static_cast<WORD>(channels);
    wave.Format.nSamplesPerSec = rate;
    // For example, stereo at 32 bits gives a block of 8 bytes and, at 48000 Hz, 384000 bytes per
    // second.
    wave.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
    wave.Format.wBitsPerSample = static_cast<WORD>(bits);
    wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    // 32-bit containers carry 24 valid bits.
    wave.Samples.wValidBitsPerSample = bits == 32 ? 24 : 16;
    wave.dwChannelMask = mask;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;

    KSDATAFORMAT header{};
    header.FormatSize = answerSize;
    header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    header.Specifier = dsound ? KSDATAFORMAT_SPECIFIER_DSOUND : KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    auto* out = static_cast<BYTE*>(data);
    // Zeroing the whole answer first is what leaves the DirectSound buffer description zeroed.
    std::memset(out, 0, answerSize);
    std::memcpy(out, &header, sizeof header);
    // For DSOUND the wave format follows the (zeroed) buffer description.
    const ULONG waveOffset = answerSize - sizeof(WAVEFORMATEXTENSIBLE);
    std::memcpy(out + waveOffset, &wave, sizeof wave);
    *dataSize = answerSize;
    return STATUS_SUCCESS;
}
