#include "platform/ModuleTable.h"

#include "WinTypes.h"
#include "platform/PathMapping.h"
#include "platform/Text.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <mutex>
#include <vector>

namespace velmora::platform {

namespace {

// The table the build writes next to this library: one module a line, the
// Windows name, a tab, and the library's path (relative to the table's folder).
constexpr const char* kBuiltTableName = "velmora-modules.txt";

struct Module {
    std::u16string name; // as registered
    std::filesystem::path library;
};

struct Loaded {
    std::u16string name;
    std::u16string installedPath; // the Windows path of the first load from an installed file, if any
    unsigned loads = 0;
};

// An installed module file: this first line, then the module's name in UTF-8.
constexpr std::string_view kInstalledMagic = "velmora module\n";
// Longer files are not ours; nothing past this is read.
constexpr std::size_t kInstalledMaxSize = 1024;

struct Modules {
    std::mutex lock;
    bool builtTableRead = false;
    std::vector<Module> table;
    std::map<void*, Loaded> loaded; // by the system's handle
    std::u16string folder = u"C:\\Program Files\\Velmora";

    std::vector<Module>::iterator FindLocked(std::u16string_view name)
    {
        ReadBuiltTableLocked();
        return std::find_if(table.begin(), table.end(),
                            [&](const Module& module) { return EqualsIgnoringCase(module.name, name); });
    }

    void ReadBuiltTableLocked()
    {
        if (builtTableRead)
            return;
        builtTableRead = true;
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&FindModule), &self) == 0 || self.dli_fname == nullptr)
            return;
        const std::filesystem::path folder = std::filesystem::path(self.dli_fname).parent_path();
        std::ifstream file(folder / kBuiltTableName);
        for (std::string line; std::getline(file, line);) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            table.push_back({Utf8ToUtf16(line.substr(0, tab)), (folder / line.substr(tab + 1)).lexically_normal()});
        }
    }
};

Modules& State()
{
    static auto* state = new Modules;
    return *state;
}

// The module name of a name or path: its last component, with ".dll" added
// when it has no extension (a trailing "." means "no extension", as on Windows).
std::u16string ModuleNameOf(std::u16string_view nameOrPath)
{
    const std::size_t slash = nameOrPath.find_last_of(u"\\/");
    std::u16string name(slash == std::u16string_view::npos ? nameOrPath : nameOrPath.substr(slash + 1));
    if (!name.empty() && name.back() == u'.')
        name.pop_back();
    else if (name.find(u'.') == std::u16string::npos)
        name += u".dll";
    return name;
}

// The folder part of a path without trailing separators, or nullopt for a bare name.
std::optional<std::u16string_view> FolderOf(std::u16string_view path)
{
    std::size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string_view::npos)
        return path.size() >= 2 && path[1] == u':' ? std::optional(path.substr(0, 2)) : std::nullopt;
    while (slash > 0 && (path[slash - 1] == u'\\' || path[slash - 1] == u'/'))
        --slash;
    return path.substr(0, slash);
}

// Whether two Windows folders are one: letter case is ignored and "/" is "\".
bool SameFolder(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] == u'/' ? u'\\' : a[i];
        const char16_t y = b[i] == u'/' ? u'\\' : b[i];
        if (UpperCaseUnit(x) != UpperCaseUnit(y))
            return false;
    }
    return true;
}

// The path a load looks at: ".dll" is added to a last name without extension.
std::u16string WithModuleExtension(std::u16string_view path)
{
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::u16string_view last = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    std::u16string full(path);
    if (!last.empty() && last.back() == u'.')
        full.pop_back();
    else if (last.find(u'.') == std::u16string_view::npos)
        full += u".dll";
    return full;
}

// Reads the module name an installed file holds. nullopt when the file is
// missing (`present` false) or holds anything else.
std::optional<std::u16string> ReadInstalledName(const std::filesystem::path& host, bool& present)
{
    std::error_code error;
    present = std::filesystem::is_regular_file(host, error);
    if (!present)
        return std::nullopt;
    std::ifstream file(host, std::ios::binary);
    std::string bytes(kInstalledMaxSize + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > kInstalledMaxSize || !bytes.starts_with(kInstalledMagic))
        return std::nullopt;
    const std::string name = bytes.substr(kInstalledMagic.size());
    if (name.empty() || name.find_first_of(std::string_view("\0\n\\/", 4)) != std::string::npos)
        return std::nullopt;
    return Utf8ToUtf16(name);
}

std::u16string ProgramFileName()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::u16string name = Utf8ToUtf16(program.filename().string());
    if (name.find(u'.') == std::u16string::npos)
        name += u".exe";
    return name;
}

} // namespace

void RegisterModule(std::u16string_view windowsName, const std::filesystem::path& library)
{
    Modules& state = State();
    std::lock_guard guard(state.lock);
    const std::u16string name = ModuleNameOf(windowsName);
    const auto found = state.FindLocked(name);
    if (found != state.table.end())
        found->library = library;
    else
        state.table.push_back({name, library});
}

void UnregisterModule(std::u16string_view windowsName)
{
    Modules& state = State();
    std::lock_guard guard(state.lock);
    const auto found = state.FindLocked(ModuleNameOf(windowsName));
    if (found != state.table.end())
        state.table.erase(found);
}

std::optional<std::filesystem::path> FindModule(std::u16string_view nameOrPath)
{
    Modules& state = State();
    std::lock_guard guard(state.lock);
    const auto found = state.FindLocked(ModuleNameOf(nameOrPath));
    if (found == state.table.end())
        return std::nullopt;
    return found->library;
}

bool InstallModuleFile(std::u16string_view windowsPath, std::u16string_view moduleName)
{
    const MappedPath mapped = MapWindowsPath(WithModuleExtension(windowsPath));
    if (mapped.status == MappedPath::Status::InvalidName || mapped.windows.empty() ||
        mapped.windows.back() == u'\\' || moduleName.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(mapped.host.parent_path(), error);
    if (error)
        return false;
    std::ofstream file(mapped.host, std::ios::binary | std::ios::trunc);
    file << kInstalledMagic << Utf16ToUtf8(ModuleNameOf(moduleName));
    file.close();
    return file.good();
}

void* LoadModule(std::u16string_view nameOrPath, std::uint32_t& error)
{
    Modules& state = State();
    std::u16string name;
    std::u16string installedPath;
    std::filesystem::path library;
    // A path outside the module folder loads only what was installed there.
    std::optional<std::u16string> installedName;
    const std::optional<std::u16string_view> folder = FolderOf(nameOrPath);
    bool inModuleFolder = !folder;
    if (folder) {
        std::lock_guard guard(state.lock);
        inModuleFolder = SameFolder(*folder, state.folder);
    }
    if (!inModuleFolder) {
        const MappedPath mapped = MapWindowsPath(WithModuleExtension(nameOrPath));
        bool present = false;
        if (mapped.status == MappedPath::Status::Found)
            installedName = ReadInstalledName(mapped.host, present);
        if (!present) {
            error = ERROR_MOD_NOT_FOUND;
            return nullptr;
        }
        if (!installedName) {
            error = ERROR_BAD_EXE_FORMAT;
            return nullptr;
        }
        installedPath = mapped.windows;
    }
    {
        std::lock_guard guard(state.lock);
        const auto found = state.FindLocked(installedName ? *installedName : ModuleNameOf(nameOrPath));
        if (found == state.table.end()) {
            error = installedName ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND;
            return nullptr;
        }
        name = found->name;
        library = found->library;
    }
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // A registered module that does not load is a build fault; say why.
        const char* reason = dlerror();
        std::fprintf(stderr, "velmora platform: cannot load %s: %s\n", library.c_str(), reason ? reason : "?");
        error = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    std::lock_guard guard(state.lock);
    Loaded& loaded = state.loaded[handle];
    if (loaded.loads == 0) {
        loaded.name = name;
        loaded.installedPath = installedPath;
    }
    ++loaded.loads;
    return handle;
}

bool FreeModule(void* module)
{
    Modules& state = State();
    {
        std::lock_guard guard(state.lock);
        const auto found = state.loaded.find(module);
        if (found == state.loaded.end())
            return false;
        if (--found->second.loads == 0)
            state.loaded.erase(found);
    }
    dlclose(module);
    return true;
}

unsigned ModuleLoadCount(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return 0;
    // The handle of a library already loaded, without loading it again.
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return 0;
    dlclose(handle);
    Modules& state = State();
    std::lock_guard guard(state.lock);
    const auto found = state.loaded.find(handle);
    return found == state.loaded.end() ? 0 : found->second.loads;
}

void* ModuleSymbol(void* module, const char* name)
{
    Modules& state = State();
    {
        std::lock_guard guard(state.lock);
        if (state.loaded.find(module) == state.loaded.end())
            return nullptr;
    }
    return dlsym(module, name);
}

std::optional<std::u16string> ModuleFileName(void* module)
{
    Modules& state = State();
    std::lock_guard guard(state.lock);
    // The program's own handle (what the loader gives for "no file") is the
    // program as null is.
    static void* const program = dlopen(nullptr, RTLD_LAZY);
    if (module == nullptr || module == program)
        return state.folder + u"\\" + ProgramFileName();
    const auto found = state.loaded.find(module);
    if (found == state.loaded.end())
        return std::nullopt;
    if (!found->second.installedPath.empty())
        return found->second.installedPath;
    return state.folder + u"\\" + found->second.name;
}

void SetModuleFolder(std::u16string_view windowsFolder)
{
    Modules& state = State();
    std::lock_guard guard(state.lock);
    while (!windowsFolder.empty() && (windowsFolder.back() == u'\\' || windowsFolder.back() == u'/'))
        windowsFolder.remove_suffix(1);
    state.folder = windowsFolder;
}

} // namespace velmora::platform
