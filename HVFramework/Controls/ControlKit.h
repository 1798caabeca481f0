// What the standard controls share beyond the control base: the handler
// table of one class level, finding a named part of a required class, a
// flag set for a scope, rule edits on one axis, the choice of a look from
// the control's state, the hold-and-repeat clock and the value held back
// while a drag runs.
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/LayoutRules.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/RCPtr.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace HV {

// Whether the change a conditions record reports switched a condition bit
// on, or off.
inline bool CameOn(const LConditionsParam& record, std::uint32_t bit)
{
    return (static_cast<std::uint32_t>(record.GetCurrent()) & bit) != 0 &&
           (static_cast<std::uint32_t>(record.GetPrevious()) & bit) == 0;
}

inline bool WentOff(const LConditionsParam& record, std::uint32_t bit)
{
    return (static_cast<std::uint32_t>(record.GetCurrent()) & bit) == 0 &&
           (static_cast<std::uint32_t>(record.GetPrevious()) & bit) != 0;
}

// The conditions record a condition-change notification carries, or null.
inline const LConditionsParam* ConditionsOf(const RCPtr<LNotification>& notification)
{
    return notification ? dynamic_cast<const LConditionsParam*>(notification->GetPayload().Get()) : nullptr;
}

// ---------------------------------------------------------------------------
// The handler table of one class level

// A class level's own table from (source, notification) to a member of T.
// The control's notification is offered to the most-derived level first;
// each level's OnNotification and Unregister hand it on through this
// object:
//
//     HRESULT LButton::OnNotification(source, notification)
//     {
//         return m_handlers.Offer(*this, source, notification,
//                                 [&] { return LControl::OnNotification(source, notification); });
//     }
//     HRESULT LButton::Unregister(source, name)
//     {
//         m_handlers.Remove(source, name);
//         return LControl::Unregister(source, name);
//     }
//
// The table exists from the level's Initialize on; before the creator marks
// the control created no level's handlers run.
template <class T>
class ControlHandlerLevel
{
public:
    using Table = LNotificationHandler<T>;

    // The level's table, made on the first call.
    Table& Create(T& owner)
    {
        if (!m_table)
            m_table = new Table(&owner);
        return *m_table;
    }

    Table* Get() const { return m_table.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_table); }

    // Offers the notification to this level's table while the control is
    // created; a non-zero answer ends the chain, otherwise `next` (the base
    // level's dispatch) answers.
    template <class Next>
    HRESULT Offer(const LControl& control, const ConstRCPtr<LNotificationDistributor>& source,
                  const RCPtr<LNotification>& notification, Next&& next)
    {
        if (m_table && control.IsCreated()) {
            // Held: a handler may let go of the last other reference.
            const RCPtr<Table> table = m_table;
            const HRESULT answer = table->Dispatch(source, notification);
            if (answer != 0)
                return answer;
        }
        return next();
    }

    // Removes the pair from this level's table (nothing without one).
    void Remove(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
    {
        if (m_table)
            m_table->RemoveHandler(source, name);
    }

    // Drops the table (its entries refer to the owner's members only).
    void Release() { m_table = nullptr; }

private:
    RCPtr<Table> m_table;
};

// Raises "Failed Result" for a failed handler registration of `function`
// (such as "HV::LButton::Initialize") in `file` (such as "Controls\\Button")
// at `line`; nothing for a result of 0 or more.
void ThrowIfRegistrationFailed(HRESULT result, std::string_view function, std::string_view file, int line);

// ---------------------------------------------------------------------------
// Parts

// The child `name` of `owner` when it is a T; null when there is no such
// child or it is of another class, so that a skin's part of the wrong class
// leaves the feature out just as a missing part does.
template <class T>
RCPtr<T> FindPart(LControl& owner, const String& name)
{
    const RCPtr<LControl>& child = owner.FindChildControl(name);
    return RCPtr<T>(dynamic_cast<T*>(child.Get()));
}

// ---------------------------------------------------------------------------
// Guards

// Sets a flag for the life of a scope and puts back what it held on every
// way out, an exception's included: a control's "busy" or "updating" flag
// left set would silence it for good.
class ScopedFlag
{
public:
    explicit ScopedFlag(bool& flag, bool value = true) : m_flag(flag), m_was(std::exchange(flag, value)) {}
    ~ScopedFlag() { m_flag = m_was; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& m_flag;
    const bool m_was;
};

// ---------------------------------------------------------------------------
// Rule edits

// The control's position and size rules of one axis (0 X, 1 Y); defaults
// without a layout.
struct AxisRules
{
    PositionRule position;
    PlacementRule size;
};
AxisRules GetAxisRules(const LControl& control, int axis);

// Replaces the absolute offset of the axis's position rule, keeping what it
// is measured from, and places the control again. True when the stored
// rules differ from what was asked (SetAxisPlacement's answer).
bool SetAbsolutePosition(LControl& control, int axis, double offset);
// Makes the axis's size the absolute `size` (measured from the control
// itself, no relative part) and places the control again.
bool SetAbsoluteSize(LControl& control, int axis, double size);

// ---------------------------------------------------------------------------
// Looks by state

enum class ControlLookState : std::int32_t {
    Normal = 0,
    Hover = 1,
    Pressed = 2,
    Disabled = 3,
};

// One value's looks: the index per state and what the keyboard focus adds
// to the normal, hover and pressed ones (0: no focus variants).
struct StateLookTable
{
    std::int32_t looks[4];
    std::int32_t focusOffset;

    constexpr std::int32_t Select(ControlLookState state, bool focused) const
    {
        const std::int32_t index = looks[static_cast<std::int32_t>(state)];
        return state != ControlLookState::Disabled && focused ? index + focusOffset : index;
    }
};

// The fourteen looks of a two-valued control (button, list row): off 0-6,
// on 7-13; normal, hover and pressed each with a focus variant three
// further on, and one disabled look.
inline constexpr StateLookTable kOffLooks{{0, 1, 2, 6}, 3};
inline constexpr StateLookTable kOnLooks{{7, 8, 9, 13}, 3};

constexpr std::int32_t SelectTwoValuedLook(bool on, ControlLookState state, bool focused)
{
    return (on ? kOnLooks : kOffLooks).Select(state, focused);
}

// ---------------------------------------------------------------------------
// Hold and repeat

// The clock of an action repeated while a pointer button is held: once at
// the press, then after the first delay, then at every interval. Only time
// during which the action is live (the pointer over its target) counts:
// pausing and resuming do not shift what is left of the current period.
class HoldRepeater
{
public:
    HoldRepeater(double firstDelay, double interval) : m_firstDelay(firstDelay), m_interval(interval) {}

    // Starts the sequence at `now`; the caller acts at once.
    void Start(double now)
    {
        m_running = true;
        m_lastTick = now;
        m_remaining = m_firstDelay;
    }
    void Stop() { m_running = false; }
    bool IsRunning() const { return m_running; }

    // Restarts the clock at `now` without counting the time since the last
    // tick (the pointer came back).
    void Resume(double now) { m_lastTick = now; }

    // One idle pass at `now`: true when the action is due. While not live
    // the time passes uncounted.
    bool Tick(double now, bool live)
    {
        if (!m_running)
            return false;
        const double elapsed = now - m_lastTick;
        m_lastTick = now;
        if (!live)
            return false;
        m_remaining -= elapsed;
        if (m_remaining > 0)
            return false;
        m_remaining = m_interval;
        return true;
    }

    double GetFirstDelay() const { return m_firstDelay; }
    double GetInterval() const { return m_interval; }
    // Owners set the times directly; a change applies from the next period.
    void SetFirstDelay(double seconds) { m_firstDelay = seconds; }
    void SetInterval(double seconds) { m_interval = seconds; }

private:
    double m_firstDelay;
    double m_interval;
    bool m_running = false;
    double m_lastTick = 0;
    double m_remaining = 0;
};

// ---------------------------------------------------------------------------
// A value held back during a drag

// While the user drags a control's thumb, values set from outside would
// fight the pointer: they wait for the drag's end, the last one winning.
// Values outside 0..1 are dropped.
class DeferredDragValue
{
public:
    void BeginDrag()
    {
        m_dragging = true;
        m_pending.reset();
    }
    bool IsDragging() const { return m_dragging; }

    // True when the value was taken over (kept or dropped) because a drag
    // runs; false when the caller applies it now.
    bool Defer(double normalizedValue)
    {
        if (!m_dragging)
            return false;
        if (normalizedValue >= 0 && normalizedValue <= 1)
            m_pending = normalizedValue;
        return true;
    }

    // Ends the drag; the value to apply now, if one came in meanwhile.
    std::optional<double> EndDrag()
    {
        m_dragging = false;
        return std::exchange(m_pending, std::nullopt);
    }

private:
    bool m_dragging = false;
    std::optional<double> m_pending;
};

// ---------------------------------------------------------------------------
// Small shared behaviour

// The application clock in seconds; 0 without an application.
double ApplicationTime();

// A create parameter of the control's descriptor read as a truth value
// (lower-cased, "true"); nullopt when the control has no such parameter.
std::optional<bool> ReadFlagParameter(const LControl& control, const char16_t* id);

// The tool tip of a control that shows a text: its whole text when the look
// cuts it off, otherwise `fallback` (its "TOOLTIP" entry).
String TruncatedTextToolTip(LControl& control, const String& fallback);

// The bitmap becomes the image of every existing look of the control
// (stretched); null clears the images.
void SetImageOfEveryLook(LControl& control, const ConstRCPtr<LBitmap>& bitmap);

} // namespace HV
