#pragma once

#include "Application/StringTable.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/TaggableObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Storage/IArray.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>

namespace HV {

class LMenuItemDescriptor;

// An entry's changeable state, passed between a menu and the control it
// works for.
struct LMenuItemInfo
{
    bool enabled = false;
    bool checkMark = false;
    String label;
};

// A menu: its entries in display order. Every entry is itself a menu whose
// entries form its submenu. An entry's link to its parent is one of the
// parent's internal references, so releasing the last outside reference to
// a menu breaks the parent/entry cycle.
class LMenuDescriptor : public LTaggableObject
{
public:
    using Entries = RCPtrArray<LMenuItemDescriptor, 1, 0>;

    // Bounds of a menu built from strings: how many entries it makes (a
    // few lines whose groups link to the next group more than once would
    // otherwise multiply without end) and how deep its submenus nest.
    static constexpr std::uint32_t kMaxEntriesFromStrings = 4096;
    static constexpr std::uint32_t kMaxDepthFromStrings = 32;

    static RCPtr<LMenuDescriptor> Create();

    // A menu from (key, text) string pairs in ID order: keys "<index>.<command>",
    // "<group>.<index>.<command>", a trailing "." to open the submenu named by
    // the item, "-" as the item for a separator; texts "label" or
    // "label|status text". Pairs out of index order are dropped.
    static RCPtr<LMenuDescriptor> CreateFromStrings(const IArray<StringTableEntry>& pairs);

    ~LMenuDescriptor() override;

    const Entries& GetEntries() const { return m_entries; }
    std::uint32_t GetCount() const { return m_entries.GetCount(); }
    const RCPtr<LMenuItemDescriptor>& GetEntry(std::uint32_t index) const { return *m_entries.GetAt(index); }
    LMenuDescriptor* GetParent() const { return m_parent.Get(); }

    // The array's insert result; a failed insert changes nothing else.
    std::int32_t InsertItem(std::uint32_t index, const RCPtr<LMenuItemDescriptor>& entry);
    std::int32_t InsertItem(std::uint32_t index, const String& label, const String& command, bool enabled,
                            bool checkMark);
    std::int32_t InsertSeparator(std::uint32_t index);

    // Resets `info`, then fills it from the entry; E_INVALIDARG past the end.
    HRESULT GetItemInfo(std::uint32_t index, LMenuItemInfo& info) const;

    void SetParent(LMenuDescriptor* parent);

    // A deep copy without parent.
    RCPtr<LMenuDescriptor> Clone() const;

    // Empties the menu: each entry loses its parent link and is removed,
    // last first; then this menu leaves its own parent.
    HRESULT ReleaseInternalReferences() override;

protected:
    LMenuDescriptor() = default;

    // Appends clones of `source`'s entries, each with this as its parent.
    void CloneEntriesFrom(const LMenuDescriptor& source);

private:
    Entries m_entries;
    RCPtr<LMenuDescriptor> m_parent;
};

// One row of a menu: a command, a separator, or (with entries) a submenu.
class LMenuItemDescriptor : public LMenuDescriptor
{
public:
    static RCPtr<LMenuItemDescriptor> Create(const String& label, const String& command, bool enabled,
                                             bool checkMark);
    static RCPtr<LMenuItemDescriptor> CreateSeparator();

    StringT<char16_t, char> ToString() const override { return m_label; }

    RCPtr<LMenuItemDescriptor> Clone() const;

    const String& GetLabel() const { return m_label; }
    void SetLabel(const String& label) { m_label = label; }
    const String& GetHotKeyText() const { return m_hotKeyText; }
    void SetHotKeyText(const String& text) { m_hotKeyText = text; }
    const String& GetStatusText() const { return m_statusText; }
    void SetStatusText(const String& text) { m_statusText = text; }
    const String& GetCommand() const { return m_command; }
    std::uint8_t GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
    std::uint8_t GetCheckMark() const { return m_checkMark; }
    void SetCheckMark(bool checkMark) { m_checkMark = checkMark ? 1 : 0; }
    bool IsSeparator() const { return m_separator != 0; }

private:
    LMenuItemDescriptor(const String& label, const String& command, bool enabled, bool checkMark)
        : m_label(label), m_command(command), m_enabled(enabled ? 1 : 0), m_checkMark(checkMark ? 1 : 0)
    {
    }

    String m_label;
    String m_hotKeyText;
    String m_statusText;
    String m_command;
    std::uint8_t m_enabled;
    std::uint8_t m_checkMark;
    std::uint8_t m_separator = 0;
};

HV_TYPE_NAME("class HV::LMenuDescriptor", LMenuDescriptor);
HV_TYPE_NAME("class HV::LMenuItemDescriptor", LMenuItemDescriptor);

} // namespace HV
