// Version information read from the version block a module carries.
#include "ui/Version.h"

#include "platform/FailureInjection.h"
#include "platform/ModuleTable.h"
#include "platform/Text.h"
#include "win32/Errors.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr DWORD kVersionId = 1;

std::u16string_view LastName(std::u16string_view path)
{
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// Two Windows paths are one file when they differ only in letter case and
// in "/" for "\\".
bool SamePath(std::u16string a, std::u16string b)
{
    std::replace(a.begin(), a.end(), u'/', u'\\');
    std::replace(b.begin(), b.end(), u'/', u'\\');
    return velmora::platform::EqualsIgnoringCase(a, b);
}

// The module a file name stands for: the program by its file name or its
// full path, or a loaded module likewise. Null (with the error set) for any
// other file.
HMODULE ModuleOfFile(LPCWSTR fileName)
{
    const std::u16string_view name(fileName);
    const bool bare = name.find_first_of(u"\\/") == std::u16string_view::npos;
    const auto isFileOf = [&](const std::optional<std::u16string>& path) {
        return path && (bare ? velmora::platform::EqualsIgnoringCase(name, LastName(*path))
                             : SamePath(std::u16string(name), *path));
    };
    if (isFileOf(velmora::platform::ModuleFileName(nullptr)))
        return GetModuleHandleW(nullptr);
    if (!name.empty()) {
        const HMODULE module = GetModuleHandleW(fileName);
        if (module != nullptr && isFileOf(velmora::platform::ModuleFileName(module)))
            return module;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// The file's version block in its module's resources, or null with the error set.
HRSRC VersionResource(LPCWSTR fileName, HMODULE& module)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    module = ModuleOfFile(fileName);
    if (module == nullptr)
        return nullptr;
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(kVersionId), RT_VERSION);
    if (resource == nullptr)
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return resource;
}

// One node of a version block: its length, its value's length (characters
// for text, bytes otherwise), its type (1 text) and key, then its value and
// its children, each starting on a 32-bit boundary of the block.
struct Node {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::u16string_view key;
    std::size_t value = 0;
    std::size_t valueBytes = 0;
    WORD valueLength = 0;
    std::size_t children = 0;
};

WORD Word(const unsigned char* block, std::size_t at)
{
    WORD word;
    std::memcpy(&word, block + at, sizeof word);
    return word;
}

std::size_t Aligned(std::size_t offset)
{
    return (offset + 3) & ~std::size_t{3};
}

// The node at `begin`, read inside [begin, limit): a node running past its
// parent (a block cut short) counts as far as the parent goes; nullopt when
// its header or key would not fit.
std::optional<Node> ReadNode(const unsigned char* block, std::size_t begin, std::size_t limit)
{
    if (limit < begin || limit - begin < 6)
        return std::nullopt;
    Node node;
    node.begin = begin;
    const std::size_t length = std::min<std::size_t>(Word(block, begin), limit - begin);
    if (length < 6)
        return std::nullopt;
    node.end = begin + length;
    node.valueLength = Word(block, begin + 2);
    const bool text = Word(block, begin + 4) == 1;
    std::size_t keyEnd = begin + 6;
    while (keyEnd + 2 <= node.end && Word(block, keyEnd) != 0)
        keyEnd += 2;
    if (keyEnd + 2 > node.end)
        return std::nullopt;
    node.key = {reinterpret_cast<const char16_t*>(block + begin + 6), (keyEnd - begin - 6) / 2};
    node.value = Aligned(keyEnd + 2);
    node.valueBytes = text ? std::size_t{node.valueLength} * 2 : node.valueLength;
    if (node.value > node.end || node.valueBytes > node.end - node.value) {
        // A text whose stated length runs past its node: what is there counts.
        if (!text || node.value > node.end)
            return std::nullopt;
        node.valueBytes = (node.end - node.value) & ~std::size_t{1};
    }
    node.children = Aligned(node.value + node.valueBytes);
    return node;
}

std::optional<Node> FindChild(const unsigned char* block, const Node& parent, std::u16string_view key)
{
    for (std::size_t at = parent.children; at < parent.end;) {
        const std::optional<Node> child = ReadNode(block, at, parent.end);
        if (!child)
            return std::nullopt;
        if (velmora::platform::EqualsIgnoringCase(child->key, key))
            return child;
        at = Aligned(child->end);
    }
    return std::nullopt;
}

} // namespace

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    if (handle != nullptr)
        *handle = 0;
    if (velmora::platform::ShouldFail("GetFileVersionInfoSize")) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    HMODULE module = nullptr;
    const HRSRC resource = VersionResource(fileName, module);
    return resource == nullptr ? 0 : SizeofResource(module, resource);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (velmora::platform::ShouldFail("GetFileVersionInfo")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    HMODULE module = nullptr;
    const HRSRC resource = VersionResource(fileName, module);
    if (resource == nullptr)
        return FALSE;
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
    const DWORD copied = std::min<DWORD>(size, SizeofResource(module, resource));
    std::memcpy(data, bytes, copied);
    // A cut copy says how long it is, so that no reader goes past it.
    if (copied >= 2 && Word(static_cast<const unsigned char*>(data), 0) > copied) {
        const WORD length = static_cast<WORD>(copied);
        std::memcpy(data, &length, sizeof length);
    }
    return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length)
{
    if (length != nullptr)
        *length = 0;
    if (block == nullptr || subBlock == nullptr || value == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (velmora::platform::ShouldFail("VerQueryValue")) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    const auto* bytes = static_cast<const unsigned char*>(block);
    std::optional<Node> node = ReadNode(bytes, 0, Word(bytes, 0));
    std::u16string_view path(subBlock);
    while (node) {
        while (!path.empty() && path.front() == u'\\')
            path.remove_prefix(1);
        if (path.empty())
            break;
        const std::size_t slash = path.find(u'\\');
        node = FindChild(bytes, *node, path.substr(0, slash));
        path = slash == std::u16string_view::npos ? std::u16string_view{} : path.substr(slash);
    }
    if (!node) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *value = const_cast<unsigned char*>(bytes + node->value);
    if (length != nullptr)
        *length = Word(bytes, node->begin + 4) == 1 ? static_cast<UINT>(node->valueBytes / 2)
                                                     : static_cast<UINT>(node->valueBytes);
    return TRUE;
}

} // extern "C"
