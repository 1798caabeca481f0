#include "DeviceParts.h"

#include "ControlFilter.h"
#include "DeviceContext.h"
#include "FilterCommon.h"

namespace {

DeviceParts g_noParts;
DeviceParts* g_parts = &g_noParts;

} // namespace

UsbAudioDevice* DeviceParts::CreateDevice(DeviceLink* link, const WCHAR* driversKey)
{
    return CreateProductDevice(link, driversKey);
}

AudioHub* DeviceParts::CreateAudioHub(UsbAudioDevice& device)
{
    DeviceCore* core = device.GetEngineCore();
    return core != nullptr ? new AudioHub(core->Engine()) : nullptr;
}

MidiHub* DeviceParts::CreateMidiHub(UsbAudioDevice&)
{
    return nullptr;
}

const KSFILTER_DESCRIPTOR* DeviceParts::ControlFilterDescriptor()
{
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

void DeviceParts::CreateMidiFilterFactory(DeviceContext&, MidiFilterKind, LONG, LONG) {}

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
    auto* context = dynamic_cast<FilterContext*>(static_cast<ContextObject*>(audioFilter->Context));
    return context != nullptr && context->HasActivePin();
}

bool DeviceParts::ListsPin(PKSFILTER, PKSPIN)
{
    return false;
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
    g_parts = parts != nullptr ? parts : &g_noParts;
}
