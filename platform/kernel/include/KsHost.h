// The Plug and Play manager and the streaming class's device handling, for
// tests and programs that load a kernel streaming driver: it runs the
// driver's entry, adds devices over physical device objects and sends them
// Plug and Play and power requests in the order Windows sends them. Not part
// of the kernel interface; drivers never include this header.
//
// Sequencing (what Windows does and this host reproduces):
// - Start calls the Start entry and, when it succeeds, sets KSDEVICE.Started,
//   puts the device in D0, enables the device interfaces of the filters in
//   the device descriptor (with their create items, which a driver may free
//   at a stop; no driver enables them itself) and calls PostStart.
// - Stop calls the Stop entry and then clears Started.
// - Remove first stops a device that is still started (also after a surprise
//   removal, which leaves the device started), then calls Remove, then frees
//   the device's object bag and its filter factories and deletes the device.
// - SurpriseRemove calls the SurpriseRemoval entry only; the Remove that
//   follows a surprise removal stops the device first as above.
// - SetPower calls the SetPower entry with the current device power state as
//   From, then records the new state in KSDEVICE.DevicePowerState.
// - Requests run on the calling thread at the IRQL given (PASSIVE_LEVEL
//   unless said otherwise); the streaming class may deliver SurpriseRemoval
//   and SetPower at DISPATCH_LEVEL.
#pragma once

#include "KernelExport.h"
#include "WinGuid.h"
#include "ks.h"

#include <string>
#include <vector>

namespace velmora::kernel {

class VELMORA_KERNEL_API DriverHost {
public:
    // Makes a driver object and runs the entry with the driver's service key.
    explicit DriverHost(PDRIVER_INITIALIZE entry,
                        std::u16string serviceKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\velmora");
    // Removes the devices still present and unloads the driver.
    ~DriverHost();
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;

    NTSTATUS EntryStatus() const { return entryStatus_; }
    PDRIVER_OBJECT Driver() { return &driver_; }

    // AddDevice over the physical device object; the device, or null with the failure in *status.
    PKSDEVICE AddDevice(PDEVICE_OBJECT physicalDevice, NTSTATUS* status = nullptr);

    NTSTATUS Start(PKSDEVICE device);
    NTSTATUS QueryStop(PKSDEVICE device);
    void CancelStop(PKSDEVICE device);
    void Stop(PKSDEVICE device);
    NTSTATUS QueryRemove(PKSDEVICE device);
    void CancelRemove(PKSDEVICE device);
    // The device is gone when this returns.
    void Remove(PKSDEVICE device);
    void SurpriseRemove(PKSDEVICE device, KIRQL irql = PASSIVE_LEVEL);
    NTSTATUS QueryCapabilities(PKSDEVICE device, DEVICE_CAPABILITIES& capabilities);
    NTSTATUS QueryPower(PKSDEVICE device, DEVICE_POWER_STATE to);
    void SetPower(PKSDEVICE device, DEVICE_POWER_STATE to, KIRQL irql = PASSIVE_LEVEL);

    // Calls the driver object's unload routine (once; the destructor does it otherwise).
    void Unload();
    // How often the streaming class's own unload routine ran.
    int ClassUnloadCalls() const;

private:
    DRIVER_OBJECT driver_{};
    DRIVER_EXTENSION extension_{};
    std::u16string serviceKey_;
    UNICODE_STRING servicePath_{};
    NTSTATUS entryStatus_;
    bool unloaded_ = false;
    std::vector<PKSDEVICE> devices_;
};

// A physical device object of a bus driver that answers nothing, for devices
// whose lower stack a test does not need; deleted with DeletePhysicalDevice.
VELMORA_KERNEL_API PDEVICE_OBJECT CreatePhysicalDevice();
VELMORA_KERNEL_API void DeletePhysicalDevice(PDEVICE_OBJECT device);

// Filter factories and filters made by a test in place of the ones a driver
// creates, as children of the device (newest last) with a create item each.
VELMORA_KERNEL_API PKSFILTERFACTORY AddFilterFactory(PKSDEVICE device, PVOID context);
VELMORA_KERNEL_API PKSFILTER OpenFilter(PKSFILTERFACTORY factory, PVOID context);
VELMORA_KERNEL_API void CloseFilter(PKSFILTER filter);
VELMORA_KERNEL_API bool DeviceClassesEnabled(PKSFILTERFACTORY factory);
VELMORA_KERNEL_API bool HasCreateItem(PKSFILTERFACTORY factory);

// Every KsGenerateEvents call, in order.
struct GeneratedEvent {
    PVOID object;
    GUID set;
    ULONG id;
};
VELMORA_KERNEL_API std::vector<GeneratedEvent> GeneratedEvents();
VELMORA_KERNEL_API void ClearGeneratedEvents();

} // namespace velmora::kernel
