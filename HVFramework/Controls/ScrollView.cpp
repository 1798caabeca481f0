/*
 * Scrolls child controls inside a view whose content rect is smaller than the client extent, using
 * optional "hBar" and "vBar" scrollbar parts and a "corner" part that can size them. The extent is
 * set directly or taken from the children's far edges (auto mode bit 1 for width, 2 for height).
 * LayoutScrollBars decides which bars show, and UpdateScrollBarRanges maps the extent and visible
 * size into each bar's range, thumb and steps. Bar values come back through OnScrollBarValueChange
 * as a scroll offset, and ScrollRenderCache writes offsets back into the bars with their
 * notification switched off. The flags m_layingOutBars, m_changingOffset and m_inLayoutUpdate keep
 * MarkChildDirty from re-entering the layout.
 */
#include "Controls/ScrollView.h"

#include "ControlBase/Descriptors.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Scrollbar.h"

#include <algorithm>
#include <cmath>

namespace HV {
namespace {

// Differences in extent below this count as no change in SetClientExtent.
constexpr double kExtentTolerance = 2.220446049250313e-15;
// The extent of an axis without content to scroll: unbounded.
constexpr double kUnbounded = 4503599627370496.0;  // 2^52

// Bits of a wheel event's modifiers: with Shift a wheel step moves a page, and with Alt the
// vertical wheel drives the horizontal bar when both bars show.
constexpr std::int32_t kModifierShift = 0x08;
constexpr std::int32_t kModifierAlt = 0x40;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double RoundHalfAway(double v)
{
    return std::trunc(v < 0 ? v - 0.5 : v + 0.5);
}

// Compares the lowered, trimmed text with "true".
bool IsTrueText(const String& text)
{
    return text.ToLower().Trim() == u"true";
}

// False for a control without a layout descriptor.
bool IsDockedOn(const LControl& control, int axis)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return layout && layout->Axis(axis).position.docked;
}

// A row mode with a row height below one pixel would divide by zero: such
// a view counts rows of one pixel.
double RowHeightOf(std::int32_t rowHeight)
{
    return rowHeight >= 1 ? static_cast<double>(rowHeight) : 1.0;
}

} // namespace

LScrollView::LScrollView(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

LScrollView::~LScrollView() = default;

// A part counts only when it exists and is visible, and only such bars take room from the content
// rect.
bool LScrollView::IsPartUsable(const LControl* part)
{
    return part != nullptr && part->IsVisible(0);
}

// -- Creation ----------------------------------------------------------------

HRESULT LScrollView::Initialize()
{
    const HRESULT result = LControl::Initialize();
    // On a base failure the handler table and the bars stay unset.
    if (result < 0)
        return result;
    // The handler table must exist before BindScrollBars, which registers the bars' value changes
    // in it.
    m_scrollViewHandler.Create(*this);
    m_corner = FindChildControl(u"corner");
    m_horizontalBar = FindPart<LScrollbar>(*this, u"hBar");
    m_verticalBar = FindPart<LScrollbar>(*this, u"vBar");
    BindScrollBars();
    return 0;
}

void LScrollView::BindScrollBars()
{
    // The thicknesses from before are kept so that a bar measuring 0 under a new skin can fall
    // back on them.
    const double knownWidth = m_verticalBarWidth;
    const double knownHeight = m_horizontalBarHeight;
    m_verticalBarWidth = 0;
    m_horizontalBarHeight = 0;
    // A corner with a layout gives both thicknesses from its absolute sizes, for example 16 by 16.
    // Otherwise each bar's own width or height across is used.
    if (m_corner) {
        const RCPtr<LControlDescriptor>& descriptor = m_corner->GetControlDescriptor();
        if (descriptor && descriptor->GetLayout()) {
            m_verticalBarWidth = descriptor->GetLayout()->Axis(0).size.abs;
            m_horizontalBarHeight = descriptor->GetLayout()->Axis(1).size.abs;
        }
    }
    const auto bind = [this](const RCPtr<LScrollbar>& bar, double& thickness, bool vertical) {
        if (!bar)
            return;
        // Registered once: a descriptor applied again keeps the
        // registrations and only re-reads the thickness.
        if (!IsCreated() && m_scrollViewHandler)
            m_scrollViewHandler.Get()->Register(&LScrollView::OnScrollBarValueChange,
                                                ConstRCPtr<LNotificationDistributor>(bar.Get()), u"NID_VALUE_CHANGE", 0);
        if (thickness == 0)
            thickness = vertical ? bar->GetPlacementRectangle().width : bar->GetPlacementRectangle().height;
    };
    bind(m_horizontalBar, m_horizontalBarHeight, false);
    bind(m_verticalBar, m_verticalBarWidth, true);
    // A bar hidden when a new skin comes measures 0 across: it keeps the
    // thickness it had, or it could never show again.
    if (m_verticalBarWidth == 0)
        m_verticalBarWidth = knownWidth;
    if (m_horizontalBarHeight == 0)
        m_horizontalBarHeight = knownHeight;
    // Lays the bars out again with the thicknesses just read.
    LayoutScrollBars();
}

HRESULT LScrollView::ReadCreateParameters()
{
    const HRESULT result = LControl::ReadCreateParameters();
    const RCPtr<LStringTable> parameters =
        m_controlDescriptor ? m_controlDescriptor->GetCreateParams() : RCPtr<LStringTable>();
    if (parameters) {
        String text;
        // AUTO_CLIENT_EXTENT_X alone gives mode 1, Y alone mode 2, and both give 3. A missing or
        // non-true value adds nothing.
        const bool autoX = parameters->GetString(u"AUTO_CLIENT_EXTENT_X", text) && IsTrueText(text);
        text.Empty();
        const bool autoY = parameters->GetString(u"AUTO_CLIENT_EXTENT_Y", text) && IsTrueText(text);
        m_autoExtentMode = (autoX ? 1 : 0) + (autoY ? 2 : 0);
        // Extras from an earlier SetAutoClientExtent are dropped, so the extent is exactly the
        // children's.
        m_extraWidth = 0;
        m_extraHeight = 0;
        UpdateClientExtent();
    }
    return result;
}

HRESULT LScrollView::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    // Before creation only the base applies it: there are no bars to rebind yet.
    if (!IsCreated())
        return LControl::ApplyDescriptor(descriptor);
    // A new skin: the children's extent is not taken while the descriptor
    // changes them, only once the bars are bound again.
    const std::int32_t mode = m_autoExtentMode;
    // Auto mode is off while the descriptor changes the children, then restored and applied once
    // the bars are bound again.
    m_autoExtentMode = 0;
    const HRESULT result = LControl::ApplyDescriptor(descriptor);
    BindScrollBars();
    m_autoExtentMode = mode;
    UpdateClientExtent();
    LayoutScrollBars();
    // Closes the pass with one more extent update and bar layout.
    EndLayoutUpdate();
    return result;
}

// -- Client extent -------------------------------------------------------------

int LScrollView::SetClientExtent(double width, double height)
{
    // Returns 1 when both axes are unchanged within the tolerance, so no notification goes out.
    if (std::fabs(width - m_clientExtent.x) < kExtentTolerance &&
        std::fabs(height - m_clientExtent.y) < kExtentTolerance)
        return 1;
    // Keeps the view referenced until the call returns, whatever the notified receivers do.
    const RCPtr<LControl> self(this);
    m_clientExtent = {width, height};
    UpdateScrollBars();
    Distribute(LNotification::Create(u"NID_CLIENT_EXTENT_CHANGE", nullptr));
    return 0;
}

int LScrollView::SetAutoClientExtent(std::int32_t mode, std::int32_t extraWidth, std::int32_t extraHeight)
{
    m_autoExtentMode = mode;
    m_extraWidth = extraWidth;
    m_extraHeight = extraHeight;
    UpdateClientExtent();
    return 0;
}

int LScrollView::UpdateClientExtent()
{
    // Mode 0 leaves the extent to SetClientExtent and returns 1. A mode outside 1 to 3 changes
    // nothing and returns 0.
    if (m_autoExtentMode == 0)
        return 1;
    if (m_autoExtentMode < 1 || m_autoExtentMode > 3)
        return 0;
    // Example: children reaching x = 300 with an extra width of 20 give 320. Mode 1 takes that
    // width and keeps the current height.
    const PointT<LONG> children = GetChildrenExtent();
    const double width = static_cast<double>(children.x) + m_extraWidth;
    const double height = static_cast<double>(children.y) + m_extraHeight;
    switch (m_autoExtentMode) {
    case 1:
        return SetClientExtent(width, m_clientExtent.y);
    case 2:
        return SetClientExtent(m_clientExtent.x, height);
    default:
        return SetClientExtent(width, height);
    }
}

// The furthest right and bottom child edges, ignoring each axis on which a child is docked (frame
// parts such as the bars). No children, or edges below 0, give 0.
PointT<LONG> LScrollView::GetChildrenExtent() const
{
    LONG width = 0;
    LONG height = 0;
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        const LControl& child = *m_children.GetAt(i, 0);
        const RectT<LONG> rect = child.GetPlacementRectangle().ToLong();
        if (!IsDockedOn(child, 0))
            width = std::max(width, rect.x + rect.width);
        if (!IsDockedOn(child, 1))
            height = std::max(height, rect.y + rect.height);
    }
    return {width, height};
}

// -- Bars ------------------------------------------------------------------------

void LScrollView::UpdateScrollBars()
{
    // The control base keeps no render cache to refit.
    LayoutScrollBars();
}

void LScrollView::OnContentRectChanged() {}

void LScrollView::OnScrollBarShown(int) {}

PointT<double> LScrollView::GetScrollBarSizes() const
{
    // With a corner its size stands for both bars. Since ShowScrollBar sets a hidden bar's size to
    // 0, a size above 0 means a bar is shown.
    if (m_corner)
        return {m_corner->GetPlacementRectangle().width, m_corner->GetPlacementRectangle().height};
    return {m_verticalBar ? m_verticalBar->GetPlacementRectangle().width : 0.0,
            m_horizontalBar ? m_horizontalBar->GetPlacementRectangle().height : 0.0};
}

int LScrollView::LayoutScrollBars()
{
    // A call made while the bars are being laid out returns 1 and does nothing.
    if (m_layingOutBars)
        return 1;
    m_layingOutBars = true;
    const RCPtr<LControl> self(this);
    const PointT<double> sizes = GetScrollBarSizes();
    const bool verticalWas = sizes.x > 0;
    const bool horizontalWas = sizes.y > 0;

    RectT<double> before;
    GetContentRect(before);
    // The area there is with no bar shown.
    const double width = before.width + (verticalWas ? m_verticalBarWidth : 0);
    const double height = before.height + (horizontalWas ? m_horizontalBarHeight : 0);

    UpdateClientExtent();
    // Example with a bare area of 200 by 100, bars 16 thick and an extent of 210 by 95: vertical
    // 95 > 100 fails, horizontal 210 > 200 holds, then the check below gives 95 > 84, so both bars
    // show.
    bool needVertical = m_clientExtent.y > height;
    const bool needHorizontal = m_clientExtent.x > width - (needVertical ? m_verticalBarWidth : 0);
    // The horizontal bar takes height that the content may then miss.
    if (needHorizontal && !needVertical)
        needVertical = m_clientExtent.y > height - m_horizontalBarHeight;
    ShowScrollBar(1, needVertical);
    ShowScrollBar(0, needHorizontal);
    UpdateScrollBarRanges();

    // The hooks run only for a bar whose visibility changed and when the content rect moved or
    // resized.
    if (IsPartUsable(m_verticalBar.Get()) != verticalWas)
        OnScrollBarShown(1);
    if (IsPartUsable(m_horizontalBar.Get()) != horizontalWas)
        OnScrollBarShown(0);
    RectT<double> after;
    GetContentRect(after);
    if (after.x != before.x || after.y != before.y || after.width != before.width || after.height != before.height)
        OnContentRectChanged();

    // Taken again after the bars have changed size, which can move the children.
    UpdateClientExtent();
    m_layingOutBars = false;
    return 0;
}

void LScrollView::ShowScrollBar(int axis, bool show)
{
    const RCPtr<LScrollbar>& bar = axis == 0 ? m_horizontalBar : m_verticalBar;
    // Nothing happens without the bar, when it is already in the wanted state, or when the target
    // has no layout.
    if (!bar || IsPartUsable(bar.Get()) == show)
        return;
    // The skin may size the bars from the corner: then the corner's size
    // shows and hides them.
    LControl& target = m_corner ? *m_corner : static_cast<LControl&>(*bar);
    const RCPtr<LLayoutDescriptor>& layout = target.GetLayoutDescriptor();
    if (!layout)
        return;
    // A bar shows through its size across its own axis: the horizontal bar through its height and
    // the vertical bar through its width. The thickness is truncated to whole pixels, and hiding
    // sets it to 0.
    const int across = axis == 0 ? 1 : 0;
    const double thickness = axis == 0 ? m_horizontalBarHeight : m_verticalBarWidth;
    PositionRule position;
    PlacementRule size;
    layout->GetPlacement(across, position, size);
    size.kind = SizeReferenceSelf;
    size.abs = show ? std::trunc(thickness) : 0;
    target.SetAxisPlacement(across, position, size);
}

void LScrollView::UpdateScrollBarRanges()
{
    const RCPtr<LControl> self(this);
    for (int axis = 0; axis < 2; ++axis) {
        const RCPtr<LScrollbar> bar = axis == 0 ? m_horizontalBar : m_verticalBar;
        // Bars that have been removed from their parent are skipped.
        if (!bar || !bar->GetParent())
            continue;
        RectT<double> content;
        GetContentRect(content);
        const double visible = axis == 0 ? content.width : content.height;
        const double extent = axis == 0 ? m_clientExtent.x : m_clientExtent.y;

        // In row mode the vertical bar counts whole rows. Example: extent 1000, rows of 20 and
        // content 200 give 50 rows with 10 shown. That makes the line step 1/40, the page 0.25,
        // the visible fraction 0.2 and the range 0 to 40, with the old row clamped to 40.
        if (axis == 1 && m_rowMode != 0) {
            const double rowHeight = RowHeightOf(m_rowHeight);
            const double rows = std::trunc(extent / rowHeight);
            const double shown = std::trunc(content.height / rowHeight);
            const double line = rows > shown ? 1.0 / (rows - shown) : 1.0;
            bar->m_lineStep = line;
            bar->m_pageStep = std::min(shown * line, 1.0);
            bar->m_visibleFraction = rows > shown ? shown / rows : 1.0;
            bar->SizeThumb();
            const double old = bar->NormalizedToValue(bar->GetValue());
            bar->SetValueRange(0, std::max(rows - shown, 0.0), 0);
            bar->SetValue(bar->ValueToNormalized(std::min(old, rows - shown)));
            continue;
        }

        float fraction = 1;
        float page = 1;
        // Example: visible 200 of an extent of 800 gives a thumb fraction of 0.25, a page of 200 /
        // 600 (about 0.333) and a line of a tenth of that. Content that fits keeps 1 for both the
        // fraction and the page.
        if (visible < extent) {
            fraction = static_cast<float>(visible / extent);
            page = std::clamp(static_cast<float>(visible / (extent - visible)), 0.0f, 1.0f);
        }
        bar->SetValueRange(0, extent - visible, 0);
        bar->m_visibleFraction = fraction;
        bar->SizeThumb();
        bar->m_pageStep = page;
        bar->m_lineStep = page / 10.0;
        // The bar's normalized value sets the pixel offset: round(600 * 0.5) = 300. The offset is
        // applied only when it differs, and is never below 0.
        const double offset = std::max(RoundHalfAway((extent - visible) * bar->GetValue()), 0.0);
        if (offset != m_clientOffset.GetAxis(axis)) {
            PointT<double> next = m_clientOffset;
            next.GetAxis(axis) = offset;
            SetScrollOffset(next);
        }
    }
}

HRESULT LScrollView::OnScrollBarValueChange(const ConstRCPtr<LNotificationDistributor>& source,
                                            const RCPtr<LNotification>&)
{
    const LNotificationDistributor* sender = source.Get();
    const bool horizontal = m_horizontalBar && sender == static_cast<LNotificationDistributor*>(m_horizontalBar.Get());
    const bool vertical = m_verticalBar && sender == static_cast<LNotificationDistributor*>(m_verticalBar.Get());
    // Notifications from other sources, and from these bars, return 1.
    if (!horizontal && !vertical)
        return 1;
    const LScrollbar& bar = horizontal ? *m_horizontalBar : *m_verticalBar;
    const double value = bar.NormalizedToValue(bar.GetValue());
    PointT<double> offset = m_clientOffset;
    // Row mode snaps the offset to whole rows: 3.7 rows of 20 pixels give 60.
    if (horizontal)
        offset.x = RoundHalfAway(value);
    else if (m_rowMode != 0)
        offset.y = std::trunc(value) * RowHeightOf(m_rowHeight);
    else
        offset.y = RoundHalfAway(value);
    SetScrollOffset(offset);
    return 1;
}

void LScrollView::SetBarValueQuietly(LScrollbar& bar, double value)
{
    typename LNotificationHandler<LScrollView>::HandlerEntry entry;
    std::uint32_t flags = 0;
    const ConstRCPtr<LNotificationDistributor> source(&bar);
    // Without its registration (a failed one, or before Initialize) the bar
    // cannot feed back anyway.
    LNotificationHandler<LScrollView>* table = m_scrollViewHandler.Get();
    // Without a registration for the bar's value change the value is set directly.
    if (table == nullptr || table->FindHandler(source, u"NID_VALUE_CHANGE", entry, flags) < 0) {
        bar.SetValue(value);
        return;
    }
    // The view's handling of the bar's value change is switched off around the set, so the new
    // value does not come back as a new offset.
    const CAutoNotificationDisabler<LScrollView> quiet(ConstRCPtr<LNotificationHandler<LScrollView>>(table), source,
                                                       u"NID_VALUE_CHANGE");
    bar.SetValue(value);
}

void LScrollView::ScrollRenderCache(const PointT<double>& oldOffset, const PointT<double>& newOffset)
{
    const RCPtr<LControl> self(this);
    RectT<double> content;
    GetContentRect(content);
    for (int axis = 0; axis < 2; ++axis) {
        const RCPtr<LScrollbar> bar = axis == 0 ? m_horizontalBar : m_verticalBar;
        if (!bar)
            continue;
        const double extent = axis == 0 ? m_clientExtent.x : m_clientExtent.y;
        const double size = axis == 0 ? content.width : content.height;
        // Offsets become normalized values: a range of 800 - 200 = 600 at offset 150 gives 0.25. A
        // range of 0 gives 0.
        const double range = std::max(extent - size, 0.0);
        SetBarValueQuietly(*bar, range > 0 ? newOffset.GetAxis(axis) / range : 0.0);
    }
    LControl::ScrollRenderCache(oldOffset, newOffset);
}

PointT<double> LScrollView::SetScrollOffset(const PointT<double>& offset)
{
    // The earlier flag is restored rather than cleared, so nested calls keep MarkChildDirty quiet
    // until the outermost call returns.
    const bool wasChanging = m_changingOffset;
    m_changingOffset = true;
    const PointT<double> result = LControl::SetScrollOffset(offset);
    m_changingOffset = wasChanging;
    return result;
}

// -- Geometry --------------------------------------------------------------------

RectT<double>& LScrollView::GetContentRect(RectT<double>& out)
{
    GetRect(out, -1);
    // Each shown bar takes its thickness, or the corner's, off the rect, and sizes never fall
    // below 0.
    if (IsPartUsable(m_verticalBar.Get()))
        out.width -= m_corner ? m_corner->GetPlacementRectangle().width : m_verticalBar->GetPlacementRectangle().width;
    if (IsPartUsable(m_horizontalBar.Get()))
        out.height -=
            m_corner ? m_corner->GetPlacementRectangle().height : m_horizontalBar->GetPlacementRectangle().height;
    out.width = std::max(out.width, 0.0);
    out.height = std::max(out.height, 0.0);
    return out;
}

RectT<double> LScrollView::GetContentExtent(const RCPtr<LControl>&)
{
    RectT<double> content;
    GetContentRect(content);
    // The room left to scroll on each axis. An unset extent (0 or less) counts as unbounded: an
    // extent of 800 over content of 200 gives 600.
    const double width = m_clientExtent.x > 0 ? std::max(m_clientExtent.x - content.width, 0.0) : kUnbounded;
    const double height = m_clientExtent.y > 0 ? std::max(m_clientExtent.y - content.height, 0.0) : kUnbounded;
    return {0, 0, width, height};
}

RectT<double>& LScrollView::GetClientRect(RectT<double>& out)
{
    RectT<double> look;
    GetContentRect(look);
    const RectT<double> children = GetChildrenBounds();
    // The offsets are clamped at 0. Each size is the smaller of the content size and the
    // children's far edge, and is at least 1.
    out = {std::max(m_clientOffset.x, 0.0), std::max(m_clientOffset.y, 0.0),
           std::max(std::min(look.width, children.x + children.width), 1.0),
           std::max(std::min(look.height, children.y + children.height), 1.0)};
    return out;
}

PointT<double> LScrollView::GetMaximumSize()
{
    PointT<double> maximum{0, 0};
    const RCPtr<LLayoutDescriptor>& layout = GetLayoutDescriptor();
    if (!layout)
        return maximum;
    const PointT<LONG> children = GetChildrenExtent();
    for (int axis = 0; axis < 2; ++axis) {
        // A maximum that refers to anything but "Self" becomes the children's extent, otherwise
        // its absolute value is used. Without a layout both are 0.
        const SizeLimitRule& rule = layout->Axis(axis).maximum;
        if (rule.hasReference && rule.name != u"Self")
            maximum.GetAxis(axis) = static_cast<double>(axis == 0 ? children.x : children.y);
        else
            maximum.GetAxis(axis) = rule.abs;
    }
    return maximum;
}

// -- Layout passes ---------------------------------------------------------------

void LScrollView::BeginLayoutUpdate()
{
    // Set before the base pass, so the children it marks dirty do not each lay out the bars.
    m_inLayoutUpdate = true;
    LControl::BeginLayoutUpdate();
}

void LScrollView::EndLayoutUpdate()
{
    LControl::EndLayoutUpdate();
    m_inLayoutUpdate = false;
    // After the pass, one extent update and one bar layout cover every change it made.
    UpdateClientExtent();
    LayoutScrollBars();
}

int LScrollView::MarkChildDirty(const RCPtr<LControl>& child)
{
    // Ignored while the view itself is laying out bars, changing the offset or inside a layout
    // pass, because those already take the extent and lay out the bars.
    if (!m_layingOutBars && !m_changingOffset && !m_inLayoutUpdate) {
        // A child docked on both axes is a frame part such as a bar: it
        // changes the room, not the content.
        if (child && IsDockedOn(*child, 0) && IsDockedOn(*child, 1))
            LayoutScrollBars();
        else
            UpdateClientExtent();
    }
    return LControl::MarkChildDirty(child);
}

void LScrollView::OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex)
{
    LControl::OnChildRemoved(child, formerIndex);
    // Only a view under a root window takes the new extent.
    if (GetRootWindow())
        UpdateClientExtent();
}

// -- Wheel -------------------------------------------------------------------------

void LScrollView::StepBar(LScrollbar& bar, const LMouseWheelParam& event, bool towardsEnd)
{
    // Shift steps a page, otherwise a line. Both are in the bar's normalized units, so a line of
    // 0.0333 moves a 600-pixel range by about 20.
    const double step = (event.GetModifiers() & kModifierShift) != 0 ? bar.m_pageStep : bar.m_lineStep;
    bar.SetValue(bar.GetValue() + (towardsEnd ? step : -step));
}

int LScrollView::OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>& event)
{
    const bool horizontalUsable = IsPartUsable(m_horizontalBar.Get());
    const bool verticalUsable = IsPartUsable(m_verticalBar.Get());
    // Returns 1 without an event or without any usable bar.
    if (!event || (!horizontalUsable && !verticalUsable))
        return 1;
    const RCPtr<LControl> self(this);
    LScrollbar* bar = nullptr;
    // With both bars usable, Alt turns the vertical wheel onto the horizontal bar; with one bar,
    // that bar takes it. A code of 0 steps toward the end, any other code steps back.
    if (horizontalUsable && verticalUsable)
        bar = (event->GetModifiers() & kModifierAlt) != 0 ? m_horizontalBar.Get() : m_verticalBar.Get();
    else
        bar = horizontalUsable ? m_horizontalBar.Get() : m_verticalBar.Get();
    StepBar(*bar, *event, event->GetCode() == 0);
    return 0;
}

int LScrollView::OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>& event)
{
    const bool horizontalUsable = IsPartUsable(m_horizontalBar.Get());
    if (!event || (!horizontalUsable && !IsPartUsable(m_verticalBar.Get())))
        return 1;
    const RCPtr<LControl> self(this);
    // The horizontal wheel falls back on the vertical bar when the horizontal one is not usable. A
    // code of 2 steps toward the end.
    LScrollbar& bar = horizontalUsable ? *m_horizontalBar : *m_verticalBar;
    StepBar(bar, *event, event->GetCode() == 2);
    return 0;
}

// -- Notifications -------------------------------------------------------------------

HRESULT LScrollView::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                    const RCPtr<LNotification>& notification)
{
    // The view's own table gets the notification first, and the base control handles whatever the
    // table does not.
    return m_scrollViewHandler.Offer(*this, source, notification,
                                     [&] { return LControl::OnNotification(source, notification); });
}

HRESULT LScrollView::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The registration leaves the view's table as well as the base's.
    m_scrollViewHandler.Remove(source, name);
    return LControl::Unregister(source, name);
}

} // namespace HV
