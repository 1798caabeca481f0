/*
 * Loads the ParamBridge library for a client and binds each of its QMV_ entries by name. Both
 * constructors build the library path from a narrow or wide string, load the module and resolve
 * every entry. Entries that cannot be found, or a module that fails to load, leave null pointers,
 * and Call answers kNotBound for those. The destructor calls QMV_ReleaseAll before it unloads the
 * module.
 */
#include "paramlib/ParamBridgeLibrary.h"

#include <string>

namespace velmora::paramlib {

namespace {

// This is the size, in characters, of the buffer for the program's own path.
constexpr DWORD kMaxProgramPath = 260;

DWORD ProgramPath(char* buffer) { return GetModuleFileNameA(nullptr, buffer, kMaxProgramPath); }
DWORD ProgramPath(char16_t* buffer) { return GetModuleFileNameW(nullptr, buffer, kMaxProgramPath); }
HMODULE Load(const std::string& path) { return LoadLibraryA(path.c_str()); }
HMODULE Load(const std::u16string& path) { return LoadLibraryW(path.c_str()); }

// `path`, or without one the running program's folder (cut after its last
// backslash) followed by the library's own name.
template <class Char>
std::basic_string<Char> LibraryPath(const Char* path)
{
    if (path != nullptr)
        return path;
    Char program[kMaxProgramPath] = {};
    const DWORD length = ProgramPath(program);
    // A return of the full buffer size means the path was cut short, so the length is clamped to
    // the buffer. For example, "C:\apps\tool.exe" is cut after "C:\apps\" and becomes
    // "C:\apps\ParamBridge.dll". A path without a backslash is erased whole, which leaves only the
    // library's name.
    std::basic_string<Char> folder(program, length < kMaxProgramPath ? length : kMaxProgramPath);
    const std::size_t slash = folder.rfind(Char('\\'));
    folder.erase(slash == std::basic_string<Char>::npos ? 0 : slash + 1);
    // The name is ASCII, so widening it one character at a time gives the same text in char16_t.
    for (const char* name = "ParamBridge.dll"; *name != '\0'; ++name)
        folder += static_cast<Char>(*name);
    return folder;
}

template <class Entry>
void ResolveEntry(HMODULE module, Entry& entry, const char* name)
{
    // GetProcAddress gives null for a name the module lacks, so that entry stays null.
    entry = reinterpret_cast<Entry>(GetProcAddress(module, name));
}

} // namespace

ParamBridgeLibrary::ParamBridgeLibrary(const char* path) : m_module(Load(LibraryPath(path)))
{
    Resolve();
}

ParamBridgeLibrary::ParamBridgeLibrary(const char16_t* path) : m_module(Load(LibraryPath(path)))
{
    Resolve();
}

ParamBridgeLibrary::~ParamBridgeLibrary()
{
    if (m_module == nullptr)
        return;
    // QMV_ReleaseAll must run while the library's code is still loaded, so it comes before
    // FreeLibrary.
    if (m_entries.releaseAll != nullptr)
        m_entries.releaseAll();
    FreeLibrary(m_module);
}

void ParamBridgeLibrary::Resolve()
{
    // If the module did not load, every entry stays at its null default.
    if (m_module == nullptr)
        return;
    ResolveEntry(m_module, m_entries.findDevices, "QMV_FindDevices");
    ResolveEntry(m_module, m_entries.findRemoteDevices, "QMV_FindRemoteDevices");
    ResolveEntry(m_module, m_entries.connectDevice, "QMV_ConnectDevice");
    ResolveEntry(m_module, m_entries.requestParamRanges, "QMV_RequestParamRanges");
    ResolveEntry(m_module, m_entries.requestParamValues, "QMV_RequestParamValues");
    ResolveEntry(m_module, m_entries.getParamRanges, "QMV_GetParamRanges");
    ResolveEntry(m_module, m_entries.getParamValues, "QMV_GetParamValues");
    ResolveEntry(m_module, m_entries.getParamValue, "QMV_GetParamValue");
    ResolveEntry(m_module, m_entries.setParamValue, "QMV_SetParamValue");
    ResolveEntry(m_module, m_entries.setParamValues, "QMV_SetParamValues");
    ResolveEntry(m_module, m_entries.disconnectDevice, "QMV_DisconnectDevice");
    ResolveEntry(m_module, m_entries.isDeviceConnected, "QMV_IsDeviceConnected");
    ResolveEntry(m_module, m_entries.getDeviceInfo, "QMV_GetDeviceInfo");
    ResolveEntry(m_module, m_entries.releaseAll, "QMV_ReleaseAll");
}

} // namespace velmora::paramlib
