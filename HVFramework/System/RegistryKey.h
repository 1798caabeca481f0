#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "System/Mutex.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/VariantEx.h"

#include <windows.h>

#include <cstdint>

namespace HV {

// A read-only view of one registry key. The key is opened for each request
// and closed again when the request opened it, so the object never keeps a
// handle between requests and a key that cannot be opened yet is tried again
// next time. Nothing here throws: failures are E_FAIL or a null key.
class LRegistryKey : public virtual LRefCountedObject
{
public:
    // Root codes: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2
    // HKEY_LOCAL_MACHINE, 3 HKEY_USERS; any other code makes a key that never
    // opens. The path is relative to the root. A non-zero view64 reads the
    // 64-bit registry view (KEY_WOW64_64KEY), else the process's own view.
    LRegistryKey(std::int32_t rootCode, const String& path, std::int32_t view64);
    static ConstRCPtr<LRegistryKey> Create(std::int32_t rootCode, const String& path, std::int32_t view64);
    ~LRegistryKey() override;

    // Reads a value: a string (REG_SZ) as text (type 15); any other type as
    // one packed value record, leaving `value` as it was when the data is not
    // one. 0, or E_FAIL when the key or the value is missing.
    HRESULT GetValue(const String& name, VariantEx& value) const;
    // The sub key of exactly this name (letter case counts), or null.
    ConstRCPtr<LRegistryKey> GetSubKey(const String& name) const;
    // The names of the sub keys, in the registry's order. 0, or E_FAIL (the
    // names read before the failure stay).
    HRESULT GetSubKeyNames(StringArray& names) const;

private:
    class Request;

    mutable HKEY m_key;
    const std::int32_t m_rootCode;
    const String m_path;
    const std::int32_t m_view64;
    mutable Mutex m_lock;
};

HV_TYPE_NAME("class HV::LRegistryKey", LRegistryKey);

} // namespace HV
