/*
 * Carries out the splitter bar's drag and resize rules. When the left-drag condition rises, the
 * bar starts an axis drag on its working axis. BeginDrag finds the neighbour that the bar's
 * position names, pins the bar where it stands and works out the pointer's range from the natural
 * and maximum sizes of the neighbour and of later siblings. Each drag step sets the neighbour's
 * size to its starting size plus the drag delta, and EndDrag makes the bar's position name the
 * neighbour again. On a parent resize the same limits are worked out again, and the neighbour is
 * resized to bring a bar outside them back to the nearest limit.
 */
#include "Controls/Splitter.h"

#include "Application/FrameworkApp.h"
#include "Controls/ControlKit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace HV {
namespace {

constexpr std::uint32_t kCapture = 0x0008;
constexpr std::uint32_t kLeftDragging = 0x0080;
constexpr std::int32_t kAxisDrag = 3;
// Unbounded: the largest double below which every integer is exact.
constexpr double kUnbounded = 4503599627370496.0;  // 2^52
// A sibling whose limits change its size by no more than this does not
// stand at a limit.
constexpr double kAtLimitTolerance = 2.220446049250313e-15;

// The control's position and extent on one axis within its parent.
double PositionOn(const LControl& control, int axis)
{
    // Axis 0 picks the rectangle's x and axis 1 its y, matching the axis numbers that WorkingAxis
    // returns.
    const RectT<double>& rect = control.GetPlacementRectangle();
    return PointT<double>{rect.x, rect.y}.GetAxis(axis);
}

double ExtentOn(const LControl& control, int axis)
{
    const RectT<double>& rect = control.GetPlacementRectangle();
    return PointT<double>{rect.width, rect.height}.GetAxis(axis);
}

} // namespace

LSplitterBase::LSplitterBase(const RCPtr<LControl>& parent, const String& name, std::int32_t orientation)
    : LControl(parent, name, false), m_axis(orientation)
{
}

LSplitterBase::~LSplitterBase() = default;

LSplitterH::LSplitterH(const RCPtr<LControl>& parent, const String& name, bool) : LSplitterBase(parent, name, 0) {}

LSplitterV::LSplitterV(const RCPtr<LControl>& parent, const String& name, bool) : LSplitterBase(parent, name, 1) {}

HRESULT LSplitterBase::Initialize()
{
    const HRESULT base = LControl::Initialize();
    // Orientation 0, the bar dragged up and down, gets the north-south sizing cursor; any other
    // orientation gets the west-east one.
    SetCursor(GetCursorByName(m_axis == 0 ? u"UI_CURSOR_SIZE_NS" : u"UI_CURSOR_SIZE_WE"));
    return base;
}

void LSplitterBase::UpdateLook()
{
    // Look 6 when disabled. Otherwise look 2 while the bar is dragged under the pointer, and look
    // 1 while it is dragged elsewhere or hovered without capture, else 0. Focus adds 3, so a
    // focused bar dragged under the pointer shows look 5.
    std::int32_t look = 0;
    if (!IsEnabled(true)) {
        look = 6;
    } else {
        const std::uint32_t conditions = GetConditions();
        const bool dragging = (conditions & kCapture) != 0 && (conditions & kLeftDragging) != 0;
        if (dragging && IsHovered())
            look = 2;
        else if (dragging || (IsHovered() && !HasCapture()))
            look = 1;
        if (HasFocus())
            look += 3;
    }
    SelectLook(look);
}

void LSplitterBase::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    const auto current = static_cast<std::uint32_t>(record->GetCurrent());
    const auto previous = static_cast<std::uint32_t>(record->GetPrevious());
    // Only the rising edge of the left-drag condition starts the axis drag, with a one-bit mask
    // for the working axis (1u << 0 for X, 1u << 1 for Y). The falling edge drops the neighbour.
    if ((current & kLeftDragging) != 0 && (previous & kLeftDragging) == 0)
        SetDragMode(kAxisDrag, 1u << WorkingAxis(m_axis));
    else if ((current & kLeftDragging) == 0 && (previous & kLeftDragging) != 0)
        m_neighbour = nullptr;
    UpdateLook();
}

void LSplitterBase::LimitBySiblings(double p, bool atLimitOnly, Limits& limits)
{
    const RCPtr<LControl> parent = GetParent();
    const RCPtr<LLayoutDescriptor>& own = GetLayoutDescriptor();
    if (!parent || !own)
        return;
    const int w = WorkingAxis(m_axis);
    ChildControlList& siblings = parent->GetChildren();
    for (std::uint32_t i = 0; i < siblings.GetCount(); ++i) {
        const RCPtr<LControl> sibling = siblings.GetAt(i, 0);
        const RCPtr<LLayoutDescriptor>& layout = sibling->GetLayoutDescriptor();
        // Only siblings laid out after the bar count, and among them only those whose size rule,
        // or whose position rule when the size is not self-referenced, names the bar.
        if (sibling.Get() == this || !layout || layout->GetLayoutOrder() <= own->GetLayoutOrder())
            continue;
        const AxisRules rules = GetAxisRules(*sibling, w);
        const bool sizeNamesBar = rules.size.kind == SizeReferenceNamed && rules.size.name == GetName();
        const bool positionNamesBar = rules.position.kind == PositionReferenceNamed &&
                                      rules.position.name == GetName() && rules.size.kind != SizeReferenceSelf;
        if (!sizeNamesBar && !positionNamesBar)
            continue;
        const double r = sizeNamesBar ? rules.size.rel : rules.position.rel;
        double t = ExtentOn(*sibling, w);
        // The sibling's size comes again from its layout rules alone. If its own minimum and
        // maximum change that size by no more than the tolerance, the sibling is not held at a
        // limit and is skipped; otherwise the unclamped size t is used below.
        if (atLimitOnly) {
            RectT<double> rect;
            ComputePlacement(ConstRCPtr<LLayoutDescriptor>(layout.Get()), parent, {}, {}, {}, rect);
            PointT<double> position{rect.x, rect.y};
            PointT<double> size{rect.width, rect.height};
            t = size.GetAxis(w);
            sibling->ApplyMinSize(position, size);
            sibling->ApplyMaxSize(position, size);
            if (std::fabs(size.GetAxis(w) - t) <= kAtLimitTolerance)
                continue;
        }
        const double n = sibling->GetNaturalSize().GetAxis(w);
        const double maximum = sibling->GetMaximumSize().GetAxis(w);
        // With a relative part, the bar may advance at most t - n and retreat at most maximum - t;
        // with none the directions swap. For p 200, t 150, n 100 and maximum 300, the upper limit
        // is at most 250 and the lower at least 50. A maximum of 0 or less sets no bound.
        if (r != 0) {
            limits.upper = std::min(limits.upper, p + (t - n));
            if (maximum > 0)
                limits.lower = std::max(limits.lower, p - (maximum - t));
        } else {
            limits.lower = std::max(limits.lower, p - (t - n));
            if (maximum > 0)
                limits.upper = std::min(limits.upper, p + (maximum - t));
        }
    }
}

void LSplitterBase::BeginDrag()
{
    const int w = WorkingAxis(m_axis);
    const double p = PositionOn(*this, w);
    // The limits start at 0 and kUnbounded, so a bar with no neighbour and no named siblings is
    // held only at 0.
    Limits limits{0, kUnbounded};
    m_neighbour = nullptr;
    const RCPtr<LControl> parent = GetParent();
    AxisRules own = GetAxisRules(*this, w);
    if (parent && own.position.kind == PositionReferenceNamed)
        m_neighbour = parent->FindChildControl(own.position.name);
    // The neighbour's rules are read before anything moves, because each drag step is measured
    // from this starting size.
    if (m_neighbour) {
        m_savedAbs = own.position.abs;
        m_savedRel = own.position.rel;
        // Pinned where it stands, so that it no longer moves with the
        // neighbour while the neighbour follows the pointer.
        own.position.kind = PositionReferenceClient;
        own.position.rel = 0;
        own.position.abs = p;
        SetAxisPlacement(w, own.position, own.size);
        const AxisRules neighbour = GetAxisRules(*m_neighbour, w);
        m_neighbourPosition = neighbour.position.abs;
        m_neighbourSize = neighbour.size.abs;
        const double n = m_neighbour->GetNaturalSize().GetAxis(w);
        const double m = m_neighbour->GetMaximumSize().GetAxis(w);
        // Moving the bar back shrinks the neighbour to at most its natural size; moving it forward
        // grows it up to a positive maximum.
        limits.lower = std::max(limits.lower, p - (m_neighbourSize - n));
        if (m > 0)
            limits.upper = std::min(limits.upper, p + (m - m_neighbourSize));
    }
    LimitBySiblings(p, false, limits);
    // From bar positions to pointer positions.
    const double grip = GetPressPoint().GetAxis(w) - p;
    // A bar at 200 pressed at 204 has grip 4, so bar limits 50..250 become a pointer range of
    // 54..254.
    m_dragMinimum = limits.lower + grip;
    m_dragMaximum = limits.upper + grip;
    LControl::BeginDrag();
}

void LSplitterBase::OnDragStep(const ConstRCPtr<LPointWithModifiersParam>&)
{
    if (!m_neighbour)
        return;
    const int w = WorkingAxis(m_axis);
    AxisRules rules = GetAxisRules(*m_neighbour, w);
    // The size is the starting size plus the whole delta, not the last size plus a step, so steps
    // never add up twice.
    rules.size.abs = m_neighbourSize + m_dragDelta.GetAxis(w);
    m_neighbour->SetAxisPlacement(w, rules.position, rules.size);
}

void LSplitterBase::EndDrag()
{
    // Puts back the position rule that BeginDrag replaced, naming the neighbour with the saved
    // relative and absolute parts, so the bar follows the neighbour's new size again.
    if (m_neighbour) {
        const int w = WorkingAxis(m_axis);
        AxisRules own = GetAxisRules(*this, w);
        own.position.kind = PositionReferenceNamed;
        own.position.name = m_neighbour->GetName();
        own.position.rel = m_savedRel;
        own.position.abs = m_savedAbs;
        SetAxisPlacement(w, own.position, own.size);
    }
    LControl::EndDrag();
}

void LSplitterBase::GetDragRange(RectT<double>& range)
{
    // Only the working axis's start and span are written; the other axis of `range` keeps what the
    // caller passed.
    if (WorkingAxis(m_axis) == 0) {
        range.x = m_dragMinimum;
        range.width = m_dragMaximum - m_dragMinimum;
    } else {
        range.y = m_dragMinimum;
        range.height = m_dragMaximum - m_dragMinimum;
    }
}

HRESULT LSplitterBase::OnParentResized(std::int32_t width, std::int32_t height)
{
    // Keeps the bar referenced while the base class and the neighbour are resized.
    const RCPtr<LControl> self(this);
    LControl::OnParentResized(width, height);
    const int w = WorkingAxis(m_axis);
    const double p = PositionOn(*this, w);
    Limits limits{0, kUnbounded};
    RCPtr<LControl> neighbour;
    const RCPtr<LControl> parent = GetParent();
    const AxisRules own = GetAxisRules(*this, w);
    if (parent && own.position.kind == PositionReferenceNamed)
        neighbour = parent->FindChildControl(own.position.name);
    if (neighbour) {
        const double s = GetAxisRules(*neighbour, w).size.abs;
        const double n = neighbour->GetNaturalSize().GetAxis(w);
        const double m = neighbour->GetMaximumSize().GetAxis(w);
        limits.lower = std::max(limits.lower, p - (s - n));
        if (m > 0)
            limits.upper = std::min(limits.upper, p + (m - s));
    }
    // Here siblings count only when their own size limits hold them.
    LimitBySiblings(p, true, limits);
    // Limits that cross, when the parent is too small for every rule, are swapped so that the bar
    // is still pulled into the span between them.
    if (limits.lower > limits.upper)
        std::swap(limits.lower, limits.upper);
    // For p 300 and limits 50..250, d is -50 and the neighbour shrinks by 50. A bar without a
    // neighbour stays put, and the result is always 0.
    double d = 0;
    if (p < limits.lower)
        d = limits.lower - p;
    else if (p > limits.upper)
        d = limits.upper - p;
    if (d != 0 && neighbour) {
        AxisRules rules = GetAxisRules(*neighbour, w);
        rules.size.abs += d;
        neighbour->SetAxisPlacement(w, rules.position, rules.size);
    }
    return 0;
}

} // namespace HV
