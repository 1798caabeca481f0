#pragma once

#include "Controls/CheckedListBoxItem.h"
#include "ObjectBase/TypeName.h"

namespace HV {

// One row of a popup menu: the entry's label as its text, its check mark
// in the "checkBox" part, and, in an optional "hotKeyLabel" part, the key
// that chooses the entry.
class LMenuListBoxItem : public LCheckedListBoxItem
{
public:
    LMenuListBoxItem(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);

    // 1 when the row (and, mirrored, its check box) shows the look, else 0.
    int SelectLookMirrored(std::int32_t look, bool exclusive) override;
};

HV_TYPE_NAME("class HV::LMenuListBoxItem", LMenuListBoxItem);

} // namespace HV
