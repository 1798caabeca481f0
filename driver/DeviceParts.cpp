/*
 * Default parts that pass each request on to the code that does the work: the product's device
 * factory, the device context's endpoint naming, the MIDI filter factory, the control filter's
 * instance, and the context objects of open filters and pins. A file-scope pointer picks the
 * installed set, and a static default instance stands in whenever none is installed.
 */
#include "DeviceParts.h"

#include "ControlFilter.h"
#include "DeviceContext.h"
#include "FilterCommon.h"
#include "MidiFilter.h"
#include "MidiPin.h"

namespace {

DeviceParts g_noParts;
// Always points at a live set: it starts at the default instance, and installing null points it
// back there, so Parts() never has to check for null.
DeviceParts* g_parts = &g_noParts;

} // namespace

UsbAudioDevice* DeviceParts::CreateDevice(DeviceLink* link, const WCHAR* driversKey)
{
    return CreateProductDevice(link, driversKey);
}

AudioHub* DeviceParts::CreateAudioHub(UsbAudioDevice& device)
{
    DeviceCore* core = device.GetEngineCore();
    // A device without an engine core yields no audio hub instead of a hub over nothing.
    return core != nullptr ? new AudioHub(core->Engine()) : nullptr;
}

MidiHub* DeviceParts::CreateMidiHub(UsbAudioDevice& device)
{
    return new MidiHub(&device.GetEngineCore()->Midi());
}

const KSFILTER_DESCRIPTOR* DeviceParts::ControlFilterDescriptor()
{
    // The global qualifier picks the free function of the same name rather than this virtual
    // method, which would call itself.
    return &::ControlFilterDescriptor();
}

void DeviceParts::ApplyEndpoints(DeviceContext& context)
{
    context.ApplyAudioEndpoints();
}

NTSTATUS DeviceParts::RewriteEndpointFormats(DeviceContext& context, ULONG rate)
{
    return context.RewriteEndpointFormats(rate);
}

void DeviceParts::WritePinNames(DeviceContext& context)
{
    context.WritePinNames();
}

void DeviceParts::CreateMidiFilterFactory(DeviceContext& context, MidiFilterKind kind, LONG outputIndex,
                                          LONG inputIndex)
{
    MidiFilterFactory::EnableOrCreate(context, kind, outputIndex, inputIndex);
}

void DeviceParts::SignalNotifyEvent(PKSFILTER controlFilter)
{
    if (ControlFilterInstance* instance = ControlFilterInstanceOf(controlFilter))
        instance->SignalNotifyEvent();
}

DirectBufferClient* DeviceParts::DirectBufferClientOf(PKSFILTER controlFilter)
{
    ControlFilterInstance* instance = ControlFilterInstanceOf(controlFilter);
    return instance != nullptr ? &instance->DirectClient() : nullptr;
}

bool DeviceParts::HasActivePin(PKSFILTER audioFilter)
{
    // Only filters whose context object is a FilterContext can report an active pin; any other
    // context answers false.
    auto* context = dynamic_cast<FilterContext*>(static_cast<ContextObject*>(audioFilter->Context));
    return context != nullptr && context->HasActivePin();
}

bool DeviceParts::ListsPin(PKSFILTER midiFilter, PKSPIN pin)
{
    // A filter without a descriptor has no pin types, so the walk below finds nothing.
    const ULONG pinTypes = midiFilter->Descriptor != nullptr ? midiFilter->Descriptor->PinDescriptorsCount : 0;
    for (ULONG id = 0; id < pinTypes; ++id)
        for (PKSPIN open = KsFilterGetFirstChildPin(midiFilter, id); open != nullptr; open = KsPinGetNextSiblingPin(open))
            if (open == pin)
                return true;
    return false;
}

void DeviceParts::CompleteMidiFrames(PKSFILTER midiFilter)
{
    const ULONG pinTypes = midiFilter->Descriptor != nullptr ? midiFilter->Descriptor->PinDescriptorsCount : 0;
    for (ULONG id = 0; id < pinTypes; ++id)
        for (PKSPIN pin = KsFilterGetFirstChildPin(midiFilter, id); pin != nullptr; pin = KsPinGetNextSiblingPin(pin))
            if (auto* context = dynamic_cast<MidiPin*>(static_cast<ContextObject*>(pin->Context)))
                context->CompleteFrames();
}

ULONG DeviceParts::CurrentSampleRate()
{
    return ::CurrentSampleRate();
}

DeviceParts& Parts()
{
    return *g_parts;
}

void InstallDeviceParts(DeviceParts* parts)
{
    // A null argument restores the default instance.
    g_parts = parts != nullptr ? parts : &g_noParts;
}
