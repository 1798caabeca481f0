#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

class LScrollbar;

// A control whose content can be larger than the area it shows. The scroll
// offset of the control base picks the part shown; the client extent is the
// size of the whole content, set by a subclass or taken from the children.
// Up to two scroll bars ("hBar", "vBar") and a "corner" among the children
// are shown and hidden as the content needs them, and the bars and the
// offset follow each other both ways.
class LScrollView : public LControl
{
public:
    LScrollView(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LScrollView() override;

    // Owners set these directly. In row mode the vertical bar counts whole
    // rows of `m_rowHeight` pixels and the content scrolls by whole rows.
    std::int32_t m_rowMode = 0;
    std::int32_t m_rowHeight = 0;

    // -- Added virtual operations ------------------------------------------
    // LayoutScrollBars, then the render cache refitted to the new client
    // area when the control keeps one.
    virtual void UpdateScrollBars();
    // A bars layout changed the content rectangle. Empty.
    virtual void OnContentRectChanged();
    // The usability of a bar changed: axis 1 the vertical bar, 0 the
    // horizontal one. Empty.
    virtual void OnScrollBarShown(int axis);

    // -- Operations ------------------------------------------------------------
    // Stores the size of the whole content, updates the bars and sends
    // "NID_CLIENT_EXTENT_CHANGE": 0; 1 when both differ from the stored
    // extent by less than the double's epsilon.
    int SetClientExtent(double width, double height);
    // Mode 0 off, 1 width from the children, 2 height, 3 both, each plus the
    // extra; 0.
    int SetAutoClientExtent(std::int32_t mode, std::int32_t extraWidth, std::int32_t extraHeight);
    // The extent from the children in the automatic mode: 1 when the mode is
    // off, 0 for an unknown mode, else SetClientExtent's answer.
    int UpdateClientExtent();
    // Shows the bars the extent needs and updates their ranges: 0; 1 when a
    // bars layout is already running.
    int LayoutScrollBars();
    void UpdateScrollBarRanges();
    // The room the bars take: the corner's size, or without a corner the
    // vertical bar's width and the horizontal bar's height.
    PointT<double> GetScrollBarSizes() const;
    // The far edges of the children, in whole pixels: on each axis over the
    // children not docked on it; 0 without any.
    PointT<LONG> GetChildrenExtent() const;
    // Gives a bar (axis 0 horizontal, 1 vertical) its thickness, or takes it
    // away, through its rules across the bar (or the corner's).
    void ShowScrollBar(int axis, bool show);

    const PointT<double>& GetClientExtent() const { return m_clientExtent; }
    const RCPtr<LScrollbar>& GetHorizontalBar() const { return m_horizontalBar; }
    const RCPtr<LScrollbar>& GetVerticalBar() const { return m_verticalBar; }
    const RCPtr<LControl>& GetCorner() const { return m_corner; }
    std::int32_t GetAutoClientExtentMode() const { return m_autoExtentMode; }
    // A part shows when it exists, its visible flag is set and it has an
    // area.
    static bool IsPartUsable(const LControl* part);

    // -- Overrides of the control base -------------------------------------
    void BeginLayoutUpdate() override;
    void EndLayoutUpdate() override;
    void ScrollRenderCache(const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
    int MarkChildDirty(const RCPtr<LControl>& child) override;
    PointT<double> GetMaximumSize() override;
    PointT<double> SetScrollOffset(const PointT<double>& offset) override;
    RectT<double> GetContentExtent(const RCPtr<LControl>& child) override;
    RectT<double>& GetContentRect(RectT<double>& out) override;
    void OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    int OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>& event) override;
    int OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>& event) override;
    HRESULT Initialize() override;
    HRESULT ReadCreateParameters() override;
    RectT<double>& GetClientRect(RectT<double>& out) override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    // Finds the parts' thicknesses, registers for the bars' values while
    // the control is not yet created, and lays the bars out.
    void BindScrollBars();
    // "NID_VALUE_CHANGE" of either bar: the offset follows the bar.
    HRESULT OnScrollBarValueChange(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LScrollView> m_scrollViewHandler;
    bool m_layingOutBars = false;    // a LayoutScrollBars call runs
    bool m_changingOffset = false;   // a SetScrollOffset call runs
    bool m_inLayoutUpdate = false;   // between BeginLayoutUpdate and EndLayoutUpdate
    RCPtr<LScrollbar> m_horizontalBar;
    RCPtr<LScrollbar> m_verticalBar;
    RCPtr<LControl> m_corner;
    PointT<double> m_clientExtent{0, 0};
    double m_verticalBarWidth = 0;     // the vertical bar's thickness when shown
    double m_horizontalBarHeight = 0;  // the horizontal bar's thickness when shown
    std::int32_t m_autoExtentMode = 0;
    std::int32_t m_extraWidth = 0;
    std::int32_t m_extraHeight = 0;

private:
    // Sets a bar's value without the value coming back to this view; other
    // clients of the bar still hear it.
    void SetBarValueQuietly(LScrollbar& bar, double value);
    // Moves the bar by one step of the wheel: its page step with Shift, its
    // line step otherwise, towards the end unless `towardsEnd` is false.
    void StepBar(LScrollbar& bar, const LMouseWheelParam& event, bool towardsEnd);
};

HV_TYPE_NAME("class HV::LScrollView", LScrollView);

} // namespace HV
