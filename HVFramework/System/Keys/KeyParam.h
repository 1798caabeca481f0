#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "System/Keys/KeyCode.h"

#include <cstdint>

namespace HV {

// A key handed to the controls: its code, and whether it came from the
// keyboard (1) or was made up by a control, as focus navigation's Tab is (0).
class LKeyParam : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LKeyParam> Create(const KeyCode& key, bool keyboardOrigin)
    {
        return ConstRCPtr<LKeyParam>(new LKeyParam(key, keyboardOrigin));
    }

    KeyCode GetKeyCode() const { return {static_cast<std::uint32_t>(m_code), static_cast<std::uint32_t>(m_sideMask),
                                         m_previousState}; }
    std::int32_t GetCode() const { return m_code; }
    std::int32_t GetSideMask() const { return m_sideMask; }
    std::uint8_t GetPreviousState() const { return m_previousState; }
    std::uint8_t GetKeyboardOrigin() const { return m_keyboardOrigin; }

private:
    LKeyParam(const KeyCode& key, bool keyboardOrigin)
        : m_code(static_cast<std::int32_t>(key.code)), m_sideMask(static_cast<std::int32_t>(key.sideMask)),
          m_previousState(key.previousState), m_keyboardOrigin(keyboardOrigin ? 1 : 0)
    {
    }

    std::int32_t m_code;
    std::int32_t m_sideMask;
    std::uint8_t m_previousState;
    std::uint8_t m_keyboardOrigin;
};

HV_TYPE_NAME("class HV::LKeyParam", LKeyParam);

} // namespace HV
