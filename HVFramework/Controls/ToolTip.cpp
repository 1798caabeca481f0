#include "Controls/ToolTip.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "Controls/PointerPlacement.h"

namespace HV {
namespace {

// When a visible tip was last taken down, shared by all tips. 0 until the
// first one goes, which a clock that started long ago never mistakes for
// "moments ago".
std::uint32_t s_lastHiddenTime = 0;

std::uint32_t Milliseconds()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? static_cast<std::uint32_t>(application->GetMilliseconds()) : 0;
}

} // namespace

LToolTip::LToolTip(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

HRESULT LToolTip::Show()
{
    if (const RCPtr<LRootWindow> window = GetRootWindow(); window && GetLayoutDescriptor()) {
        SizeLimitRule minimum;
        SizeLimitRule maximum;
        GetLayoutDescriptor()->GetSizeLimits(0, minimum, maximum);
        maximum.hasReference = false;
        maximum.abs = static_cast<double>(window->GetClientSize().x) - kWindowMargin;
        SetSizeLimits(0, minimum, maximum);
    }
    const std::uint32_t now = Milliseconds();
    m_stateTime = now;
    // Unsigned: the clock may wrap between the two readings.
    if (now - s_lastHiddenTime < kChainingWindow)
        PlaceAndShow(now);
    else
        m_state = StateWaiting;
    BeginIdleRequest();
    return 0;
}

HRESULT LToolTip::Hide()
{
    const RCPtr<LControl> self(this);
    if (m_state != StateIdle) {
        m_state = StateIdle;
        EndIdleRequest();
    }
    // Only a tip the user saw starts the chaining window.
    if (IsVisible(0))
        s_lastHiddenTime = Milliseconds();
    if (const RCPtr<LControl> parent = GetParent())
        parent->RemoveChildDeferred(self);
    return 0;
}

void LToolTip::PlaceAndShow(std::uint32_t now)
{
    m_state = StateShown;
    m_stateTime = now;
    PlaceAtPointer(*this, kOffsetBelowPointer);
    SetVisible(true);
}

bool LToolTip::IsTransparentAt(const PointT<LONG>&)
{
    return false;
}

HRESULT LToolTip::ReadCreateParameters()
{
    SetNotFocusable(true);
    return 0;
}

void LToolTip::OnIdle()
{
    const std::uint32_t now = Milliseconds();
    if (m_state == StateWaiting && now - m_stateTime > kAppearanceDelay)
        PlaceAndShow(now);
    else if (m_state == StateShown && now - m_stateTime > kDisplayTime)
        Hide();
}

HRESULT LToolTip::PostInitialize()
{
    SetVisible(false);
    return 0;
}

} // namespace HV
