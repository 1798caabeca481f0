// The child list of a control and the control tree: attaching, renaming,
// finding and removing children, deferred removal, leaving the tree, and the
// count of descendants that do not clip to their parent.

#include "ControlBase/Control.h"
#include "ControlBase/ControlLayoutFlags.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

namespace HV {

namespace {

std::int32_t ZOrder(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return layout ? layout->GetZOrder() : 0;
}

std::int32_t TabStop(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return layout ? layout->GetTabStop() : 0;
}

// One receiver of a sibling key, as SortByTabOrder orders them.
struct TabKeyRecord
{
    std::uint32_t index;
    std::int32_t key;
    bool focusable;
};

} // namespace

// -- ChildControlList --------------------------------------------------------

LControl::ChildControlList::ChildControlList(LControl* owner)
    : m_tabOrderContext(&m_children), m_paintOrderContext(&m_children), m_owner(owner)
{
}

LControl::ChildControlList::~ChildControlList() = default;

std::size_t LControl::ChildControlList::NameHash::operator()(const String& name) const
{
    return std::hash<std::u16string_view>()(
        std::u16string_view(name.GetData(), static_cast<std::size_t>(name.GetLength())));
}

HRESULT LControl::ChildControlList::Add(const RCPtr<LControl>& child)
{
    if (!child)
        return E_INVALIDARG;
    // The name's entry comes first: a sibling of that name refuses the
    // child, and an entry that cannot be made leaves the list as it was.
    const auto [entry, added] = m_indexByName.try_emplace(child->GetName(), m_children.GetCount());
    if (!added)
        return E_FAIL;
    // Append can throw; the name entry made just before is then erased, so the index never names a
    // child the list lacks.
    try {
        m_children.Append(child);
    } catch (...) {
        m_indexByName.erase(entry);
        throw;
    }
    // The owner and each ancestor gain the child's unclipped descendants plus one when the child
    // itself does not clip: a non-clipping child holding 2 unclipped descendants adds 3 at every
    // level.
    m_owner->AdjustUnclippedCount(child->m_unclippedDescendants + (ClipsToParent(*child) ? 0 : 1));
    child->m_parent = m_owner;
    // One internal reference of the owner per attached child; RemoveEntry takes it back.
    m_owner->AddInternalReferences(1);
    // A new change count makes the next sorted GetAt rebuild both orders.
    ++m_changeCount;
    return 0;
}

void LControl::ChildControlList::RemoveEntry(std::uint32_t index, bool keepInput)
{
    // Held here until the end: the list's reference goes last.
    const RCPtr<LControl> child = *m_children.GetAt(index);
    // Subtracts the same sum Add added, computed from the child's state at the time of removal.
    m_owner->AdjustUnclippedCount(-(child->m_unclippedDescendants + (ClipsToParent(*child) ? 0 : 1)));
    m_owner->AddInternalReferences(-1);
    child->m_parent = nullptr;
    // Frees the name, so a new sibling can take it.
    m_indexByName.erase(child->GetName());
    RCPtr<LControl> removed;
    m_children.RemoveItem(index, removed);
    // The children after it moved down one place.
    for (std::uint32_t i = index; i < m_children.GetCount(); ++i) {
        // Each later child's entry is lowered to its new position: removing index 1 of 4 moves the
        // children at 2 and 3 to 1 and 2.
        if (const auto moved = m_indexByName.find((*m_children.GetAt(i))->GetName()); moved != m_indexByName.end())
            moved->second = i;
    }
    ++m_changeCount;
    // The hook runs once the list, the name index and the counts agree again, while the local
    // reference still holds the child.
    m_owner->OnChildRemoved(child, static_cast<std::int32_t>(index));
    // Reattaching callers leave capture and focus where they are; a plain removal hands them back
    // through ReclaimInput.
    if (!keepInput)
        m_owner->ReclaimInput(child);
}

// Compares by identity, scanning from the end, and returns the removed index, or -1 when the child
// is not in this list.
std::int32_t LControl::ChildControlList::Remove(const RCPtr<LControl>& child)
{
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        if (m_children.GetAt(i)->Get() == child.Get()) {
            RemoveEntry(i, false);
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t LControl::ChildControlList::RemoveAll()
{
    return RemoveEntries(false);
}

std::int32_t LControl::ChildControlList::RemoveAllForReattach()
{
    return RemoveEntries(true);
}

// Returns 1 when there was nothing to remove and 0 otherwise, removing from the last child down.
std::int32_t LControl::ChildControlList::RemoveEntries(bool keepInput)
{
    if (m_children.GetCount() == 0)
        return 1;
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        // Each removal runs OnChildRemoved and may run ReclaimInput, either of which may remove
        // further children; an index now past the end is skipped rather than read.
        if (i < m_children.GetCount())
            RemoveEntry(i, keepInput);
    }
    return 0;
}

RCPtr<LControl>& LControl::ChildControlList::GetAt(std::uint32_t index, int view)
{
    return const_cast<RCPtr<LControl>&>(static_cast<const ChildControlList&>(*this).GetAt(index, view));
}

// View 0 is attach order, view 1 paint order, view 2 tab order; an index past the child count or
// any other view throws.
const RCPtr<LControl>& LControl::ChildControlList::GetAt(std::uint32_t index, int view) const
{
    if (index >= m_children.GetCount())
        HV_THROW(std::runtime_error, "HV::LControl::ChildControlList::GetAt");
    if (view < 0 || view > 2)
        HV_THROW(std::runtime_error, "HV::LControl::ChildControlList::GetAt");
    auto& children = const_cast<ControlList&>(m_children);
    if (view == 0)
        return *children.GetAt(index);
    // Both orders are rebuilt lazily, only after a child has been added or removed since the last
    // sort.
    if (m_changeCount != m_sortedAt)
        Sort();
    const auto& order = view == 1 ? m_paintOrder : m_tabOrder;
    // Each order holds attach indices, so the position in the view maps to an index into the child
    // list.
    return *children.GetAt(*order.GetAt(index));
}

// Children that clip to their parent come first, then the lower DockedAxes value, then the lower
// z-order, then the earlier attach; two clipping, undocked children with z-orders 5 and 2 put the
// 2 first.
bool LControl::ChildControlList::ComparePaintOrder(const ControlList& children, unsigned int a, unsigned int b)
{
    const LControl& first = **const_cast<ControlList&>(children).GetAt(a);
    const LControl& second = **const_cast<ControlList&>(children).GetAt(b);
    const bool firstClips = ClipsToParent(first);
    if (firstClips != ClipsToParent(second))
        return firstClips;
    const int firstDocked = DockedAxes(first);
    const int secondDocked = DockedAxes(second);
    if (firstDocked != secondDocked)
        return firstDocked < secondDocked;
    if (ZOrder(first) != ZOrder(second))
        return ZOrder(first) < ZOrder(second);
    return a < b;
}

// Lower tab stop first, with equal stops kept in attach order; a child without a layout counts as
// stop 0.
bool LControl::ChildControlList::CompareTabOrder(const ControlList& children, unsigned int a, unsigned int b)
{
    const std::int32_t first = TabStop(**const_cast<ControlList&>(children).GetAt(a));
    const std::int32_t second = TabStop(**const_cast<ControlList&>(children).GetAt(b));
    if (first != second)
        return first < second;
    return a < b;
}

// Const because it only refills the cached order arrays and the sort stamp: each starts as
// 0..count-1 and is then sorted.
int LControl::ChildControlList::Sort() const
{
    // Both orders end on the attach index, so they are total and the sort
    // algorithm does not matter.
    const std::uint32_t count = m_children.GetCount();
    auto fill = [count](auto& view) {
        view.SetCount(count);
        for (std::uint32_t i = 0; i < count; ++i)
            *view.GetAt(i) = i;
        return view.GetData();
    };
    unsigned int* tab = fill(m_tabOrder);
    std::sort(tab, tab + count,
              [this](unsigned int a, unsigned int b) { return CompareTabOrder(*m_tabOrderContext, a, b); });
    unsigned int* paint = fill(m_paintOrder);
    std::sort(paint, paint + count,
              [this](unsigned int a, unsigned int b) { return ComparePaintOrder(*m_paintOrderContext, a, b); });
    m_sortedAt = m_changeCount;
    return 0;
}

// Returns 1 when the name is unchanged, E_FAIL when a sibling holds the new name, and E_INVALIDARG
// for a null child or one not in this list.
HRESULT LControl::ChildControlList::RenameChild(const RCPtr<LControl>& child, const String& newName)
{
    if (!child)
        return E_INVALIDARG;
    if (child->GetName() == newName)
        return 1;
    if (m_indexByName.contains(newName))
        return E_FAIL;
    const std::int32_t position = IndexOf(*child);
    if (position < 0)
        return E_INVALIDARG;
    // A copy, because the child's name changes below and the layout references still need the old
    // one.
    const String oldName = child->GetName();
    // The new entry keeps the child's position and goes in before the old one is erased.
    m_indexByName.emplace(newName, static_cast<std::uint32_t>(position));
    m_indexByName.erase(oldName);
    child->m_name = newName;
    // Placement rules name earlier siblings only, so only later ones can
    // refer to the old name.
    for (std::uint32_t i = static_cast<std::uint32_t>(position) + 1; i < m_children.GetCount(); ++i) {
        const RCPtr<LLayoutDescriptor>& layout = (*m_children.GetAt(i))->GetLayoutDescriptor();
        if (layout)
            layout->RenameReference(oldName, newName);
    }
    return 0;
}

std::int32_t LControl::ChildControlList::FindByName(const String& name) const
{
    const auto found = m_indexByName.find(name);
    return found != m_indexByName.end() ? static_cast<std::int32_t>(found->second) : -1;
}

// A control outside this list that shares a child's name is told apart by the pointer check and
// gives -1.
std::int32_t LControl::ChildControlList::IndexOf(const LControl& child) const
{
    const std::int32_t index = FindByName(child.GetName());
    if (index < 0 || m_children.GetAt(static_cast<std::uint32_t>(index))->Get() != &child)
        return -1;
    return index;
}

// -- Tree operations ---------------------------------------------------------

HRESULT LControl::AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    // The descriptor is applied whenever SetParent does not fail, including result 1, when this
    // control already was the parent.
    if (!child || !descriptor)
        return E_FAIL;
    const HRESULT result = child->SetParent(RCPtr<LControl>(this));
    if (result >= 0)
        child->ApplyDescriptor(descriptor);
    return result;
}

HRESULT LControl::SetParent(const RCPtr<LControl>& newParent)
{
    // Returns 1 for an unchanged parent, without touching the root window.
    if (newParent.Get() == m_parent.Get())
        return 1;
    // Leaving the old parent drops the list's reference, which may be the last one; this reference
    // keeps the control alive to the end.
    const RCPtr<LControl> self(this);
    if (m_parent) {
        // The area is invalidated while the control is still placed in the old parent.
        Invalidate({0, 0, m_placement.width, m_placement.height}, ClipsToParent(*this));
        // A local reference, because Remove clears m_parent while the old parent's list is still
        // at work.
        const RCPtr<LControl> parent = m_parent;
        parent->m_children.Remove(self);
    } else {
        // A control without a parent holds the root window itself, and GetRootWindow reads it only
        // at the top, so the window is let go here.
        DropRootWindow();
    }
    if (!newParent)
        return 0;
    // A pending sibling of the same name is detached first, so it no longer refuses this control's
    // name.
    newParent->ProcessDeferredRemovals();
    // E_FAIL from a duplicate name leaves the control without any parent.
    return newParent->m_children.Add(self);
}

RCPtr<LControl> LControl::GetTopLevelControl()
{
    LControl* control = this;
    while (control->m_parent)
        control = control->m_parent.Get();
    return RCPtr<LControl>(control);
}

// Returns a reference into the child list; on a miss, a reference to a static that is reset to
// null on every miss.
RCPtr<LControl>& LControl::FindChildControl(const String& name)
{
    if (const std::int32_t index = m_children.FindByName(name); index >= 0)
        return m_children.GetAt(static_cast<std::uint32_t>(index), 0);
    static RCPtr<LControl> none;
    none = nullptr;
    return none;
}

std::int32_t LControl::GetChildIndex(const RCPtr<LControl>& child, int view)
{
    if (view == 0)
        return child ? m_children.IndexOf(*child) : -1;
    // Views 1 and 2 are searched by position from the end, sorting first when needed; a control
    // that is not a child gives -1.
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        if (m_children.GetAt(i, view).Get() == child.Get())
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

HRESULT LControl::RemoveChildDeferred(const RCPtr<LControl>& child)
{
    if (!child || child->m_parent.Get() != this)
        return E_INVALIDARG;
    if (child->m_capture)
        child->OnCaptureLost();
    child->SetVisible(false);
    // A failed queue returns E_INVALIDARG after the child is already hidden.
    if (m_pendingRemovals.Append(child) < 0)
        return E_INVALIDARG;
    // The first queued entry begins one idle request; ProcessDeferredRemovals ends it once the
    // queue empties.
    if (m_pendingRemovals.GetCount() == 1)
        BeginIdleRequest();
    return 0;
}

HRESULT LControl::ProcessDeferredRemovals()
{
    // Entries queued while the pass runs wait for the next pass, and the loop stops early if the
    // queue empties under it.
    const std::uint32_t count = m_pendingRemovals.GetCount();
    std::uint32_t detached = 0;
    for (std::uint32_t k = 0; k < count && m_pendingRemovals.GetCount() > 0; ++k) {
        RCPtr<LControl> child;
        // Taken from the front, so children detach in the order they were queued.
        m_pendingRemovals.RemoveItem(0, child);
        child->Detach();
        ++detached;
    }
    // Only a pass that detached something ends the request that the first
    // pending entry began; a pass over an empty list began nothing.
    if (detached > 0 && m_pendingRemovals.GetCount() == 0)
        EndIdleRequest();
    return 0;
}

HRESULT LControl::Detach()
{
    const RCPtr<LControl> self(this);
    SetVisible(false);
    SetClipToParent(true);
    if (m_capture)
        OnCaptureLost();
    // Ends every idle request this control still holds, such as the one its own pending-removal
    // queue began.
    while (m_idleRequests > 0)
        EndIdleRequest();
    if (m_parent)
        return SetParent(nullptr);
    // SetRootWindow with no window, which only drops the current one.
    DropRootWindow();
    return 0;
}

void LControl::OnChildRemoved(const RCPtr<LControl>&, std::int32_t) {}

void LControl::AdjustUnclippedCount(std::int32_t delta)
{
    if (delta == 0)
        return;
    // Adds delta to this control and to each ancestor: in a chain A, B, C, calling it on C with 2
    // raises all three by 2.
    for (LControl* control = this; control != nullptr; control = control->m_parent.Get())
        control->m_unclippedDescendants += delta;
}

void LControl::IncrementUnclippedCount()
{
    AdjustUnclippedCount(1);
}

void LControl::DecrementUnclippedCount()
{
    AdjustUnclippedCount(-1);
}

int LControl::CompareTabKeys(const void* a, const void* b)
{
    // Compares instead of subtracting: keys go down to the smallest int32, where a difference
    // would overflow.
    const std::int32_t first = static_cast<const TabKeyRecord*>(a)->key;
    const std::int32_t second = static_cast<const TabKeyRecord*>(b)->key;
    return first < second ? -1 : (first > second ? 1 : 0);
}

int LControl::SortByTabOrder(const ConstRCPtr<LSiblingKeyParam>& key,
                             const LNotificationDistributor::LNotificationClientPool::ClientArray& receivers,
                             Array<std::uint32_t>& out)
{
    out.SetCount(0);
    // Receivers that are not children here get distinct keys counted up from the int32 minimum,
    // which sorts them below every tab position and keeps their order among themselves.
    std::int32_t counter = std::numeric_limits<std::int32_t>::min();
    std::vector<TabKeyRecord> records;
    auto& clients = const_cast<LNotificationDistributor::LNotificationClientPool::ClientArray&>(receivers);
    for (std::uint32_t i = 0; i < clients.GetCount(); ++i) {
        const RCPtr<LNotificationDistributor::LNotificationRegisteredClientInfo>& info = *clients.GetAt(i);
        const LControl* control =
            info ? dynamic_cast<const LControl*>(info->GetClient().Get()) : nullptr;
        TabKeyRecord record{i, 0, false};
        // The receiver's position in tab order (view 2), or -1 when it is not a child of this
        // control.
        const std::int32_t position = control ? GetChildIndex(RCPtr<LControl>(const_cast<LControl*>(control)), 2) : -1;
        if (control && position >= 0) {
            record.key = position;
            record.focusable = !control->m_notFocusable;
        } else {
            record.key = counter++;
            record.focusable = false;
        }
        records.push_back(record);
    }
    if (!records.empty())
        std::qsort(records.data(), records.size(), sizeof(TabKeyRecord), &LControl::CompareTabKeys);

    // Everything sorted before the first focusable record goes out first, unrotated.
    std::size_t firstFocusable = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].focusable) {
            firstFocusable = i;
            break;
        }
        out.Append(records[i].index);
    }
    std::int32_t from = -1;
    // Without a source, or with one that is not a child here, from stays -1 and the rotation
    // starts at the first focusable record.
    if (key && key->GetSource())
        from = GetChildIndex(key->GetSource(), 2);
    std::size_t next = records.size();
    // Finds the first record after the source: sorted keys MIN, 0 (not focusable), 1, 2, 3 with
    // the source at 2 give next at key 3, so out lists MIN, 0, 3, 1, 2, with the source last.
    for (std::size_t i = firstFocusable; i < records.size(); ++i) {
        if (records[i].key > from) {
            next = i;
            break;
        }
    }
    for (std::size_t i = next; i < records.size(); ++i)
        out.Append(records[i].index);
    // The records up to and including the source wrap round after the rest.
    for (std::size_t i = firstFocusable; i < next; ++i)
        out.Append(records[i].index);
    return 0;
}

} // namespace HV
