// The settings store: ini files kept by the settings-store library
// ("SettingsStore.dll"), which the program loads at run time. Every
// operation answers in a defined way when the library is missing.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"
#include "win32/Libraries.h"

#include <cstdint>

namespace HV {

class ISettingsStore
{
public:
    // Loads "SettingsStore.dll" from `folder` (empty: by its bare name). 0
    // when every entry was found; E_FAIL when the library did not load or
    // lacks an entry (it stays loaded then); 1 when it was loaded already.
    virtual HRESULT Load(const String& folder) = 0;
    // 0, E_FAIL when the library would not unload, 1 when none was loaded.
    virtual HRESULT Unload() = 0;
    virtual HRESULT OpenIniFile(const String& path, const String& settingsVersion, const String& productName,
                                std::uint32_t& handle) = 0;
    virtual HRESULT WriteIniFile(std::uint32_t handle) = 0;
    virtual bool DoesNodeExist(std::uint32_t handle, const String& node) = 0;
    virtual HRESULT CloseIniFile(std::uint32_t handle, std::int32_t value) = 0;
    virtual HRESULT GetIniValueInt(std::uint32_t handle, const String& key, std::int32_t defaultValue,
                                   std::int32_t& value) = 0;
    virtual HRESULT SetIniValueInt(std::uint32_t handle, const String& key, std::int32_t value) = 0;
    virtual HRESULT GetIniValueStr(std::uint32_t handle, const String& key, const String& defaultText,
                                   String& text) = 0;
    virtual HRESULT SetIniValueStr(std::uint32_t handle, const String& key, const String& text) = 0;
    virtual HRESULT GetKeyCount(std::uint32_t handle, const String& node, std::int32_t& count) = 0;
    virtual HRESULT GetKeyNameAt(std::uint32_t handle, const String& node, std::int32_t index, String& name) = 0;
    virtual HRESULT GetArrayCount(std::uint32_t handle, const String& array, std::int32_t& count) = 0;
    virtual HRESULT SetArrayCount(std::uint32_t handle, const String& array, std::int32_t count) = 0;
    virtual HRESULT GetArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index, String& text) = 0;
    virtual HRESULT SetArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index,
                                   const String& text) = 0;
    virtual HRESULT RemoveArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index) = 0;

protected:
    ~ISettingsStore() = default;
};

} // namespace HV

// Binds the library's entries. An operation whose entry is missing (no
// library, or one that lacks it) answers as without the library: E_FAIL
// with the default, 0 or the empty text in its out value.
class CSettingsStoreProxy final : public HV::ISettingsStore
{
public:
    CSettingsStoreProxy() = default;
    CSettingsStoreProxy(const CSettingsStoreProxy&) = delete;
    CSettingsStoreProxy& operator=(const CSettingsStoreProxy&) = delete;
    ~CSettingsStoreProxy();

    HRESULT Load(const HV::String& folder) override;
    HRESULT Unload() override;
    HRESULT OpenIniFile(const HV::String& path, const HV::String& settingsVersion, const HV::String& productName,
                        std::uint32_t& handle) override;
    HRESULT WriteIniFile(std::uint32_t handle) override;
    bool DoesNodeExist(std::uint32_t handle, const HV::String& node) override;
    HRESULT CloseIniFile(std::uint32_t handle, std::int32_t value) override;
    HRESULT GetIniValueInt(std::uint32_t handle, const HV::String& key, std::int32_t defaultValue,
                           std::int32_t& value) override;
    HRESULT SetIniValueInt(std::uint32_t handle, const HV::String& key, std::int32_t value) override;
    HRESULT GetIniValueStr(std::uint32_t handle, const HV::String& key, const HV::String& defaultText,
                           HV::String& text) override;
    HRESULT SetIniValueStr(std::uint32_t handle, const HV::String& key, const HV::String& text) override;
    HRESULT GetKeyCount(std::uint32_t handle, const HV::String& node, std::int32_t& count) override;
    HRESULT GetKeyNameAt(std::uint32_t handle, const HV::String& node, std::int32_t index,
                         HV::String& name) override;
    HRESULT GetArrayCount(std::uint32_t handle, const HV::String& array, std::int32_t& count) override;
    HRESULT SetArrayCount(std::uint32_t handle, const HV::String& array, std::int32_t count) override;
    HRESULT GetArrayItemAt(std::uint32_t handle, const HV::String& array, std::int32_t index,
                           HV::String& text) override;
    HRESULT SetArrayItemAt(std::uint32_t handle, const HV::String& array, std::int32_t index,
                           const HV::String& text) override;
    HRESULT RemoveArrayItemAt(std::uint32_t handle, const HV::String& array, std::int32_t index) override;

private:
    // The library's entries: C calling convention, UTF-8 texts. The text
    // getters answer -2 when the buffer is too small, with the size the
    // text needs (its zero counted) in the last argument.
    using OpenIniFileFn = std::int32_t (*)(const char*, const char*, const char*, std::uint32_t*);
    using WriteIniFileFn = std::int32_t (*)(std::uint32_t);
    using CloseIniFileFn = std::int32_t (*)(std::uint32_t, std::int32_t);
    using DoesNodeExistFn = std::uint8_t (*)(std::uint32_t, const char*);
    using GetIniValueIntFn = std::int32_t (*)(std::uint32_t, const char*, std::int32_t, std::int32_t*);
    using SetIniValueIntFn = std::int32_t (*)(std::uint32_t, const char*, std::int32_t);
    using GetIniValueStrFn = std::int32_t (*)(std::uint32_t, const char*, const char*, char*, std::uint32_t,
                                              std::uint32_t*);
    using SetIniValueStrFn = std::int32_t (*)(std::uint32_t, const char*, const char*);
    using GetCountFn = std::int32_t (*)(std::uint32_t, const char*, std::int32_t*);
    using GetTextAtFn = std::int32_t (*)(std::uint32_t, const char*, std::int32_t, char*, std::uint32_t,
                                         std::uint32_t*);
    using SetArrayCountFn = std::int32_t (*)(std::uint32_t, const char*, std::int32_t);
    using SetArrayItemAtFn = std::int32_t (*)(std::uint32_t, const char*, std::int32_t, const char*);
    using RemoveArrayItemAtFn = std::int32_t (*)(std::uint32_t, const char*, std::int32_t);

    void ClearEntries();
    // A name or item at an index, through the text protocol.
    static HRESULT FetchTextAt(GetTextAtFn entry, std::uint32_t handle, const HV::String& name, std::int32_t index,
                               HV::String& text);

    // The entries in the library's order, then the library itself (loaded
    // while not null).
    struct Entries
    {
        OpenIniFileFn openIniFile = nullptr;
        WriteIniFileFn writeIniFile = nullptr;
        CloseIniFileFn closeIniFile = nullptr;
        DoesNodeExistFn doesNodeExist = nullptr;
        GetIniValueIntFn getIniValueInt = nullptr;
        SetIniValueIntFn setIniValueInt = nullptr;
        GetIniValueStrFn getIniValueStr = nullptr;
        SetIniValueStrFn setIniValueStr = nullptr;
        GetCountFn getKeyCount = nullptr;
        GetTextAtFn getKeyNameAt = nullptr;
        GetCountFn getArrayCount = nullptr;
        SetArrayCountFn setArrayCount = nullptr;
        GetTextAtFn getArrayItemAt = nullptr;
        SetArrayItemAtFn setArrayItemAt = nullptr;
        RemoveArrayItemAtFn removeArrayItemAt = nullptr;
    };
    Entries m_entries;
    HMODULE m_module = nullptr;
};

namespace HV {

// The store the application holds: every operation goes to its own proxy.
class LSettingsStore final : public ISettingsStore, public virtual LRefCountedObject
{
public:
    static RCPtr<LSettingsStore> Create();

    LSettingsStore();
    ~LSettingsStore() override;

    HRESULT Load(const String& folder) override;
    HRESULT Unload() override;
    HRESULT OpenIniFile(const String& path, const String& settingsVersion, const String& productName,
                        std::uint32_t& handle) override;
    HRESULT WriteIniFile(std::uint32_t handle) override;
    bool DoesNodeExist(std::uint32_t handle, const String& node) override;
    HRESULT CloseIniFile(std::uint32_t handle, std::int32_t value) override;
    HRESULT GetIniValueInt(std::uint32_t handle, const String& key, std::int32_t defaultValue,
                           std::int32_t& value) override;
    HRESULT SetIniValueInt(std::uint32_t handle, const String& key, std::int32_t value) override;
    HRESULT GetIniValueStr(std::uint32_t handle, const String& key, const String& defaultText,
                           String& text) override;
    HRESULT SetIniValueStr(std::uint32_t handle, const String& key, const String& text) override;
    HRESULT GetKeyCount(std::uint32_t handle, const String& node, std::int32_t& count) override;
    HRESULT GetKeyNameAt(std::uint32_t handle, const String& node, std::int32_t index, String& name) override;
    HRESULT GetArrayCount(std::uint32_t handle, const String& array, std::int32_t& count) override;
    HRESULT SetArrayCount(std::uint32_t handle, const String& array, std::int32_t count) override;
    HRESULT GetArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index, String& text) override;
    HRESULT SetArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index,
                           const String& text) override;
    HRESULT RemoveArrayItemAt(std::uint32_t handle, const String& array, std::int32_t index) override;

private:
    CSettingsStoreProxy* m_proxy;
};

} // namespace HV
