#pragma once

#include "ControlBase/Control.h"
#include "Controls/CheckedListBox.h"
#include "Controls/ControlKit.h"
#include "Controls/TreeViewItem.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>
#include <vector>

namespace HV {

// A tree shown as an indented list: a checked list whose items each name a
// parent item, whose check flag means expanded, and whose rows use their
// "checkBox" as the expand/collapse button. Items lie in display order (an
// item's descendants follow it directly, deeper than it); items below a
// collapsed ancestor are hidden items of the list, so scrolling, row binding
// and selection work as in any list.
//
// A click on an expander reports itself as the checked list's clicks do
// ("NID_ITEM_CHECK_CHANGE", or "NID_ITEM_CHECKBOX_CLICKED" when the
// expanders do not toggle themselves), after the subtree has been shown or
// hidden and the item's row selected.
class LTreeView : public LCheckedListBox
{
public:
    struct TreeItemRecord : CheckedItemRecord
    {
        // -1 for a top-level item.
        std::int32_t parent = -1;
    };

    LTreeView(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LTreeView() override;

    // -- Operations the tree adds ---------------------------------------------
    // Moves the item, with its subtree, under `newParent` (-1: to the top
    // level, at the end of the list) and answers its new index. A child
    // moved down becomes the new parent's first child; moved up, it stays
    // where it is when it already lies in the new parent's subtree, else it
    // becomes the last child. Nothing changes (the index is answered as it
    // was) for the first item, an index past the end, an unknown parent, the
    // current parent, or a parent inside the item's own subtree.
    virtual std::uint32_t ReparentItem(std::uint32_t item, std::int32_t newParent);
    // -1 for a top-level item or past the end.
    virtual std::int32_t GetParentIndex(std::uint32_t index);
    // The number of ancestors; 0 past the end.
    virtual std::int32_t GetDepth(std::uint32_t index);
    // The items that directly follow and lie deeper.
    virtual std::uint32_t GetDescendantCount(std::uint32_t index);
    // The record, no range check (caller's duty). A parent index is set
    // here or through ReparentItem.
    virtual TreeItemRecord& GetTreeRecord(std::uint32_t index);
    // Shows every descendant whose ancestors are all expanded, hides the
    // others.
    virtual void UpdateSubtreeVisibility(std::uint32_t index);

    // True when both indexes are items and `ancestor` lies on the parent
    // chain of `item`.
    bool IsAncestor(std::int32_t ancestor, std::int32_t item);
    // Expands the item: through its expander when its row is shown (as a
    // click would), else directly.
    void ExpandItem(std::uint32_t index);

    // -- Overrides -----------------------------------------------------------
    // Ends one idle request per pass while the tree holds one.
    void OnIdle() override;
    HRESULT Initialize() override;
    std::uint32_t GetItemCount() override;
    // Removes the item with its whole subtree; the new count, or
    // E_INVALIDARG past the end.
    HRESULT RemoveItem(std::uint32_t index) override;
    // A tree keeps its order: false, nothing moves.
    bool SortAllItems() override;
    int CreateRowControls() override;
    int UpdateRowFromItem(std::uint32_t index, std::int32_t& rowPosition) override;
    // Exchanges the two records, parent indexes included; the parent
    // indexes of other items are left as they are.
    int SwapItems(std::uint32_t a, std::uint32_t b) override;
    ItemRecord& GetItemRecord(std::uint32_t index) override;
    CheckedItemRecord& GetCheckRecord(std::uint32_t index) override;
    // A top-level record; parent indexes at or after the index move along.
    int InsertItemRecord(std::uint32_t index) override;
    // Erases the item's subtree and renumbers the parent indexes after it.
    int EraseItemRecord(std::uint32_t index) override;
    void ReserveItemRecords(std::uint32_t count) override;
    void SetCheckBoxAutoToggle(bool autoToggle) override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    HRESULT OnExpanderClicked(const ConstRCPtr<LNotificationDistributor>& source,
                              const RCPtr<LNotification>& notification);
    HRESULT OnExpanderValueChanged(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LTreeView> m_treeHandlers;

private:
    // The common steps of the two expander handlers.
    HRESULT HandleExpander(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* notification,
                           bool countChange);
    // Hands the row's expander to the tree's own handlers, in the current
    // toggle mode.
    void SubscribeExpander(LCheckedListBoxItem& row);
    // The parent index when it names an item, else -1.
    std::int32_t ParentInRange(std::uint32_t index);
    // Whether every ancestor of the item is expanded (true for a top-level
    // item).
    bool AncestorsExpanded(std::uint32_t index);
    bool HasDescendants(std::uint32_t index);
    // Marks the item and every item whose parent chain reaches it; the
    // number marked.
    std::uint32_t MarkSubtree(std::uint32_t index, std::vector<char>& marked);

    std::vector<TreeItemRecord> m_records;
    // Set while a row is being filled: the expander's value then follows
    // the item and is no click.
    bool m_busy = false;
    // Per item of a visibility walk: -1 outside the subtree, else whether
    // its children are shown. Kept to spare an allocation per walk.
    std::vector<signed char> m_walk;
};

HV_TYPE_NAME("class HV::LTreeView", LTreeView);

} // namespace HV
