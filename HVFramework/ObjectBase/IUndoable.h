#pragma once

#include "ObjectBase/IStringable.h"

namespace HV {

// An object with an undo hook.
class IUndoable : public IStringable
{
public:
    virtual void Undo() = 0;

protected:
    ~IUndoable() = default;
};

} // namespace HV
