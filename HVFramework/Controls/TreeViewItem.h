#pragma once

#include "ControlBase/Control.h"
#include "Controls/CheckedListBoxItem.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A row of a tree view: a checked-list row whose "checkBox" is the
// expand/collapse button and which is indented by its item's depth.
class LTreeViewItem : public LCheckedListBoxItem
{
public:
    LTreeViewItem(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LTreeViewItem() override;

    // Moves the row right by `depth` expander widths, keeping the rest of
    // its horizontal rules (what it is placed from, anchor, relative part,
    // docking) and its size.
    void SetIndentLevel(std::int32_t depth);
};

HV_TYPE_NAME("class HV::LTreeViewItem", LTreeViewItem);

} // namespace HV
