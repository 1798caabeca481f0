// A host of Wrenfield for the panel session's tests: it installs the driver
// package, loads the driver by its module name, creates it through the class
// factory and asks it for its control panel, as a host's "Control Panel"
// button does. It prints the answer and every program start the driver
// asked for, one a line:
//   controlPanel <ASIOError>
//   start <file> <show command>
#include "DriverPackage.h"
#include "Win32Records.h"
#include "asiosdk/IAsio.h"
#include "platform/Clock.h"

#include <windows.h>

#include <cstdio>

namespace {

// {DE34D962-35A4-4FDA-BD01-3C7FDB93D721}: the driver's class, also the ID
// of its interface.
constexpr CLSID kDriverClass = {0xDE34D962, 0x35A4, 0x4FDA, {0xBD, 0x01, 0x3C, 0x7F, 0xDB, 0x93, 0xD7, 0x21}};

} // namespace

int main()
{
    velmora::platform::UseRealTime();
    velmora::tools::InstallDriverPackage();
    // The client library the driver loads and frees stays loaded to the
    // end, as in a host that keeps its driver: what its start-up made lives
    // as long as the process.
    LoadLibraryA("ParamBridge.dll");
    const HMODULE library = LoadLibraryA("Wrenfield.dll");
    const auto getClassObject =
        library != nullptr ? reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(library, "DllGetClassObject"))
                           : nullptr;
    IClassFactory* factory = nullptr;
    if (getClassObject == nullptr ||
        getClassObject(kDriverClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
        std::fprintf(stderr, "Wrenfield.dll serves no class factory for the driver\n");
        return 1;
    }
    IASIO* driver = nullptr;
    const HRESULT created = factory->CreateInstance(nullptr, kDriverClass, reinterpret_cast<void**>(&driver));
    factory->Release();
    if (created != S_OK || driver == nullptr) {
        std::fprintf(stderr, "the class factory did not create the driver\n");
        return 1;
    }
    std::printf("controlPanel %ld\n", static_cast<long>(driver->controlPanel()));
    driver->Release();
    for (const auto& start : velmora::platform::ProgramStarts())
        std::printf("start %s %d\n", start.file.c_str(), start.showCommand);
    std::fflush(stdout);
    return 0;
}
