/*
 * Creates, links, stacks and deletes device objects, and keeps a mutex-guarded table of the
 * properties each device reports. IoCreateDevice places the object and its extension in one pool
 * block and pushes it onto its driver's device list; IoDeleteDevice unlinks it, drops its
 * properties and frees the block. SetDeviceProperty fills the table, and IoGetDeviceProperty
 * copies values out of it. Process-wide settings (performance counter, timer resolution, OS
 * version) live in statics allocated on first use and never deleted, so they stay usable during
 * static destruction.
 */
#include "KernelControlState.h"
#include "KernelFatal.h"
#include "KernelTestControl.h"
#include "kernel/Io.h"
#include "kernel/Pool.h"
#include "kernel/Version.h"
#include "ntstatus.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

using velmora::kernel::KernelFatal;

namespace {

// The same tag allocates and frees every device object.
constexpr ULONG kDeviceTag = 0x6F766544; // "Devo"

// The properties the bus driver reports for each physical device object.
struct PropertyTable {
    std::mutex lock;
    // Keyed by device object, then by property id; each value is the property's raw bytes.
    std::map<const DEVICE_OBJECT*, std::map<ULONG, std::vector<BYTE>>> devices;
};

PropertyTable& Properties()
{
    static auto* table = new PropertyTable;
    return *table;
}

} // namespace

namespace velmora::kernel {

PerformanceCounter& PerformanceCounterSettings()
{
    static auto* settings = new PerformanceCounter;
    return *settings;
}

std::atomic<ULONG>& TimerResolutionSettings()
{
    static auto* resolution = new std::atomic<ULONG>(156250);
    return *resolution;
}

std::atomic<ULONG>& OsVersionSetting()
{
    static auto* version = new std::atomic<ULONG>(NTDDI_WIN8);
    return *version;
}

void SetDeviceProperty(PDEVICE_OBJECT device, ULONG property, const void* data, std::size_t size)
{
    auto& table = Properties();
    std::lock_guard guard(table.lock);
    const auto* bytes = static_cast<const BYTE*>(data);
    // Replaces any earlier value; a size of zero stores an empty value, which IoGetDeviceProperty
    // later returns as success with length 0.
    table.devices[device][property].assign(bytes, bytes + size);
}

} // namespace velmora::kernel

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING, ULONG DeviceType,
                        ULONG DeviceCharacteristics, BOOLEAN, PDEVICE_OBJECT* DeviceObject)
{
    // The extension follows the object, aligned for any member.
    constexpr SIZE_T kHeader = (sizeof(DEVICE_OBJECT) + 15) / 16 * 16;
    auto* device = static_cast<PDEVICE_OBJECT>(
        ExAllocatePoolWithTag(NonPagedPool, kHeader + DeviceExtensionSize, kDeviceTag));
    if (device == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Zeroes the extension as well, so drivers find it cleared.
    std::memset(device, 0, kHeader + DeviceExtensionSize);
    device->Type = 3;
    device->Size = static_cast<USHORT>(kHeader + DeviceExtensionSize);
    device->ReferenceCount = 0;
    device->DriverObject = DriverObject;
    device->Flags = DO_DEVICE_INITIALIZING;
    device->Characteristics = DeviceCharacteristics;
    device->DeviceType = DeviceType;
    device->StackSize = 1;
    device->DeviceExtension = DeviceExtensionSize != 0 ? reinterpret_cast<BYTE*>(device) + kHeader : nullptr;
    // Pushes onto the head, so DriverObject->DeviceObject is always the newest device.
    if (DriverObject != nullptr) {
        device->NextDevice = DriverObject->DeviceObject;
        DriverObject->DeviceObject = device;
    }
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    if (PDRIVER_OBJECT driver = DeviceObject->DriverObject) {
        // Walking through the link pointer unlinks the head and inner nodes alike; a device
        // missing from the list is left untouched.
        for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link != nullptr; link = &(*link)->NextDevice) {
            if (*link == DeviceObject) {
                *link = DeviceObject->NextDevice;
                break;
            }
        }
    }
    {
        auto& table = Properties();
        std::lock_guard guard(table.lock);
        // Erased before the free, so a later object at the same address does not inherit these
        // properties.
        table.devices.erase(DeviceObject);
    }
    ExFreePoolWithTag(DeviceObject, kDeviceTag);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice)
{
    PDEVICE_OBJECT top = TargetDevice;
    // Climbs to the top, so the source attaches above the current top, not necessarily above
    // TargetDevice.
    while (top->AttachedDevice != nullptr)
        top = top->AttachedDevice;
    top->AttachedDevice = SourceDevice;
    SourceDevice->StackSize = static_cast<CHAR>(top->StackSize + 1);
    // Returns the device attached to, which is where the caller forwards requests.
    return top;
}

void IoDetachDevice(PDEVICE_OBJECT TargetDevice)
{
    TargetDevice->AttachedDevice = nullptr;
}

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength,
                             PVOID PropertyBuffer, PULONG ResultLength)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KernelFatal("IoGetDeviceProperty called above PASSIVE_LEVEL");
    auto& table = Properties();
    std::lock_guard guard(table.lock);
    const auto device = table.devices.find(DeviceObject);
    if (device == table.devices.end())
        return STATUS_INVALID_PARAMETER_2;
    const auto property = device->second.find(DeviceProperty);
    if (property == device->second.end())
        return STATUS_INVALID_PARAMETER_2;
    const std::vector<BYTE>& value = property->second;
    *ResultLength = static_cast<ULONG>(value.size());
    if (BufferLength < value.size() || (PropertyBuffer == nullptr && !value.empty()))
        return STATUS_BUFFER_TOO_SMALL;
    if (!value.empty())
        std::memcpy(PropertyBuffer, value.data(), value.size());
    return STATUS_SUCCESS;
}

BOOLEAN RtlIsNtDdiVersionAvailable(ULONG Version)
{
    // Any version at or below the configured one (NTDDI_WIN8 unless changed) counts as available.
    return Version <= velmora::kernel::OsVersionSetting().load() ? TRUE : FALSE;
}
