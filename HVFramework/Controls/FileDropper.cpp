/*
 * A drag token that starts a move drag of itself on the left button's rising edge and asks its
 * parent to remove it when the drag ends.
 */
#include "Controls/FileDropper.h"

#include <cstdint>

namespace HV {
namespace {

constexpr std::uint32_t kLeftPressed = 0x0010;
constexpr std::int32_t kMoveDrag = 1;
constexpr std::uint32_t kBothAxes = 3;

} // namespace

LFileDropper::LFileDropper(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

LFileDropper::~LFileDropper() = default;

HRESULT LFileDropper::PostInitialize()
{
    SetNotFocusable(true);
    SetVisible(true);
    return 0;
}

void LFileDropper::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    const auto current = static_cast<std::uint32_t>(record->GetCurrent());
    const auto previous = static_cast<std::uint32_t>(record->GetPrevious());
    if ((current & kLeftPressed) != 0 && (previous & kLeftPressed) == 0) {
        SetDragMode(kMoveDrag, kBothAxes);
        // A threshold of 0 starts the drag on the first pointer movement.
        SetDragThreshold(0);
    }
}

void LFileDropper::EndDrag()
{
    // Held because the parent's removal can release the last other reference.
    const RCPtr<LControl> self(this);
    LControl::EndDrag();
    if (const RCPtr<LControl> parent = GetParent())
        parent->RemoveChildDeferred(self);
}

} // namespace HV
