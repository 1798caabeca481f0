#pragma once

#include "ControlBase/Control.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A thin bar between two areas of a layout that the user drags to give one
// of them more room. The bar's position on its working axis is measured
// from a named sibling, its neighbour; dragging the bar resizes the
// neighbour through its size rule, and the drag is limited so that the
// neighbour and every later sibling laid out from the bar stay between
// their natural and maximum sizes. A bar whose position names no control
// moves nothing. When the parent shrinks so far that a limit is passed, the
// neighbour is resized to bring the bar back inside.
class LSplitterBase : public LControl
{
public:
    // The working axis (0 X, 1 Y) of a bar of this orientation.
    static constexpr int WorkingAxis(std::int32_t orientation) { return 1 - orientation; }

    LSplitterBase(const RCPtr<LControl>& parent, const String& name, std::int32_t orientation);
    ~LSplitterBase() override;

    // 0 for a horizontal bar (dragged up and down), 1 for a vertical one.
    std::int32_t GetOrientation() const { return m_axis; }
    // The sibling being resized while a drag runs; null otherwise.
    const RCPtr<LControl>& GetNeighbour() const { return m_neighbour; }

    void BeginDrag() override;
    void OnDragStep(const ConstRCPtr<LPointWithModifiersParam>& event) override;
    void EndDrag() override;
    void GetDragRange(RectT<double>& range) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    HRESULT Initialize() override;
    HRESULT OnParentResized(std::int32_t width, std::int32_t height) override;

private:
    // A lower and upper limit of the bar's position.
    struct Limits
    {
        double lower;
        double upper;
    };
    // Narrows `limits` around position `p` for every later sibling laid out
    // from the bar. `atLimitOnly`: a sibling counts only when its own size
    // limits hold it, and its size is the one its rules give before them.
    void LimitBySiblings(double p, bool atLimitOnly, Limits& limits);
    void UpdateLook();

    std::int32_t m_axis;
    double m_dragMinimum = 0;
    double m_dragMaximum = 0;
    double m_savedAbs = 0;
    float m_savedRel = 0;
    RCPtr<LControl> m_neighbour;
    double m_neighbourPosition = 0;
    double m_neighbourSize = 0;
};

// The bar dragged up and down ("Framework.SplitterH").
class LSplitterH : public LSplitterBase
{
public:
    LSplitterH(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
};

// The bar dragged left and right ("Framework.SplitterV").
class LSplitterV : public LSplitterBase
{
public:
    LSplitterV(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
};

HV_TYPE_NAME("class HV::LSplitterBase", LSplitterBase);
HV_TYPE_NAME("class HV::LSplitterH", LSplitterH);
HV_TYPE_NAME("class HV::LSplitterV", LSplitterV);

} // namespace HV
