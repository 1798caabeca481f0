// Finding and binding the client library: the registry's path, the default
// path, and a library or entry that is missing.
#include "EngineTestSupport.h"

#include "DeviceCommunicationInterface.h"
#include "ParamBridgeInterface.h"

#include "Utilities/Storage/Array.h"

namespace {

using namespace engine_test;

// Each test first runs the shared device fixture's SetUp and only then calls HoldOldLibrary, so
// HoldOldLibrary works on a fixture that is already prepared.
class LibraryBindingTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        HoldOldLibrary();
    }
};

// Every operation of a binding without library answers -1 (false for the
// connection query) and nothing reaches any library.
TEST_F(LibraryBindingTest, ABindingWithoutLibraryAnswersMinusOneEverywhere)
{
    // The registered module is looked up before anything is unregistered, so the case that
    // unregisters it can register the same module again after its binding is gone.
    const auto library = velmora::platform::FindModule(u"ParamBridge.dll");
    ASSERT_TRUE(library);
    // This installs a file at the Junk path. The second case binds to it directly, and its label
    // calls that file no library.
    ASSERT_TRUE(velmora::platform::InstallModuleFile(u"C:\\Vendor\\Junk\\ParamBridge.dll", u"Unregistered.dll"));
    struct Case {
        const char* label;
        const char16_t* path;
        bool unregister;
    };
    // These are three ways to end up with no library: a null path falls back to the default name
    // while that name is unregistered, a file that cannot serve as the library, and a path where
    // no file exists.
    const Case cases[] = {
        {"default path, module unregistered", nullptr, true},
        {"a file that is no library", u"C:\\Vendor\\Junk\\ParamBridge.dll", false},
        {"no file at the path", u"C:\\Vendor\\Nowhere\\ParamBridge.dll", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Unregistering before the binding is built makes the default-path lookup fail. It is
        // undone only after the binding's scope ends, so later cases and tests see the module
        // again.
        if (test.unregister)
            velmora::platform::UnregisterModule(u"ParamBridge.dll");
        // The log is cleared per case, so the final check sees only what this case's binding did.
        pl::ClearCallLog();
        {
            // The inner braces end the binding's life before the module is registered again and
            // the log is checked, so calls made while constructing or destroying it would also
            // show up.
            HV::ParamBridgeInterface binding(test.path);
            EXPECT_FALSE(binding.IsLoaded());
            const HV::Variant key = Text(kDeviceKey);
            HV::Variant out;
            std::uint8_t record[HV::kDeviceInfoSize] = {};
            const HV::ParamDescriptor descriptor(4, HV::Variant());
            // Every entry is expected to answer -1 when called with null buffers, zero counts and
            // a no-op callback.
            EXPECT_EQ(binding.FindDevices(nullptr, 0, &out), -1);
            EXPECT_EQ(binding.FindRemoteDevices(nullptr, 0, &out, 1), -1);
            EXPECT_EQ(binding.ConnectDevice(&key, [](void*, const HV::Variant*, const HV::ParamValues*) {}, nullptr),
                      -1);
            EXPECT_EQ(binding.RequestParamValuesByDescriptors(&key, descriptor), -1);
            EXPECT_EQ(binding.GetParamRanges(&key, 0, 11), -1);
            EXPECT_EQ(binding.GetParamValue(&key, &descriptor, &out), -1);
            EXPECT_EQ(binding.SetParamValue(&key, &descriptor, &out), -1);
            EXPECT_EQ(binding.DisconnectDevice(&key), -1);
            EXPECT_EQ(binding.GetDeviceInfo(&key, record), -1);
            // IsDeviceConnected returns a bool, so its failure answer is false rather than -1.
            EXPECT_FALSE(binding.IsDeviceConnected(&key));
        }
        if (test.unregister)
            velmora::platform::RegisterModule(u"ParamBridge.dll", *library);
        // An empty log shows that no library function was called by any step of this case.
        EXPECT_TRUE(pl::CallLog().empty());
    }
}

// In a build without QMV_GetParamRanges only that call answers -1. The entries the build does have
// still answer 0, and the default library, which has the entry, answers 0 or more.
TEST_F(LibraryBindingTest, ABuildWithoutParamRangesLacksOnlyThatEntry)
{
    ASSERT_TRUE(velmora::platform::InstallModuleFile(kOldLibrary, u"ParamBridgeNoRanges.dll"));
    const HV::Variant key = Text(kDeviceKey);
    HV::Variant devices;
    {
        HV::ParamBridgeInterface old(kOldLibrary);
        ASSERT_TRUE(old.IsLoaded());
        EXPECT_EQ(old.GetParamRanges(&key, 0, 11), -1);
        EXPECT_EQ(old.FindDevices(nullptr, 0, &devices), 0);
        EXPECT_EQ(old.DisconnectDevice(&key), 0);
    }
    // A null path selects the default library.
    HV::ParamBridgeInterface current(nullptr);
    ASSERT_TRUE(current.IsLoaded());
    EXPECT_GE(current.GetParamRanges(&key, 0, 11), 0);
}

// Among the injected answers of QMV_IsDeviceConnected, only 0 means connected. Both 1 and -1 mean
// not connected.
TEST_F(LibraryBindingTest, OnlyAnAnswerOfZeroMeansConnected)
{
    HV::ParamBridgeInterface binding(nullptr);
    const HV::Variant key = Text(kDeviceKey);
    for (const auto& [answer, connected] : {std::pair{1, false}, std::pair{0, true}, std::pair{-1, false}}) {
        // Each round injects the library's answer before asking through the binding, so every
        // answer is checked on the same binding.
        pl::InjectFault("QMV_IsDeviceConnected", answer, 1);
        EXPECT_EQ(binding.IsDeviceConnected(&key), connected) << answer;
    }
}

// The registry names the library's folder and file; anything less falls
// back to ParamBridge.dll in the program's folder. The build without
// QMV_GetParamRanges is installed at the registry's path; its devices are its
// own, so the two are told apart by the devices they find.
TEST_F(LibraryBindingTest, TheRegistryNamesTheLibraryOnlyWithBothValues)
{
    // The build without QMV_GetParamRanges goes to the registry's path. It finds no devices while
    // the default library finds one, so the device count shows which library was bound.
    ASSERT_TRUE(velmora::platform::InstallModuleFile(kInstalledLibrary, u"ParamBridgeNoRanges.dll"));
    struct Case {
        const char* label;
        const char* registry;  // null: no driver key
        bool registryPath;
    };
    // Only the fixture with both values selects the registry's path. SoftwarePath alone, a sub key
    // whose name differs only in letter case, and no key at all each fall back to the default
    // library.
    const Case cases[] = {
        {"both values", kDriverKeyFixture, true},
        {"SoftwarePath alone",
         R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Brightwell\Audio\Drivers\{de34d962-35a4-4fda-bd01-3c7fdb93d721}]
"SoftwarePath"="C:\\Vendor\\Bridge"
)",
         false},
        {"sub key in other letter case",
         R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Brightwell\Audio\Drivers\{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}]
"SoftwarePath"="C:\\Vendor\\Bridge"
"DeviceInterfaceLib"="ParamBridge.dll"
)",
         false},
        {"no driver key", nullptr, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // The registry is reset for every case, so values loaded by an earlier case cannot decide
        // a later one.
        velmora::platform::ResetRegistryForTests();
        if (test.registry != nullptr)
            LoadRegistry(test.registry);
        // A new interface is created for each case because Initialize binds only once (see the
        // next lines), so a reused object would not read the registry again.
        HV::RCPtr<LDeviceCommunicationInterface> communication(new LDeviceCommunicationInterface());
        ASSERT_EQ(communication->Initialize(), 0);
        EXPECT_EQ(communication->Initialize(), 1) << "the binding is made once";
        HV::Array<HV::Variant> devices;
        EXPECT_EQ(communication->FindDevices(HV::Array<GUID>(), devices), 0);
        // 0 devices means the registry-path build was bound, and 1 device means the default
        // library was bound.
        EXPECT_EQ(devices.GetCount(), test.registryPath ? 0u : 1u);
    }
}

} // namespace
