// A key's sub-keys and values, indexed by their case-folded names so that a
// lookup, an insertion and a load stay linear in the hive however many names
// one key holds.
#include "HiveKey.h"

#include <algorithm>

namespace velmora::platform {

// The folded name is built from this->name because the parameter has already been moved into the
// member by then. Depth is one more than the parent's, so a root is 0, SOFTWARE below
// HKEY_LOCAL_MACHINE is 1, and so on.
HiveKey::HiveKey(const RegistryHive* owner, HiveKey* parent, std::u16string name)
    : owner(owner), parent(parent), name(std::move(name)), folded(FoldName(this->name)),
      depth(parent ? parent->depth + 1 : 0)
{
}

namespace {

// Orders keys by an ordinal comparison of their folded units. Both sorted_ and the lower_bound
// search in RemoveChild rely on this one ordering.
bool ByFoldedName(const HiveKey* a, const HiveKey* b) { return a->folded < b->folded; }

} // namespace

HiveKey* HiveKey::FindChild(std::u16string_view f) const
{
    const auto it = children.find(f);
    return it != children.end() ? it->second.get() : nullptr;
}

// The child gets the parent's owner. The raw pointer that is returned stays usable as long as
// `children` holds the shared pointer.
HiveKey* HiveKey::AddChild(std::u16string childName)
{
    auto child = std::make_shared<HiveKey>(owner, this, std::move(childName));
    HiveKey* added = child.get();
    AdoptChild(std::move(child));
    return added;
}

void HiveKey::AdoptChild(RegistryKey child)
{
    HiveKey* adopted = child.get();
    // A key moved over from another tree, as Merge does, must point at its new parent, or
    // RemoveChild and Detach would act on the old one.
    adopted->parent = this;
    // A saved file lists sub-keys in order, so loading one only appends.
    if (sortedValid_ && (sorted_.empty() || sorted_.back()->folded < adopted->folded))
        sorted_.push_back(adopted);
    else
        sortedValid_ = false;
    // emplace never replaces an entry with the same folded name, so callers must first make sure
    // the name is new.
    children.emplace(adopted->folded, std::move(child));
}

// The binary search is only correct while sorted_ is in order, so it runs only when sortedValid_
// is set. A stale list is rebuilt later anyway.
void HiveKey::RemoveChild(HiveKey* child)
{
    if (sortedValid_) {
        const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), child, ByFoldedName);
        // The pointers are compared as well as the names, so a different key that has the same
        // folded name is left in place.
        if (it != sorted_.end() && *it == child)
            sorted_.erase(it);
    }
    const auto it = children.find(child->folded);
    if (it != children.end() && it->second.get() == child)
        children.erase(it);
}

// Rebuilds only after an out-of-order AdoptChild. For example, adding "B" after "A" keeps the list
// valid, but adding "A" after "B" forces a full sort on the next call.
const std::vector<HiveKey*>& HiveKey::SortedChildren() const
{
    if (!sortedValid_) {
        sorted_.clear();
        sorted_.reserve(children.size());
        for (const auto& [childFolded, child] : children)
            sorted_.push_back(child.get());
        std::sort(sorted_.begin(), sorted_.end(), ByFoldedName);
        sortedValid_ = true;
    }
    return sorted_;
}

HiveValue* HiveKey::FindValue(std::u16string_view f)
{
    const auto it = valueIndex_.find(f);
    // The pointer goes into `values` and becomes invalid after the next PutValue of a new name or
    // any RemoveValue.
    return it != valueIndex_.end() ? &values[it->second] : nullptr;
}

void HiveKey::PutValue(std::u16string_view valueName, std::u16string valueFolded, RegistryValue value)
{
    if (HiveValue* existing = FindValue(valueFolded)) {
        existing->value = std::move(value);
        // Clearing the cached line makes the next save format the new value again.
        existing->line.clear();
        return;
    }
    // values.size() before the push_back is the new value's position.
    valueIndex_.emplace(valueFolded, values.size());
    values.push_back({std::u16string(valueName), std::move(valueFolded), std::move(value), {}});
}

bool HiveKey::RemoveValue(std::u16string_view f)
{
    const auto it = valueIndex_.find(f);
    if (it == valueIndex_.end())
        return false;
    const std::size_t position = it->second;
    valueIndex_.erase(it);
    values.erase(values.begin() + std::ptrdiff_t(position));
    // The erase moves every later value down one place, so their index entries follow. Removing
    // position 1 of 4 renumbers positions 2 and 3 to 1 and 2.
    for (std::size_t i = position; i < values.size(); ++i)
        valueIndex_.find(values[i].folded)->second = i;
    return true;
}

void HiveKey::TakeValues(HiveKey& other)
{
    values = std::move(other.values);
    valueIndex_ = std::move(other.valueIndex_);
    // The moved-from containers are cleared so `other` is left empty in a known state, not merely
    // in a valid one.
    other.values.clear();
    other.valueIndex_.clear();
}

void HiveKey::Detach()
{
    deleted = true;
    parent = nullptr;
    for (auto& [childFolded, child] : children)
        child->Detach();
    children.clear();
    sorted_.clear();
    // An empty child list counts as sorted, so a deleted key never rebuilds it.
    sortedValid_ = true;
    values.clear();
    valueIndex_.clear();
}

} // namespace velmora::platform
