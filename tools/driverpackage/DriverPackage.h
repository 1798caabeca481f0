// What the Velmora driver package's installer writes to the registry, each
// value in the registry view its readers use.
#pragma once

namespace velmora::tools {

// The folder the package installs into, as Windows names it.
inline constexpr const char* kSoftwareFolder = "C:\\Program Files\\Velmora";
// The installer's product code and the version it registers for uninstalling.
inline constexpr const char* kProductCode = "{6B0E3A51-8C2F-4D7A-9E14-3F5C2A7D9B60}";
inline constexpr const char* kDisplayVersion = "1.0.0";

// The ASIO driver's entry under Software\ASIO with its class and in-process
// server, and the values the driver and the control panel read under the
// driver's key: "DriverName", "SoftwarePath", "ControlPanelApp",
// "DeviceInterfaceLib" (the client library) and "ProductCode", then the
// package's Uninstall entry with its "DisplayVersion".
void InstallDriverPackage();

} // namespace velmora::tools
