// Value, text, font, conditions, visibility and idle requests of a control,
// and the pooled payloads of its value and condition notifications.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Look.h"
#include "Utilities/Graphics/Font.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace HV {

namespace {

// The low ten bits follow the order of the flags array in GetConditions, bit i for entry i, so
// reordering these constants or that array breaks the other and every notification keyed on them.
constexpr std::uint32_t kHasFocus = 0x0001;
constexpr std::uint32_t kContainsFocus = 0x0002;
constexpr std::uint32_t kHover = 0x0004;
constexpr std::uint32_t kCapture = 0x0008;
constexpr std::uint32_t kLeftPressed = 0x0010;
constexpr std::uint32_t kMiddlePressed = 0x0020;
constexpr std::uint32_t kRightPressed = 0x0040;
constexpr std::uint32_t kLeftDragging = 0x0080;
constexpr std::uint32_t kMiddleDragging = 0x0100;
constexpr std::uint32_t kRightDragging = 0x0200;
constexpr std::uint32_t kEnabled = 0x0400;
constexpr std::uint32_t kVisible = 0x0800;
// Set by GetConditions when the control is hovered or hover-highlighted, so it can change without
// kHover changing.
constexpr std::uint32_t kHoverLook = 0x1000;

// The specific condition notifications, in the order they are sent, with
// the bits whose change each announces.
struct ConditionNotification
{
    const char16_t* id;
    std::uint32_t bits;
};

// The hover entry keys on kHoverLook rather than kHover, so a highlight change alone also
// announces a hover change. Each drag entry fires on a change in either the press bit or the drag
// bit of its button.
constexpr ConditionNotification kConditionNotifications[] = {
    {u"NID_HAS_FOCUS_CONDITION_CHANGE", kHasFocus},
    {u"NID_CONTAINS_FOCUS_CONDITION_CHANGE", kContainsFocus},
    {u"NID_HOVER_CONDITION_CHANGE", kHoverLook},
    {u"NID_CAPTURE_CONDITION_CHANGE", kCapture},
    {u"NID_LEFT_DRAG_CONDITION_CHANGE", kLeftPressed | kLeftDragging},
    {u"NID_MIDDLE_DRAG_CONDITION_CHANGE", kMiddlePressed | kMiddleDragging},
    {u"NID_RIGHT_DRAG_CONDITION_CHANGE", kRightPressed | kRightDragging},
    {u"NID_ENABLED_CONDITION_CHANGE", kEnabled},
    {u"NID_VISIBLITY_CONDITION_CHANGE", kVisible},
};

// Compares by face, size and style, not by pointer, so two distinct font objects with equal
// attributes count as the same.
bool SameFont(const LFont& a, const LFont& b)
{
    return a.GetFaceName() == b.GetFaceName() && a.GetSize() == b.GetSize() && a.GetStyle() == b.GetStyle();
}

// Asks the application for its default face, size and style; GetOrCreate is called even without an
// application instance, and callers check the result for null.
ConstRCPtr<LFont> DefaultFont()
{
    String face;
    float size = 0;
    int style = 0;
    if (LFrameworkApp* application = LFrameworkApp::GetInstance())
        application->GetDefaultFont(face, size, style);
    return LFont::GetOrCreate(face, size, style);
}

} // namespace

// -- Payloads ----------------------------------------------------------------

RCPtr<LValueParam> LValueParam::Create(double normalizedValue, double value)
{
    return RCPtr<LValueParam>(new LValueParam(normalizedValue, value));
}

// The previous and current condition words travel as signed 32-bit values and are cast back to
// unsigned by UpdateConditions.
RCPtr<LConditionsParam> LConditionsParam::Create(std::int32_t previous, std::int32_t current,
                                                 const PointT<double>& point)
{
    return RCPtr<LConditionsParam>(new LConditionsParam(previous, current, point));
}

// -- Value -------------------------------------------------------------------

double LControl::SetValue(double normalizedValue)
{
    // Not a number counts as 0: the stored value stays within 0 to 1.
    const double t = std::isnan(normalizedValue) ? 0.0 : std::clamp(normalizedValue, 0.0, 1.0);
    // Setting the stored value again is quiet: SetValue(1.7) stores 1, and a later SetValue(2)
    // also clamps to 1, so it returns here with no OnValueChanged and no notification.
    if (t == m_normalizedValue)
        return m_normalizedValue;
    m_normalizedValue = t;
    // The hook runs before the payload is built and already sees the new normalized value.
    OnValueChanged();
    // Maps through the current range, for example t = 0.5 on a logarithmic 10 to 1000 range gives
    // 100.
    const double value = NormalizedToValue(t);
    // Every drag step sets a value: the notification and its payload are
    // built only when someone listens.
    if (MayHaveClients(u"NID_VALUE_CHANGE"))
        Distribute(LNotification::Create(u"NID_VALUE_CHANGE", LValueParam::Create(t, value)));
    return m_normalizedValue;
}

void LControl::OnValueChanged() {}

// Mapping 0 is linear and 1 is logarithmic; the logarithmic one needs both ends positive because
// it takes the ratio's power and log. A reversed range (minimum above maximum) is accepted. The
// stored normalized value is kept and nothing is notified, so the mapped value changes silently.
HRESULT LControl::SetValueRange(double minimum, double maximum, int mapping)
{
    if (mapping != 0 && mapping != 1)
        return E_INVALIDARG;
    if (mapping == 1 && (minimum <= 0 || maximum <= 0))
        return E_INVALIDARG;
    m_rangeMinimum = minimum;
    m_rangeMaximum = maximum;
    m_mapping = mapping;
    return 0;
}

double LControl::NormalizedToValue(double t) const
{
    // Equal steps of t multiply the value by equal ratios: 10 * (1000 / 10)^0.5 = 100.
    if (m_mapping == 1)
        return m_rangeMinimum * std::pow(m_rangeMaximum / m_rangeMinimum, t);
    // Range 0 to 200 at t = 0.25 gives 50; the reversed range 200 to 0 gives 150.
    return m_rangeMinimum + (m_rangeMaximum - m_rangeMinimum) * t;
}

double LControl::ValueToNormalized(double x) const
{
    // Clamping uses the ordered ends so reversed ranges clamp correctly.
    const double low = std::min(m_rangeMinimum, m_rangeMaximum);
    const double high = std::max(m_rangeMinimum, m_rangeMaximum);
    x = std::clamp(x, low, high);
    // Equal ends would divide by zero below, so such a range maps every value to 0.
    if (m_rangeMinimum == m_rangeMaximum)
        return 0;
    if (m_mapping == 1)
        return std::log(x / m_rangeMinimum) / std::log(m_rangeMaximum / m_rangeMinimum);
    return (x - m_rangeMinimum) / (m_rangeMaximum - m_rangeMinimum);
}

// -- Text --------------------------------------------------------------------

bool LControl::SetText(const String& text, bool relayout)
{
    // Unchanged text returns false with no look update, relayout or repaint.
    if (text == m_text)
        return false;
    // A root control that owns a window mirrors its text to the window title.
    if (!m_parent && m_rootWindow)
        SetWindowTitle(text);
    m_text = text;
    // Counts down from the look count; looks that GetLook returns null for are skipped.
    for (std::uint32_t i = m_looks.GetCount(); i-- > 0;) {
        const RCPtr<LLook> look = GetLook(static_cast<std::int32_t>(i));
        if (look)
            look->SetText(text);
    }
    if (relayout && m_layoutDescriptor) {
        const LLayoutDescriptor& layout = *m_layoutDescriptor;
        // An axis sizes to its text only when its minimum has no reference and its overflow is not
        // clipping; placement is recalculated only if one axis does.
        const bool sizesX = !layout.Axis(0).minimum.hasReference && layout.Axis(0).overflow != TextOverflowClip;
        const bool sizesY = !layout.Axis(1).minimum.hasReference && layout.Axis(1).overflow != TextOverflowClip;
        if (sizesX || sizesY)
            RecalcPlacement();
    }
    // Repaints the whole control, clipped to the parent unless there is a descriptor that turns
    // clipping off.
    Invalidate({0, 0, m_placement.width, m_placement.height},
               !m_layoutDescriptor || m_layoutDescriptor->GetClipToParent());
    return true;
}

int LControl::SetControlText(const String& text)
{
    // Returns 0 when the text changed and 1 when it was already the same; relayout is always
    // requested.
    return SetText(text, true) ? 0 : 1;
}

// -- Font --------------------------------------------------------------------

HRESULT LControl::SetFont(const ConstRCPtr<LFont>& font)
{
    if (!font)
        return E_INVALIDARG;
    // Looks receive the font even when it matches the current one, before the same-font check
    // below.
    for (std::uint32_t i = m_looks.GetCount(); i-- > 0;) {
        const RCPtr<LLook> look = GetLook(static_cast<std::int32_t>(i));
        if (look)
            look->SetFont(font);
    }
    // An equal font returns 1 without touching the inherited flags, the children or the layout.
    if (m_font && SameFont(*m_font, *font))
        return 1;
    m_font = font;
    // An explicitly set font is not re-derived later.
    m_faceInherited = false;
    m_sizeInherited = false;
    m_styleInherited = false;
    OnFontChanged();
    // Children re-derive their inherited parts from m_font, which is assigned above, so this loop
    // must follow that assignment.
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
        const RCPtr<LControl> child = m_children.GetAt(i, 0);
        child->ResolveFont();
    }
    RecalcPlacement();
    Invalidate({0, 0, m_placement.width, m_placement.height},
               !m_layoutDescriptor || m_layoutDescriptor->GetClipToParent());
    return 0;
}

HRESULT LControl::ApplyFontSettings(const String& faceName, float size, int style, bool sizeIsRelative)
{
    ConstRCPtr<LFont> base;
    // The base is the parent's font only when inheriting from an existing parent; otherwise the
    // application default.
    if (m_fontInheritsFromParent && m_parent)
        base = m_parent->m_font;
    // A parent that has no font yet hands on the application's default.
    if (!base)
        base = DefaultFont();
    if (!base)
        return E_FAIL;

    const bool faceInherited = faceName.IsEmpty();
    const bool sizeInherited = size <= 0 || m_sizeIsRelative;
    const bool styleInherited = style == -1;
    float factor = 1.0f;
    const String face = faceInherited ? base->GetFaceName() : faceName;
    float finalSize = size;
    // A relative request scales the base, for example base 12 and size 1.5 give 18; an inherited,
    // non-relative size takes the base size with factor 1.
    if (sizeInherited) {
        if (sizeIsRelative && size > 0)
            factor = size;
        finalSize = base->GetSize() * factor;
    }
    const int finalStyle = styleInherited ? base->GetStyle() : style;

    ConstRCPtr<LFont> font;
    // A request that matches the base reuses the base object instead of looking one up.
    if (face == base->GetFaceName() && finalSize == base->GetSize() && finalStyle == base->GetStyle())
        font = base;
    else
        font = LFont::GetOrCreate(face, finalSize, finalStyle);
    const HRESULT result = font ? SetFont(font) : E_FAIL;
    // SetFont returns 0 or 1 on success, and it clears the inherited flags, so they are recorded
    // only after it returns; setting them earlier would leave them all false.
    if (result >= 0) {
        m_styleInherited = styleInherited;
        m_faceInherited = faceInherited;
        m_sizeInherited = sizeInherited;
        m_sizeIsRelative = sizeIsRelative;
        m_relativeSizeFactor = factor;
    }
    return result;
}

int LControl::ResolveFont()
{
    // Nothing to re-derive unless the font follows the parent and at least one part is inherited.
    if (!m_fontInheritsFromParent || !(m_faceInherited || m_sizeInherited || m_styleInherited))
        return 0;
    // Rebuilds the original request: inherited parts become "not requested" (empty face, style -1,
    // size 0 or the stored relative factor), and explicit parts come from the current font. A
    // stored factor of 1.5 under a new parent font of 10 gives 15.
    const bool relative = m_sizeInherited && m_sizeIsRelative;
    float size = 0;
    if (m_sizeInherited)
        size = relative ? m_relativeSizeFactor : 0.0f;
    else if (m_font)
        size = m_font->GetSize();
    const String face = m_faceInherited || !m_font ? String() : m_font->GetFaceName();
    const int style = m_styleInherited || !m_font ? -1 : m_font->GetStyle();
    ApplyFontSettings(face, size, style, relative);
    // The result of ApplyFontSettings is not passed on; this always returns 0.
    return 0;
}

void LControl::OnFontChanged() {}

// -- Conditions and visibility -----------------------------------------------

bool LControl::IsEnabled(bool withAncestors) const
{
    // Checks this control and, when asked, each ancestor; a control without a layout descriptor
    // counts as disabled.
    for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
        if (!control->m_layoutDescriptor || !control->m_layoutDescriptor->GetEnabled())
            return false;
        if (!withAncestors)
            break;
    }
    return true;
}

std::uint32_t LControl::GetConditions() const
{
    std::uint32_t word = 0;
    const bool flags[] = {m_hasFocus,    m_containsFocus, m_hover,       m_capture,     m_pressed[0],
                          m_pressed[1],  m_pressed[2],    m_dragging[0], m_dragging[1], m_dragging[2]};
    for (std::uint32_t bit = 0; bit < std::size(flags); ++bit) {
        if (flags[bit])
            word |= 1u << bit;
    }
    // IsEnabled(true) and IsVisible(1) in one walk up the tree.
    bool enabled = true;
    bool visible = true;
    // The walk stops early once both answers are false. Visibility also needs positive width and
    // height at every level.
    for (const LControl* control = this; control != nullptr && (enabled || visible);
         control = control->m_parent.Get()) {
        const LLayoutDescriptor* layout = control->m_layoutDescriptor.Get();
        enabled = enabled && layout != nullptr && layout->GetEnabled();
        visible = visible && layout != nullptr && layout->GetIsVisible() && control->m_placement.width > 0 &&
                  control->m_placement.height > 0;
    }
    if (enabled)
        word |= kEnabled;
    if (visible)
        word |= kVisible;
    if (m_hover || m_hoverHighlight)
        word |= kHoverLook;
    return word;
}

void LControl::OnConditionsChanged(const RCPtr<LConditionsParam>&) {}

void LControl::UpdateConditions()
{
    const std::uint32_t word = GetConditions();
    // m_conditions is one payload object reused for every condition notification, so a handler
    // that keeps it sees later changes.
    const std::uint32_t previous = static_cast<std::uint32_t>(m_conditions->GetCurrent());
    if (word == previous)
        return;
    // Held: a handler below may release the control's last outside holder.
    const RCPtr<LControl> self(this);
    m_conditions->SetPrevious(static_cast<std::int32_t>(previous));
    m_conditions->SetCurrent(static_cast<std::int32_t>(word));
    m_conditions->SetPoint(m_pressPoint);
    const std::uint32_t changed = word ^ previous;

    // Only a control with its own cursor swaps it. Gaining hover saves the root cursor and sets
    // this one; losing hover, or losing capture while not hovered, restores it. Capture keeps the
    // cursor while the pointer is outside.
    if (m_cursor != 0) {
        const bool hoverGained = (word & kHover) && !(previous & kHover);
        const bool hoverLost = !(word & kHover) && (previous & kHover);
        const bool captureLost = !(word & kCapture) && (previous & kCapture);
        if (hoverGained && !m_capture)
            m_savedCursor = SetRootCursor(m_cursor);
        else if ((hoverLost && !m_capture) || (captureLost && !m_hover))
            SetRootCursor(m_savedCursor);
    }
    // The drag ends before handlers run and begins only after they have run.
    if (m_dragMode != 0 && (previous & kLeftDragging) && !(word & kLeftDragging))
        EndDrag();

    OnConditionsChanged(m_conditions);
    // The general notification goes first, then the specific ones in table order; for example,
    // gaining focus while becoming enabled sends the general one, then has-focus, then enabled.
    Distribute(LNotification::Create(u"NID_CONDITION_CHANGE", m_conditions));
    for (const ConditionNotification& notification : kConditionNotifications) {
        if (changed & notification.bits)
            Distribute(LNotification::Create(notification.id, m_conditions));
    }

    if (m_dragMode != 0 && (word & kLeftDragging) && !(previous & kLeftDragging))
        BeginDrag();

    const bool visibilityChanged = (changed & kVisible) != 0;
    const bool captureLost = !(word & kCapture) && (previous & kCapture);
    // Hover is retested when a hovered, uncaptured control stops being visible, or when capture
    // ends away from the control.
    if ((m_hover && visibilityChanged && !IsVisible(1) && !m_capture) || (captureLost && !m_hover))
        RetestRootHover();

    // Only the enabled and visible bits depend on ancestors, so only their changes reach children.
    if (changed & (kEnabled | kVisible)) {
        for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
            // Counts down and rechecks the bound because a child's handlers may remove children.
            if (i < m_children.GetCount()) {
                const RCPtr<LControl> child = m_children.GetAt(i, 0);
                child->UpdateConditions();
            }
        }
    }
}

bool LControl::SetVisible(bool visible)
{
    // Without a layout descriptor nothing changes.
    if (!m_layoutDescriptor)
        return IsVisible(1);
    if (visible == m_layoutDescriptor->GetIsVisible())
        return IsVisible(1);
    const RCPtr<LControl> self(this);
    // Hiding repaints the area before the flag flips; showing repaints after it.
    if (!visible) {
        Invalidate({0, 0, m_placement.width, m_placement.height}, m_layoutDescriptor->GetClipToParent());
        InvalidateUnclipped();
    }
    m_layoutDescriptor->SetIsVisible(visible);
    if (visible) {
        // A newly shown focus stop takes focus when its parent has it.
        if (m_parent && m_parent->m_hasFocus && IsFocusStop())
            SetFocus(true);
        Invalidate({0, 0, m_placement.width, m_placement.height}, m_layoutDescriptor->GetClipToParent());
        InvalidateUnclipped();
    } else if ((m_hasFocus || m_containsFocus) && m_parent) {
        m_parent->SetFocus(true);
    }
    UpdateConditions();
    return IsVisible(1);
}

// -- Idle requests -----------------------------------------------------------

HRESULT LControl::BeginIdleRequest()
{
    // Requests are counted, and only the first one registers. Begin, begin, end, end registers
    // once and unregisters on the last end. A failed registration resets the count to 0.
    if (m_idleRequests++ > 0)
        return 0;
    const HRESULT result = RegisterIdleHandler();
    if (result < 0)
        m_idleRequests = 0;
    return result;
}

HRESULT LControl::EndIdleRequest()
{
    // An end without a begin has nothing to undo; the count stays at 0.
    if (m_idleRequests <= 0)
        return 0;
    // Post-decrement: unregisters only when the count was 1 before this end.
    if (m_idleRequests-- != 1)
        return 0;
    return UnregisterIdleHandler();
}

// Registers again every control in this subtree that still has requests, and clears the count of
// any whose registration fails.
void LControl::ReregisterIdle()
{
    if (m_idleRequests > 0 && RegisterIdleHandler() < 0)
        m_idleRequests = 0;
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        const RCPtr<LControl> child = m_children.GetAt(i, 0);
        child->ReregisterIdle();
    }
}

void LControl::OnIdle() {}

} // namespace HV
