#pragma once

#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace HV {

// What a position is measured from.
enum PositionReference : std::int32_t {
    PositionReferenceParent = 0,
    PositionReferenceClient = 1,
    PositionReferenceNamed = 2,
};

// What a size is a fraction of.
enum SizeReference : std::int32_t {
    SizeReferenceParent = 0,
    SizeReferenceClient = 1,
    SizeReferenceSelf = 2,
    SizeReferenceNamed = 3,
};

// What text that does not fit does on one axis (wrap only on X).
enum TextOverflow : std::int32_t {
    TextOverflowClip = 0,
    TextOverflowExpand = 1,
    TextOverflowWrap = 2,
};

// Where a control lies on one axis: its point at `anchor` of its extent sits
// at rel * the reference extent + abs from the reference.
struct PositionRule
{
    float anchor = 0;
    PositionReference kind = PositionReferenceClient;
    String name;
    float rel = 0;
    double abs = 0;
    bool docked = false;

    // The name counts only when it is what the rule refers to.
    bool operator==(const PositionRule& other) const
    {
        return anchor == other.anchor && kind == other.kind && (kind != PositionReferenceNamed || name == other.name) &&
               rel == other.rel && abs == other.abs && docked == other.docked;
    }
};

// A control's extent on one axis: rel * the reference extent + abs.
struct PlacementRule
{
    SizeReference kind = SizeReferenceSelf;
    String name;
    float rel = 0;
    double abs = 0;

    bool operator==(const PlacementRule& other) const
    {
        return kind == other.kind && (kind != SizeReferenceNamed || name == other.name) && rel == other.rel &&
               abs == other.abs;
    }
};

// A lower or upper bound of a control's extent on one axis; rel counts only
// with a reference.
struct SizeLimitRule
{
    bool hasReference = false;
    String name;
    float rel = 0;
    double abs = 0;

    bool operator==(const SizeLimitRule& other) const
    {
        return hasReference == other.hasReference && (!hasReference || name == other.name) && rel == other.rel &&
               abs == other.abs;
    }
};

} // namespace HV
