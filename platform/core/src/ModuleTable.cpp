#include "platform/ModuleTable.h"

#include "WinTypes.h"
#include "platform/Text.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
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
    unsigned loads = 0;
};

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

void* LoadModule(std::u16string_view nameOrPath, std::uint32_t& error)
{
    Modules& state = State();
    std::u16string name;
    std::filesystem::path library;
    {
        std::lock_guard guard(state.lock);
        const auto found = state.FindLocked(ModuleNameOf(nameOrPath));
        if (found == state.table.end()) {
            error = ERROR_MOD_NOT_FOUND;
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
    loaded.name = name;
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
    if (module == nullptr)
        return state.folder + u"\\" + ProgramFileName();
    const auto found = state.loaded.find(module);
    if (found == state.loaded.end())
        return std::nullopt;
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
