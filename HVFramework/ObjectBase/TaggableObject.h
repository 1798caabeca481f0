#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"

namespace HV {

// A reference-counted object with one tag: a counted reference to any other
// object, null until set. Controls and menu descriptors keep their per-item
// data in it.
class LTaggableObject : public virtual LRefCountedObject
{
public:
    LTaggableObject() = default;
    ~LTaggableObject() override;

    const ConstRCPtr<LRefCountedObject>& GetTag() const { return m_tag; }
    void SetTag(const ConstRCPtr<LRefCountedObject>& tag) { m_tag = tag; }

private:
    ConstRCPtr<LRefCountedObject> m_tag;
};

HV_TYPE_NAME("class HV::LTaggableObject", LTaggableObject);

} // namespace HV
