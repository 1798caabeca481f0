/*
 * Builds and registers the kernel-streaming filter factories for the device's MIDI ports, and
 * answers their property and intersection requests. Static tables describe the pins, their framing
 * and data ranges, the synthesizer nodes and the topology that links pins through those nodes. The
 * constructor picks the pins, categories and connections for the filter kind. Create checks the
 * port indexes against the hub's configuration, then Register derives a reference string from the
 * port name, makes it unique among the device's factories and creates the factory. The synthesizer
 * and clock handlers answer fixed values for any filter that has a filter context.
 */
#include "MidiFilter.h"

#include "AudioFilterFactory.h"
#include "DeviceContext.h"
#include "MidiPin.h"

#include <cstring>

namespace {

// --- Automation ------------------------------------------------------------------

const KSPROPERTY_ITEM kSynthItems[] = {
    {KSPROPERTY_SYNTH_CAPS, &MidiFilterFactory::GetSynthCaps, sizeof(KSNODEPROPERTY), sizeof(SYNTHCAPS), nullptr,
     nullptr, 0, nullptr, nullptr, 0},
    {KSPROPERTY_SYNTH_PORTPARAMETERS, &MidiFilterFactory::GetPortParameters,
     sizeof(KSNODEPROPERTY) + sizeof(SYNTH_PORTPARAMS), sizeof(SYNTH_PORTPARAMS), nullptr, nullptr, 0, nullptr,
     nullptr, 0},
    {KSPROPERTY_SYNTH_CHANNELGROUPS, &MidiFilterFactory::GetChannelGroups, sizeof(KSNODEPROPERTY), sizeof(ULONG),
     &MidiFilterFactory::SetChannelGroups, nullptr, 0, nullptr, nullptr, 0},
    {KSPROPERTY_SYNTH_LATENCYCLOCK, &MidiFilterFactory::GetLatencyClock, sizeof(KSNODEPROPERTY), sizeof(ULONGLONG),
     nullptr, nullptr, 0, nullptr, nullptr, 0},
};
// The item count of 4 must match the number of entries in kSynthItems.
const KSPROPERTY_SET kSynthSets[] = {{&KSPROPSETID_Synth, 4, kSynthItems, 0, nullptr}};
// This one table serves both synthesizer nodes, so each node answers the same four properties.
const KSAUTOMATION_TABLE kSynthAutomation = {1, sizeof(KSPROPERTY_ITEM), kSynthSets, 0, 0, nullptr, 0, 0, nullptr};

// The master clock belongs to the filter itself, not to a node, so it goes in the filter's own
// automation table.
const KSPROPERTY_ITEM kClockItems[] = {
    {KSPROPERTY_SYNTH_MASTERCLOCK, &MidiFilterFactory::GetMasterClock, sizeof(KSNODEPROPERTY), sizeof(ULONGLONG),
     &MidiFilterFactory::SetMasterClock, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kFilterSets[] = {{&KSPROPSETID_SynthClock, 1, kClockItems, 0, nullptr}};
const KSAUTOMATION_TABLE kFilterAutomation = {1, sizeof(KSPROPERTY_ITEM), kFilterSets, 0, 0, nullptr, 0, 0, nullptr};

// --- Descriptors shared by every factory -------------------------------------------

const KSPIN_INTERFACE kStandardInterface[] = {{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}};
const KSPIN_MEDIUM kStandardMedium[] = {{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}};

// The framing states preferences only, so the streaming class may still use another allocator.
constexpr ULONG kFramingFlags = KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY |
                                KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER;
// Render pins ask for 2 frames of 8192 bytes in kernel nonpaged memory.
const KSALLOCATOR_FRAMING_EX kRenderFraming = {
    1, 0, {1, 1, 0}, 0,
    {{KSMEMORY_TYPE_KERNEL_NONPAGED, {}, 0, 0, kFramingFlags, 2, {0}, 0, {0, 0xFFFFFFFF, 1}, {{8192, 8192, 1}, 0, 0}}},
};
// Capture pins ask for 4096-byte frames and leave the frame count at 0.
const KSALLOCATOR_FRAMING_EX kCaptureFraming = {
    1, 0, {1, 1, 0}, 0,
    {{KSMEMORY_TYPE_KERNEL_NONPAGED, {}, 0, 0, kFramingFlags, 0, {0}, 0, {0, 0xFFFFFFFF, 1}, {{4096, 4096, 1}, 0, 0}}},
};

// A music range for one subformat with port technology and a channel mask of 0xFFFF, one bit for
// each of the 16 MIDI channels.
constexpr KSDATARANGE_MUSIC MusicRange(const GUID& subFormat)
{
    return {{sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, subFormat, KSDATAFORMAT_SPECIFIER_NONE},
            KSMUSIC_TECHNOLOGY_PORT, 0, 0, 0xFFFF};
}
const KSDATARANGE_MUSIC kMidiRange = MusicRange(KSDATAFORMAT_SUBTYPE_MIDI);
const KSDATARANGE_MUSIC kDirectMusicRange = MusicRange(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
// The bus range is offered only by the bridge pins that connect the filter to the device.
const KSDATARANGE kBusRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI_BUS,
                               KSDATAFORMAT_SPECIFIER_NONE};
const PKSDATARANGE kMidiRanges[] = {const_cast<PKSDATARANGE>(&kMidiRange.DataRange)};
const PKSDATARANGE kDirectMusicRanges[] = {const_cast<PKSDATARANGE>(&kDirectMusicRange.DataRange)};
// Capture has one streaming pin that offers both raw MIDI and DirectMusic, whereas render has a
// separate pin for each.
const PKSDATARANGE kCaptureRanges[] = {const_cast<PKSDATARANGE>(&kMidiRange.DataRange),
                                       const_cast<PKSDATARANGE>(&kDirectMusicRange.DataRange)};
const PKSDATARANGE kBusRanges[] = {const_cast<PKSDATARANGE>(&kBusRange)};

inline constexpr GUID kMidiRenderName = {0x185FEDF8, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
inline constexpr GUID kDirectMusicRenderName = {0xA4DF0EB5, 0xBAC9, 0x11D2, {0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
inline constexpr GUID kCaptureName = {0xB2EC0A7D, 0xBAC9, 0x11D2, {0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
// GetSynthCaps reports this GUID for node 0 and kSynthInGuid for any other node.
inline constexpr GUID kSynthOutGuid = {0xD3F0CE1C, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
inline constexpr GUID kSynthInGuid = {0xD3F0CE1D, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};

const GUID kCaptureCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID kRenderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
// A filter of kind Both is listed under both capture and render.
const GUID kBothCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE, KSCATEGORY_RENDER};

// The two nodes are identical; kinds with a single direction set the node count to 1 and so use
// only the first.
const KSNODE_DESCRIPTOR kSynthNodes[] = {{&kSynthAutomation, &KSNODETYPE_SYNTHESIZER, nullptr},
                                         {&kSynthAutomation, &KSNODETYPE_SYNTHESIZER, nullptr}};

// Each entry is from-node, from-pin, to-node, to-pin: filter pin 0 (the bridge) feeds node 0 at
// its pin 1, and node 0's pin 0 feeds filter pin 1 (the capture pin).
const KSTOPOLOGY_CONNECTION kCaptureConnections[] = {{KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 1}};
// Filter pin 0 (raw MIDI) goes straight to bridge pin 2, while pin 1 (DirectMusic) passes through
// node 0 on its way to pin 2.
const KSTOPOLOGY_CONNECTION kRenderConnections[] = {
    {KSFILTER_NODE, 0, KSFILTER_NODE, 2}, {KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 2}};
// The first three entries are the render topology; the last two are the capture topology moved to
// filter pins 3 and 4 and to node 1, which matches BuildCapturePins being given pins_ + 3.
const KSTOPOLOGY_CONNECTION kBothConnections[] = {{KSFILTER_NODE, 0, KSFILTER_NODE, 2},
                                                  {KSFILTER_NODE, 1, 0, 1},
                                                  {0, 0, KSFILTER_NODE, 2},
                                                  {KSFILTER_NODE, 3, 1, 1},
                                                  {1, 0, KSFILTER_NODE, 4}};

// The streaming pins' shape; bridge pins have no dispatch, name or framing.
void BuildPin(KSPIN_DESCRIPTOR_EX& pin, const PKSDATARANGE* ranges, ULONG rangeCount, KSPIN_DATAFLOW flow,
              const GUID* name, bool streaming, bool capture)
{
    KSPIN_DESCRIPTOR& descriptor = pin.PinDescriptor;
    descriptor.InterfacesCount = 1;
    descriptor.Interfaces = kStandardInterface;
    descriptor.MediumsCount = 1;
    descriptor.Mediums = kStandardMedium;
    descriptor.DataRangesCount = rangeCount;
    descriptor.DataRanges = ranges;
    descriptor.DataFlow = flow;
    // Streaming pins are sinks the client connects to; bridge pins take no connection.
    descriptor.Communication = streaming ? KSPIN_COMMUNICATION_SINK : KSPIN_COMMUNICATION_NONE;
    descriptor.Category = &KSCATEGORY_AUDIO;
    descriptor.Name = name;
    // Bridge pins stop here, so their dispatch, flags, instance count, framing and intersect
    // handler stay zero from the value-initialised pins_ array.
    if (!streaming)
        return;
    pin.Dispatch = capture ? &MidiPin::kCaptureDispatch : &MidiPin::kRenderDispatch;
    pin.Flags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    // Up to four clients may open each streaming pin at once.
    pin.InstancesPossible = 4;
    pin.AllocatorFraming = capture ? &kCaptureFraming : &kRenderFraming;
    pin.IntersectHandler = &MidiFilterFactory::Intersect;
}

void BuildRenderPins(KSPIN_DESCRIPTOR_EX* pins)
{
    // The pin order raw MIDI in, DirectMusic in, bridge out is what kRenderConnections and
    // kBothConnections refer to by index.
    BuildPin(pins[0], kMidiRanges, 1, KSPIN_DATAFLOW_IN, &kMidiRenderName, true, false);
    BuildPin(pins[1], kDirectMusicRanges, 1, KSPIN_DATAFLOW_IN, &kDirectMusicRenderName, true, false);
    BuildPin(pins[2], kBusRanges, 1, KSPIN_DATAFLOW_OUT, nullptr, false, false);
}

void BuildCapturePins(KSPIN_DESCRIPTOR_EX* pins)
{
    // The bridge comes first as pin 0 and the capture pin is pin 1, which are the indexes
    // kCaptureConnections refers to.
    BuildPin(pins[0], kBusRanges, 1, KSPIN_DATAFLOW_IN, nullptr, false, true);
    BuildPin(pins[1], kCaptureRanges, 2, KSPIN_DATAFLOW_OUT, &kCaptureName, true, true);
}

// The synthesizer properties answer for a filter of this driver only.
bool HasFilterContext(PIRP irp)
{
    return FilterContextOf(irp) != nullptr;
}

} // namespace

// --- Construction and registration -------------------------------------------------

MidiFilterFactory::MidiFilterFactory(MidiFilterKind kind, LONG outputIndex, LONG inputIndex)
    : kind_(kind), outputIndex_(outputIndex), inputIndex_(inputIndex)
{
    // Every MIDI factory carries kMidiFilterReferenceGuid, which OfFactory and Of later use to
    // recognise it among the device's factories.
    descriptor_.Init(this, &FilterContext::kMidiDispatch, &kFilterAutomation, &kMidiFilterReferenceGuid, pins_,
                     &kDriverComponentId);
    KSFILTER_DESCRIPTOR& filter = descriptor_.descriptor;
    filter.NodeDescriptors = kSynthNodes;
    switch (kind) {
    case MidiFilterKind::OutputOnly:
        BuildCapturePins(pins_);
        pinCount_ = 2;
        filter.CategoriesCount = 2;
        filter.Categories = kCaptureCategories;
        filter.NodeDescriptorsCount = 1;
        filter.ConnectionsCount = 2;
        filter.Connections = kCaptureConnections;
        break;
    case MidiFilterKind::InputOnly:
        BuildRenderPins(pins_);
        pinCount_ = 3;
        filter.CategoriesCount = 2;
        filter.Categories = kRenderCategories;
        filter.NodeDescriptorsCount = 1;
        filter.ConnectionsCount = 3;
        filter.Connections = kRenderConnections;
        break;
    case MidiFilterKind::Both:
        BuildRenderPins(pins_);
        // In a Both filter the capture pins follow the three render pins, at indexes 3 and 4.
        BuildCapturePins(pins_ + 3);
        pinCount_ = 5;
        filter.CategoriesCount = 3;
        filter.Categories = kBothCategories;
        filter.NodeDescriptorsCount = 2;
        filter.ConnectionsCount = 5;
        filter.Connections = kBothConnections;
        break;
    }
    // The pin count is set after the switch so that it matches the branch that was taken.
    filter.PinDescriptorsCount = pinCount_;
}

MidiFilterFactory* MidiFilterFactory::Create(DeviceContext& device, MidiFilterKind kind, LONG outputIndex,
                                             LONG inputIndex)
{
    // A filter needs at least one port, so two negative indexes give no factory.
    if (outputIndex < 0 && inputIndex < 0)
        return nullptr;
    MidiConfiguration configuration{};
    MidiHub* hub = device.Midi();
    if (hub == nullptr || !NT_SUCCESS(hub->GetConfiguration(&configuration)))
        return nullptr;
    // The name of the port the filter is found by: the input port's when it
    // has one, else the output port's.
    const WCHAR* name = nullptr;
    // Input-only and Both filters are named after the input port, so their input index must be in
    // range.
    if (kind != MidiFilterKind::OutputOnly) {
        if (inputIndex < 0 || static_cast<ULONG>(inputIndex) >= configuration.inputPortCount)
            return nullptr;
        name = configuration.inputPortNames != nullptr ? configuration.inputPortNames[inputIndex] : nullptr;
    } else {
        // For an output-only filter a negative index becomes a large unsigned value here and fails
        // the check: −1 turns into 0xFFFFFFFF, which is never below the port count.
        if (static_cast<ULONG>(outputIndex) >= configuration.outputPortCount)
            return nullptr;
        name = configuration.outputPortNames != nullptr ? configuration.outputPortNames[outputIndex] : nullptr;
    }
    auto* object = new MidiFilterFactory(kind, outputIndex, inputIndex);
    if (object == nullptr)
        return nullptr;
    // A port without a name registers with an empty reference string, which MakeReferenceUnique
    // leaves unchanged.
    if (!NT_SUCCESS(object->Register(device, name != nullptr ? name : u""))) {
        // Only a factory's bag owns the object; without one nothing would free it.
        if (object->factory_ == nullptr || object->factory_->Context != object)
            delete object;
        return nullptr;
    }
    return object;
}

namespace {

WCHAR UpperCase(WCHAR c)
{
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

// Whether a factory of the device was created with the reference string:
// the part of its interface link after the last backslash.
bool ReferenceInUse(PKSDEVICE device, const WCHAR* reference)
{
    // The length is counted by hand so that it is in WCHAR units, the same units used for the link
    // below.
    SIZE_T length = 0;
    while (reference[length] != 0)
        ++length;
    // The guard is held for the whole walk so that the sibling list cannot change underneath it.
    KsDeviceGuard guard(device);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory);
        if (link == nullptr || link->Buffer == nullptr)
            continue;
        // UNICODE_STRING lengths are in bytes; dividing gives the character count, and the link
        // need not be null-terminated.
        const SIZE_T units = link->Length / sizeof(WCHAR);
        SIZE_T start = units;
        // The scan moves back to just after the last backslash; when the link has none, start
        // reaches 0 and the whole link is compared.
        while (start > 0 && link->Buffer[start - 1] != u'\\')
            --start;
        if (units - start != length)
            continue;
        SIZE_T i = 0;
        // The comparison ignores case only for the ASCII letters a to z, as UpperCase converts
        // nothing else.
        while (i < length && UpperCase(link->Buffer[start + i]) == UpperCase(reference[i]))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

// Port names need not differ between the lists, so a lone port may be named
// like another port's filter; two factories with one reference string would
// share a device interface, and the stack would reach only one of them. The
// later factory gets "_2", "_3", ... after its name (cut to make room).
void MakeReferenceUnique(PKSDEVICE device, WCHAR (&reference)[kReferenceStringUnits + 1])
{
    // An empty reference, or one no factory uses yet, is kept as it is.
    if (reference[0] == 0 || !ReferenceInUse(device, reference))
        return;
    WCHAR base[kReferenceStringUnits + 1];
    std::memcpy(base, reference, sizeof base);
    // The suffixes _2 through _999 are tried in order; if every one is taken, the reference keeps
    // the last one tried.
    for (ULONG n = 2; n < 1000; ++n) {
        WCHAR suffix[8] = {u'_'};
        SIZE_T digits = 0;
        // The first loop counts the digits so the second can write them from the right: for n =
        // 12, digits is 2, suffix becomes "_12" and suffixLength is 3.
        for (ULONG rest = n; rest != 0; rest /= 10)
            ++digits;
        for (ULONG rest = n, at = static_cast<ULONG>(digits); at > 0; rest /= 10, --at)
            suffix[at] = static_cast<WCHAR>(u'0' + rest % 10);
        const SIZE_T suffixLength = digits + 1;
        SIZE_T kept = 0;
        // At most kReferenceStringUnits − suffixLength characters of the base are kept, so the
        // suffix and its terminator still fit; "Port" gives "Port_2".
        while (kept < kReferenceStringUnits - suffixLength && base[kept] != 0)
            ++kept;
        std::memcpy(reference, base, kept * sizeof(WCHAR));
        std::memcpy(reference + kept, suffix, suffixLength * sizeof(WCHAR));
        reference[kept + suffixLength] = 0;
        if (!ReferenceInUse(device, reference))
            return;
    }
}

} // namespace

NTSTATUS MidiFilterFactory::Register(DeviceContext& device, const WCHAR* name)
{
    WCHAR reference[kReferenceStringUnits + 1];
    // The reference is sanitised first, so the uniqueness check compares the string that is
    // actually registered.
    SanitizeReferenceString(name, reference);
    MakeReferenceUnique(device.KsDevice(), reference);
    PKSFILTERFACTORY factory = nullptr;
    // KSCREATE_ITEM_FREEONSTOP has the create item freed when the device stops.
    const NTSTATUS created =
        KsCreateFilterFactory(device.KsDevice()->FunctionalDeviceObject, &descriptor_.descriptor, reference, nullptr,
                              KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory);
    // Without a factory, factory_ stays null, so Create deletes the object.
    if (factory == nullptr)
        return created;
    factory_ = factory;
    // A factory that exists despite a failure status is still recorded in factory_, and Create
    // decides from its Context who frees the object.
    if (!NT_SUCCESS(created))
        return E_FAIL;
    // The interface values take the name as given, not the sanitised reference.
    WriteInterfaceValues(factory, name);
    KsFilterFactorySetDeviceClassesState(factory, TRUE);
    return AttachFactoryObject(this);
}

void MidiFilterFactory::EnableOrCreate(DeviceContext& device, MidiFilterKind kind, LONG outputIndex, LONG inputIndex)
{
    PKSDEVICE ksDevice = device.KsDevice();
    {
        // The guard sits in its own scope so it is released before Create, which walks the
        // factories under a guard of its own.
        KsDeviceGuard guard(ksDevice);
        for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(ksDevice); factory != nullptr;
             factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
            const MidiFilterFactory* object = OfFactory(factory);
            // A factory matches only when its kind and both port indexes are equal, so the same
            // port pair in another kind gets a factory of its own.
            if (object != nullptr && object->kind_ == kind && object->outputIndex_ == outputIndex &&
                object->inputIndex_ == inputIndex) {
                KsFilterFactorySetDeviceClassesState(factory, TRUE);
                return;
            }
        }
    }
    // Any failure of Create is ignored here, and that port pair then has no filter.
    Create(device, kind, outputIndex, inputIndex);
}

MidiFilterFactory* MidiFilterFactory::OfFactory(PKSFILTERFACTORY factory)
{
    const KSFILTER_DESCRIPTOR* descriptor = factory != nullptr ? factory->FilterDescriptor : nullptr;
    // A factory counts as a MIDI one only when it has a context and its descriptor carries the
    // MIDI reference GUID; any other factory gives null.
    if (factory == nullptr || factory->Context == nullptr || descriptor == nullptr ||
        descriptor->ReferenceGuid == nullptr || !GuidEquals(*descriptor->ReferenceGuid, kMidiFilterReferenceGuid))
        return nullptr;
    return static_cast<MidiFilterFactory*>(static_cast<ContextObject*>(factory->Context));
}

MidiFilterFactory* MidiFilterFactory::Of(PKSFILTER filter)
{
    return FactoryDescriptor<MidiFilterFactory>::OwnerOf(filter, kMidiFilterReferenceGuid);
}

// --- Synthesizer properties ---------------------------------------------------------

NTSTATUS MidiFilterFactory::GetSynthCaps(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    if (!HasFilterContext(irp))
        return STATUS_INVALID_PARAMETER_1;
    // The property was registered with a minimum size of KSNODEPROPERTY, so NodeId can be read;
    // node 0 is described as MIDI Out and any other node as MIDI In.
    const ULONG node = reinterpret_cast<const KSNODEPROPERTY*>(request)->NodeId;
    SYNTHCAPS caps{};
    caps.Guid = node == 0 ? kSynthOutGuid : kSynthInGuid;
    const char16_t* description = node == 0 ? u"MIDI Out " : u"MIDI In ";
    // The copy includes the terminator, and the description keeps its trailing space.
    std::memcpy(caps.Description, description, (std::char_traits<char16_t>::length(description) + 1) * sizeof(WCHAR));
    caps.Flags = SYNTH_PC_EXTERNAL;
    caps.MaxChannelGroups = 1;
    // All-ones is the largest ULONG and is reported for both maximum voices and maximum audio
    // channels.
    caps.MaxVoices = 0xFFFFFFFF;
    caps.MaxAudioChannels = 0xFFFFFFFF;
    std::memcpy(data, &caps, sizeof caps);
    irp->IoStatus.Information = sizeof caps;
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilterFactory::GetPortParameters(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    if (!HasFilterContext(irp))
        return STATUS_INVALID_PARAMETER_1;
    SYNTH_PORTPARAMS params;
    // The parameters follow the KSNODEPROPERTY header; the item's minimum property size guarantees
    // they are present.
    std::memcpy(&params, reinterpret_cast<const BYTE*>(request) + sizeof(KSNODEPROPERTY), sizeof params);
    const bool asked = (params.ValidParams & SYNTH_PORTPARAMS_CHANNELGROUPS) != 0;
    // Only one channel group is supported: asking for 4 with the channel-group flag set returns
    // STATUS_NOT_ALL_ASSIGNED, and the answer still reports 1.
    const NTSTATUS status = asked && params.ChannelGroups != 1 ? STATUS_NOT_ALL_ASSIGNED : STATUS_SUCCESS;
    // Every valid flag other than the channel-group one is cleared, since that is the only
    // parameter set here.
    params.ValidParams &= SYNTH_PORTPARAMS_CHANNELGROUPS;
    params.ChannelGroups = 1;
    std::memcpy(data, &params, sizeof params);
    irp->IoStatus.Information = sizeof params;
    return status;
}

NTSTATUS MidiFilterFactory::GetChannelGroups(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    if (!HasFilterContext(irp))
        return STATUS_INVALID_PARAMETER_1;
    *static_cast<ULONG*>(data) = 1;
    irp->IoStatus.Information = sizeof(ULONG);
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilterFactory::SetChannelGroups(PIRP irp, PKSIDENTIFIER, PVOID)
{
    // Any channel-group value is accepted and ignored.
    return HasFilterContext(irp) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER_1;
}

NTSTATUS MidiFilterFactory::GetLatencyClock(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    if (!HasFilterContext(irp))
        return STATUS_INVALID_PARAMETER_1;
    // 40000 units of 100 ns make 4 ms.
    const ULONGLONG time = CurrentTime100ns() + 40000; // 4 ms ahead
    std::memcpy(data, &time, sizeof time);
    irp->IoStatus.Information = sizeof time;
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilterFactory::GetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    if (!HasFilterContext(irp))
        return STATUS_INVALID_PARAMETER_1;
    const ULONGLONG time = CurrentTime100ns();
    std::memcpy(data, &time, sizeof time);
    irp->IoStatus.Information = sizeof time;
    return STATUS_SUCCESS;
}

NTSTATUS MidiFilterFactory::SetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID)
{
    // Setting the master clock is accepted and has no effect; GetMasterClock always reads the
    // current time.
    return HasFilterContext(irp) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER_1;
}

// --- Data intersection ------------------------------------------------------------------

NTSTATUS MidiFilterFactory::Intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE, ULONG bufferSize,
                                      PVOID data, PULONG dataSize)
{
    constexpr ULONG kFormatSize = sizeof(KSDATAFORMAT);
    // A range is refused only when its specifier is not NONE and its major format is not music at
    // the same time; either one alone is enough to pass.
    if (!GuidEquals(callerRange->Specifier, KSDATAFORMAT_SPECIFIER_NONE) &&
        !GuidEquals(callerRange->MajorFormat, KSDATAFORMAT_TYPE_MUSIC))
        return STATUS_INVALID_PARAMETER;
    // A zero-sized buffer is a size query: the needed size goes back with STATUS_BUFFER_OVERFLOW.
    if (bufferSize == 0) {
        *dataSize = kFormatSize;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < kFormatSize)
        return STATUS_BUFFER_TOO_SMALL;
    // Only the KSDATAFORMAT header of the caller's range is copied, and FormatSize is set to
    // match, so any extension of the range is dropped.
    std::memcpy(data, callerRange, kFormatSize);
    static_cast<KSDATAFORMAT*>(data)->FormatSize = kFormatSize;
    *dataSize = kFormatSize;
    return STATUS_SUCCESS;
}
