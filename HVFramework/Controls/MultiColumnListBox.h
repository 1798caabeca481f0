#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "Controls/Panel.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>
#include <vector>

namespace HV {

class LButton;
class LListBox;

// A table shown as a row of list boxes, one per column ("listboxNoScroll1",
// "listboxNoScroll2", ...), that scroll, hover and select together; row r
// of the table is item r of every column. The header buttons
// ("buttonColumnHeader1", ...) sort the table by their column, ascending
// first and then alternating. Column 0 leads: its item count is the row
// count, its scrolling moves the others and only it takes the focus. The
// cells are filled through the column lists' own operations.
class LMultiColumnListBox : public LPanel
{
public:
    LMultiColumnListBox(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LMultiColumnListBox() override;

    // Sorts every row by the texts of `column` (case-insensitive; rows with
    // equal texts in any order) and keeps the selected rows selected at
    // their new places, without a selection notification. An index with no
    // column changes nothing. 0; throws "Failed Result" when its selection
    // subscriptions cannot be taken off or put back.
    HRESULT PerformSort(std::int32_t column);
    // The text of the cell; empty for a cell outside the table.
    String GetCellText(std::int32_t column, std::int32_t row);
    // Columns whose layout gives no maximum width get none, and columns
    // without a minimum or maximum height get one row and no maximum.
    void ApplyColumnSizeLimits();

    std::uint32_t GetColumnCount() const { return static_cast<std::uint32_t>(m_columns.size()); }
    const RCPtr<LListBox>& GetColumn(std::uint32_t index) const { return m_columns[index]; }
    std::uint32_t GetHeaderCount() const { return static_cast<std::uint32_t>(m_headers.size()); }
    // Whether the next sort by the column runs ascending.
    bool GetSortAscending(std::uint32_t column) const
    {
        return column < m_sortAscending.size() && m_sortAscending[column];
    }

    // -- Overrides -----------------------------------------------------------
    void ScrollRenderCache(const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
    int MarkChildDirty(const RCPtr<LControl>& child) override;
    RectT<double>& GetContentRect(RectT<double>& out) override;
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    HRESULT OnColumnItemHover(const ConstRCPtr<LNotificationDistributor>& source,
                              const RCPtr<LNotification>& notification);
    HRESULT OnColumnSelectionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                    const RCPtr<LNotification>& notification);
    HRESULT OnColumnItemActivated(const ConstRCPtr<LNotificationDistributor>& source,
                                  const RCPtr<LNotification>& notification);
    HRESULT OnColumnItemDoubleClicked(const ConstRCPtr<LNotificationDistributor>& source,
                                      const RCPtr<LNotification>& notification);
    HRESULT OnLeadingColumnScroll(const ConstRCPtr<LNotificationDistributor>& source,
                                  const RCPtr<LNotification>& notification);
    HRESULT OnLeadingColumnExtentChange(const ConstRCPtr<LNotificationDistributor>& source,
                                        const RCPtr<LNotification>& notification);
    HRESULT OnHeaderClick(const ConstRCPtr<LNotificationDistributor>& source,
                          const RCPtr<LNotification>& notification);

    // The index of the column list that sent, or -1.
    std::int32_t ColumnOf(const ConstRCPtr<LNotificationDistributor>& source) const;
    // The client extent: up to the right edge of the last column, and
    // column 0's content height. SetClientExtent's answer.
    int UpdateTableExtent();
    // The panel's vertical bar steps in column 0's rows.
    void TakeRowStepFromLeadingColumn();

    ControlHandlerLevel<LMultiColumnListBox> m_handlers;
    std::vector<RCPtr<LListBox>> m_columns;
    std::vector<RCPtr<LButton>> m_headers;
    std::vector<bool> m_sortAscending;
};

HV_TYPE_NAME("class HV::LMultiColumnListBox", LMultiColumnListBox);

} // namespace HV
