#include "Controls/ListBoxItem.h"

#include <cmath>

namespace HV {

namespace {

constexpr std::int32_t kSeparatorLook = 13;
constexpr std::int32_t kDisabledLook = 6;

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
    if (IsTextTruncated())
        return GetText();
    return LControl::GetToolTipText();
}

HRESULT LListBoxItem::OnCaptureStart(std::int32_t button, const PointT<double>& point)
{
    const RCPtr<LControl> parent = GetParent();
    if (!m_popup || !parent)
        return LControl::OnCaptureStart(button, point);
    const PointT<double> inParent{std::round(point.x + m_placement.x), std::round(point.y + m_placement.y)};
    return parent->OnCaptureStart(button, inParent);
}

std::int32_t LListBoxItem::GetStateLookIndex()
{
    const bool selected = GetValue() >= 0.5;
    if (m_separator)
        return kSeparatorLook;
    if (!IsEnabled(true))
        return selected ? kSeparatorLook : kDisabledLook;
    const bool hover = IsHovered() || GetHoverHighlight();
    const bool held = m_capture && m_dragging[0];
    // 0 normal, 1 hover, 2 pressed: held over the row is pressed, held
    // outside it shows hover, and a capture without a drag keeps the plain
    // look even under the pointer.
    std::int32_t state = 0;
    if (held)
        state = hover ? 2 : 1;
    else if (hover && !m_capture)
        state = 1;
    static constexpr std::int32_t kBase[2][2] = {{0, 3}, {7, 10}};
    return kBase[selected][m_alternateLook] + state;
}

HRESULT LListBoxItem::RefreshLook()
{
    SelectLook(GetStateLookIndex());
    Invalidate({0, 0, m_placement.width, m_placement.height},
               !m_layoutDescriptor || m_layoutDescriptor->GetClipToParent());
    return 0;
}

void LListBoxItem::SetAlternateLook(bool alternate)
{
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
