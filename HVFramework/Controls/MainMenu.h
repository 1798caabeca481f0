#pragma once

#include "ControlBase/Control.h"
#include "Controls/ComboMenu.h"
#include "Controls/ControlKit.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>
#include <vector>

namespace HV {

// A menu bar ("Framework.MainMenu"): a row of combo menus. The fixed
// entries come with the layout; dynamic entries follow them, made at run
// time from a template entry (the child "templateMenu", which is not shown,
// or else the first combo menu of the layout) and filled from the bar's
// string table: labels from "MENU_LABEL.<n>", menus from the
// "CONTEXT_MENU" entries. Commands chosen in the bar's menus are posted to
// the root window's queue and arrive at its next idle pass.
//
// While the bar holds the focus it remembers the control that had it
// before: edit commands go to that control, and the focus goes back to it
// when a command is chosen.
class LMainMenu : public LControl
{
public:
    // Label numbers above this are not read (the label list would grow
    // without bound).
    static constexpr std::int64_t kMaxLabelNumber = 65535;

    LMainMenu(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LMainMenu() override;

    // Inserts a dynamic entry before the one at `index` (appends at the
    // number of dynamic entries): its index, E_INVALIDARG past that.
    HRESULT InsertMenuAt(std::uint32_t index, const String& name, const String& label,
                         const RCPtr<LMenuDescriptor>& menu);
    // Inserts a dynamic entry before the dynamic entry `before` (appends
    // for an empty name): the new entry's dynamic index; E_INVALIDARG when
    // `before` names no dynamic entry or `name` is taken. The controls stay
    // in place; menus, texts and names move one entry to the right.
    HRESULT InsertMenuBefore(const String& before, const String& name, const String& label,
                             const RCPtr<LMenuDescriptor>& menu);
    // A new dynamic entry at the end, a copy of the template: 0;
    // E_INVALIDARG when the bar has a child of that name, E_FAIL without a
    // template.
    HRESULT AppendEntry(const String& name);
    // The dynamic index of the entry of that name; -1 for none or a fixed
    // entry.
    std::int32_t IndexOfEntry(const String& name);
    // The dynamic entry's name; empty past the end.
    String GetEntryName(std::uint32_t dynamicIndex);

    // Entries of the bar, fixed ones first.
    std::uint32_t GetEntryCount();
    // The entry at `index`; null past the end.
    RCPtr<LComboMenu> GetEntry(std::uint32_t index);
    // The menu the entry shows; null without one.
    RCPtr<LMenuDescriptor> GetEntryMenu(std::uint32_t index);
    // E_FAIL when the name is taken, E_INVALIDARG past the end.
    HRESULT RenameEntry(std::uint32_t index, const String& newName);

    std::uint32_t GetFixedEntryCount() const { return m_fixedEntryCount; }
    const RCPtr<LControlDescriptor>& GetTemplate() const { return m_template; }
    // The control that had the focus before the bar took it; null.
    const RCPtr<LControl>& GetFocusOwner() const { return m_focusOwner; }

    // -- Control operations ------------------------------------------------------
    RCPtr<LControl> GetEditTarget() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    void ReregisterIdle() override;
    // The bar's own commands need no update: 1.
    int OnCommand(const RCPtr<LMenuDescriptor>& menu, std::int32_t index, NotificationID command,
                  LMenuItemInfo& state) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    HRESULT Initialize() override;
    HRESULT AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor) override;

    HRESULT ReleaseInternalReferences() override;

private:
    // Gives an entry's menu the bar's updater and, in a window, the
    // window's queue as its target.
    void ConnectEntry(LComboMenu& entry);
    // The labels of the "MENU_LABEL.<n>" entries, label n at n.
    std::vector<String> ReadLabels() const;

    RCPtr<LControl> m_focusOwner;
    RCPtr<LControlDescriptor> m_template;
    std::uint32_t m_fixedEntryCount = 0;
    bool m_templateChildFound = false;
};

HV_TYPE_NAME("class HV::LMainMenu", LMainMenu);

} // namespace HV
