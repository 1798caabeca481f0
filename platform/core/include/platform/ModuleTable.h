// Modules: Windows module names ("ParamBridge.dll") and the libraries built
// for them. The build writes a table (velmora_register_module in CMake) next
// to the platform's own library; tests may register more at run time.
#pragma once

#include "PlatformExport.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// Registers (or replaces) the library behind a Windows module name.
VELMORA_CORE_API void RegisterModule(std::u16string_view windowsName, const std::filesystem::path& library);
// Removes a name, built or registered, so that loading it fails.
VELMORA_CORE_API void UnregisterModule(std::u16string_view windowsName);
// The library for a module name or a full Windows path whose file name is a
// module name (".dll" is added to a name without extension, case is
// ignored), or nullopt. Looks at names only: where LoadModule would look for
// a path outside the module folder does not count here.
VELMORA_CORE_API std::optional<std::filesystem::path> FindModule(std::u16string_view nameOrPath);
// Installs a registered module at a Windows path outside the module folder
// (folders are created): the file written there names the module, and
// LoadModule of that path loads it. False when the path is not a valid
// Windows path or the file cannot be written. The module need not be
// registered yet: the name is looked up when the path is loaded.
VELMORA_CORE_API bool InstallModuleFile(std::u16string_view windowsPath, std::u16string_view moduleName);

// Loads a module (LoadLibrary): the same handle for every load of one module,
// counted. A bare name, or a path into the module folder, loads the module of
// that file name. A path into any other folder loads what InstallModuleFile
// put there: no file gives ERROR_MOD_NOT_FOUND, a file that does not name a
// registered module ERROR_BAD_EXE_FORMAT. Null with `error` set to that Win32
// code on failure.
VELMORA_CORE_API void* LoadModule(std::u16string_view nameOrPath, std::uint32_t& error);
// Drops one load; the library is unloaded with the last. False for an unknown handle.
VELMORA_CORE_API bool FreeModule(void* module);
// The loads not yet freed of the module that holds `address` (a function or
// variable of the module): 0 for a library that was not loaded through
// LoadModule. A module that serves several users in one process learns from
// it whether another user still holds it.
VELMORA_CORE_API unsigned ModuleLoadCount(const void* address);
// An exported function or variable of a loaded module, or null.
VELMORA_CORE_API void* ModuleSymbol(void* module, const char* name);
// The Windows file name of a loaded module, or of the program for null or
// its own handle (GetModuleHandleW(NULL)): the
// module folder, "\" and the module name (the program's is its file name with
// ".exe"). nullopt for an unknown handle.
VELMORA_CORE_API std::optional<std::u16string> ModuleFileName(void* module);
// The Windows folder the program and its modules appear to lie in
// (default "C:\Program Files\Velmora").
VELMORA_CORE_API void SetModuleFolder(std::u16string_view windowsFolder);

} // namespace velmora::platform
