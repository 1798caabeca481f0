// The settings store's ini file as an edited or damaged file on disk holds
// it: the input is the file. The store opens it, writes it back and opens it
// again; every node, key and value it read the first time reads the same the
// second time, and the settings it writes are written the same from what it
// read back. The values also arrive whole through the program's proxy of the
// library, which converts them and fetches long ones in a second call.
#include "FuzzSupport.h"

#include "Application/SettingsStore.h"
#include "settingsstore/SettingsStore.h"

#include "platform/PathMapping.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using velmora::fuzz::Require;

constexpr char kFile[] = "C:\\ProgramData\\Velmora\\AppSettings.ini";
// Arrays: the items read of each; a count read from the file may be huge.
constexpr std::int32_t kItemsRead = 16;

// The program's way to the library: by its name, through the proxy. Kept
// for the whole run.
HV::RCPtr<HV::LSettingsStore>* g_proxy = nullptr;

const std::filesystem::path& HostFile()
{
    static const std::filesystem::path host = velmora::platform::MapWindowsPath(HV::String(kFile).GetData()).host;
    return host;
}

std::string ReadHostFile()
{
    std::ifstream file(HostFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A text getter's answer through the library's buffer protocol: a small
// buffer first, then one of the size it asks for.
template <class Get>
std::optional<std::string> ReadText(Get&& get)
{
    std::string buffer(8, '\0');
    std::uint32_t required = 0;
    std::int32_t result = get(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &required);
    if (result == kSettingsBufferTooSmall) {
        Require(required > buffer.size(), "a text too large for the buffer asks for no more room");
        buffer.assign(required, '\0');
        result = get(buffer.data(), required, &required);
    }
    if (result != kSettingsOk)
        return std::nullopt;
    Require(required >= 1 && required <= buffer.size() && buffer[required - 1] == '\0',
            "a text read is not the size the library gave");
    buffer.resize(required - 1);
    return buffer;
}

// The nodes a file may name: every text between a "[" and the next "]" of its
// line, without the blanks around it (and none with a zero byte, which no
// text argument can carry). The store says which of them exist.
std::set<std::string> NodeCandidates(std::string_view text)
{
    std::set<std::string> names{""};
    for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
        const std::size_t close = text.find_first_of("]\n", open + 1);
        if (close == std::string_view::npos || text[close] != ']')
            continue;
        std::string_view name = text.substr(open + 1, close - open - 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (name.find('\0') == std::string_view::npos)
            names.emplace(name);
    }
    return names;
}

struct Key {
    std::string name;
    // Absent when the name holds a separator: "Node\Name" cannot address it.
    std::optional<std::string> value;
    // For "List.count": the array's count and its first items.
    std::optional<std::int32_t> arrayCount;
    std::vector<std::optional<std::string>> items;

    bool operator==(const Key&) const = default;
};
using Snapshot = std::map<std::string, std::vector<Key>>;

std::string Address(const std::string& node, std::string_view name)
{
    return node.empty() ? std::string(name) : node + "\\" + std::string(name);
}

// The text through the proxy is the conversion of the library's bytes.
void CheckThroughProxy(std::uint32_t handle, const std::string& key, const std::string& value)
{
    const HV::String wideKey(key.c_str());
    if (!(HV::NarrowString(wideKey) == key.c_str()))
        return; // a name that is not UTF-8 does not survive the conversion
    HV::String text;
    Require((*g_proxy)->GetIniValueStr(handle, wideKey, HV::String(), text) == 0,
            "the proxy cannot read the key " + key);
    Require(text == HV::String(value.c_str()).GetData(), "the proxy reads another value of " + key);
}

Snapshot Read(std::uint32_t handle, const std::set<std::string>& candidates, bool throughProxy)
{
    Snapshot snapshot;
    for (const std::string& node : candidates) {
        if (DoesNodeExist(handle, node.c_str()) == 0)
            continue;
        std::int32_t count = -1;
        Require(GetKeyCount(handle, node.c_str(), &count) == kSettingsOk && count >= 0,
                "an existing node [" + node + "] has no key count");
        std::vector<Key>& keys = snapshot[node];
        for (std::int32_t index = 0; index < count; ++index) {
            const std::optional<std::string> name = ReadText([&](char* buffer, std::uint32_t size, std::uint32_t* required) {
                return GetKeyNameAt(handle, node.c_str(), index, buffer, size, required);
            });
            Require(name.has_value() && !name->empty(), "a key of [" + node + "] below its count has no name");
            Key& key = keys.emplace_back(Key{*name, std::nullopt, std::nullopt, {}});
            if (name->find_first_of("\\/") != std::string::npos)
                continue;
            const std::string address = Address(node, *name);
            // A key that is missing reads as the default, whichever it is.
            const auto value = [&](const char* defaultText) {
                return ReadText([&](char* buffer, std::uint32_t size, std::uint32_t* required) {
                    return GetIniValueStr(handle, address.c_str(), defaultText, buffer, size, required);
                });
            };
            key.value = value("a");
            Require(key.value.has_value() && key.value == value("b"), "the key " + address + " listed does not read");
            if (throughProxy)
                CheckThroughProxy(handle, address, *key.value);
            constexpr std::string_view kCount = ".count";
            if (name->size() <= kCount.size() || !name->ends_with(kCount))
                continue;
            const std::string array = address.substr(0, address.size() - kCount.size());
            std::int32_t items = -1;
            Require(GetArrayCount(handle, array.c_str(), &items) == kSettingsOk && items >= 0,
                    "the array " + array + " has no count");
            key.arrayCount = items;
            for (std::int32_t item = 0; item < std::min(items, kItemsRead); ++item)
                key.items.push_back(ReadText([&](char* buffer, std::uint32_t size, std::uint32_t* required) {
                    return GetArrayItemAt(handle, array.c_str(), item, buffer, size, required);
                }));
        }
    }
    return snapshot;
}

std::uint32_t Open()
{
    std::uint32_t handle = 0;
    Require(OpenIniFile(kFile, "1_0_0", "Velmora", &handle) == kSettingsOk &&
                handle != 0,
            "the settings file does not open");
    return handle;
}

std::string WriteBack(std::uint32_t handle)
{
    Require(WriteIniFile(handle) == kSettingsOk, "the settings file is not written");
    return ReadHostFile();
}

// The lines of a written file that hold settings: its comments are the
// store's header, which names each save anew.
std::string WithoutComments(std::string_view text)
{
    std::string kept;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (text.front() != ';')
            kept.append(text.substr(0, end)).push_back('\n');
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::PrepareProcess();
    // The program's way to the library: by its name, through the proxy.
    g_proxy = new HV::RCPtr<HV::LSettingsStore>(HV::LSettingsStore::Create());
    Require((*g_proxy)->Load(HV::String()) == 0, "the settings library does not load");
    std::filesystem::create_directories(HostFile().parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(HostFile(), std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const std::uint32_t first = Open();
    const std::string written = WriteBack(first);
    std::set<std::string> candidates = NodeCandidates(text);
    candidates.merge(NodeCandidates(written));
    const Snapshot read = Read(first, candidates, true);
    Require(CloseIniFile(first, 0) == kSettingsOk, "the settings file does not close");

    const std::uint32_t again = Open();
    const Snapshot reread = Read(again, candidates, false);
    Require(reread == read, "the settings read back differ from those read; the file written:\n" + written);
    Require(WithoutComments(WriteBack(again)) == WithoutComments(written),
            "the settings read back are written otherwise:\n" + written);
    Require(CloseIniFile(again, 0) == kSettingsOk, "the settings file does not close");
    std::filesystem::remove(HostFile());
    return 0;
}
