/*
 * Tests LRegistryKey against a registry that SetUp resets and refills before every case, writing
 * values through the Win32 calls and reading them back through LRegistryKey. SetUp builds one
 * device key that holds strings with and without a terminator, an odd-length string, an empty
 * string, a packed record, short binary data and a DWORD. It also adds two subkeys whose names
 * sort differently with and without case. TearDown requires that no request leave a key handle
 * open, so every GetValue, GetSubKey and GetSubKeyNames must close what it opens, failing paths
 * included.
 */
#include "System/RegistryKey.h"

#include "RegistryControl.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HV::LRegistryKey;
using HV::String;
using HV::VariantEx;

constexpr const char16_t* kDrivers = u"Software\\Brightwell\\Audio\\Drivers";
constexpr const char16_t* kDevice = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
// Root code the tests pass to LRegistryKey::Create to read back what Set wrote under
// HKEY_LOCAL_MACHINE.
constexpr int kLocalMachine = 2;

// Lays UTF-16 text out as registry bytes, low byte first, with no terminator: u"ab" gives {'a', 0,
// 'b', 0}. Callers append a null char16_t themselves when the stored string should end with one.
std::vector<BYTE> Units(std::u16string_view text)
{
    std::vector<BYTE> data;
    for (char16_t c : text) {
        data.push_back(BYTE(c & 0xFF));
        data.push_back(BYTE(c >> 8));
    }
    return data;
}

std::string Utf8(const String& text) { return HV::NarrowString(text).GetData(); }

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velmora::platform::ResetRegistryForTests();
        const std::u16string device = std::u16string(kDrivers) + u"\\" + kDevice;
        Set(device, u"SoftwarePath", REG_SZ, Units(std::u16string(u"C:\\Program Files\\Velmora") + u'\0'));
        // Stored without a terminator, so the reader must stop at the end of the data.
        Set(device, u"Unterminated", REG_SZ, Units(u"abc"));
        // Seven bytes hold three whole UTF-16 units and half of a fourth; the reader drops the
        // half unit and gives "abc".
        Set(device, u"OddSize", REG_SZ, {'a', 0, 'b', 0, 'c', 0, 'd'});
        // Zero bytes of REG_SZ data, read back as an empty string.
        Set(device, u"Empty", REG_SZ, {});
        // One packed int32 record: length 16, 1, type code 6, then 42.
        Set(device, u"Packed", REG_BINARY, {16, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 42, 0, 0, 0});
        // Three bytes, too short to hold a packed record.
        Set(device, u"Bytes", REG_BINARY, {1, 2, 3});
        // A REG_DWORD of 5, which GetValue does not read as a record, so the variant keeps its
        // earlier 7.
        Set(device, u"Count", REG_DWORD, {5, 0, 0, 0});
        // Beta and alpha sort in different orders depending on whether case counts.
        Set(device + u"\\Beta", u"Name", REG_SZ, Units(std::u16string(u"beta") + u'\0'));
        Set(device + u"\\alpha", u"Name", REG_SZ, Units(std::u16string(u"alpha") + u'\0'));
    }
    void TearDown() override
    {
        EXPECT_EQ(velmora::platform::OpenRegistryKeyHandleCount(), 0u) << "a request left its key open";
    }

    // Creates the key if needed and writes one value. view is added to the access mask:
    // KEY_WOW64_64KEY or KEY_WOW64_32KEY picks a registry view, and 0 keeps the process's own.
    static void Set(const std::u16string& path, const char16_t* name, DWORD type, const std::vector<BYTE>& data,
                    REGSAM view = 0)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), DWORD(data.size())), ERROR_SUCCESS);
        // Closed before returning, so no handle from setup stays open.
        RegCloseKey(key);
    }

    static HV::ConstRCPtr<LRegistryKey> Device()
    {
        return LRegistryKey::Create(kLocalMachine, String(kDrivers) + String(u"\\") + String(kDevice), 0);
    }
};

TEST_F(RegistryKeyTest, ReadsStringsAsTextAndOtherTypesAsPackedRecords)
{
    struct Case {
        const char16_t* name;
        HRESULT result;
        const char* text; // the value's text afterwards; "7" is the value set before
        UINT type;
    };
    const Case cases[] = {
        {u"SoftwarePath", 0, "C:\\Program Files\\Velmora", 15},
        {u"softwarepath", 0, "C:\\Program Files\\Velmora", 15}, // value names ignore case
        {u"Unterminated", 0, "abc", 15},                      // ends with the data, not after it
        {u"OddSize", 0, "abc", 15},
        {u"Empty", 0, "", 15},
        {u"Packed", 0, "42", 6},
        {u"Count", 0, "7", 6}, // not a record: left as it was
        {u"Bytes", 0, "7", 6},
        {u"Missing", E_FAIL, "7", 6},
    };
    const HV::ConstRCPtr<LRegistryKey> key = Device();
    for (const Case& c : cases) {
        VariantEx value;
        // Each case starts from the int 7, so text "7" with type 6 shows that GetValue left the
        // variant alone; 15 is the type every string read yields.
        value = 7;
        // Count and Bytes still return 0 although they change nothing; only a missing value fails,
        // with E_FAIL.
        EXPECT_EQ(key->GetValue(c.name, value), c.result) << Utf8(c.name);
        EXPECT_EQ(value.GetType(), c.type) << Utf8(c.name);
        EXPECT_EQ(Utf8(value.ToString()), c.text) << Utf8(c.name);
    }
}

TEST_F(RegistryKeyTest, FindsSubKeysByTheirExactName)
{
    const HV::ConstRCPtr<LRegistryKey> drivers = LRegistryKey::Create(kLocalMachine, kDrivers, 0);
    const HV::ConstRCPtr<LRegistryKey> device = drivers->GetSubKey(kDevice);
    ASSERT_TRUE(device);
    // GetSubKey matches names case-sensitively, unlike GetValue with value names.
    EXPECT_FALSE(drivers->GetSubKey(u"{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}")) << "letter case counts";
    EXPECT_FALSE(drivers->GetSubKey(u"Missing"));

    HV::StringArray names;
    // A stale entry that GetSubKeyNames must clear, leaving only the two real names.
    names.Append(u"old");
    EXPECT_EQ(device->GetSubKeyNames(names), 0);
    ASSERT_EQ(names.GetCount(), 2u);
    // Ignoring case, alpha comes before Beta; an ordinal sort would put Beta first, since 'B'
    // (0x42) is below 'a' (0x61).
    EXPECT_EQ(Utf8(*names.GetAt(0)), "alpha") << "sorted ignoring case";
    EXPECT_EQ(Utf8(*names.GetAt(1)), "Beta");

    const HV::ConstRCPtr<LRegistryKey> beta = device->GetSubKey(u"Beta");
    ASSERT_TRUE(beta);
    VariantEx value;
    EXPECT_EQ(beta->GetValue(u"Name", value), 0);
    EXPECT_EQ(Utf8(value.ToString()), "beta");
}

TEST_F(RegistryKeyTest, AKeyThatCannotOpenFailsEveryRequestUntilItExists)
{
    HV::StringArray names;
    VariantEx value;
    // Root code 5 and a path not yet in the registry both leave the key unopened, and all three
    // requests fail.
    for (const HV::ConstRCPtr<LRegistryKey>& key :
         {LRegistryKey::Create(5, kDrivers, 0), LRegistryKey::Create(kLocalMachine, u"Software\\Later", 0)}) {
        EXPECT_EQ(key->GetValue(u"SoftwarePath", value), E_FAIL);
        EXPECT_FALSE(key->GetSubKey(kDevice));
        EXPECT_EQ(key->GetSubKeyNames(names), E_FAIL);
    }
    // Each failed GetValue keeps the default-constructed variant, whose type is 0.
    EXPECT_EQ(value.GetType(), 0u) << "left untouched";

    const HV::ConstRCPtr<LRegistryKey> later = LRegistryKey::Create(kLocalMachine, u"Software\\Later", 0);
    EXPECT_EQ(later->GetValue(u"Value", value), E_FAIL);
    // The key is created after the LRegistryKey was made. The earlier failure is not remembered,
    // so the next request opens the key.
    Set(u"Software\\Later", u"Value", REG_SZ, Units(std::u16string(u"now") + u'\0'));
    EXPECT_EQ(later->GetValue(u"Value", value), 0) << "tried again by the next request";
    EXPECT_EQ(Utf8(value.ToString()), "now");
}

TEST_F(RegistryKeyTest, TheViewFlagChoosesThe64BitView)
{
    // The same path holds different text in the 64-bit and 32-bit views, so the text that is read
    // shows which view was used.
    Set(u"Software\\Brightwell\\View", u"Where", REG_SZ, Units(std::u16string(u"native") + u'\0'), KEY_WOW64_64KEY);
    Set(u"Software\\Brightwell\\View", u"Where", REG_SZ, Units(std::u16string(u"wow32") + u'\0'), KEY_WOW64_32KEY);
    VariantEx value;
    // Flag 1 reads the 64-bit view, whatever the width of the process.
    EXPECT_EQ(LRegistryKey::Create(kLocalMachine, u"Software\\Brightwell\\View", 1)->GetValue(u"Where", value), 0);
    EXPECT_EQ(Utf8(value.ToString()), "native");
    EXPECT_EQ(LRegistryKey::Create(kLocalMachine, u"Software\\Brightwell\\View", 0)->GetValue(u"Where", value), 0);
    // With flag 0 the process's own view applies; 8-byte pointers mean a 64-bit process, which
    // sees "native".
    EXPECT_EQ(Utf8(value.ToString()), sizeof(void*) == 8 ? "native" : "wow32") << "the process's own view";
}

} // namespace
