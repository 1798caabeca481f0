/*
 * Builds LKeyParam objects by copying a KeyCode's fields into signed and byte members, and keeps
 * the route of controls a key has passed through.
 */
#include "System/Keys/KeyParam.h"

// The route holds controls, whose release needs the whole class.
#include "ControlBase/Control.h"

namespace HV {

LKeyParam::LKeyParam(const KeyCode& key, bool keyboardOrigin)
    : m_code(static_cast<std::int32_t>(key.code)), m_sideMask(static_cast<std::int32_t>(key.sideMask)),
      m_previousState(key.previousState), m_keyboardOrigin(keyboardOrigin ? 1 : 0)
{
}

LKeyParam::~LKeyParam() = default;

ConstRCPtr<LKeyParam> LKeyParam::Create(const KeyCode& key, bool keyboardOrigin)
{
    return ConstRCPtr<LKeyParam>(new LKeyParam(key, keyboardOrigin));
}

void LKeyParam::AppendToRoute(LControl* control) const
{
    m_route.Append(RCPtr<LControl>(control));
}

RCPtr<LControl> LKeyParam::GetLastInRoute() const
{
    const std::uint32_t count = m_route.GetCount();
    // Returns the last appended control, or a null pointer for an empty route, so count - 1 never
    // underflows.
    return count == 0 ? RCPtr<LControl>() : *m_route.GetAt(count - 1);
}

} // namespace HV
