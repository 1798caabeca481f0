// Loading the driver as a host does: the exports, the class factory, the
// driver object's interfaces and when the library may go.
#include "HostHarness.h"

namespace wrenfield_test {
namespace {

using ComServerTest = WrenfieldTest;

TEST_F(ComServerTest, ClassObjectIsFoundOnlyForTheDriverClassAndFactoryInterfaces)
{
    host.Load();
    const CLSID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT result;
    } cases[] = {
        {&kDriverClass, &IID_IClassFactory, S_OK},
        {&kDriverClass, &IID_IUnknown, S_OK},
        {&other, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        // The interface is checked first: the driver interface is not a factory's.
        {&kDriverClass, &kDriverClass, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        IUnknown* object = nullptr;
        EXPECT_EQ(host.getClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&object)), c.result);
        if (object != nullptr) {
            EXPECT_EQ(object->Release(), 0u);
        }
    }
}

TEST_F(ComServerTest, FactoryCreatesDriverAndUnloadWaitsForObjectsAndLocks)
{
    host.Load();
    IClassFactory* factory = nullptr;
    ASSERT_EQ(host.getClassObject(kDriverClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

    IUnknown* outer = reinterpret_cast<IUnknown*>(factory); // any non-null outer object
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, kDriverClass, &object), E_NOINTERFACE);
    EXPECT_EQ(factory->CreateInstance(nullptr, kDriverClass, nullptr), E_POINTER);

    // No device: the driver is still created, and refuses init.
    IASIO* driver = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kDriverClass, reinterpret_cast<void**>(&driver)), S_OK);
    EXPECT_EQ(host.canUnloadNow(), S_FALSE);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(driver->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    char message[128] = {};
    driver->getErrorMessage(message);
    EXPECT_STREQ(message, "No hardware was found.");
    LONG inputs = -1, outputs = -1;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 0);
    EXPECT_EQ(driver->Release(), 0u);

    // Factories are not counted; server locks are.
    EXPECT_EQ(host.canUnloadNow(), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(host.canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(host.canUnloadNow(), S_OK);
    EXPECT_EQ(factory->Release(), 0u);

    // Registration is the installer's: both exports do nothing.
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer"}) {
        auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(host.Module(), name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry(), S_OK);
    }
}

} // namespace
} // namespace wrenfield_test
