// Module resources: each program or module registers the table the build
// generated for it, under the module that holds the table. A module handle is
// the dynamic loader's handle of the object (what LoadLibrary returns), and
// the program's is the loader's handle of the main program.
#include "ui/Resources.h"

#include "platform/ModuleTable.h"
#include "platform/Text.h"
#include "win32/Errors.h"
#include "win32/Process.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::platform {

namespace {

struct Table {
    const ResourceEntry* entries;
    std::size_t count;
};

struct Tables {
    std::mutex lock;
    std::unordered_map<const void*, std::vector<Table>> byModule;
};

Tables& State()
{
    static auto* tables = new Tables;
    return *tables;
}

// The loader's handle of the object that holds `address`.
const void* ModuleHolding(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return map;
}

HMODULE ProgramModule()
{
    // The main program is never unloaded; its handle needs no matching close.
    static HMODULE program = static_cast<HMODULE>(dlopen(nullptr, RTLD_LAZY));
    return program;
}

// Whether a resource's name or type text matches what the caller asked for:
// a text without regard to letter case, or a number as "#<number>".
bool Matches(const char16_t* entry, LPCWSTR wanted)
{
    std::u16string text;
    if (IS_INTRESOURCE(wanted)) {
        text.push_back(u'#');
        for (char c : std::to_string(reinterpret_cast<ULONG_PTR>(wanted)))
            text.push_back(static_cast<char16_t>(c));
        wanted = text.c_str();
    }
    return EqualsIgnoringCase(entry, wanted);
}

bool IsRegisteredEntryLocked(const ResourceEntry* entry)
{
    for (const auto& [module, tables] : State().byModule)
        for (const Table& table : tables)
            if (entry >= table.entries && entry < table.entries + table.count)
                return true;
    return false;
}

} // namespace

ResourceTableRegistration::ResourceTableRegistration(const ResourceEntry* entries, std::size_t count)
    : module_(ModuleHolding(entries)), entries_(entries)
{
    std::lock_guard guard(State().lock);
    State().byModule[module_].push_back({entries, count});
}

ResourceTableRegistration::ResourceTableRegistration(HMODULE module, const ResourceEntry* entries, std::size_t count)
    : module_(module != nullptr ? module : ProgramModule()), entries_(entries)
{
    std::lock_guard guard(State().lock);
    State().byModule[module_].push_back({entries, count});
}

ResourceTableRegistration::~ResourceTableRegistration()
{
    std::lock_guard guard(State().lock);
    auto found = State().byModule.find(module_);
    if (found == State().byModule.end())
        return;
    std::erase_if(found->second, [this](const Table& table) { return table.entries == entries_; });
    if (found->second.empty())
        State().byModule.erase(found);
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName == nullptr)
        return ProgramModule();
    // The system's own module is always there.
    if (EqualsIgnoringCase(moduleName, u"kernel32") || EqualsIgnoringCase(moduleName, u"kernel32.dll"))
        return Kernel32Module();
    const std::optional<std::filesystem::path> library = FindModule(moduleName);
    void* handle = library ? dlopen(library->c_str(), RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // RTLD_NOLOAD still counts a reference: give it back, the module stays
    // loaded by whoever loaded it, as GetModuleHandle takes none.
    dlclose(handle);
    return static_cast<HMODULE>(handle);
}

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (module == nullptr)
        module = ProgramModule();
    std::lock_guard guard(State().lock);
    const auto found = State().byModule.find(module);
    if (found == State().byModule.end()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    bool typeFound = false;
    for (const Table& table : found->second) {
        for (const ResourceEntry& entry : std::span(table.entries, table.count)) {
            if (!Matches(entry.type, type))
                continue;
            typeFound = true;
            if (Matches(entry.name, name))
                return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&entry));
        }
    }
    SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource)
{
    const auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
    std::lock_guard guard(State().lock);
    if (entry == nullptr || !IsRegisteredEntryLocked(entry)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<unsigned char*>(entry->begin);
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource)
{
    const auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
    std::lock_guard guard(State().lock);
    if (entry == nullptr || !IsRegisteredEntryLocked(entry)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(entry->end - entry->begin);
}

LPVOID WINAPI LockResource(HGLOBAL resourceData)
{
    return resourceData;
}

} // extern "C"
