/*
 * Intrusive reference counting with a second count of internal references, those an object's own
 * members hold back to it. Before the last outside reference goes, Release calls
 * ReleaseInternalReferences so a subclass can break those cycles.
 */
#include "ObjectBase/RefCountedObject.h"

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Storage/StringT.h"

#include <typeinfo>

namespace HV {

LRefCountedObject::~LRefCountedObject() = default;

StringT<char16_t, char> LRefCountedObject::ToString() const
{
    return StringT<char16_t, char>(DynamicTypeName(typeid(*this)).c_str());
}

void LRefCountedObject::Undo()
{
    HV_THROW(std::logic_error, "HV::LRefCountedObject::Undo", "Undo() not implemented for RefCountedObject");
}

std::int32_t LRefCountedObject::AddRef()
{
    return m_referenceCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t LRefCountedObject::Release()
{
    const std::int32_t count = m_referenceCount.load(std::memory_order_acquire);
    const std::int32_t internal = m_internalReferenceCount.load(std::memory_order_acquire);
    // Example: a queue held by one outside pointer and its receiver has count 2, internal 1;
    // releasing that pointer meets 2 == 1 + 1, shutdown drops internal to 0, the receiver's
    // release only decrements, and this call reaches 0 and deletes.
    if (count == internal + 1 && m_releaseInProgress.load(std::memory_order_acquire) == 0 &&
        m_internalReferenceCount.load(std::memory_order_acquire) > 0) {
        // Stops releases made inside ReleaseInternalReferences from starting it again.
        m_releaseInProgress.fetch_add(1, std::memory_order_acq_rel);
        ReleaseInternalReferences();
        m_releaseInProgress.fetch_sub(1, std::memory_order_acq_rel);
    }
    const std::int32_t result = m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (result == 0)
        delete this;
    return result;
}

HRESULT LRefCountedObject::ReleaseInternalReferences()
{
    return GetInternalReferenceCount() == 0 && GetReferenceCount() == 1 ? S_OK : E_FAIL;
}

ConstRCPtr<LRefCountedObject> LRefCountedObject::CreateCopy() const
{
    HV_THROW(std::logic_error, "HV::LRefCountedObject::CreateCopy", "CreateCopy() not implemented for RefCountedObject");
}

void LRefCountedObject::SetUnshareable(bool unshareable)
{
    if (unshareable && GetReferenceCount() > 1)
        HV_THROW(std::runtime_error, "HV::LRefCountedObject::SetUnshareable");
    m_shareable = !unshareable;
}

void LRefCountedObject::AddInternalReferences(int delta)
{
    m_internalReferenceCount.fetch_add(delta, std::memory_order_acq_rel);
}

} // namespace HV
