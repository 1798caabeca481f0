#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "System/Keys/KeyCode.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>

namespace HV {

class LControl;

// A key handed to the controls: its code, and whether it came from the
// keyboard (1) or was made up by a control, as focus navigation's Tab is (0).
// The keyboard-origin flag doubles as the wrap flag of Tab navigation: a
// keyboard Tab cycles inside the focus control's container, a made-up one
// leaves it at its end.
class LKeyParam : public virtual LRefCountedObject
{
public:
    using Route = RCPtrArray<LControl, 1, 0>;

    static ConstRCPtr<LKeyParam> Create(const KeyCode& key, bool keyboardOrigin);

    KeyCode GetKeyCode() const { return {static_cast<std::uint32_t>(m_code), static_cast<std::uint32_t>(m_sideMask),
                                         m_previousState}; }
    std::int32_t GetCode() const { return m_code; }
    std::int32_t GetSideMask() const { return m_sideMask; }
    std::uint8_t GetPreviousState() const { return m_previousState; }
    std::uint8_t GetKeyboardOrigin() const { return m_keyboardOrigin; }
    bool GetWrap() const { return m_keyboardOrigin != 0; }

    // The controls the key has passed through, the latest last. A control
    // appends itself before it hands the key to its parent. The route is the
    // key's travel log rather than part of the key, so it grows on a key
    // handed around as const.
    const Route& GetRoute() const { return m_route; }
    void AppendToRoute(LControl* control) const;
    // The control the key came up from; null while the route is empty.
    RCPtr<LControl> GetLastInRoute() const;

    ~LKeyParam() override;

private:
    LKeyParam(const KeyCode& key, bool keyboardOrigin);

    std::int32_t m_code;
    std::int32_t m_sideMask;
    std::uint8_t m_previousState;
    std::uint8_t m_keyboardOrigin;
    mutable Route m_route;
};

HV_TYPE_NAME("class HV::LKeyParam", LKeyParam);

} // namespace HV
