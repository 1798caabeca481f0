/*
 * A list row control that chooses its look from its state: separator, selected when its value is
 * 0.5 or more, hovered or highlighted, held, disabled, and which look set it uses. Value and
 * condition changes choose the look again and repaint the whole row. In popup mode, a capture
 * start goes to the parent with the point moved into the parent's coordinates.
 */
#include "Controls/ListBoxItem.h"

#include "Controls/ControlKit.h"

#include <cmath>

namespace HV {

namespace {

// The look every separator row takes, whatever its selection or hover.
constexpr std::int32_t kSeparatorLook = 13;

} // namespace

LListBoxItem::LListBoxItem(const RCPtr<LControl>& parent, const String& name, bool)
    : LControl(parent, name, false)
{
}

void LListBoxItem::OnValueChanged()
{
    RefreshLook();
}

void LListBoxItem::OnConditionsChanged(const RCPtr<LConditionsParam>&)
{
    RefreshLook();
}

HRESULT LListBoxItem::PostInitialize()
{
    SetNotFocusable(true);
    return 0;
}

String LListBoxItem::GetToolTipText()
{
    return TruncatedTextToolTip(*this, LControl::GetToolTipText());
}

HRESULT LListBoxItem::OnCaptureStart(std::int32_t button, const PointT<double>& point)
{
    const RCPtr<LControl> parent = GetParent();
    if (!m_popup || !parent)
        return LControl::OnCaptureStart(button, point);
    // Rounded after the shift: a point (3.4, 2.6) in a row placed at (0, 28) reaches the parent as
    // (3, 31).
    const PointT<double> inParent{std::round(point.x + m_placement.x), std::round(point.y + m_placement.y)};
    return parent->OnCaptureStart(button, inParent);
}

std::int32_t LListBoxItem::GetStateLookIndex()
{
    if (m_separator)
        return kSeparatorLook;
    const bool selected = GetValue() >= 0.5;
    const bool hover = IsHovered() || GetHoverHighlight();
    const bool held = m_capture && m_dragging[0];
    // Held over the row is pressed, held outside it shows hover, and a
    // capture without a drag keeps the plain look even under the pointer.
    ControlLookState state = ControlLookState::Normal;
    if (!IsEnabled(true))
        state = ControlLookState::Disabled;
    else if (held)
        state = hover ? ControlLookState::Pressed : ControlLookState::Hover;
    else if (hover && !m_capture)
        state = ControlLookState::Hover;
    // The alternate set lies where a button keeps its focus variants.
    return SelectTwoValuedLook(selected, state, m_alternateLook);
}

HRESULT LListBoxItem::RefreshLook()
{
    SelectLook(GetStateLookIndex());
    // Clips to the parent when there is no layout descriptor; otherwise the descriptor decides.
    Invalidate({0, 0, m_placement.width, m_placement.height},
               !m_layoutDescriptor || m_layoutDescriptor->GetClipToParent());
    return 0;
}

void LListBoxItem::SetAlternateLook(bool alternate)
{
    // An unchanged flag returns early, so no repaint happens.
    if (alternate == m_alternateLook)
        return;
    m_alternateLook = alternate;
    RefreshLook();
}

void LListBoxItem::SetSeparator(bool separator)
{
    if (separator == m_separator)
        return;
    m_separator = separator;
    if (separator)
        SetControlText(String());
    RefreshLook();
}

} // namespace HV
