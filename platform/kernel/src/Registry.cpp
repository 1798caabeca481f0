/*
 * Kernel registry routines over the process's RegistryHive. A key handle is a KeyObject in the
 * process handle table that holds a RegistryKey. Resolve turns object attributes into a base key
 * plus a relative path, taking the base from a root-directory handle or from parsing a \Registry
 * path. Hive DWORD errors are mapped back to NTSTATUS by ToStatus. Query and enumeration routines
 * build their record in a scratch buffer and copy it out by WriteRecord's rules. Every routine
 * except ZwClose requires PASSIVE_LEVEL.
 */
#include "kernel/Registry.h"

#include "KernelFatal.h"
#include "RegistryHive.h"
#include "kernel/Irql.h"
#include "ntstatus.h"
#include "platform/HandleTable.h"
#include "platform/Object.h"

#include <cstddef>
#include <cstring>
#include <string>

using velmora::kernel::KernelFatal;
namespace platform = velmora::platform;

namespace {

// What a kernel key handle refers to.
class KeyObject final : public platform::Object {
public:
    // The key is const, so a handle names the same key for its whole life.
    explicit KeyObject(platform::RegistryKey key) : key(std::move(key)) {}
    const char* KindName() const noexcept override { return "Key"; }

    const platform::RegistryKey key;
};

void RequirePassive(const char* caller)
{
    const KIRQL irql = KeGetCurrentIrql();
    // Any IRQL other than PASSIVE_LEVEL is fatal, including APC_LEVEL.
    if (irql != PASSIVE_LEVEL)
        KernelFatal("%s called at IRQL %u; the registry is reachable at PASSIVE_LEVEL only", caller,
                    static_cast<unsigned>(irql));
}

NTSTATUS ToStatus(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return STATUS_SUCCESS;
    case ERROR_FILE_NOT_FOUND:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
        return STATUS_OBJECT_PATH_NOT_FOUND;
    case ERROR_BAD_PATHNAME:
        return STATUS_OBJECT_NAME_INVALID;
    case ERROR_ACCESS_DENIED:
        return STATUS_ACCESS_DENIED;
    case ERROR_KEY_DELETED:
        return STATUS_KEY_DELETED;
    case ERROR_INVALID_HANDLE:
        return STATUS_INVALID_HANDLE;
    // Errors without a case here, such as ERROR_MORE_DATA, all become STATUS_UNSUCCESSFUL.
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

std::u16string_view View(PCUNICODE_STRING text)
{
    if (text == nullptr || text->Buffer == nullptr)
        return {};
    // Length counts bytes, so a 10-byte string gives a 5-unit view; no terminator is read. A null
    // string or a null buffer gives an empty view.
    return {text->Buffer, text->Length / sizeof(WCHAR)};
}

NTSTATUS KeyOf(HANDLE handle, platform::RegistryKey& key)
{
    // A handle to an object of another kind, such as an event, fails here with
    // STATUS_INVALID_HANDLE.
    const auto object = platform::HandleTable::Instance().ReferenceAs<KeyObject>(handle);
    if (!object)
        return STATUS_INVALID_HANDLE;
    key = object->key;
    return STATUS_SUCCESS;
}

// The key the attributes start from and the path below it.
NTSTATUS Resolve(POBJECT_ATTRIBUTES attributes, platform::RegistryKey& base, std::u16string_view& path)
{
    path = View(attributes->ObjectName);
    // With a root handle, ObjectName is taken relative to that key and is not parsed.
    if (attributes->RootDirectory != nullptr)
        return KeyOf(attributes->RootDirectory, base);
    platform::RegistryRoot root;
    std::u16string_view below;
    if (platform::ParseKernelRegistryPath(path, root, below) != ERROR_SUCCESS)
        return STATUS_OBJECT_PATH_NOT_FOUND;
    // Without one, the path must be a full kernel path: its root picks the hive root, and the rest
    // becomes the path below it.
    base = platform::RegistryHive::Process().Root(root);
    path = below;
    return STATUS_SUCCESS;
}

NTSTATUS OpenHandle(platform::RegistryKey key, PHANDLE handle)
{
    const HANDLE opened = platform::HandleTable::Instance().Insert(platform::MakeRef<KeyObject>(std::move(key)));
    // A null handle from Insert means the table could not take another entry.
    if (opened == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    *handle = opened;
    return STATUS_SUCCESS;
}

// Writes a record of `total` bytes whose fixed part is `fixed` bytes, by the
// kernel's rules for information buffers.
template <class Fill>
NTSTATUS WriteRecord(PVOID buffer, ULONG length, PULONG resultLength, std::size_t fixed, std::size_t total, Fill fill)
{
    *resultLength = static_cast<ULONG>(total);
    // A buffer too small even for the fixed part receives nothing but the required size, which was
    // already stored above in every case.
    if (length < fixed)
        return STATUS_BUFFER_TOO_SMALL;
    // The record is built whole in a zeroed scratch string, so fill never writes into the caller's
    // buffer, and fields not set, such as TitleIndex, come out as zero.
    std::string record(total, '\0');
    fill(record.data());
    // A buffer that holds the fixed part but not the whole record gets only the fixed part, which
    // includes the lengths the caller needs in order to retry.
    std::memcpy(buffer, record.data(), length < total ? fixed : total);
    return length < total ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

} // namespace

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes)
{
    RequirePassive("ZwOpenKey");
    platform::RegistryKey base;
    std::u16string_view path;
    if (const NTSTATUS status = Resolve(ObjectAttributes, base, path); !NT_SUCCESS(status))
        return status;
    platform::RegistryKey key;
    // Keys are always opened in the native view.
    const DWORD error = platform::RegistryHive::Process().OpenKey(base, path, platform::RegistryView::Native, key);
    if (error != ERROR_SUCCESS)
        return ToStatus(error);
    return OpenHandle(std::move(key), KeyHandle);
}

NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes, ULONG, PUNICODE_STRING, ULONG,
                     PULONG Disposition)
{
    RequirePassive("ZwCreateKey");
    platform::RegistryKey base;
    std::u16string_view path;
    if (const NTSTATUS status = Resolve(ObjectAttributes, base, path); !NT_SUCCESS(status))
        return status;
    platform::RegistryKey key;
    bool created = false;
    const DWORD error = platform::RegistryHive::Process().CreateKey(
        base, path, platform::RegistryView::Native, platform::RegistryCreateMode::ParentMustExist, key, &created);
    if (error != ERROR_SUCCESS)
        return ToStatus(error);
    if (Disposition != nullptr)
        *Disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return OpenHandle(std::move(key), KeyHandle);
}

NTSTATUS ZwClose(HANDLE Handle)
{
    // Closes a handle of any kind in the table, not only keys, and checks no IRQL.
    return platform::HandleTable::Instance().Close(Handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

NTSTATUS ZwDeleteKey(HANDLE KeyHandle)
{
    RequirePassive("ZwDeleteKey");
    platform::RegistryKey key;
    if (const NTSTATUS status = KeyOf(KeyHandle, key); !NT_SUCCESS(status))
        return status;
    // The handle stays open after the key is deleted and still needs ZwClose.
    return ToStatus(platform::RegistryHive::Process().DeleteKey(key));
}

NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG, ULONG Type, PVOID Data, ULONG DataSize)
{
    RequirePassive("ZwSetValueKey");
    platform::RegistryKey key;
    if (const NTSTATUS status = KeyOf(KeyHandle, key); !NT_SUCCESS(status))
        return status;
    // A null Data pointer writes an empty value whatever DataSize says.
    const std::span<const BYTE> data(static_cast<const BYTE*>(Data), Data != nullptr ? DataSize : 0);
    return ToStatus(platform::RegistryHive::Process().SetValue(key, View(ValueName), Type, data));
}

NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName)
{
    RequirePassive("ZwDeleteValueKey");
    platform::RegistryKey key;
    if (const NTSTATUS status = KeyOf(KeyHandle, key); !NT_SUCCESS(status))
        return status;
    return ToStatus(platform::RegistryHive::Process().DeleteValue(key, View(ValueName)));
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation, ULONG Length,
                         PULONG ResultLength)
{
    RequirePassive("ZwQueryValueKey");
    platform::RegistryKey key;
    if (const NTSTATUS status = KeyOf(KeyHandle, key); !NT_SUCCESS(status))
        return status;
    const std::u16string_view name = View(ValueName);
    platform::RegistryValue value;
    if (const DWORD error = platform::RegistryHive::Process().QueryValue(key, name, value); error != ERROR_SUCCESS)
        return ToStatus(error);
    const auto dataLength = static_cast<ULONG>(value.data.size());
    const auto nameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    switch (KeyValueInformationClass) {
    case KeyValuePartialInformation: {
        constexpr std::size_t fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        // The header is 12 bytes. Asking with Length 12 for a 20-byte value copies only the
        // header, sets ResultLength to 32 and returns STATUS_BUFFER_OVERFLOW.
        return WriteRecord(KeyValueInformation, Length, ResultLength, fixed, fixed + dataLength, [&](char* record) {
            auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(record);
            info->Type = value.type;
            info->DataLength = dataLength;
            std::memcpy(record + fixed, value.data.data(), dataLength);
        });
    }
    case KeyValueFullInformation: {
        constexpr std::size_t fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        // Data starts at the next 4-byte boundary after the name: the 20-byte fixed part plus a
        // 6-byte name ends at 26, which rounds up to 28.
        const std::size_t dataOffset = (fixed + nameLength + sizeof(ULONG) - 1) / sizeof(ULONG) * sizeof(ULONG);
        return WriteRecord(KeyValueInformation, Length, ResultLength, fixed, dataOffset + dataLength,
                           [&](char* record) {
                               auto* info = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(record);
                               info->Type = value.type;
                               info->DataOffset = static_cast<ULONG>(dataOffset);
                               info->DataLength = dataLength;
                               info->NameLength = nameLength;
                               // The name copied is the one the caller asked for, with no
                               // terminator.
                               std::memcpy(record + fixed, name.data(), nameLength);
                               std::memcpy(record + dataOffset, value.data.data(), dataLength);
                           });
    }
    case KeyValueBasicInformation: {
        constexpr std::size_t fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
        return WriteRecord(KeyValueInformation, Length, ResultLength, fixed, fixed + nameLength, [&](char* record) {
            auto* info = reinterpret_cast<KEY_VALUE_BASIC_INFORMATION*>(record);
            info->Type = value.type;
            info->NameLength = nameLength;
            std::memcpy(record + fixed, name.data(), nameLength);
        });
    }
    }
    // Any other information class fails without touching the caller's buffer.
    return STATUS_INVALID_PARAMETER;
}

NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass, PVOID KeyInformation,
                        ULONG Length, PULONG ResultLength)
{
    RequirePassive("ZwEnumerateKey");
    // Only basic information is supported, and other classes fail before the handle is even
    // checked.
    if (KeyInformationClass != KeyBasicInformation)
        return STATUS_INVALID_PARAMETER;
    platform::RegistryKey key;
    if (const NTSTATUS status = KeyOf(KeyHandle, key); !NT_SUCCESS(status))
        return status;
    std::u16string name;
    const DWORD error = platform::RegistryHive::Process().EnumKey(key, Index, name);
    // An index past the last subkey ends the enumeration with STATUS_NO_MORE_ENTRIES rather than
    // an error.
    if (error == ERROR_NO_MORE_ITEMS)
        return STATUS_NO_MORE_ENTRIES;
    if (error != ERROR_SUCCESS)
        return ToStatus(error);
    const auto nameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    constexpr std::size_t fixed = offsetof(KEY_BASIC_INFORMATION, Name);
    return WriteRecord(KeyInformation, Length, ResultLength, fixed, fixed + nameLength, [&](char* record) {
        auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(record);
        info->NameLength = nameLength;
        std::memcpy(record + fixed, name.data(), nameLength);
    });
}

NTSTATUS RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType, PVOID ValueData,
                               ULONG ValueLength)
{
    RequirePassive("RtlWriteRegistryValue");
    static constexpr const char16_t* kBases[] = {
        u"",
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\",
        u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\",
        u"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion\\",
        u"\\Registry\\Machine\\Hardware\\DeviceMap\\",
    };
    // The low 16 bits pick a prefix from kBases: RTL_REGISTRY_SERVICES (1) adds the Services path,
    // and 5 or more is rejected.
    const ULONG base = RelativeTo & 0xFFFF; // the high bits are flags
    if (base >= std::size(kBases))
        return STATUS_INVALID_PARAMETER;
    // Relative paths may start with a separator, as they may on Windows.
    const bool relative = base != RTL_REGISTRY_ABSOLUTE;
    // For example, RTL_REGISTRY_SERVICES with "\\Foo\\Parameters" becomes the Services path
    // followed by Foo\\Parameters. An absolute path is used exactly as given.
    std::u16string path = std::u16string(kBases[base]) + (relative && Path[0] == u'\\' ? Path + 1 : Path);
    UNICODE_STRING name{};
    name.Buffer = path.data();
    name.Length = name.MaximumLength = static_cast<USHORT>(path.size() * sizeof(WCHAR));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key;
    // Goes through ZwCreateKey, so a missing key is created by its rules, and the same path
    // resolution and error mapping apply.
    if (const NTSTATUS status = ZwCreateKey(&key, KEY_WRITE, &attributes, 0, nullptr, 0, nullptr); !NT_SUCCESS(status))
        return status;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, ValueName);
    const NTSTATUS status = ZwSetValueKey(key, &valueName, 0, ValueType, ValueData, ValueLength);
    // The key is closed whether or not the write succeeded, and the write's status is returned.
    ZwClose(key);
    return status;
}
