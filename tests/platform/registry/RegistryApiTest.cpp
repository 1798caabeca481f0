// The Win32 registry API: handles, access, views, buffer sizes and the ANSI
// conversions, over the process's hive.
#include "RegistryControl.h"
#include "winreg.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace velmora::platform;

namespace {

// A key path under Software, the one place where the 32-bit and native views differ, shared by
// several tests.
constexpr LPCWSTR DriversKey = u"Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}";

using registry_test::Sz;

class RegistryApiTest : public ::testing::Test {
protected:
    // Every test starts from an empty registry. TearDown then requires that no key handle is left
    // open, so each test must close every handle it opens.
    void SetUp() override { ResetRegistryForTests(); }
    void TearDown() override { EXPECT_EQ(0u, OpenRegistryKeyHandleCount()) << "a key handle was left open"; }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT only works in void functions. If the
    // create fails, the returned handle is null.
    HKEY Create(HKEY root, LPCWSTR path, REGSAM sam = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, &key, nullptr));
        return key;
    }

    void SetSz(HKEY key, LPCWSTR name, std::u16string_view text)
    {
        const std::vector<BYTE> data = Sz(text);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, data.data(), DWORD(data.size())));
    }

    // The value as the W function reads it, or the error.
    LSTATUS Read(HKEY root, LPCWSTR path, REGSAM sam, LPCWSTR name, std::vector<BYTE>& data)
    {
        // Asks for the size first with no buffer, then reads into a buffer of that size. The
        // buffer is filled with 0xCC so that untouched bytes stand out. It returns the first
        // failing status and closes the key in every case once it has been opened.
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(root, path, 0, sam, &key);
        if (status != ERROR_SUCCESS)
            return status;
        DWORD size = 0;
        status = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
        data.assign(size, 0xCC);
        if (status == ERROR_SUCCESS)
            status = RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &size);
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        return status;
    }
};

TEST_F(RegistryApiTest, QueriesGiveTheSizeFirstAndMoreDataForShortBuffers)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, DriversKey);
    SetSz(key, u"DriverName", u"Velmora");
    struct Case {
        bool ansi;
        bool withBuffer;
        DWORD bufferSize;
        LSTATUS result;
        DWORD size;  // reported back
    };
    // "Velmora" is 8 UTF-16 units with its terminator (16 bytes), 8 bytes as ANSI.
    const Case cases[] = {
        {false, false, 0, ERROR_SUCCESS, 16},   {false, true, 15, ERROR_MORE_DATA, 16},
        {false, true, 16, ERROR_SUCCESS, 16},   {false, true, 260, ERROR_SUCCESS, 16},
        {false, true, 0, ERROR_MORE_DATA, 16},  {true, false, 0, ERROR_SUCCESS, 8},
        {true, true, 7, ERROR_MORE_DATA, 8},    {true, true, 8, ERROR_SUCCESS, 8},
        {true, true, 260, ERROR_SUCCESS, 8},
    };
    for (const Case& c : cases) {
        // The extra byte keeps data() a real pointer even when the size is zero, so the zero-size
        // case with a buffer passes a non-null buffer. The 0xCC fill shows whether anything was
        // written.
        std::vector<BYTE> buffer(c.bufferSize + 1, 0xCC);
        DWORD type = 0;
        // On entry size is the buffer's capacity; on return it holds the bytes the value needs,
        // whether or not they fitted.
        DWORD size = c.bufferSize;
        const LSTATUS result =
            c.ansi ? RegQueryValueExA(key, "drivername", nullptr, &type, c.withBuffer ? buffer.data() : nullptr, &size)
                   : RegQueryValueExW(key, u"drivername", nullptr, &type, c.withBuffer ? buffer.data() : nullptr, &size);
        SCOPED_TRACE(::testing::Message() << (c.ansi ? "A" : "W") << " buffer " << c.bufferSize);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(REG_SZ, type);
        const std::vector<BYTE> expected =
            c.ansi ? std::vector<BYTE>{'V', 'e', 'l', 'm', 'o', 'r', 'a', 0} : Sz(u"Velmora");
        if (result == ERROR_SUCCESS && c.withBuffer) {
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
        } else {
            EXPECT_EQ(std::vector<BYTE>(buffer.size(), 0xCC), buffer) << "nothing is written";
        }
    }

    // Both outputs start at marker values, so the test can show that a missing value leaves them
    // untouched.
    DWORD type = 77, size = 5;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size));
    EXPECT_EQ(77u, type);
    EXPECT_EQ(5u, size);
    // With no buffer and no size pointer the call only confirms the value exists.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"DriverName", nullptr, &type, nullptr, nullptr));
    BYTE byte = 0;
    // A data buffer with no size pointer to bound it is refused.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, u"DriverName", nullptr, nullptr, &byte, nullptr));
    DWORD reserved = 0;
    // A non-null reserved pointer is refused.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, u"DriverName", &reserved, nullptr, nullptr, &size));
    // The default value is the one without a name, whether null or empty.
    SetSz(key, nullptr, u"default");
    std::vector<BYTE> data;
    EXPECT_EQ(ERROR_SUCCESS, Read(key, u"", KEY_READ, u"", data));
    EXPECT_EQ(Sz(u"default"), data);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(RegistryApiTest, AnsiFunctionsConvertStringDataAndNamesAsUtf8)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Größe");
    const char text[] = "Ärger 日本";  // 8 characters: 13 bytes and a terminator in UTF-8
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Näme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
    // The string literal adds a final zero, so sizeof multi is 6 bytes: a, 0, the two bytes of ü,
    // 0, 0. Read wide, it becomes 10 bytes: a, ü and the closing empty string, each as a two-byte
    // unit.
    const BYTE multi[] = "a\0ü\0";  // two strings and the list's terminator
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ, multi, sizeof multi));
    // Binary data is stored as given, with no conversion, even though these bytes would decode as
    // UTF-8.
    const BYTE binary[] = {0xC3, 0xA4, 0xFF};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Binary", 0, REG_BINARY, binary, sizeof binary));

    struct Case {
        LPCWSTR name;
        std::vector<BYTE> wide;
        std::vector<BYTE> narrow;
    };
    const Case cases[] = {
        {u"NÄME", Sz(u"Ärger 日本"), std::vector<BYTE>(text, text + sizeof text)},
        {u"Multi", {'a', 0, 0, 0, 0xFC, 0, 0, 0, 0, 0}, std::vector<BYTE>(multi, multi + sizeof multi)},
        {u"Binary", {0xC3, 0xA4, 0xFF}, {0xC3, 0xA4, 0xFF}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> data;
        ASSERT_EQ(ERROR_SUCCESS, Read(key, nullptr, KEY_READ, c.name, data));
        EXPECT_EQ(c.wide, data);
        // The value name is turned back into UTF-8 so that the ANSI query finds the same value by
        // its narrow name.
        const std::string ansiName = RegistryWideToAnsi(c.name);
        DWORD size = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, ansiName.c_str(), nullptr, nullptr, nullptr, &size));
        data.assign(size, 0);
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, ansiName.c_str(), nullptr, nullptr, data.data(), &size));
        EXPECT_EQ(c.narrow, data);
    }

    // Faulty UTF-8 converts leniently.
    const BYTE faulty[] = {'x', 0xFF, 0};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Faulty", 0, REG_EXPAND_SZ, faulty, sizeof faulty));
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, Read(key, nullptr, KEY_READ, u"Faulty", data));
    EXPECT_EQ(Sz(u"x\uFFFD"), data);

    // Names and sizes of the enumeration and the key's information, in the caller's units.
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE", 0, KEY_READ, &parent));
    char name[16];
    // The capacity is given in chars. On success it is replaced by the name's length without the
    // terminator: "Größe" takes 7 bytes in UTF-8.
    DWORD length = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Größe", name);
    EXPECT_EQ(7u, length);
    length = 7;  // no room for the terminator
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                                              &values, &maxName, &maxData, nullptr, nullptr));
    EXPECT_EQ(1u, subKeys);
    EXPECT_EQ(7u, maxSubKey);  // bytes in UTF-8; 5 units in UTF-16
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                                              &maxName, &maxData, nullptr, nullptr));
    EXPECT_EQ(4u, values);
    EXPECT_EQ(6u, maxName);    // "Faulty"; "Näme" is 5 bytes
    EXPECT_EQ(14u, maxData);   // the UTF-8 text; as UTF-16 it is 18 bytes
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              &maxName, &maxData, nullptr, nullptr));
    EXPECT_EQ(18u, maxData);

    // The ANSI delete also matches the name in any case, so the second call, with the original
    // spelling, finds nothing.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "NÄME"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key, "Näme"));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(parent));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // Deleting by path matches each part in any case, and needs the key's handle already closed
    // only because TearDown counts open handles.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "software\\GRÖßE"));
}

TEST_F(RegistryApiTest, InvalidAndClosedHandlesAreRefused)
{
    HKEY closed = Create(HKEY_LOCAL_MACHINE, u"Software\\Closed");
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
    HKEY open = Create(HKEY_LOCAL_MACHINE, u"Software\\Open");
    const HKEY invalid[] = {nullptr,
                            reinterpret_cast<HKEY>(static_cast<LONG_PTR>(-1)),  // a key object's "not open"
                            reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000005u)),
                            VELMORA_PREDEFINED_HKEY(0x80000005u),  // HKEY_CURRENT_CONFIG: not kept here
                            closed,
                            reinterpret_cast<HKEY>(reinterpret_cast<ULONG_PTR>(open) + 1),
                            reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345678u))};
    for (HKEY handle : invalid) {
        SCOPED_TRACE(reinterpret_cast<ULONG_PTR>(handle));
        // Starts as -1 so that the check below can show a failed open leaves the output alone.
        HKEY result = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(-1));
        DWORD size = 0, count = 0;
        WCHAR name[8];
        DWORD length = 8;
        const BYTE data[] = {1};
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(handle, u"x", 0, KEY_READ, &result));
        EXPECT_EQ(reinterpret_cast<HKEY>(static_cast<LONG_PTR>(-1)), result) << "a failed open leaves the output";
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(handle, nullptr, 0, KEY_READ, &result));
        EXPECT_EQ(ERROR_INVALID_HANDLE,
                  RegCreateKeyExW(handle, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExW(handle, u"v", nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetValueExW(handle, u"v", 0, REG_BINARY, data, 1));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegEnumKeyExW(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegEnumValueW(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegDeleteValueW(handle, u"v"));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegDeleteKeyW(handle, u"x"));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(handle));
    }
    // Only the handle to "Software\Open" is still counted. The closed handle and every refused
    // call added none.
    EXPECT_EQ(1u, OpenRegistryKeyHandleCount());
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(open));

    // The predefined keys are always open; opening one itself hands it back.
    HKEY machine = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &machine));
    EXPECT_EQ(HKEY_LOCAL_MACHINE, machine);
    // Closing a predefined key succeeds and leaves it usable.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
    // A missing output pointer is refused even when the key to open exists.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, nullptr));
}

TEST_F(RegistryApiTest, HandlesGrantOnlyTheAccessAskedFor)
{
    HKEY setup = Create(HKEY_LOCAL_MACHINE, u"Software\\Access\\Existing");
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(setup));
    HKEY reader = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Access", 0, KEY_READ, &reader));
    const BYTE data[] = {1, 0, 0, 0};
    // A KEY_READ handle may not change values.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExW(reader, u"v", 0, REG_DWORD, data, 4));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(reader, u"v"));
    HKEY child = nullptr;
    // The same KEY_READ parent cannot make a new sub-key. Creating one that already exists only
    // opens it, so that call succeeds and reports REG_OPENED_EXISTING_KEY.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExW(reader, u"New", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr));
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(reader, u"Existing", 0, nullptr, 0, KEY_READ, nullptr, &child, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(child));

    HKEY writer = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Access", 0, KEY_SET_VALUE, &writer));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(writer, u"v", 0, REG_DWORD, data, 4));
    DWORD size = 4;
    // A handle with only KEY_SET_VALUE may write but not read: querying a value and listing
    // sub-keys are both denied.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExW(writer, u"v", nullptr, nullptr, nullptr, &size));
    WCHAR name[16];
    DWORD length = 16;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumKeyExW(writer, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(writer));

    HKEY generic = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Access", 0, 0x40000000u /* GENERIC_WRITE */, &generic));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(generic, u"w", 0, REG_DWORD, data, 4));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(generic));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(reader));
}

// What a build sees by default: the 32-bit view in the 32-bit build, the native one otherwise.
TEST_F(RegistryApiTest, Software32BitViewFollowsTheFlagsAndTheBuild)
{
    const LPCWSTR path = DriversKey;
    const REGSAM access = KEY_ALL_ACCESS;
    HKEY native = Create(HKEY_LOCAL_MACHINE, path, access | KEY_WOW64_64KEY);
    SetSz(native, u"DeviceInterfaceLib", u"ParamBridge64.dll");
    HKEY view32 = Create(HKEY_LOCAL_MACHINE, path, access | KEY_WOW64_32KEY);
    SetSz(view32, u"DeviceInterfaceLib", u"ParamBridge32.dll");
    HKEY user = Create(HKEY_CURRENT_USER, path, access | KEY_WOW64_32KEY);
    SetSz(user, u"Shared", u"yes");
    for (HKEY key : {native, view32, user})
        ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    // In the 32-bit build pointers are 4 bytes, and a request with no view flag then lands in the
    // 32-bit view.
    const std::u16string_view defaultLibrary = sizeof(void*) == 4 ? u"ParamBridge32.dll" : u"ParamBridge64.dll";
    struct Case {
        HKEY root;
        LPCWSTR path;
        REGSAM flags;
        LPCWSTR name;
        LSTATUS result;
        std::u16string_view text;
    };
    // With no view flag the read follows the build. Naming WOW6432Node in the native view reaches
    // the 32-bit copy in any letter case, and HKEY_CURRENT_USER is shared by both views. Asking
    // for both flags at once is an invalid parameter.
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, u"DeviceInterfaceLib", ERROR_SUCCESS, u"ParamBridge64.dll"},
        {HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, u"DeviceInterfaceLib", ERROR_SUCCESS, u"ParamBridge32.dll"},
        {HKEY_LOCAL_MACHINE, path, 0, u"DeviceInterfaceLib", ERROR_SUCCESS, defaultLibrary},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Brightwell\\Audio\\Drivers\\{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}",
         KEY_WOW64_64KEY, u"DeviceInterfaceLib", ERROR_SUCCESS, u"ParamBridge32.dll"},
        {HKEY_CURRENT_USER, path, KEY_WOW64_64KEY, u"Shared", ERROR_SUCCESS, u"yes"},
        {HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY | KEY_WOW64_64KEY, u"DeviceInterfaceLib", ERROR_INVALID_PARAMETER,
         {}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> data;
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(c.result, Read(c.root, c.path, KEY_READ | c.flags, c.name, data));
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(Sz(c.text), data);
        }
    }

    // A key keeps the view it was opened in for what is opened below it.
    HKEY software = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ | KEY_WOW64_32KEY, &software));
    std::vector<BYTE> data;
    // path + 9 skips "Software\", 8 letters and a backslash. The open below the 32-bit Software
    // handle inherits its view even though this call asks for none.
    ASSERT_EQ(ERROR_SUCCESS, Read(software, path + 9, KEY_READ, u"DeviceInterfaceLib", data));
    EXPECT_EQ(Sz(u"ParamBridge32.dll"), data);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(software));

    // Deleting in one view leaves the other.
    std::u16string leaf = std::u16string(path) + u"\\Leaf";
    for (REGSAM flags : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(Create(HKEY_LOCAL_MACHINE, leaf.c_str(), KEY_READ | KEY_CREATE_SUB_KEY | flags)));
    // The 32-bit flag picks the view from which the key is deleted, so only that copy goes.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyExW(HKEY_LOCAL_MACHINE, leaf.c_str(), KEY_WOW64_32KEY, 0));
    HKEY left = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, leaf.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &left));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, leaf.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &left));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(left));
}

TEST_F(RegistryApiTest, EnumerationListsSortedNamesWithinTheCallersBuffers)
{
    HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\List");
    for (LPCWSTR name : {u"beta", u"Alpha", u"gamma_long_name", u"ALPHA2"})
        ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(Create(parent, name)));
    SetSz(parent, u"second", u"2");
    SetSz(parent, u"first", u"one");

    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    // The class buffer starts non-empty. With no class stored, the call reports a length of 0 and
    // writes only a terminator.
    WCHAR className[4] = {u'x'};
    DWORD classLength = 4;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(parent, className, &classLength, nullptr, &subKeys, &maxSubKey, nullptr,
                                              &values, &maxName, &maxData, nullptr, nullptr));
    // Worked numbers: 4 sub-keys, the longest "gamma_long_name" at 15 units, 2 values, the longest
    // name "second" at 6 units. The largest data is "one", 4 units with its terminator, 8 bytes.
    EXPECT_EQ(4u, subKeys);
    EXPECT_EQ(15u, maxSubKey);
    EXPECT_EQ(2u, values);
    EXPECT_EQ(6u, maxName);
    EXPECT_EQ(8u, maxData);
    EXPECT_EQ(0u, classLength);
    EXPECT_EQ(u'\0', className[0]);

    std::vector<std::u16string> names;
    WCHAR name[255];
    for (DWORD i = 0;; ++i) {
        DWORD length = 255;
        const LSTATUS status = RegEnumKeyExW(parent, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(ERROR_SUCCESS, status);
        names.emplace_back(name, length);
    }
    // Sorted without regard to case: "Alpha" sorts before "ALPHA2" because it is a prefix of it.
    EXPECT_EQ((std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma_long_name"}), names);

    WCHAR small[16];
    std::fill(std::begin(small), std::end(small), u'#');
    DWORD length = 15;  // the name needs 15 and its terminator
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(parent, 3, small, &length, nullptr, nullptr, nullptr, nullptr));
    // A refused call writes nothing into the caller's buffer.
    EXPECT_EQ(u'#', small[0]);
    length = 16;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExW(parent, 3, small, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(15u, length);
    EXPECT_EQ(u'\0', small[15]);

    // Values come in the order they were written; the data follows the size rules of a query.
    DWORD type = 0, size = 0;
    length = 255;
    // Index 0 is "second" because values keep write order. Its data "2" with a terminator is 2
    // units, 4 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(parent, 0, name, &length, nullptr, &type, nullptr, &size));
    EXPECT_EQ(u"second", std::u16string(name, length));
    EXPECT_EQ(4u, size);
    BYTE data[8];
    length = 255;
    // 4 bytes is too small for "one", so the call fails with ERROR_MORE_DATA and reports the 8
    // bytes needed. The next call reuses that size and succeeds.
    size = 4;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(parent, 1, name, &length, nullptr, &type, data, &size));
    EXPECT_EQ(8u, size);
    length = 255;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumValueW(parent, 1, name, &length, nullptr, &type, data, &size));
    EXPECT_EQ(u"first", std::u16string(name, length));
    EXPECT_EQ(Sz(u"one"), std::vector<BYTE>(data, data + size));
    // "first" is 5 units, so a length of 5 leaves no room for the terminator and fails even though
    // no data is asked for.
    length = 5;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(parent, 1, name, &length, nullptr, &type, nullptr, nullptr));
    length = 255;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(parent, 2, name, &length, nullptr, &type, nullptr, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(parent));
}

TEST_F(RegistryApiTest, CreatingAndDeletingKeys)
{
    DWORD disposition = 0;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\A\\B\\C", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // The ANSI create matches the existing key in another case and only opens it. This handle is
    // used after the key is deleted.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "software\\a\\b\\c", 0, nullptr, 0, KEY_READ, nullptr,
                                             &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

    struct Case {
        LPCWSTR path;
        LSTATUS result;
    };
    // Order matters: B is refused while C exists and is only deleted after C. A path with a
    // leading backslash is a bad path name rather than not found.
    const Case cases[] = {
        {u"Software\\A\\B", ERROR_ACCESS_DENIED},  // it has a sub-key
        {u"Software\\A\\Missing", ERROR_FILE_NOT_FOUND},
        {u"\\Software\\A", ERROR_BAD_PATHNAME},
        {u"Software\\A\\B\\C", ERROR_SUCCESS},
        {u"Software\\A\\B", ERROR_SUCCESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, RegDeleteKeyW(HKEY_CURRENT_USER, c.path)) << std::u16string_view(c.path).size();
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyW(HKEY_CURRENT_USER, nullptr));
    // An empty path names the root itself, which is permanent.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""));

    // The handle to the deleted key stays valid but its key is gone.
    DWORD count = 0;
    // This is the handle opened on Software\A\B\C before the deletes, now pointing at a deleted
    // key.
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    const BYTE data[] = {1};
    HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\A");
    // A null data pointer with a non-zero size is refused with ERROR_NOACCESS, while null with
    // size 0 stores an empty value.
    EXPECT_EQ(ERROR_NOACCESS, RegSetValueExW(parent, u"v", 0, REG_BINARY, nullptr, 1));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(parent, u"empty", 0, REG_BINARY, nullptr, 0));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(parent, u"v", 0, REG_BINARY, data, 1));
    // 256 units is one more than a key name may have.
    const std::u16string tooLong(256, u'k');
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegCreateKeyExW(parent, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(parent));
}

TEST_F(RegistryApiTest, ValuesWrittenThroughTheApiSurviveARestart)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, DriversKey, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    SetSz(key, u"SoftwarePath", u"C:\\Program Files\\Velmora");
    const BYTE placement[] = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"WP", 0, REG_BINARY, placement, sizeof placement));
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    // Rebuilds the registry from its file, so only what was saved comes back.
    ReloadRegistryForTests();
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, Read(HKEY_LOCAL_MACHINE, DriversKey, KEY_READ | KEY_WOW64_32KEY, u"WP", data));
    EXPECT_EQ(std::vector<BYTE>(placement, placement + sizeof placement), data);
    ASSERT_EQ(ERROR_SUCCESS, Read(HKEY_LOCAL_MACHINE, DriversKey, KEY_READ | KEY_WOW64_32KEY, u"SoftwarePath", data));
    EXPECT_EQ(Sz(u"C:\\Program Files\\Velmora"), data);
    // The registry's file lives directly in the directory named by VELMORA_ROOT.
    EXPECT_EQ(RegistryHiveFile().parent_path(), std::filesystem::path(std::getenv("VELMORA_ROOT")));
}

TEST_F(RegistryApiTest, AFixtureIsReadLikeAnInstallersFile)
{
    // The fixture writes under SOFTWARE\WOW6432Node, which the 32-bit view below reaches as plain
    // Software.
    const RegistryImportResult result = LoadRegistryFixture(R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Brightwell\Audio\Drivers\{de34d962-35a4-4fda-bd01-3c7fdb93d721}]
"DriverName"="Velmora"
"ControlPanelApp"="Velmora.exe"
)");
    ASSERT_TRUE(result.Ok()) << result.line << ": " << result.message;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brightwell\\Audio\\Drivers\\"
                                           "{de34d962-35a4-4fda-bd01-3c7fdb93d721}", 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key));
    char name[260];
    DWORD size = sizeof name;
    // The ANSI read reports the UTF-8 size: 7 letters and a terminator, 8 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "DriverName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size));
    EXPECT_STREQ("Velmora", name);
    EXPECT_EQ(8u, size);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

} // namespace
