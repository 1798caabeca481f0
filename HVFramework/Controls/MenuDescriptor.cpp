/*
 * Builds menus as trees: each entry is itself a menu, and inserting an entry sets its parent,
 * which counts as one of the parent's internal references. ReleaseInternalReferences unlinks and
 * removes the entries, and Clone copies a tree without its parent. CreateFromStrings splits each
 * key at ".", sorts the pairs into a top list and named groups, and keeps each pair only when its
 * index comes next in order. BuildEntries then makes the entries, following items that end in "."
 * into the groups they name, within limits on depth, count and cycles.
 */
#include "Controls/MenuDescriptor.h"

#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/StringArrayT.h"
#include "WideCrt.h"

#include <algorithm>
#include <map>
#include <vector>

namespace HV {

namespace {

using MenuPairs = std::vector<StringTableEntry>;
using MenuGroups = std::map<String, MenuPairs>;

// Appends `pair` when it is the entry its index names next; out-of-order,
// repeated and skipped indexes are dropped.
void AppendInOrder(MenuPairs& list, int index, StringTableEntry pair)
{
    // With two pairs held, only index 2 is taken; 1 or 3 is dropped. Index -1 never matches, since
    // the size is never negative.
    if (index == static_cast<int>(list.size()))
        list.push_back(std::move(pair));
}

// What building a menu from strings may still do.
struct BuildLimits
{
    // The groups being built above the current one.
    std::vector<String> path;
    // Entries that may still be made before links stop being followed.
    std::uint32_t entriesLeft = LMenuDescriptor::kMaxEntriesFromStrings;
};

// Builds `menu`'s entries from `list`. A link is followed unless it leads
// back to a group on the path (following it would never end), the path is
// as deep as a menu may nest, or the menu has as many entries as it may
// have (groups that link to the next group more than once multiply); such
// a link stands as an entry without entries of its own.
void BuildEntries(LMenuDescriptor& menu, const MenuPairs& list, const MenuGroups& groups, BuildLimits& limits)
{
    for (const StringTableEntry& pair : list) {
        const String& item = pair.first;
        const String& text = pair.second;
        // The text splits at its first "|": "Open|Opens a file" gives label "Open" and status
        // "Opens a file"; without a "|" the status is empty.
        const std::int32_t bar = text.Find(String(u"|"));
        const String label = bar >= 0 ? text.Left(static_cast<std::uint32_t>(bar)) : text;
        const String status = bar >= 0 ? text.MidToEnd(bar + 1) : String();
        // An item ending in "." links to the group named by the rest of the item. A link to a
        // group that does not exist makes no entry and does not count.
        const bool link = item.GetLength() > 0 && item.GetData()[item.GetLength() - 1] == u'.';
        const String name = link ? item.TrimRight(u".") : String();
        const auto group = link ? groups.find(name) : groups.end();
        if (link && group == groups.end())
            continue;
        // Every entry made counts, separators too; the count stops at 0 rather than wrapping.
        // After that, entries are still made but links are no longer followed.
        if (limits.entriesLeft > 0)
            --limits.entriesLeft;

        if (link) {
            RCPtr<LMenuItemDescriptor> entry = LMenuItemDescriptor::Create(label, String(), true, false);
            if (!status.IsEmpty())
                entry->SetStatusText(status);
            const bool follow = limits.entriesLeft > 0 && limits.path.size() < LMenuDescriptor::kMaxDepthFromStrings &&
                                std::find(limits.path.begin(), limits.path.end(), name) == limits.path.end();
            if (follow) {
                // The group is pushed and popped around the call, so the path holds only
                // ancestors; two sibling links to one group are both followed.
                limits.path.push_back(name);
                BuildEntries(*entry, group->second, groups, limits);
                limits.path.pop_back();
            }
            menu.InsertItem(menu.GetCount(), entry);
        } else if (item == u"-") {
            // A separator takes no label or status.
            menu.InsertSeparator(menu.GetCount());
        } else {
            RCPtr<LMenuItemDescriptor> entry = LMenuItemDescriptor::Create(label, item, true, false);
            entry->SetStatusText(status);
            menu.InsertItem(menu.GetCount(), entry);
        }
    }
}

} // namespace

RCPtr<LMenuDescriptor> LMenuDescriptor::Create()
{
    return RCPtr<LMenuDescriptor>(new LMenuDescriptor);
}

LMenuDescriptor::~LMenuDescriptor() = default;

std::int32_t LMenuDescriptor::InsertItem(std::uint32_t index, const RCPtr<LMenuItemDescriptor>& entry)
{
    // On a failed insert the entry's parent is left unset.
    const std::int32_t result = m_entries.InsertAt(index, entry);
    if (result < 0)
        return result;
    entry->SetParent(this);
    return result;
}

std::int32_t LMenuDescriptor::InsertItem(std::uint32_t index, const String& label, const String& command,
                                         bool enabled, bool checkMark)
{
    return InsertItem(index, LMenuItemDescriptor::Create(label, command, enabled, checkMark));
}

std::int32_t LMenuDescriptor::InsertSeparator(std::uint32_t index)
{
    return InsertItem(index, LMenuItemDescriptor::CreateSeparator());
}

HRESULT LMenuDescriptor::GetItemInfo(std::uint32_t index, LMenuItemInfo& info) const
{
    // `info` is reset before the index check, so an index past the end leaves it at its defaults.
    info = LMenuItemInfo{};
    if (index >= m_entries.GetCount())
        return E_INVALIDARG;
    const LMenuItemDescriptor& entry = *GetEntry(index);
    info.enabled = entry.GetEnabled() != 0;
    info.checkMark = entry.GetCheckMark() != 0;
    info.label = entry.GetLabel();
    return 0;
}

void LMenuDescriptor::SetParent(LMenuDescriptor* parent)
{
    // The old parent loses one internal reference and the new one gains one; setting the same
    // parent again changes no count.
    if (m_parent)
        m_parent->AddInternalReferences(-1);
    if (parent)
        parent->AddInternalReferences(1);
    m_parent = parent;
}

void LMenuDescriptor::CloneEntriesFrom(const LMenuDescriptor& source)
{
    // Each entry's Clone copies its own entries too, so the copy is deep; inserting sets the
    // copies' parent.
    for (std::uint32_t i = 0; i < source.GetCount(); ++i)
        InsertItem(GetCount(), source.GetEntry(i)->Clone());
}

RCPtr<LMenuDescriptor> LMenuDescriptor::Clone() const
{
    RCPtr<LMenuDescriptor> copy = Create();
    copy->CloneEntriesFrom(*this);
    return copy;
}

HRESULT LMenuDescriptor::ReleaseInternalReferences()
{
    // Removing from the end, each entry is unlinked before it is removed, so this menu loses that
    // entry's internal reference.
    while (m_entries.GetCount() > 0) {
        RCPtr<LMenuItemDescriptor> entry;
        (*m_entries.GetAt(m_entries.GetCount() - 1))->SetParent(nullptr);
        m_entries.RemoveLast(entry);
    }
    SetParent(nullptr);
    return 0;
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Create(const String& label, const String& command, bool enabled,
                                                       bool checkMark)
{
    return RCPtr<LMenuItemDescriptor>(new LMenuItemDescriptor(label, command, enabled, checkMark));
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::CreateSeparator()
{
    // A separator has an empty label and command and is enabled.
    RCPtr<LMenuItemDescriptor> entry = Create(String(), String(), true, false);
    entry->m_separator = 1;
    return entry;
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Clone() const
{
    // The parent is not copied; inserting the copy sets it.
    RCPtr<LMenuItemDescriptor> copy = Create(m_label, m_command, m_enabled != 0, m_checkMark != 0);
    copy->m_separator = m_separator;
    copy->m_hotKeyText = m_hotKeyText;
    copy->m_statusText = m_statusText;
    copy->CloneEntriesFrom(*this);
    return copy;
}

RCPtr<LMenuDescriptor> LMenuDescriptor::CreateFromStrings(const IArray<StringTableEntry>& pairs)
{
    MenuPairs top;
    MenuGroups groups;
    for (std::uint32_t i = 0; i < pairs.GetCount(); ++i) {
        const StringTableEntry& pair = *pairs.GetAt(i);
        // Keys with fewer than two pieces, such as "Open", are skipped.
        const StringArrayT<char16_t, char> pieces = pair.first.Split(u".");
        if (pieces.GetCount() < 2)
            continue;
        const String& first = *pieces.GetAt(0);
        int index = -1;
        bool hasGroup = false;
        if (!first.IsEmpty()) {
            // A first piece starting with a digit is a top-level index: "0.Open" is index 0, item
            // "Open". Otherwise it names a group and the second piece is the index: "File.1.Save"
            // is group "File", index 1. _wtoi reads a non-number as 0. An empty first piece leaves
            // the index at -1, and the pair is dropped.
            hasGroup = !(first.GetData()[0] >= u'0' && first.GetData()[0] <= u'9');
            index = _wtoi((hasGroup ? *pieces.GetAt(1) : first).GetData());
        }
        const std::uint32_t itemPiece = hasGroup ? 2 : 1;
        String item;
        if (itemPiece < pieces.GetCount()) {
            item = *pieces.GetAt(itemPiece);
            const String& key = pair.first;
            // The pieces carry no ".", so a trailing one is added back to mark a link: "0.File."
            // gives item "File.", which opens the group "File". The key is not empty, since it
            // split into at least two pieces.
            if (key.GetData()[key.GetLength() - 1] == u'.')
                item.Append(u'.');
        }
        if (hasGroup)
            AppendInOrder(groups[first], index, {item, pair.second});
        else
            AppendInOrder(top, index, {item, pair.second});
    }

    // The top list is the root, built with fresh limits; groups appear only where some entry links
    // to them.
    RCPtr<LMenuDescriptor> menu = Create();
    BuildLimits limits;
    BuildEntries(*menu, top, groups, limits);
    return menu;
}

} // namespace HV
