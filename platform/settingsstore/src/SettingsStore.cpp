#include "settingsstore/SettingsStore.h"
#include "settingsstore/SettingsStoreControl.h"

#include "IniDocument.h"

#include "platform/FileReplace.h"
#include "platform/PathMapping.h"
#include "platform/SharedFile.h"
#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velmora::platform::FileStamp;
using velmora::platform::HostResolution;
using velmora::settings::IniDocument;

// A settings file is a file a program names: every open resolves beneath the
// data root, as the file functions' do, so that a link put in the data root
// leads no read or write out of it.
constexpr HostResolution kResolution = HostResolution::BeneathDataRoot;

// The largest file read or saved, as for the registry's hive: far more than
// any settings need, small enough to read whole. A larger file is not read
// and a change to it is refused, so that nothing of it is lost, and a change
// that would make one is refused.
constexpr std::uint64_t kMaximumFileSize = 64ull << 20;

// How long a change waits for its file: for a change of another process, and
// of another thread of this one. Far longer than another instance holds the
// file for a change (a read, a write and a flush of a small file, also on a
// busy disk), and short enough that an instance that hangs or is stopped
// while holding it costs a change of this one a few seconds, never the
// program. A change that waits longer fails, and the file and what this
// process read of it stay as they were.
constexpr std::chrono::milliseconds kChangeWait{5000};

// kChangeWait, or what a test set in its place.
std::atomic<std::chrono::milliseconds::rep> changeWait{kChangeWait.count()};

// An open settings file, as this process last read or wrote it. Other
// processes (another instance of the program) may change the file at any
// time: a read takes the file again when it changed, and a change is made
// under the file's lock to the file as it is then, and saved whole.
struct SettingsFile {
    std::filesystem::path host;
    std::string version;
    std::string product;

    // Held by every read and change of what was read, for as long as the
    // file takes to read or save: never while waiting for another process,
    // so a change that waits for the file holds up no read.
    std::mutex lock;
    IniDocument document;
    FileStamp stamp;
    std::string saveId; // the save the file named when it was read

    // The changes of this process take turns, each before it takes the
    // file's lock, which excludes the changes of other processes.
    velmora::platform::ChangeTurns turns;
};

// The open files by handle, kept under the lock only while it is looked up:
// an operation on one file never waits for another. A file goes when its
// handle is closed and its last operation has ended, or when the library is
// unloaded.
struct Files {
    std::mutex lock;
    std::map<std::uint32_t, std::shared_ptr<SettingsFile>> byHandle;
    std::uint32_t nextHandle = 1;
};

Files& OpenFiles()
{
    static Files files;
    return files;
}

// Whether `host` is a file settings can be kept in: a regular file, or
// nothing yet. A path that leads out of the data root, or to a folder, a FIFO
// or a device, is refused as the file functions refuse it; a file that cannot
// be read for another reason is taken as empty until it can.
bool CanHoldSettings(const std::filesystem::path& host)
{
    const int fd = velmora::platform::OpenHostPath(host, O_PATH, kResolution);
    if (fd < 0)
        return errno != EXDEV && errno != ELOOP;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

// What a look at the file found.
enum class FileState {
    Current,  // what was read is the file as it is now (a missing file holds nothing)
    TooLarge, // the file is larger than any settings file is: it is not read
    Unread,   // the file cannot be read now (what was read before stays)
};

// Takes the file as it is now.
FileState Reload(SettingsFile& settings)
{
    std::string text;
    FileStamp stamp;
    switch (velmora::platform::ReadWholeFile(settings.host, kResolution, kMaximumFileSize, text, stamp)) {
    case velmora::platform::FileRead::Missing:
        settings.document = IniDocument();
        settings.stamp = {};
        settings.saveId.clear();
        return FileState::Current;
    case velmora::platform::FileRead::Read:
        settings.document = IniDocument::Parse(text);
        settings.stamp = stamp;
        settings.saveId = velmora::platform::SaveIdOf(text);
        return FileState::Current;
    case velmora::platform::FileRead::TooLarge:
        return FileState::TooLarge;
    case velmora::platform::FileRead::Failed:
        break;
    }
    return FileState::Unread;
}

// Takes the file again when another process replaced it since this one read
// or wrote it: one look at the file when nobody did. `exact` also reads the
// save the file names, which tells a new save from the old file where its
// identity cannot; a change asks for it, holding the file's lock.
FileState Refresh(SettingsFile& settings, bool exact)
{
    const FileStamp now = velmora::platform::StampFile(settings.host, kResolution);
    if (now == settings.stamp &&
        (!now.exists || !exact || velmora::platform::ReadSaveId(settings.host, kResolution) == settings.saveId))
        return FileState::Current;
    return Reload(settings);
}

// Runs `change` (which edits the document and answers a result) on the file
// as it is now, under the file's lock, and saves the file whole beside the
// old one, renamed over it, so that a reader (or a crash) meets either the
// old file or the new one. Nothing is saved when the change fails; nothing is
// changed when the save fails, or when the file is not had within the
// change's wait.
template <class Change>
std::int32_t ChangeAndSave(SettingsFile& settings, Change&& change)
{
    // A file that cannot be read is not changed, and gets no lock file
    // either: the change leaves no trace.
    {
        const std::lock_guard guard(settings.lock);
        if (Refresh(settings, false) != FileState::Current)
            return kSettingsWriteFailed;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(changeWait.load(std::memory_order_relaxed));
    const velmora::platform::ChangeTurn turn(settings.turns, deadline);
    if (!turn.Had() || !velmora::platform::MakeHostFolders(settings.host.parent_path(), kResolution))
        return kSettingsWriteFailed;
    // Held from reading the file to replacing it: no other process changes
    // it in between, so the file saved is the file read plus this change.
    const velmora::platform::FileLock fileLock(settings.host, kResolution, deadline);
    if (!fileLock.Held())
        return kSettingsWriteFailed;
    const std::lock_guard guard(settings.lock);
    if (Refresh(settings, true) != FileState::Current)
        return kSettingsWriteFailed;
    const IniDocument before = settings.document;
    if (const std::int32_t result = change(settings.document); result != kSettingsOk) {
        settings.document = before;
        return result;
    }
    const std::string id = velmora::platform::NewSaveId();
    const std::string text = settings.document.Format(settings.product, id, settings.version);
    if (text.size() > kMaximumFileSize ||
        !velmora::platform::ReplaceFileContents(settings.host, text, kResolution)) {
        settings.document = before;
        return kSettingsWriteFailed;
    }
    settings.stamp = velmora::platform::StampFile(settings.host, kResolution);
    settings.saveId = id;
    return kSettingsOk;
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

// Runs `operation` on the open file of `handle`; kSettingsBadArgument for an
// unknown handle.
template <class Operation>
std::int32_t WithFile(std::uint32_t handle, Operation&& operation)
{
    std::shared_ptr<SettingsFile> settings;
    {
        Files& files = OpenFiles();
        const std::lock_guard guard(files.lock);
        const auto found = files.byHandle.find(handle);
        if (found == files.byHandle.end())
            return kSettingsBadArgument;
        settings = found->second;
    }
    return operation(*settings);
}

// Runs `read` on the open file of `handle` as the file is now; a file that
// grew past the largest settings file is not read: kSettingsBadPath.
template <class Read>
std::int32_t ReadFile(std::uint32_t handle, Read&& read)
{
    return WithFile(handle, [&](SettingsFile& settings) -> std::int32_t {
        const std::lock_guard guard(settings.lock);
        if (Refresh(settings, false) == FileState::TooLarge)
            return kSettingsBadPath;
        return read(static_cast<const IniDocument&>(settings.document));
    });
}

// Runs `change` on the open file of `handle` and saves it (ChangeAndSave).
template <class Change>
std::int32_t ChangeFile(std::uint32_t handle, Change&& change)
{
    return WithFile(handle, [&](SettingsFile& settings) { return ChangeAndSave(settings, change); });
}

// Sets a key of the document.
std::int32_t SetKey(IniDocument& document, const char* key, std::string_view value)
{
    const auto [node, name] = SplitKey(key);
    return document.Set(node, name, value) ? kSettingsOk : kSettingsBadArgument;
}

// The most items an array takes, whether a caller or the file asks for more:
// a settings file is not a database, and a count from an edited or damaged
// file must not make a huge one.
constexpr std::int32_t kMaximumArrayCount = 65536;

// Arrays: "Node\List" keeps "List.count" and "List.<index>" in its node.
struct ArrayKeys {
    std::string_view node;
    std::string name;
    std::string Count() const { return name + ".count"; }
    std::string Item(std::int32_t index) const { return name + "." + std::to_string(index); }
    // The index an item's key names, as Item writes it; -1 for another key.
    std::int32_t IndexOf(std::string_view key) const
    {
        if (key.size() <= name.size() + 1 || key.substr(0, name.size()) != name || key[name.size()] != '.')
            return -1;
        const std::string_view digits = key.substr(name.size() + 1);
        if (digits.size() > 1 && digits.front() == '0')
            return -1;
        std::int32_t index = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        return error == std::errc{} && end == digits.data() + digits.size() && index >= 0 ? index : -1;
    }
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

std::int32_t CountOf(const IniDocument& document, const ArrayKeys& array)
{
    const auto text = document.Get(array.node, array.Count());
    const auto count = text ? ParseInt(*text) : std::nullopt;
    return count && *count > 0 ? std::min(*count, kMaximumArrayCount) : 0;
}

} // namespace

std::chrono::milliseconds velmora::settings::SetChangeWaitForTests(std::chrono::milliseconds wait)
{
    return std::chrono::milliseconds(changeWait.exchange(wait.count(), std::memory_order_relaxed));
}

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
        mapped.device != velmora::platform::MappedPath::Device::None || !CanHoldSettings(mapped.host))
        return kSettingsBadPath;

    // A file opened through a link inside the data root is the file the link
    // leads to: its handles, its lock file and its saves are that file's, so
    // that changes through the link and through its name take turns (and
    // the link stays a link).
    const std::filesystem::path host =
        velmora::platform::FileBehindLinks(mapped.host, kResolution).value_or(mapped.host);

    // The list of open files is held only to look the file up and to add it:
    // reading the file holds up no other.
    Files& files = OpenFiles();
    auto handleOf = [&files](const std::filesystem::path& host) -> std::uint32_t {
        for (const auto& [open, settings] : files.byHandle)
            if (settings->host == host)
                return open;
        return 0;
    };
    {
        const std::lock_guard guard(files.lock);
        if ((*handle = handleOf(host)) != 0)
            return kSettingsOk;
    }
    auto settings = std::make_shared<SettingsFile>();
    settings->host = host;
    settings->version = settingsVersion != nullptr ? settingsVersion : "";
    settings->product = productName != nullptr ? productName : "";
    // A file that cannot be read is taken as empty until it can; one larger
    // than any settings file is refused, and left as it is.
    if (Reload(*settings) == FileState::TooLarge)
        return kSettingsBadPath;
    const std::lock_guard guard(files.lock);
    // Another thread may have opened the file meanwhile: its handle serves.
    if ((*handle = handleOf(host)) != 0)
        return kSettingsOk;
    *handle = files.nextHandle++;
    files.byHandle.emplace(*handle, std::move(settings));
    return kSettingsOk;
}

std::int32_t WriteIniFile(std::uint32_t handle)
{
    return ChangeFile(handle, [](IniDocument&) { return kSettingsOk; });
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
    return ReadFile(handle, [&](const IniDocument& document) { return document.FindNode(node) != nullptr ? 1 : 0; }) ==
                   1
               ? 1
               : 0;
}

std::int32_t GetIniValueInt(std::uint32_t handle, const char* key, std::int32_t defaultValue, std::int32_t* value)
{
    if (value != nullptr)
        *value = defaultValue;
    if (key == nullptr || value == nullptr)
        return kSettingsBadArgument;
    return ReadFile(handle, [&](const IniDocument& document) {
        const auto [node, name] = SplitKey(key);
        const auto text = document.Get(node, name);
        if (const auto number = text ? ParseInt(*text) : std::nullopt)
            *value = *number;
        return kSettingsOk;
    });
}

std::int32_t SetIniValueInt(std::uint32_t handle, const char* key, std::int32_t value)
{
    if (key == nullptr)
        return kSettingsBadArgument;
    return ChangeFile(handle, [&](IniDocument& document) { return SetKey(document, key, std::to_string(value)); });
}

std::int32_t GetIniValueStr(std::uint32_t handle, const char* key, const char* defaultText, char* buffer,
                            std::uint32_t size, std::uint32_t* required)
{
    if (key == nullptr)
        return kSettingsBadArgument;
    return ReadFile(handle, [&](const IniDocument& document) {
        const auto [node, name] = SplitKey(key);
        const auto text = document.Get(node, name);
        return Answer(text ? *text : std::string(defaultText != nullptr ? defaultText : ""), buffer, size,
                      required);
    });
}

std::int32_t SetIniValueStr(std::uint32_t handle, const char* key, const char* text)
{
    if (key == nullptr || text == nullptr)
        return kSettingsBadArgument;
    return ChangeFile(handle, [&](IniDocument& document) { return SetKey(document, key, text); });
}

std::int32_t GetKeyCount(std::uint32_t handle, const char* node, std::int32_t* count)
{
    if (count != nullptr)
        *count = 0;
    if (node == nullptr || count == nullptr)
        return kSettingsBadArgument;
    return ReadFile(handle, [&](const IniDocument& document) {
        const velmora::settings::IniNode* found = document.FindNode(node);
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
    return ReadFile(handle, [&](const IniDocument& document) {
        const velmora::settings::IniNode* found = document.FindNode(node);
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
    return ReadFile(handle, [&](const IniDocument& document) {
        *count = CountOf(document, *keys);
        return kSettingsOk;
    });
}

// The walks below visit the keys the node holds, never every index up to a
// count: items a count promises but the file lacks read as empty.
std::int32_t SetArrayCount(std::uint32_t handle, const char* array, std::int32_t count)
{
    const auto keys = ArrayOf(array);
    if (!keys || count < 0 || count > kMaximumArrayCount)
        return kSettingsBadArgument;
    return ChangeFile(handle, [&](IniDocument& document) {
        const std::int32_t old = CountOf(document, *keys);
        // Items past the new count go; the items gained start empty.
        std::vector<bool> gained(static_cast<std::size_t>(std::max(count - old, 0)));
        document.EditKeys(keys->node, [&](std::string& name, std::string& value) {
            const std::int32_t index = keys->IndexOf(name);
            if (index >= count && index < old)
                return false;
            if (index >= old && index < count) {
                value.clear();
                gained[static_cast<std::size_t>(index - old)] = true;
            }
            return true;
        });
        for (std::int32_t index = old; index < count; ++index)
            if (!gained[static_cast<std::size_t>(index - old)] && !document.Append(keys->node, keys->Item(index), ""))
                return kSettingsBadArgument;
        return document.Set(keys->node, keys->Count(), std::to_string(count)) ? kSettingsOk : kSettingsBadArgument;
    });
}

std::int32_t GetArrayItemAt(std::uint32_t handle, const char* array, std::int32_t index, char* buffer,
                            std::uint32_t size, std::uint32_t* required)
{
    const auto keys = ArrayOf(array);
    if (!keys)
        return kSettingsBadArgument;
    return ReadFile(handle, [&](const IniDocument& document) {
        if (index < 0 || index >= CountOf(document, *keys))
            return kSettingsNotFound;
        return Answer(document.Get(keys->node, keys->Item(index)).value_or(""), buffer, size, required);
    });
}

std::int32_t SetArrayItemAt(std::uint32_t handle, const char* array, std::int32_t index, const char* text)
{
    const auto keys = ArrayOf(array);
    if (!keys || text == nullptr)
        return kSettingsBadArgument;
    return ChangeFile(handle, [&](IniDocument& document) {
        if (index < 0 || index >= CountOf(document, *keys))
            return kSettingsNotFound;
        return document.Set(keys->node, keys->Item(index), text) ? kSettingsOk : kSettingsBadArgument;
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
    return ChangeFile(handle, [&](IniDocument& document) {
        const std::int32_t count = CountOf(document, *keys);
        if (index < 0 || index >= count)
            return kSettingsNotFound;
        // The later items move down by one.
        document.EditKeys(keys->node, [&](std::string& name, std::string&) {
            const std::int32_t at = keys->IndexOf(name);
            if (at == index)
                return false;
            if (at > index && at < count)
                name = keys->Item(at - 1);
            return true;
        });
        return document.Set(keys->node, keys->Count(), std::to_string(count - 1)) ? kSettingsOk
                                                                                   : kSettingsBadArgument;
    });
}
#endif

} // extern "C"
