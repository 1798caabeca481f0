#include "settingsstore/SettingsStore.h"

#include "IniDocument.h"

#include "platform/FileReplace.h"
#include "platform/PathMapping.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using velmora::settings::IniDocument;

struct SettingsFile {
    std::filesystem::path host;
    std::string version;
    std::string product;
    IniDocument document;
};

// The open files by handle; entries are made and read under the lock.
struct Files {
    std::mutex lock;
    std::map<std::uint32_t, std::unique_ptr<SettingsFile>> byHandle;
    std::uint32_t nextHandle = 1;
};

Files& OpenFiles()
{
    static Files files;
    return files;
}

std::string ReadWhole(const std::filesystem::path& host)
{
    const int file = velmora::platform::OpenBeneathDataRoot(host, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(file, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(file);
    return text;
}

// The whole file is written beside the old one and renamed over it, so a
// reader (or a crash) meets either the old file or the new one. Writers take
// turns under the files' lock.
std::int32_t Save(const SettingsFile& settings)
{
    std::error_code error;
    std::filesystem::create_directories(settings.host.parent_path(), error);
    const bool saved = velmora::platform::ReplaceFileContents(
        settings.host, settings.document.Format(settings.product, settings.version));
    return saved ? kSettingsOk : kSettingsWriteFailed;
}

// A key "Node\Name" (or "Node/Name"): its node and its name.
std::pair<std::string_view, std::string_view> SplitKey(std::string_view key)
{
    const std::size_t cut = key.find_last_of("\\/");
    if (cut == std::string_view::npos)
        return {{}, key};
    return {key.substr(0, cut), key.substr(cut + 1)};
}

std::optional<std::int32_t> ParseInt(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data())
        return std::nullopt;
    return value;
}

// The caller's buffer receives the text with its zero when it has room.
std::int32_t Answer(std::string_view text, char* buffer, std::uint32_t size, std::uint32_t* required)
{
    const std::size_t needed = text.size() + 1;
    if (required != nullptr)
        *required = static_cast<std::uint32_t>(needed);
    if (buffer == nullptr || size < needed)
        return kSettingsBufferTooSmall;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return kSettingsOk;
}

// Runs `operation` on the open file of `handle` under the lock;
// kSettingsBadArgument for an unknown handle.
template <class Operation>
std::int32_t WithFile(std::uint32_t handle, Operation&& operation)
{
    Files& files = OpenFiles();
    const std::lock_guard guard(files.lock);
    const auto found = files.byHandle.find(handle);
    if (found == files.byHandle.end())
        return kSettingsBadArgument;
    return operation(*found->second);
}

// Sets a key and writes the file; the key stays as it was when the write fails.
std::int32_t SetAndSave(SettingsFile& settings, std::string_view node, std::string_view name, std::string_view value)
{
    const IniDocument before = settings.document;
    if (!settings.document.Set(node, name, value))
        return kSettingsBadArgument;
    const std::int32_t result = Save(settings);
    if (result != kSettingsOk)
        settings.document = before;
    return result;
}

// Arrays: "Node\List" keeps "List.count" and "List.<index>" in its node.
struct ArrayKeys {
    std::string_view node;
    std::string name;
    std::string Count() const { return name + ".count"; }
    std::string Item(std::int32_t index) const { return name + "." + std::to_string(index); }
};

std::optional<ArrayKeys> ArrayOf(const char* array)
{
    if (array == nullptr)
        return std::nullopt;
    const auto [node, name] = SplitKey(array);
    if (name.empty())
        return std::nullopt;
    return ArrayKeys{node, std::string(name)};
}

std::int32_t CountOf(const SettingsFile& settings, const ArrayKeys& array)
{
    const auto text = settings.document.Get(array.node, array.Count());
    const auto count = text ? ParseInt(*text) : std::nullopt;
    return count && *count > 0 ? *count : 0;
}

// The most items an array takes: a settings file is not a database, and a
// count read from an edited file must not make a huge one.
constexpr std::int32_t kMaximumArrayCount = 65536;

} // namespace

extern "C" {

std::int32_t OpenIniFile(const char* path, const char* settingsVersion, const char* productName,
                         std::uint32_t* handle)
{
    if (handle != nullptr)
        *handle = 0;
    if (path == nullptr || handle == nullptr)
        return kSettingsBadArgument;
    const velmora::platform::MappedPath mapped =
        velmora::platform::MapWindowsPath(velmora::platform::Utf8ToUtf16(path));
    using Status = velmora::platform::MappedPath::Status;
    if ((mapped.status != Status::Found && mapped.status != Status::FileMissing &&
         mapped.status != Status::PathMissing) ||
        mapped.device != velmora::platform::MappedPath::Device::None ||
        (mapped.status == Status::Found && std::filesystem::is_directory(mapped.host)))
        return kSettingsBadPath;

    Files& files = OpenFiles();
    const std::lock_guard guard(files.lock);
    for (const auto& [open, settings] : files.byHandle)
        if (settings->host == mapped.host) {
            *handle = open;
            return kSettingsOk;
        }
    auto settings = std::make_unique<SettingsFile>();
    settings->host = mapped.host;
    settings->version = settingsVersion != nullptr ? settingsVersion : "";
    settings->product = productName != nullptr ? productName : "";
    settings->document = IniDocument::Parse(ReadWhole(mapped.host));
    *handle = files.nextHandle++;
    files.byHandle.emplace(*handle, std::move(settings));
    return kSettingsOk;
}

std::int32_t WriteIniFile(std::uint32_t handle)
{
    return WithFile(handle, [](SettingsFile& settings) { return Save(settings); });
}

std::int32_t CloseIniFile(std::uint32_t handle, std::int32_t)
{
    Files& files = OpenFiles();
    const std::lock_guard guard(files.lock);
    return files.byHandle.erase(handle) != 0 ? kSettingsOk : kSettingsBadArgument;
}

std::uint8_t DoesNodeExist(std::uint32_t handle, const char* node)
{
    if (node == nullptr)
        return 0;
    return WithFile(handle, [&](SettingsFile& settings) {
               return settings.document.FindNode(node) != nullptr ? 1 : 0;
           }) == 1
               ? 1
               : 0;
}

std::int32_t GetIniValueInt(std::uint32_t handle, const char* key, std::int32_t defaultValue, std::int32_t* value)
{
    if (value != nullptr)
        *value = defaultValue;
    if (key == nullptr || value == nullptr)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        const auto [node, name] = SplitKey(key);
        const auto text = settings.document.Get(node, name);
        const auto number = text ? ParseInt(*text) : std::nullopt;
        if (number)
            *value = *number;
        return kSettingsOk;
    });
}

std::int32_t SetIniValueInt(std::uint32_t handle, const char* key, std::int32_t value)
{
    if (key == nullptr)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        const auto [node, name] = SplitKey(key);
        return SetAndSave(settings, node, name, std::to_string(value));
    });
}

std::int32_t GetIniValueStr(std::uint32_t handle, const char* key, const char* defaultText, char* buffer,
                            std::uint32_t size, std::uint32_t* required)
{
    if (key == nullptr)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        const auto [node, name] = SplitKey(key);
        const auto text = settings.document.Get(node, name);
        return Answer(text ? *text : std::string(defaultText != nullptr ? defaultText : ""), buffer, size,
                      required);
    });
}

std::int32_t SetIniValueStr(std::uint32_t handle, const char* key, const char* text)
{
    if (key == nullptr || text == nullptr)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        const auto [node, name] = SplitKey(key);
        return SetAndSave(settings, node, name, text);
    });
}

std::int32_t GetKeyCount(std::uint32_t handle, const char* node, std::int32_t* count)
{
    if (count != nullptr)
        *count = 0;
    if (node == nullptr || count == nullptr)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        const velmora::settings::IniNode* found = settings.document.FindNode(node);
        if (found == nullptr)
            return kSettingsNotFound;
        *count = static_cast<std::int32_t>(found->keys.size());
        return kSettingsOk;
    });
}

std::int32_t GetKeyNameAt(std::uint32_t handle, const char* node, std::int32_t index, char* buffer,
                          std::uint32_t size, std::uint32_t* required)
{
    if (node == nullptr)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        const velmora::settings::IniNode* found = settings.document.FindNode(node);
        if (found == nullptr || index < 0 || static_cast<std::size_t>(index) >= found->keys.size())
            return kSettingsNotFound;
        return Answer(found->keys[static_cast<std::size_t>(index)].first, buffer, size, required);
    });
}

std::int32_t GetArrayCount(std::uint32_t handle, const char* array, std::int32_t* count)
{
    if (count != nullptr)
        *count = 0;
    const auto keys = ArrayOf(array);
    if (!keys || count == nullptr)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        *count = CountOf(settings, *keys);
        return kSettingsOk;
    });
}

std::int32_t SetArrayCount(std::uint32_t handle, const char* array, std::int32_t count)
{
    const auto keys = ArrayOf(array);
    if (!keys || count < 0 || count > kMaximumArrayCount)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        const IniDocument before = settings.document;
        const std::int32_t old = CountOf(settings, *keys);
        for (std::int32_t index = count; index < old; ++index)
            settings.document.Erase(keys->node, keys->Item(index));
        for (std::int32_t index = old; index < count; ++index)
            if (!settings.document.Set(keys->node, keys->Item(index), "")) {
                settings.document = before;
                return kSettingsBadArgument;
            }
        const std::int32_t result = SetAndSave(settings, keys->node, keys->Count(), std::to_string(count));
        if (result != kSettingsOk)
            settings.document = before;
        return result;
    });
}

std::int32_t GetArrayItemAt(std::uint32_t handle, const char* array, std::int32_t index, char* buffer,
                            std::uint32_t size, std::uint32_t* required)
{
    const auto keys = ArrayOf(array);
    if (!keys)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        if (index < 0 || index >= CountOf(settings, *keys))
            return kSettingsNotFound;
        return Answer(settings.document.Get(keys->node, keys->Item(index)).value_or(""), buffer, size, required);
    });
}

std::int32_t SetArrayItemAt(std::uint32_t handle, const char* array, std::int32_t index, const char* text)
{
    const auto keys = ArrayOf(array);
    if (!keys || text == nullptr)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        if (index < 0 || index >= CountOf(settings, *keys))
            return kSettingsNotFound;
        return SetAndSave(settings, keys->node, keys->Item(index), text);
    });
}

// An older build of the library lacks this entry; the second module built
// from these sources (see CMakeLists.txt) stands for it.
#ifndef VELMORA_SETTINGSSTORE_WITHOUT_REMOVE
std::int32_t RemoveArrayItemAt(std::uint32_t handle, const char* array, std::int32_t index)
{
    const auto keys = ArrayOf(array);
    if (!keys)
        return kSettingsBadArgument;
    return WithFile(handle, [&](SettingsFile& settings) {
        const std::int32_t count = CountOf(settings, *keys);
        if (index < 0 || index >= count)
            return kSettingsNotFound;
        const IniDocument before = settings.document;
        for (std::int32_t later = index + 1; later < count; ++later)
            settings.document.Set(keys->node, keys->Item(later - 1),
                                  settings.document.Get(keys->node, keys->Item(later)).value_or(""));
        settings.document.Erase(keys->node, keys->Item(count - 1));
        const std::int32_t result = SetAndSave(settings, keys->node, keys->Count(), std::to_string(count - 1));
        if (result != kSettingsOk)
            settings.document = before;
        return result;
    });
}
#endif

} // extern "C"
