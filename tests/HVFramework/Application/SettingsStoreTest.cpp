// The application's settings store over the settings-store library, loaded at
// run time from a folder it is installed in, and without it.
#include "Application/SettingsStore.h"

#include "platform/ModuleTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using HV::String;

// SetUpTestSuite installs the working library in this folder. Load accepts it with or without a
// trailing backslash.
constexpr const char16_t* kFolder = u"C:\\Program Files\\Velmora";
// Each test opens this user file. The persistence test writes it through one store and reads it
// through a second store.
constexpr const char16_t* kSkinTestUserFile = u"C:\\Users\\Default\\AppData\\Local\\Velmora\\UserSettings.ini";

// Each test gets a fresh, unloaded store from Create. SetUpTestSuite runs once, before the first
// test of the suite.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Installs two library files. The first goes in the folder named by kFolder. The second goes
    // under the Old folder, which the last test loads and in which RemoveArrayItemAt answers
    // E_FAIL.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(velmora::platform::InstallModuleFile(u"C:\\Program Files\\Velmora\\SettingsStore.dll",
                                                         u"SettingsStore.dll"));
        ASSERT_TRUE(velmora::platform::InstallModuleFile(u"C:\\Program Files\\Old\\SettingsStore.dll",
                                                         u"SettingsStoreNoRemove.dll"));
    }

    HV::RCPtr<HV::LSettingsStore> m_store = HV::LSettingsStore::Create();
};

TEST_F(SettingsStoreTest, WithoutTheLibraryEveryOperationAnswersItsDefault)
{
    // Load fails because the folder holds no library, so the store stays unloaded. Every later
    // call then returns E_FAIL and writes its default into the out argument: the handle becomes 0,
    // the int becomes the given 3, the text becomes the given default, the key name becomes empty
    // and the count becomes 0.
    EXPECT_EQ(m_store->Load(u"C:\\Nowhere"), E_FAIL);
    std::uint32_t handle = 5;
    EXPECT_EQ(m_store->OpenIniFile(kSkinTestUserFile, u"1_0_0", u"Velmora", handle), E_FAIL);
    EXPECT_EQ(handle, 0u);
    std::int32_t value = 0;
    EXPECT_EQ(m_store->GetIniValueInt(1, u"CurrentSkinIndex", 3, value), E_FAIL);
    EXPECT_EQ(value, 3);
    String text = u"old";
    EXPECT_EQ(m_store->GetIniValueStr(1, u"Key", u"default", text), E_FAIL);
    EXPECT_EQ(text, String(u"default"));
    EXPECT_EQ(m_store->GetKeyNameAt(1, u"", 0, text), E_FAIL);
    EXPECT_TRUE(text.IsEmpty());
    std::int32_t count = 9;
    EXPECT_EQ(m_store->GetArrayCount(1, u"List", count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(m_store->DoesNodeExist(1, u""));
    EXPECT_EQ(m_store->SetIniValueInt(1, u"CurrentSkinIndex", 1), E_FAIL);
    EXPECT_EQ(m_store->RemoveArrayItemAt(1, u"List", 0), E_FAIL);
    // Unload answers 1 when nothing is loaded and 0 after unloading a library.
    EXPECT_EQ(m_store->Unload(), 1);
}

TEST_F(SettingsStoreTest, LoadsFromTheFolderWithOrWithoutItsBackslashOnce)
{
    // Both spellings of the folder are tried, each with a new store, so one load cannot affect the
    // other.
    for (const String& folder : {String(kFolder), String(u"C:\\Program Files\\Velmora\\")}) {
        HV::RCPtr<HV::LSettingsStore> store = HV::LSettingsStore::Create();
        EXPECT_EQ(store->Load(folder), 0);
        // A second Load on a loaded store answers 1 and keeps the library already loaded.
        EXPECT_EQ(store->Load(folder), 1) << "loaded already";
        std::uint32_t handle = 0;
        EXPECT_EQ(store->OpenIniFile(kSkinTestUserFile, u"1_0_0", u"Velmora", handle), 0);
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(store->Unload(), 0);
        EXPECT_EQ(store->Unload(), 1);
    }
}

TEST_F(SettingsStoreTest, AValueSetInOneRunIsReadInTheNextAndLongTextsArriveWhole)
{
    // The text is 3000 ASCII characters followed by non-ASCII bytes. It checks that a long text,
    // ending in a non-ASCII character, comes back unchanged both as a value and as an array item.
    const std::string long3000(3000, 'x');
    const String longText = String((long3000 + "\xc3\xa9").c_str());
    {
        ASSERT_EQ(m_store->Load(kFolder), 0);
        std::uint32_t handle = 0;
        ASSERT_EQ(m_store->OpenIniFile(kSkinTestUserFile, u"1_0_0", u"Velmora", handle), 0);
        EXPECT_EQ(m_store->SetIniValueInt(handle, u"CurrentSkinIndex", 1), 0);
        EXPECT_EQ(m_store->SetIniValueStr(handle, u"Paths\\Last", longText), 0);
        // The array count is set to 2 before item 1 is written.
        EXPECT_EQ(m_store->SetArrayCount(handle, u"Paths\\Recent", 2), 0);
        EXPECT_EQ(m_store->SetArrayItemAt(handle, u"Paths\\Recent", 1, longText), 0);
        EXPECT_EQ(m_store->CloseIniFile(handle, 0), 0);
        EXPECT_EQ(m_store->Unload(), 0);
    }
    HV::RCPtr<HV::LSettingsStore> next = HV::LSettingsStore::Create();
    ASSERT_EQ(next->Load(kFolder), 0);
    std::uint32_t handle = 0;
    ASSERT_EQ(next->OpenIniFile(kSkinTestUserFile, u"1_0_0", u"Velmora", handle), 0);
    std::int32_t index = 0;
    EXPECT_EQ(next->GetIniValueInt(handle, u"CurrentSkinIndex", 0, index), 0);
    EXPECT_EQ(index, 1);
    String text;
    EXPECT_EQ(next->GetIniValueStr(handle, u"Paths\\Last", u"", text), 0);
    EXPECT_EQ(text, longText);
    EXPECT_EQ(next->GetArrayItemAt(handle, u"Paths\\Recent", 1, text), 0);
    EXPECT_EQ(text, longText);
    std::int32_t keys = 0;
    EXPECT_EQ(next->GetKeyCount(handle, u"Paths", keys), 0);
    EXPECT_EQ(keys, 4); // Last, Recent.0, Recent.1, Recent.count
    EXPECT_EQ(next->GetKeyNameAt(handle, u"Paths", 0, text), 0);
    EXPECT_EQ(text, String(u"Last"));
    // A missing key in an open file answers 0 with the given fallback, unlike the E_FAIL an
    // unloaded store gives.
    EXPECT_EQ(next->GetIniValueStr(handle, u"Paths\\Missing", u"fallback", text), 0);
    EXPECT_EQ(text, String(u"fallback"));
    EXPECT_TRUE(next->DoesNodeExist(handle, u"Paths"));
    EXPECT_EQ(next->CloseIniFile(handle, 0), 0);
}

// This library lacks an entry. Load reports E_FAIL, yet the library stays loaded (the second Load
// answers 1) and the other operations work.
TEST_F(SettingsStoreTest, ALibraryLackingAnEntryStaysLoadedAndThatOperationAnswersItsDefault)
{
    EXPECT_EQ(m_store->Load(u"C:\\Program Files\\Old"), E_FAIL);
    EXPECT_EQ(m_store->Load(u"C:\\Program Files\\Old"), 1) << "it stays loaded";
    std::uint32_t handle = 0;
    ASSERT_EQ(m_store->OpenIniFile(u"C:\\ProgramData\\Velmora\\AppSettings.ini", u"1_0_0", u"Velmora", handle), 0);
    EXPECT_EQ(m_store->SetArrayCount(handle, u"List", 1), 0);
    // Only the missing operation fails, and it changes nothing: the array count read back is still
    // 1.
    EXPECT_EQ(m_store->RemoveArrayItemAt(handle, u"List", 0), E_FAIL);
    std::int32_t count = 0;
    EXPECT_EQ(m_store->GetArrayCount(handle, u"List", count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_store->CloseIniFile(handle, 0), 0);
    // Unload answers 0 because the library was loaded, even though Load reported E_FAIL.
    EXPECT_EQ(m_store->Unload(), 0);
}

} // namespace
