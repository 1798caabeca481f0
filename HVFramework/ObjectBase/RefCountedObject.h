#pragma once

#include "ObjectBase/IUndoable.h"
#include "ObjectBase/TypeName.h"
#include "WinTypes.h"

#include <atomic>
#include <cstdint>

namespace HV {

template <class T>
class ConstRCPtr;

// The base of every heap object of the framework. It carries the reference
// count that ConstRCPtr and RCPtr raise and lower, a count of the internal
// references with which an object closes cycles through its own members and
// registrations, and the shareable flag of the copy-on-write rule.
//
// Classes derive from it virtually, so that an object reached along several
// paths has one count. A new object has count 0; the first smart pointer that
// takes it makes it 1, and the Release that brings it back to 0 destroys it.
class LRefCountedObject : public IUndoable
{
public:
    LRefCountedObject() noexcept = default;
    // A copy is a new object: its counts start at 0 and it is shareable.
    LRefCountedObject(const LRefCountedObject&) noexcept : IUndoable() {}
    LRefCountedObject& operator=(const LRefCountedObject&) noexcept { return *this; }

    // "class " and the qualified name of the object's dynamic class.
    StringT<char16_t, char> ToString() const override;
    // Throws: no framework object can undo.
    void Undo() override;

    // Adds one reference; returns the new count.
    virtual std::int32_t AddRef();
    // Drops one reference; returns the new count. At 0 the object is gone.
    // When the reference dropped is the last one held from outside and every
    // other is internal, ReleaseInternalReferences runs first, once.
    virtual std::int32_t Release();
    // Overrides withdraw the internal references (lowering the internal count
    // for each), then return the base result: 0 when only the caller's
    // reference is left and no internal one, E_FAIL otherwise.
    virtual HRESULT ReleaseInternalReferences();
    // A new, independent, shareable copy. The base throws.
    virtual ConstRCPtr<LRefCountedObject> CreateCopy() const;

    virtual ~LRefCountedObject();

    // true marks the object unshareable: every new holder gets its own copy.
    // Throws when the object is held more than once; false always succeeds.
    void SetUnshareable(bool unshareable);
    // Adds `delta` (positive or negative) to the internal-reference count.
    void AddInternalReferences(int delta);

    std::int32_t GetReferenceCount() const { return m_referenceCount.load(std::memory_order_acquire); }
    std::int32_t GetInternalReferenceCount() const { return m_internalReferenceCount.load(std::memory_order_acquire); }
    bool IsShareable() const { return m_shareable; }

private:
    std::atomic<std::int32_t> m_referenceCount{0};
    std::atomic<std::int32_t> m_internalReferenceCount{0};
    // Above 0 while Release runs ReleaseInternalReferences, so that the
    // releases it causes do not start it again.
    std::atomic<std::int32_t> m_releaseInProgress{0};
    // Written only by a holder that has the object to itself.
    bool m_shareable = true;
};

HV_TYPE_NAME("class HV::LRefCountedObject", LRefCountedObject);

} // namespace HV
