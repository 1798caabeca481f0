#include "RegistryHive.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds object attributes whose name points at the member string, so a copy would still point at
// the original's name.
struct Attributes {
    explicit Attributes(const char16_t* path, HANDLE root = nullptr)
    {
        RtlInitUnicodeString(&name, path);
        // A non-null root makes the path relative to that open key.
        InitializeObjectAttributes(&value, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    }
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES value;
};

TEST(KernelRegistry, CreateNeedsTheParentAndValuesReadBackWithSizeProbes)
{
    HANDLE key;
    Attributes missingParent(u"\\Registry\\Machine\\Software\\Velmora\\Drivers");
    // Creation does not make missing intermediate keys.
    EXPECT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &missingParent.value, 0, nullptr, 0, nullptr),
              STATUS_OBJECT_NAME_NOT_FOUND);

    Attributes parent(u"\\Registry\\Machine\\Software\\Velmora");
    ULONG disposition = 0;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &parent.value, 0, nullptr, 0, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HANDLE child;
    Attributes relative(u"drivers", key);
    ASSERT_EQ(ZwCreateKey(&child, KEY_ALL_ACCESS, &relative.value, 0, nullptr, 0, &disposition), STATUS_SUCCESS);

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Delay");
    ULONG delay = 3;
    ASSERT_EQ(ZwSetValueKey(child, &name, 0, REG_DWORD, &delay, sizeof delay), STATUS_SUCCESS);

    ULONG needed = 0;
    // A null, zero-length buffer probes the size: STATUS_BUFFER_TOO_SMALL with the full record
    // size in needed.
    EXPECT_EQ(ZwQueryValueKey(child, &name, KeyValuePartialInformation, nullptr, 0, &needed), STATUS_BUFFER_TOO_SMALL);
    // The fixed header is three ULONGs, so Data sits at offset 12 and needed is 12 + 4 = 16.
    EXPECT_EQ(needed, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + sizeof(ULONG));
    // Rounds up to whole ULONGs: (16 + 3) / 4 = 4 elements, which also keeps the record aligned.
    std::vector<ULONG> record((needed + 3) / 4);
    ASSERT_EQ(ZwQueryValueKey(child, &name, KeyValuePartialInformation, record.data(), needed, &needed),
              STATUS_SUCCESS);
    const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(record.data());
    EXPECT_EQ(info->Type, REG_DWORD);
    EXPECT_EQ(*reinterpret_cast<const ULONG*>(info->Data), 3u);

    // The fixed part fits, the data does not: the fixed part is filled in.
    ULONG partial[4] = {};
    // Twelve bytes hold exactly the fixed header, so DataLength, the third ULONG, reports the 4
    // bytes that did not fit.
    EXPECT_EQ(ZwQueryValueKey(child, &name, KeyValuePartialInformation, partial, 12, &needed), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(partial[2], sizeof(ULONG));

    ULONG basic[16];
    ASSERT_EQ(ZwEnumerateKey(key, 0, KeyBasicInformation, basic, sizeof basic, &needed), STATUS_SUCCESS);
    const auto* sub = reinterpret_cast<const KEY_BASIC_INFORMATION*>(basic);
    // NameLength counts bytes, so halving gives characters; the name keeps the case it was created
    // with.
    EXPECT_EQ(std::u16string(sub->Name, sub->NameLength / 2), u"drivers");
    EXPECT_EQ(ZwEnumerateKey(key, 1, KeyBasicInformation, basic, sizeof basic, &needed), STATUS_NO_MORE_ENTRIES);

    EXPECT_EQ(ZwClose(child), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    // A handle that is already closed is rejected on a second close.
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);

    // The user-mode view of the same hive sees the value (the native view).
    velmora::platform::RegistryKey shared;
    auto& hive = velmora::platform::RegistryHive::Process();
    // The spelling differs in case from the kernel paths, so this lookup only succeeds because
    // names match case-insensitively.
    ASSERT_EQ(hive.OpenKey(hive.Root(velmora::platform::RegistryRoot::LocalMachine), u"SOFTWARE\\velmora\\Drivers",
                           velmora::platform::RegistryView::Native, shared),
              ERROR_SUCCESS);
}

} // namespace
