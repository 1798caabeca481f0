#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "Controls/ListBoxItem.h"
#include "Controls/ScrollView.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>
#include <vector>

namespace HV {

// Payload of the item condition notifications: the row's condition record,
// then the item the row shows (-1 for none), its look and its hover flag.
class LItemConditionsParam : public LConditionsParam
{
public:
    static RCPtr<LItemConditionsParam> Create(const LConditionsParam& row, std::int32_t item, std::int32_t look,
                                              bool hover);

    std::int32_t GetItemIndex() const { return m_item; }
    std::int32_t GetLookIndex() const { return m_look; }
    bool GetHover() const { return m_hover; }

private:
    LItemConditionsParam(const LConditionsParam& row, std::int32_t item, std::int32_t look, bool hover);

    std::int32_t m_item;
    std::int32_t m_look;
    bool m_hover;
};

// The framework's list: an array of items shown through a few row controls
// stamped out of the "templateItem" child. Only as many rows exist as cover
// the visible area; scrolling re-binds them to other items.
class LListBox : public LScrollView
{
public:
    struct ItemRecord
    {
        ConstRCPtr<LTaggableObject> data;
        double value = 0;
        bool alternateLook = false;
        bool separator = false;
        bool hidden = false;
    };

    LListBox(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LListBox() override;

    // -- The list's own operations -----------------------------------------
    virtual std::uint32_t GetItemCount();
    // The count, or minus the count reached when it falls short.
    virtual std::int32_t SetItemCount(std::uint32_t count);
    // The new count, or E_INVALIDARG at or past the end.
    virtual HRESULT RemoveItem(std::uint32_t index);
    // 0; 1 when empty; E_FAIL when a removal failed.
    virtual HRESULT RemoveAllItems();
    virtual bool SortAllItems();
    virtual int MeasureItems(const RCPtr<LControl>& templateRow);
    virtual void OnSelectionChanged();
    virtual void OnItemActivated();
    // The item a row control shows (past the end for the empty rows); -1
    // for a control that is not one of the rows.
    virtual std::int32_t ItemIndexOfRow(const RCPtr<LControl>& row);
    virtual HRESULT SetItemHidden(std::uint32_t index, bool hidden);
    virtual int CreateRowControls();
    // 0 with the row position, or 1 when the item is not shown.
    virtual int UpdateRowFromItem(std::uint32_t index, std::int32_t& rowPosition);
    virtual std::int32_t RowOfItem(std::uint32_t index);
    virtual std::int32_t GetItemTextWidth(std::uint32_t index);
    virtual std::int32_t GetTotalItemsHeight();
    virtual bool IsItemSelectable(std::uint32_t index);
    virtual int SwapItems(std::uint32_t a, std::uint32_t b);
    // 0; 1 for no items; E_INVALIDARG for a range past the end.
    virtual HRESULT SortItems(std::uint32_t start, std::uint32_t count);
    // The storage layer subclasses replace with larger records. The record
    // getter does not check the index: that is the caller's duty.
    virtual ItemRecord& GetItemRecord(std::uint32_t index);
    virtual int InsertItemRecord(std::uint32_t index);
    virtual int EraseItemRecord(std::uint32_t index);
    // Room for `count` records before a bulk fill, so the array grows once.
    virtual void ReserveItemRecords(std::uint32_t count);

    // -- Items ---------------------------------------------------------------
    // The index, or E_INVALIDARG for an index past the count.
    HRESULT InsertItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& tag);
    HRESULT SetItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& tag);
    HRESULT SetItemRecord(std::uint32_t index, const ItemRecord& record);
    const ConstRCPtr<LTaggableObject>& GetItemData(std::uint32_t index);
    String GetItemText(std::uint32_t index);
    double GetItemValue(std::uint32_t index);
    bool IsItemSelected(std::uint32_t index);
    // No notification: the caller decides what the change means.
    HRESULT SetItemValue(std::uint32_t index, double value);
    bool GetItemAlternateLook(std::uint32_t index);
    HRESULT SetItemAlternateLook(std::uint32_t index, bool alternate);
    HRESULT SetItemSeparator(std::uint32_t index, bool separator);
    // Replaces the items by the table's "ITEM.<n>" entries.
    HRESULT LoadItemsFromStringTable(const ConstRCPtr<LStringTable>& table);
    std::int32_t FindItemByText(const String& text, bool caseSensitive);
    std::int32_t SelectItemByText(const String& text, std::int32_t start, bool caseSensitive);

    // -- Rows and geometry -------------------------------------------------
    std::int32_t ItemIndexOfRowControl(const RCPtr<LControl>& row) { return ItemIndexOfRow(row); }
    // The row at that position, or a null control past the last row.
    const RCPtr<LControl>& GetRowControl(std::uint32_t position);
    std::uint32_t GetRowCount() const { return static_cast<std::uint32_t>(m_rowTable.size()); }
    RectT<double> GetItemRect(std::uint32_t index);
    // The item under a point of the list's own coordinates, or -1.
    std::int32_t ItemAtPoint(std::int32_t x, std::int32_t y);
    HRESULT EnsureItemVisible(std::uint32_t index);
    int SnapHeightToRows();
    int SetContentHeight(double height);
    int SetContentWidth(double width);
    int SetWidestItemWidth(std::int32_t width);
    int RecomputeWidestItemWidth();
    int RelayoutRows();
    int FillViewWithRows();
    int RefreshRows(std::uint32_t from);
    int UpdateItemRow(std::uint32_t index);

    // -- Selection -----------------------------------------------------------
    // first, or E_INVALIDARG when first is at or past the end; last < 0
    // means first.
    HRESULT SelectItems(std::int32_t first, std::int32_t last, bool exclusive);
    int DeselectItem(std::uint32_t index);
    int ClearSelection();
    const std::vector<std::uint32_t>& GetSelectedIndexes();
    // Activates a selectable item: OnItemActivated, then a popup list hides
    // and "NID_ITEM_ACTIVATED" goes out. A list whose activation is all its
    // own (a menu) replaces the whole.
    virtual void ActivateItem(std::uint32_t index);
    HRESULT SetPopupMode(bool popup);
    HRESULT SetItemHoverHighlight(std::uint32_t index, bool highlight);
    HRESULT SelectItemRowLook(std::uint32_t index, std::int32_t look);
    // OnSelectionChanged, then "NID_SELECTION_CHANGE" outside popup mode;
    // while notices are held, once when the hold ends.
    void NotifySelectionChanged();

    std::int32_t GetAnchor() const { return m_anchor; }
    std::int32_t GetCaret() const { return m_caret; }
    std::int32_t GetSelectedCount() const { return m_selectedCount; }
    std::int32_t GetFirstVisible() const { return m_firstVisible; }
    std::int32_t GetRowHeight() const { return m_itemHeight; }
    std::int32_t GetWidestWidth() const { return m_widestWidth; }
    bool GetPopupMode() const { return m_popup; }
    const RCPtr<LControlDescriptor>& GetTemplate() const { return m_template; }

    // -- Overrides -----------------------------------------------------------
    void EndLayoutUpdate() override;
    void ScrollRenderCache(const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
    int MarkChildDirty(const RCPtr<LControl>& child) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    void OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    void OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& event) override;
    void OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event) override;
    int HandleKey(const ConstRCPtr<LKeyParam>& key) override;
    HRESULT Initialize() override;
    HRESULT AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor) override;
    void OnScrollBarShown(int axis) override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

    // Configuration that owners set directly; no operation changes them.
    bool multipleSelection = false;
    // 1: extended (Shift and Ctrl modify a click); else a click toggles.
    std::int32_t multipleSelectionMode = 1;
    // Re-sort after every insertion.
    bool sorted = false;
    // Given to every row control.
    std::int32_t rowDragThreshold = 1;

protected:

    HRESULT OnRowMouseDown(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification);
    HRESULT OnRowMouseUp(const ConstRCPtr<LNotificationDistributor>& source,
                         const RCPtr<LNotification>& notification);
    HRESULT OnRowConditionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification);
    void HandleRowClick(const RCPtr<LControl>& row, const ConstRCPtr<LMouseButtonParam>& event);
    void HandleRowRightClick(const RCPtr<LControl>& row, const ConstRCPtr<LMouseButtonParam>& event);

    // An operation that changes the items holds the selection notice back
    // for as long as this scope lives, so that a handler finds the list
    // whole and may change it again. Holds nest; the notice goes out once,
    // when the outermost one ends. An exception leaving the scope (a
    // handler's error, a failed allocation) ends the hold without sending
    // anything: the notice stays owed, and the list's next notice, or the
    // end of its next hold, carries it. Either way the list is never left
    // holding for good.
    class SelectionNoticeHold
    {
    public:
        explicit SelectionNoticeHold(LListBox& list);
        // Sends the owed notice when it ends the outermost hold, so a
        // handler's exception passes through it as through any notice.
        ~SelectionNoticeHold() noexcept(false);
        SelectionNoticeHold(const SelectionNoticeHold&) = delete;
        SelectionNoticeHold& operator=(const SelectionNoticeHold&) = delete;

    private:
        LListBox& m_list;
        const int m_exceptionsAtStart;
    };

    ControlHandlerLevel<LListBox> m_listHandlers;
    std::int32_t m_sideMargin = 0;
    std::int32_t m_widestWidth = 0;
    // Where the last range selection started, and the current item.
    std::int32_t m_anchor = -1;
    std::int32_t m_caret = -1;

private:
    static constexpr std::uint32_t kNothingToRefresh = 0xFFFFFFFF;

    // Ends one hold; the outermost sends the notice owed meanwhile.
    void ReleaseSelectionNotices();
    // A bulk update (the bulk flag set for a scope) leaves the rows,
    // widths, heights and the view alone while items change; after the
    // outermost, this brings them up to date once.
    void EndBulkUpdate();
    // A bulk update changed what the items from `from` up to `end` (not
    // included) show; the rows of items past them showed no item before
    // and show none after.
    void OweRowRefresh(std::uint32_t from, std::uint32_t end);
    // RefreshRows for the items before `end` only.
    int RefreshRows(std::uint32_t from, std::uint32_t end);
    // After a removal: the first visible item, or the last one left, shown.
    void KeepFirstVisibleItemShown();
    // The most of a popup list's height that shows at once: its window's
    // or the screen's height, whichever is more; unbounded outside a window.
    double PopupShownHeight();
    void RegisterRow(const RCPtr<LListBoxItem>& row);
    void UnregisterRow(const RCPtr<LControl>& row);
    LListBoxItem* RowAt(std::uint32_t position);
    std::int32_t RowPositionOf(const LControl* control) const;
    // Walks over hidden items; with none hidden each is plain arithmetic,
    // so a long list scrolls as fast as a short one.
    std::int32_t NthShownItem(std::uint32_t n);
    std::uint32_t ShownItemsBefore(std::uint32_t index);
    std::uint32_t ShownItemsBetween(std::uint32_t from, std::uint32_t to);
    // The item a row shows, counting the rows a popup list skips above
    // its window (m_rowSkip).
    std::uint32_t ItemAtRowPosition(std::uint32_t position);
    // The item `n` whole rows below the first visible one, wherever the
    // rows begin.
    std::uint32_t ItemAtViewRow(std::uint32_t n);
    // The whole rows of a popup list's client area (`client`, its own
    // rectangle) that lie above its window's top, where nothing of it
    // shows; 0 for any other list.
    std::uint32_t RowsAboveWindow(const RectT<double>& client);
    // Makes the rows begin `skip` whole rows below the client area's top,
    // and shows on them the items that lie there.
    void SetRowSkip(std::uint32_t skip);
    // The item a vertical offset shows first: the n-th shown item for n
    // whole rows, the last shown one past the end.
    std::int32_t FirstShownAtOffset(double offset);
    // Binds the rows to the items from `first` on.
    void ShowItemsFrom(std::int32_t first);
    bool TemplateWidthIsFixed() const;
    bool TemplateExpands() const;
    double ScrollBarExtentWidth();
    double FrameHeight();
    int SetAxisContentSize(int axis, double size);

    std::vector<ItemRecord> m_items;
    // For each row position, the row control's index among the children.
    std::vector<std::uint32_t> m_rowTable;
    RCPtr<LControlDescriptor> m_template;
    std::int32_t m_pendingClickItem = -1;
    bool m_popup = false;
    std::int32_t m_itemHeight = 14;
    std::vector<std::uint32_t> m_selectedIndexes;
    std::int32_t m_selectedCount = 0;
    std::uint32_t m_hiddenCount = 0;
    std::int32_t m_firstVisible = 0;
    bool m_filling = false;
    bool m_applyingDescriptor = false;
    bool m_measured = false;
    bool m_bulkUpdate = false;
    // What the bulk update owes the view: the rows of the items from and
    // up to these, and the scroll position after a removal.
    std::uint32_t m_bulkRefreshFrom = kNothingToRefresh;
    std::uint32_t m_bulkRefreshEnd = 0;
    bool m_bulkRemoved = false;
    // The rows stop short of the client area's bottom, where a popup list
    // stops showing (FillViewWithRows).
    bool m_rowsStopShort = false;
    // The whole rows at the client area's top that have no row control: a
    // popup list grown past its window's top shows only its lower part,
    // and its rows are made for that part, wherever it lies.
    std::uint32_t m_rowSkip = 0;
    std::uint32_t m_selectionNoticeHolds = 0;
    bool m_selectionNoticePending = false;
};

HV_TYPE_NAME("class HV::LListBox", LListBox);
HV_TYPE_NAME("class HV::LItemConditionsParam", LItemConditionsParam);

} // namespace HV
