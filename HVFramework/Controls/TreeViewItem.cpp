/*
 * Tree rows are checked-list rows whose horizontal offset is their depth times the width of their
 * expander.
 */
#include "Controls/TreeViewItem.h"

#include "Controls/ControlKit.h"

namespace HV {

LTreeViewItem::LTreeViewItem(const RCPtr<LControl>& parent, const String& name, bool)
    : LCheckedListBoxItem(parent, name, false)
{
}

LTreeViewItem::~LTreeViewItem() = default;

void LTreeViewItem::SetIndentLevel(std::int32_t depth)
{
    // With no expander the step stays 0, so every depth sits at offset 0; depth 3 with a 16-wide
    // expander gives 48.
    double step = 0;
    if (const RCPtr<LControl>& expander = GetCheckBox()) {
        RectT<double> bounds;
        step = expander->GetRect(bounds, -1).width;
    }
    SetAbsolutePosition(*this, 0, depth * step);
}

} // namespace HV
