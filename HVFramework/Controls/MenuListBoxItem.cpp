/*
 * Menu row built on the checked list box item; its look-selection answer is narrowed to 1 or 0.
 */
#include "Controls/MenuListBoxItem.h"

namespace HV {

LMenuListBoxItem::LMenuListBoxItem(const RCPtr<LControl>& parent, const String& name, bool)
    : LCheckedListBoxItem(parent, name, false)
{
}

int LMenuListBoxItem::SelectLookMirrored(std::int32_t look, bool exclusive)
{
    return LCheckedListBoxItem::SelectLookMirrored(look, exclusive) != 0 ? 1 : 0;
}

} // namespace HV
