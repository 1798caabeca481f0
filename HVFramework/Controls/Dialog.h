#pragma once

#include "ControlBase/Control.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// The payload of "NID_DIALOG_CLOSING": a handler that wants the dialog to
// stay open sets the cancel flag. Handlers see payloads as const, so the
// flag is the one thing about it that they may change.
class LCancelArgs : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LCancelArgs> Create() { return ConstRCPtr<LCancelArgs>(new LCancelArgs); }

    bool GetCancel() const { return m_cancel; }
    void SetCancel(bool cancel) const { m_cancel = cancel; }

private:
    LCancelArgs() = default;

    mutable bool m_cancel = false;
};

// A control that ends its window with a result. Closing asks the handlers
// first ("NID_DIALOG_CLOSING"); when none objects, the root window closes
// after what is already queued and "NID_DIALOG_CLOSED" follows at once.
class LDialog : public LControl
{
public:
    LDialog(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);

    // Closes the dialog with `result`: 0 when its window will close, 1 when
    // a handler kept it open, E_FAIL outside a root window (nothing is sent
    // after "NID_DIALOG_CLOSING" then) or when the root window has no OS
    // window.
    HRESULT Close(std::int32_t result);
    std::int32_t GetResult() const { return m_result; }

protected:
    // Runs after "NID_DIALOG_CLOSED" has been sent.
    virtual void OnDialogClosed();

private:
    std::int32_t m_result = 0;
};

HV_TYPE_NAME("class HV::LCancelArgs", LCancelArgs);
HV_TYPE_NAME("class HV::LDialog", LDialog);

} // namespace HV
