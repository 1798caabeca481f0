#pragma once

#include "ControlBase/Control.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A short help text near the pointer. The control that owns the text makes
// one as its child and starts it with Show; the tip waits before it
// appears, stays for a while and then goes. A tip started right after
// another was taken down appears at once, so that moving along a row of
// controls does not wait again at each of them.
class LToolTip : public LControl
{
public:
    static constexpr std::uint32_t kAppearanceDelay = 500;  // ms from Show to visible
    static constexpr std::uint32_t kDisplayTime = 5000;     // ms visible before it hides itself
    static constexpr std::uint32_t kChainingWindow = 50;    // ms after a hide in which a tip shows at once
    static constexpr double kOffsetBelowPointer = 20;       // pixels
    static constexpr double kWindowMargin = 8;              // pixels less than the root window's width

    enum State : std::int32_t {
        StateIdle = 0,
        StateWaiting = 1,
        StateShown = 2,
    };

    LToolTip(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);

    // Limits the width to the root window's less the margin and starts the
    // wait, or shows the tip at once when one was hidden moments ago.
    HRESULT Show();
    // Stops the tip and hands it to its parent for removal (hidden now,
    // detached at the parent's next idle pass); 0.
    HRESULT Hide();

    State GetState() const { return m_state; }

    // The tip is hit as a whole.
    bool IsTransparentAt(const PointT<LONG>& point) override;
    // The tip never takes the focus; the base's create parameters are not
    // read.
    HRESULT ReadCreateParameters() override;
    void OnIdle() override;
    // Hidden until Show decides otherwise.
    HRESULT PostInitialize() override;

private:
    void PlaceAndShow(std::uint32_t now);

    State m_state = StateIdle;
    std::uint32_t m_stateTime = 0;
};

HV_TYPE_NAME("class HV::LToolTip", LToolTip);

} // namespace HV
