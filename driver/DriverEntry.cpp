// The driver's entry: the device descriptor with its Plug and Play and power
// dispatch, handed to the streaming class.
#include "DeviceContext.h"
#include "DeviceParts.h"
#include "DriverEntry.h"

#include <utility>

namespace {

// Every dispatch below but Add relies on the device's context pointer being a DeviceContext.
DeviceContext* ContextOf(PKSDEVICE device)
{
    return static_cast<DeviceContext*>(device->Context);
}

// Unlike the other entries, Add calls a static of DeviceContext and does not go through ContextOf.
NTSTATUS DispatchAdd(PKSDEVICE device)
{
    return DeviceContext::Add(device);
}

// Only the translated resource list reaches the context; the raw list and the IRP are dropped.
NTSTATUS DispatchStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST)
{
    return ContextOf(device)->Start(translated);
}

NTSTATUS DispatchPostStart(PKSDEVICE device)
{
    return ContextOf(device)->PostStart();
}

NTSTATUS DispatchQueryStop(PKSDEVICE device, PIRP)
{
    return ContextOf(device)->QueryStop();
}

void DispatchCancelStop(PKSDEVICE device, PIRP)
{
    ContextOf(device)->CancelStop();
}

void DispatchStop(PKSDEVICE device, PIRP)
{
    ContextOf(device)->Stop();
}

NTSTATUS DispatchQueryRemove(PKSDEVICE device, PIRP)
{
    return ContextOf(device)->QueryRemove();
}

void DispatchCancelRemove(PKSDEVICE device, PIRP)
{
    ContextOf(device)->CancelRemove();
}

void DispatchRemove(PKSDEVICE device, PIRP)
{
    ContextOf(device)->Remove();
}

NTSTATUS DispatchQueryCapabilities(PKSDEVICE device, PIRP, PDEVICE_CAPABILITIES capabilities)
{
    return ContextOf(device)->QueryCapabilities(capabilities);
}

void DispatchSurpriseRemoval(PKSDEVICE device, PIRP)
{
    ContextOf(device)->SurpriseRemoval();
}

// The answer depends on the context alone; every state and the power action are ignored.
NTSTATUS DispatchQueryPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE, SYSTEM_POWER_STATE,
                            SYSTEM_POWER_STATE, POWER_ACTION)
{
    return ContextOf(device)->QueryPower();
}

void DispatchSetPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    ContextOf(device)->SetPower(to, from);
}

// Positional: the entries must stay in the order of the KSDEVICE_DISPATCH fields, from Add through
// SetPower, then QueryInterface.
const KSDEVICE_DISPATCH kDeviceDispatch = {
    &DispatchAdd,        &DispatchStart,        &DispatchPostStart,         &DispatchQueryStop,
    &DispatchCancelStop, &DispatchStop,         &DispatchQueryRemove,       &DispatchCancelRemove,
    &DispatchRemove,     &DispatchQueryCapabilities, &DispatchSurpriseRemoval, &DispatchQueryPower,
    &DispatchSetPower,
    nullptr, // no QueryInterface
};

// The one static filter: the control filter. Audio and MIDI filter factories
// are created while the device runs.
const KSFILTER_DESCRIPTOR* g_filterDescriptors[1];

// One filter descriptor, read through g_filterDescriptors, which DriverEntry fills before handing
// this descriptor over.
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {
    &kDeviceDispatch, 1, g_filterDescriptors, KSDEVICE_DESCRIPTOR_VERSION, 0,
};

// The streaming class's unload routine, run once by the hook.
PDRIVER_UNLOAD g_classUnload = nullptr;

// std::exchange clears the saved routine before it runs, so a second call through the hook does
// nothing.
void DriverUnloadHook(PDRIVER_OBJECT driverObject)
{
    if (PDRIVER_UNLOAD unload = std::exchange(g_classUnload, nullptr))
        unload(driverObject);
}

} // namespace

const KSDEVICE_DESCRIPTOR& DeviceDescriptor()
{
    return kDeviceDescriptor;
}

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    // This must come before KsInitializeDriver, which reads the descriptor and so the array this
    // slot belongs to.
    g_filterDescriptors[0] = Parts().ControlFilterDescriptor();
    const NTSTATUS status = KsInitializeDriver(DriverObject, RegistryPath, &kDeviceDescriptor);
    if (NT_SUCCESS(status)) {
        // Only on success is the class's unload routine saved and wrapped; on failure DriverUnload
        // is left as it is.
        g_classUnload = DriverObject->DriverUnload;
        DriverObject->DriverUnload = &DriverUnloadHook;
    }
    return status;
}
