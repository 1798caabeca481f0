#include "System/RegistryKey.h"

#include "Utilities/Storage/LBufferT.h"

namespace HV {

namespace {

const HKEY kNotOpen = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(-1));

HKEY RootOf(std::int32_t rootCode)
{
    switch (rootCode) {
    case 0:
        return HKEY_CLASSES_ROOT;
    case 1:
        return HKEY_CURRENT_USER;
    case 2:
        return HKEY_LOCAL_MACHINE;
    case 3:
        return HKEY_USERS;
    default:
        return kNotOpen;
    }
}

} // namespace

// One request: holds the key's lock, opens the key when it is not open, and
// closes it again at the end when it opened it here.
class LRegistryKey::Request
{
public:
    explicit Request(const LRegistryKey& key) : m_key(key), m_lock(key.m_lock)
    {
        if (m_key.m_key != kNotOpen)
            return;
        const REGSAM access = KEY_READ | (m_key.m_view64 != 0 ? KEY_WOW64_64KEY : 0);
        HKEY opened = nullptr;
        if (::RegOpenKeyExW(RootOf(m_key.m_rootCode), m_key.m_path.GetData(), 0, access, &opened) == ERROR_SUCCESS) {
            m_key.m_key = opened;
            m_openedHere = true;
        }
    }

    ~Request()
    {
        if (m_openedHere) {
            ::RegCloseKey(m_key.m_key);
            m_key.m_key = kNotOpen;
        }
    }

    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool IsOpen() const { return m_key.m_key != kNotOpen; }
    HKEY Handle() const { return m_key.m_key; }

private:
    const LRegistryKey& m_key;
    MutexLock m_lock;
    bool m_openedHere = false;
};

LRegistryKey::LRegistryKey(std::int32_t rootCode, const String& path, std::int32_t view64)
    : m_key(kNotOpen), m_rootCode(rootCode), m_path(path), m_view64(view64)
{
}

ConstRCPtr<LRegistryKey> LRegistryKey::Create(std::int32_t rootCode, const String& path, std::int32_t view64)
{
    return ConstRCPtr<LRegistryKey>(new LRegistryKey(rootCode, path, view64));
}

LRegistryKey::~LRegistryKey()
{
    if (m_key != kNotOpen)
        ::RegCloseKey(m_key);
}

HRESULT LRegistryKey::GetValue(const String& name, VariantEx& value) const
{
    const Request request(*this);
    if (!request.IsOpen())
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(request.Handle(), name.GetData(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return E_FAIL;
    const ConstRCPtr<LIBuffer> buffer = LBufferT<1, 0, 8, char*, &GetSystemAllocator>::Create(size, 0, false);
    auto* data = static_cast<BYTE*>(buffer->GetData());
    if (::RegQueryValueExW(request.Handle(), name.GetData(), nullptr, &type, data, &size) != ERROR_SUCCESS)
        return E_FAIL;

    if (type == REG_SZ) {
        // A stored string need not end in a zero: the text ends at its first
        // zero or with the data, whichever comes first.
        String text;
        const DWORD units = size / sizeof(char16_t);
        if (units > 0)
            text.Assign(reinterpret_cast<const char16_t*>(data), units);
        value.Set(text);
    } else {
        // Anything else must be one packed value record; other data (a
        // REG_DWORD, say) leaves the value as it was.
        value.UnpackRecord(data, size);
    }
    return 0;
}

ConstRCPtr<LRegistryKey> LRegistryKey::GetSubKey(const String& name) const
{
    const Request request(*this);
    if (!request.IsOpen())
        return nullptr;
    StringArray names;
    if (GetSubKeyNames(names) != 0 || names.Find(name, true, 0) < 0)
        return nullptr;
    return Create(m_rootCode, m_path + String(u"\\") + name, m_view64);
}

HRESULT LRegistryKey::GetSubKeyNames(StringArray& names) const
{
    const Request request(*this);
    if (!request.IsOpen())
        return E_FAIL;
    DWORD count = 0;
    if (::RegQueryInfoKeyW(request.Handle(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    if (names.SetCount(count) < 0)
        return E_FAIL;
    for (DWORD i = 0; i < count; ++i) {
        // A key name has at most 255 characters, and its terminator.
        WCHAR name[256];
        DWORD length = 256;
        if (::RegEnumKeyExW(request.Handle(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return E_FAIL;
        *names.GetAt(i) = String(name);
    }
    return 0;
}

} // namespace HV
