// The work item the framework's thread owners run.
#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "WinTypes.h"

namespace HV {

// One piece of background work, run on a threader's thread (never on two
// threads at once by one threader). The worker synchronises its own state:
// no lock of the threader is held while Run executes.
class LThreadWorker : public virtual LRefCountedObject
{
public:
    // Does the work once. `context` is what the threader was given (may be
    // null); the result is the worker's own code, which the event-gated
    // threader does not keep.
    virtual HRESULT Run(const ConstRCPtr<LRefCountedObject>& context) = 0;
};

HV_TYPE_NAME("class HV::LThreadWorker", LThreadWorker);

} // namespace HV
