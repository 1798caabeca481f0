// The ASIO drivers installed on this machine, as hosts find them: one key per
// driver under HKEY_LOCAL_MACHINE\Software\ASIO with the driver's class ID,
// and the class's in-process server under HKEY_CLASSES_ROOT\CLSID.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace asiodemo {

struct InstalledDriver {
    std::string name;    // the key's name under Software\ASIO
    CLSID clsid{};
    std::string library; // the class's InprocServer32 path
};

// Installs the Velmora driver package (DriverPackage.h): the ASIO entry
// under Software\ASIO, its class and server, and the values the driver reads
// under its own key (name, software folder, client library).
void InstallVelmoraDriver();

// Every driver under Software\ASIO whose class has a server, in key order.
std::vector<InstalledDriver> InstalledDrivers();

} // namespace asiodemo
