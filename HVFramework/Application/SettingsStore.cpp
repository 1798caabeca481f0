/*
 * Loads the settings library at run time, binds its exported entries to function pointers, and
 * forwards each ini operation to them with its texts turned into narrow strings. Text results pass
 * through FetchText, which tries a 1024-byte stack buffer first and retries once at the size the
 * library reports. LSettingsStore owns one proxy and hands every call to it. Load must come before
 * any operation; until then every entry is null and each call answers E_FAIL with its default out
 * value. Unload frees the library and clears the entries.
 */
#include "Application/SettingsStore.h"

#include <vector>

namespace {

// Only this answer triggers a retry; any other nonzero answer goes straight back to the caller.
constexpr std::int32_t kBufferTooSmall = -2;
// The first try at a text result; a longer text is fetched again at the size
// the library asks for.
constexpr std::uint32_t kFirstTextBytes = 1024;

// Fetches a text result through `call` (buffer, size, out required size).
// When the first buffer is too small, the text is fetched again into one of
// the size the library reported, and taken whatever that second call answers.
template <class Call>
HRESULT FetchText(const Call& call, HV::String& text)
{
    char buffer[kFirstTextBytes] = {};
    std::uint32_t required = 0;
    // On success the library has written the whole text, terminator included, into the stack
    // buffer.
    const std::int32_t result = call(buffer, kFirstTextBytes, &required);
    if (result == 0) {
        buffer[kFirstTextBytes - 1] = '\0'; // never read past the buffer, whatever the library wrote
        text = HV::String(buffer);
        return 0;
    }
    // On any other failure `text` is left untouched, so the caller's preset value survives: the
    // default in GetIniValueStr, the empty text in FetchTextAt.
    if (result != kBufferTooSmall)
        return result;
    // A reported size of 0 would leave the vector empty and make back() undefined, so it gets at
    // least one byte. For example, a reported 3000 gives a 3000-byte buffer whose last byte, index
    // 2999, is forced to zero.
    std::vector<char> larger(required != 0 ? required : 1, '\0');
    const std::int32_t second = call(larger.data(), static_cast<std::uint32_t>(larger.size()), &required);
    larger.back() = '\0';
    text = HV::String(larger.data());
    // The second call's answer becomes the caller's result, even if that answer is another -2.
    return second;
}

// Looks up one export. `all` stays true only while every lookup so far has succeeded. Later
// lookups still run after a miss, so each export that is present gets bound.
template <class Entry>
void Bind(HMODULE module, const char* name, Entry& entry, bool& all)
{
    entry = reinterpret_cast<Entry>(GetProcAddress(module, name));
    all = all && entry != nullptr;
}

} // namespace

// The library is freed only if this proxy still holds it.
CSettingsStoreProxy::~CSettingsStoreProxy()
{
    if (m_module != nullptr)
        Unload();
}

// Nulls every entry and forgets the module without freeing it, so the caller must have called
// FreeLibrary first.
void CSettingsStoreProxy::ClearEntries()
{
    m_entries = {};
    m_module = nullptr;
}

HRESULT CSettingsStoreProxy::Load(const HV::String& folder)
{
    if (m_module != nullptr)
        return 1;
    // A backslash is added only to a non-empty folder that lacks one. For example, "C:\App"
    // becomes "C:\App\SettingsStore.dll", and an empty folder leaves the bare file name.
    HV::String path = folder;
    if (!path.IsEmpty() && path.GetData()[path.GetLength() - 1] != u'\\')
        path.Append(u'\\');
    path.Append(HV::String(u"SettingsStore.dll"));
    m_module = LoadLibraryW(path.GetData());
    // m_module stays null, so a later Load can try again.
    if (m_module == nullptr)
        return E_FAIL;
    bool all = true;
    Bind(m_module, "OpenIniFile", m_entries.openIniFile, all);
    Bind(m_module, "WriteIniFile", m_entries.writeIniFile, all);
    Bind(m_module, "CloseIniFile", m_entries.closeIniFile, all);
    Bind(m_module, "DoesNodeExist", m_entries.doesNodeExist, all);
    Bind(m_module, "GetIniValueInt", m_entries.getIniValueInt, all);
    Bind(m_module, "SetIniValueInt", m_entries.setIniValueInt, all);
    Bind(m_module, "GetIniValueStr", m_entries.getIniValueStr, all);
    Bind(m_module, "SetIniValueStr", m_entries.setIniValueStr, all);
    Bind(m_module, "GetKeyCount", m_entries.getKeyCount, all);
    Bind(m_module, "GetKeyNameAt", m_entries.getKeyNameAt, all);
    Bind(m_module, "GetArrayCount", m_entries.getArrayCount, all);
    Bind(m_module, "SetArrayCount", m_entries.setArrayCount, all);
    Bind(m_module, "GetArrayItemAt", m_entries.getArrayItemAt, all);
    Bind(m_module, "SetArrayItemAt", m_entries.setArrayItemAt, all);
    Bind(m_module, "RemoveArrayItemAt", m_entries.removeArrayItemAt, all);
    // After a partial bind the library stays loaded. Each missing entry stays null and answers
    // E_FAIL, and another Load returns 1, so Unload is needed before a retry.
    return all ? 0 : E_FAIL;
}

HRESULT CSettingsStoreProxy::FetchTextAt(GetTextAtFn entry, std::uint32_t handle, const HV::String& name,
                                         std::int32_t index, HV::String& text)
{
    // Cleared first, so a missing entry or a failed call leaves the empty text.
    text = HV::String();
    if (entry == nullptr)
        return E_FAIL;
    // Kept in a local because the lambda captures it by reference and both library calls need its
    // pointer.
    const HV::NarrowString narrowName = name.ToNarrow();
    return FetchText(
        [&](char* buffer, std::uint32_t size, std::uint32_t* required) {
            return entry(handle, narrowName.GetData(), index, buffer, size, required);
        },
        text);
}

HRESULT CSettingsStoreProxy::Unload()
{
    if (m_module == nullptr)
        return 1;
    // ClearEntries runs even when FreeLibrary fails, so afterwards the proxy counts itself
    // unloaded either way.
    const BOOL freed = FreeLibrary(m_module);
    ClearEntries();
    return freed ? 0 : E_FAIL;
}

HRESULT CSettingsStoreProxy::OpenIniFile(const HV::String& path, const HV::String& settingsVersion,
                                         const HV::String& productName, std::uint32_t& handle)
{
    // Zeroed first, so a missing entry leaves handle 0.
    handle = 0;
    if (m_entries.openIniFile == nullptr)
        return E_FAIL;
    // Each ToNarrow temporary lives until the end of the full expression, so every GetData pointer
    // stays valid for the whole call.
    return m_entries.openIniFile(path.ToNarrow().GetData(), settingsVersion.ToNarrow().GetData(),
                         productName.ToNarrow().GetData(), &handle);
}

HRESULT CSettingsStoreProxy::WriteIniFile(std::uint32_t handle)
{
    return m_entries.writeIniFile != nullptr ? m_entries.writeIniFile(handle) : E_FAIL;
}

bool CSettingsStoreProxy::DoesNodeExist(std::uint32_t handle, const HV::String& node)
{
    // False when the entry is missing; otherwise any nonzero byte from the library counts as true.
    return m_entries.doesNodeExist != nullptr && m_entries.doesNodeExist(handle, node.ToNarrow().GetData()) != 0;
}

HRESULT CSettingsStoreProxy::CloseIniFile(std::uint32_t handle, std::int32_t value)
{
    return m_entries.closeIniFile != nullptr ? m_entries.closeIniFile(handle, value) : E_FAIL;
}

HRESULT CSettingsStoreProxy::GetIniValueInt(std::uint32_t handle, const HV::String& key, std::int32_t defaultValue,
                                            std::int32_t& value)
{
    // Preset to the default, so a missing entry still yields it. The library receives the same
    // default.
    value = defaultValue;
    if (m_entries.getIniValueInt == nullptr)
        return E_FAIL;
    return m_entries.getIniValueInt(handle, key.ToNarrow().GetData(), defaultValue, &value);
}

HRESULT CSettingsStoreProxy::SetIniValueInt(std::uint32_t handle, const HV::String& key, std::int32_t value)
{
    return m_entries.setIniValueInt != nullptr ? m_entries.setIniValueInt(handle, key.ToNarrow().GetData(), value) : E_FAIL;
}

HRESULT CSettingsStoreProxy::GetIniValueStr(std::uint32_t handle, const HV::String& key,
                                            const HV::String& defaultText, HV::String& text)
{
    // Preset to the default, which stays in place when the entry is missing or the library fails
    // without asking for a larger buffer.
    text = defaultText;
    if (m_entries.getIniValueStr == nullptr)
        return E_FAIL;
    // Both narrow texts must outlive the lambda's one or two calls.
    const HV::NarrowString narrowKey = key.ToNarrow();
    const HV::NarrowString narrowDefault = defaultText.ToNarrow();
    return FetchText(
        [&](char* buffer, std::uint32_t size, std::uint32_t* required) {
            return m_entries.getIniValueStr(handle, narrowKey.GetData(), narrowDefault.GetData(), buffer, size, required);
        },
        text);
}

HRESULT CSettingsStoreProxy::SetIniValueStr(std::uint32_t handle, const HV::String& key, const HV::String& text)
{
    if (m_entries.setIniValueStr == nullptr)
        return E_FAIL;
    return m_entries.setIniValueStr(handle, key.ToNarrow().GetData(), text.ToNarrow().GetData());
}

HRESULT CSettingsStoreProxy::GetKeyCount(std::uint32_t handle, const HV::String& node, std::int32_t& count)
{
    // Zeroed first, so a missing entry reports a count of 0.
    count = 0;
    return m_entries.getKeyCount != nullptr ? m_entries.getKeyCount(handle, node.ToNarrow().GetData(), &count) : E_FAIL;
}

HRESULT CSettingsStoreProxy::GetKeyNameAt(std::uint32_t handle, const HV::String& node, std::int32_t index,
                                          HV::String& name)
{
    return FetchTextAt(m_entries.getKeyNameAt, handle, node, index, name);
}

HRESULT CSettingsStoreProxy::GetArrayCount(std::uint32_t handle, const HV::String& array, std::int32_t& count)
{
    // Zeroed first, as in GetKeyCount.
    count = 0;
    return m_entries.getArrayCount != nullptr ? m_entries.getArrayCount(handle, array.ToNarrow().GetData(), &count) : E_FAIL;
}

HRESULT CSettingsStoreProxy::SetArrayCount(std::uint32_t handle, const HV::String& array, std::int32_t count)
{
    return m_entries.setArrayCount != nullptr ? m_entries.setArrayCount(handle, array.ToNarrow().GetData(), count) : E_FAIL;
}

HRESULT CSettingsStoreProxy::GetArrayItemAt(std::uint32_t handle, const HV::String& array, std::int32_t index,
                                            HV::String& text)
{
    return FetchTextAt(m_entries.getArrayItemAt, handle, array, index, text);
}

HRESULT CSettingsStoreProxy::SetArrayItemAt(std::uint32_t handle, const HV::String& array, std::int32_t index,
                                            const HV::String& text)
{
    if (m_entries.setArrayItemAt == nullptr)
        return E_FAIL;
    return m_entries.setArrayItemAt(handle, array.ToNarrow().GetData(), index, text.ToNarrow().GetData());
}

HRESULT CSettingsStoreProxy::RemoveArrayItemAt(std::uint32_t handle, const HV::String& array, std::int32_t index)
{
    if (m_entries.removeArrayItemAt == nullptr)
        return E_FAIL;
    return m_entries.removeArrayItemAt(handle, array.ToNarrow().GetData(), index);
}

namespace HV {

// The only way shown here to get a reference-counted store.
RCPtr<LSettingsStore> LSettingsStore::Create()
{
    return RCPtr<LSettingsStore>(new LSettingsStore);
}

// Each store owns exactly one proxy, which it deletes on destruction. The proxy's destructor frees
// the library if it is still loaded.
LSettingsStore::LSettingsStore() : m_proxy(new CSettingsStoreProxy) {}

LSettingsStore::~LSettingsStore()
{
    delete m_proxy;
}

HRESULT LSettingsStore::Load(const String& folder) { return m_proxy->Load(folder); }
HRESULT LSettingsStore::Unload() { return m_proxy->Unload(); }

HRESULT LSettingsStore::OpenIniFile(const String& path, const String& settingsVersion, const String& productName,
                                    std::uint32_t& handle)
{
    return m_proxy->OpenIniFile(path, settingsVersion, productName, handle);
}

HRESULT LSettingsStore::WriteIniFile(std::uint32_t handle) { return m_proxy->WriteIniFile(handle); }

bool LSettingsStore::DoesNodeExist(std::uint32_t handle, const String& node)
{
    return m_proxy->DoesNodeExist(handle, node);
}

HRESULT LSettingsStore::CloseIniFile(std::uint32_t handle, std::int32_t value)
{
    return m_proxy->CloseIniFile(handle, value);
}

HRESULT LSettingsStore::GetIniValueInt(std::uint32_t handle, const String& key, std::int32_t defaultValue,
                                       std::int32_t& value)
{
    return m_proxy->GetIniValueInt(handle, key, defaultValue, value);
}

HRESULT LSettingsStore::SetIniValueInt(std::uint32_t handle, const String& key, std::int32_t value)
{
    return m_proxy->SetIniValueInt(handle, key, value);
}

HRESULT LSettingsStore::GetIniValueStr(std::uint32_t handle, const String& key, const String& defaultText,
                                       String& text)
{
    return m_proxy->GetIniValueStr(handle, key, defaultText, text);
}

HRESULT LSettingsStore::SetIniValueStr(std::uint32_t handle, const String& key, const String& text)
{
    return m_proxy->SetIniValueStr(handle, key, text);
}

HRESULT LSettingsStore::GetKeyCount(std::uint32_t handle, const String& node, std::int32_t& count)
{
    return m_proxy->GetKeyCount(handle, node, count);
}

HRESULT LSettingsStore::GetKeyNameAt(std::uint32_t handle, const String& node, std::int32_t index, String& name)
{
    return m_proxy->GetKeyNameAt(handle, node, index, name);
}

HRESULT LSettingsStore::GetArrayCount(std::uint32_t handle, const String& array, std::int32_t& count)
{
    return m_proxy->GetArrayCount(handle, array, count);
}

HRESULT LSettingsStore::SetArrayCount(std::uint32_t handle, const String& array, std::int32_t count)
{
    return m_proxy->SetArrayCount(handle, array, count);
}

HRESULT LSettingsStore::GetArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index, String& text)
{
    return m_proxy->GetArrayItemAt(handle, array, index, text);
}

HRESULT LSettingsStore::SetArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index,
                                       const String& text)
{
    return m_proxy->SetArrayItemAt(handle, array, index, text);
}

HRESULT LSettingsStore::RemoveArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index)
{
    return m_proxy->RemoveArrayItemAt(handle, array, index);
}

} // namespace HV
