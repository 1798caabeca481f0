#pragma once

#include "Application/StringTable.h"
#include "ControlBase/LayoutRules.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Graphics/Colorizer.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/LRCPtrArray.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>

// The in-memory form of the skin and layout document: plain shared records
// that the reader fills once and that controls, looks and the layout engine
// only read afterwards.

namespace HV {

class LBitmap;
class LControl;
class LControlDescriptor;
class LVisualPart;

// Builds a control of one class: fills and returns `result` from the parent
// (null for a root) and the descriptor.
using ControlCreateFunction = RCPtr<LControl>& (*)(RCPtr<LControl>& result, LControl* parent,
                                                   const RCPtr<LControlDescriptor>& descriptor);

// A region of an image file; an empty path means no image.
struct ImageSource
{
    String path;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // The region of the named image from the bitmap cache; null when the
    // image cannot be loaded. (Built with the visual parts.)
    ConstRCPtr<LBitmap> LoadBitmap() const;
};

// Edge-mask bits: which of the offsets of a docked part are given.
constexpr std::int32_t kDockLeft = 1;
constexpr std::int32_t kDockTop = 2;
constexpr std::int32_t kDockRight = 4;
constexpr std::int32_t kDockBottom = 8;
constexpr std::int32_t kDockAll = 15;

// How a part sits in a look: offsets from the edges in the mask, and an
// extent of its own where one is given.
struct DockedPartPlacement
{
    std::int32_t edgeMask = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool hasWidth = false;
    std::int32_t width = 0;
    bool hasHeight = false;
    std::int32_t height = 0;
};

// How a part fills an area larger or smaller than itself.
enum ResizeType : std::int32_t {
    ResizeTypeStretch = 0,
    ResizeTypeTile = 1,
    ResizeTypeCenter = 2,
};

// One named part: an image region (tinted by the colorizer when both are
// given) or a colorizer fill of a given size.
class LVisualPartDescriptor : public virtual LRefCountedObject
{
public:
    // Null when the image path is empty.
    static RCPtr<LVisualPartDescriptor> FromImage(const String& name, const ImageSource& image, ResizeType resizeType,
                                                  const RCPtr<LColorizer>& colorizer, float alphaModifier,
                                                  const ImageSource& mask);
    // Null when there is no colorizer.
    static RCPtr<LVisualPartDescriptor> FromColorizer(const String& name, const RCPtr<LColorizer>& colorizer,
                                                      std::int32_t width, std::int32_t height, ResizeType resizeType,
                                                      float alphaModifier, const ImageSource& mask);
    ~LVisualPartDescriptor() override;

    // The part this descriptor describes, built at the first request and
    // shared while anything holds it; null (and tried again next time) when
    // it cannot be built. (Built with the visual parts.)
    RCPtr<LVisualPart> GetVisualPart();

    const String& GetName() const { return m_name; }
    const ImageSource& GetImage() const { return m_image; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    ResizeType GetResizeType() const { return m_resizeType; }
    const RCPtr<LColorizer>& GetColorizer() const { return m_colorizer; }
    float GetAlphaModifier() const { return m_alphaModifier; }
    const ImageSource& GetMask() const { return m_mask; }

private:
    LVisualPartDescriptor(const String& name, const ImageSource& image, std::int32_t width, std::int32_t height,
                          ResizeType resizeType, const RCPtr<LColorizer>& colorizer, float alphaModifier,
                          const ImageSource& mask);

    String m_name;
    ImageSource m_image;
    std::int32_t m_width;
    std::int32_t m_height;
    ResizeType m_resizeType;
    RCPtr<LColorizer> m_colorizer;
    float m_alphaModifier;
    ImageSource m_mask;
    // The built part holds this descriptor back; the part lets go of this
    // cache when its last outside holder does, which ends the cycle.
    RCPtr<LVisualPart> m_visualPart;
    friend class LVisualPart;
};

// A part placed in a look.
class LDockedPart : public virtual LRefCountedObject
{
public:
    LDockedPart(const RCPtr<LVisualPartDescriptor>& part, const DockedPartPlacement& placement)
        : m_part(part), m_placement(placement)
    {
    }

    const RCPtr<LVisualPartDescriptor>& GetPart() const { return m_part; }
    const DockedPartPlacement& GetPlacement() const { return m_placement; }
    // The part descriptor's visual part; null without one.
    RCPtr<LVisualPart> GetVisualPart() const;

private:
    RCPtr<LVisualPartDescriptor> m_part;
    DockedPartPlacement m_placement;
};

// Where a look's text goes: each edge at rel * the look's extent + abs, and
// the text aligned within by the two fractions.
struct LookTextProperties
{
    float leftRel = 0;
    std::int32_t leftAbs = 0;
    float rightRel = 0;
    std::int32_t rightAbs = 0;
    float hAlign = 0;
    float topRel = 0;
    std::int32_t topAbs = 0;
    float bottomRel = 0;
    std::int32_t bottomAbs = 0;
    float vAlign = 0;
};

// One look of a control: a client part, the non-client parts in document
// order, and optionally where and in what its text is drawn.
class LLookDescriptor : public virtual LRefCountedObject
{
public:
    explicit LLookDescriptor(const String& name) : m_name(name) {}

    const String& GetName() const { return m_name; }

    const RCPtr<LDockedPart>& GetClientPart() const { return m_clientPart; }
    HRESULT SetClientPart(const RCPtr<LDockedPart>& part)
    {
        m_clientPart = part;
        return 0;
    }

    // Appended to directly, in document order.
    RCPtrArray<LDockedPart, 1, 0>& GetNonClientParts() { return m_nonClientParts; }
    const RCPtrArray<LDockedPart, 1, 0>& GetNonClientParts() const { return m_nonClientParts; }

    bool HasText() const { return m_hasText; }
    const LookTextProperties& GetTextProperties() const { return m_text; }
    const RCPtr<LVisualPartDescriptor>& GetTextForegroundPart() const { return m_textForeground; }
    HRESULT SetTextProperties(const LookTextProperties& text, const RCPtr<LVisualPartDescriptor>& foreground)
    {
        m_text = text;
        m_textForeground = foreground;
        m_hasText = true;
        return 0;
    }
    // Where the text goes in a look of this size, unrounded; all zero
    // without text properties. (Built with the looks, which lay out by it.)
    RectT<float> GetTextRect(float width, float height) const;

private:
    String m_name;
    RCPtr<LDockedPart> m_clientPart;
    RCPtrArray<LDockedPart, 1, 0> m_nonClientParts;
    bool m_hasText = false;
    LookTextProperties m_text;
    RCPtr<LVisualPartDescriptor> m_textForeground;
};

// A shared look list; created with its count of empty entries, set by index.
using LookList = LRCPtrArray<LLookDescriptor, 1, 0>;

// A skin, or a control's skin: its look list and its font request.
class LSkinDescriptor : public virtual LRefCountedObject
{
public:
    explicit LSkinDescriptor(const String& name) : m_name(name) {}

    const String& GetName() const { return m_name; }
    const RCPtr<LookList>& GetLookList() const { return m_looks; }
    void SetLookList(const RCPtr<LookList>& looks) { m_looks = looks; }

    bool GetFontInheritsFromParent() const { return m_fontInherits; }
    void SetFontInheritsFromParent(bool inherits) { m_fontInherits = inherits; }
    bool GetFontSizeIsRelative() const { return m_fontSizeRelative; }
    void SetFontSizeIsRelative(bool relative) { m_fontSizeRelative = relative; }
    // Empty: no face requested.
    const String& GetFontFace() const { return m_fontFace; }
    void SetFontFace(const String& face) { m_fontFace = face; }
    // Sizes below 1 request none.
    float GetFontSize() const { return m_fontSize; }
    void SetFontSize(float size) { m_fontSize = size; }
    bool HasFontSize() const { return m_fontSize >= 1.0f; }
    // -1: no style requested.
    std::int32_t GetFontStyle() const { return m_fontStyle; }
    void SetFontStyle(std::int32_t style) { m_fontStyle = style; }

private:
    String m_name;
    RCPtr<LookList> m_looks;
    bool m_fontInherits = false;
    bool m_fontSizeRelative = false;
    String m_fontFace;
    float m_fontSize = 0;
    std::int32_t m_fontStyle = -1;
};

// The placement rules of one axis of a control.
struct LayoutAxis
{
    PositionRule position;
    PlacementRule size;
    SizeLimitRule minimum;
    SizeLimitRule maximum;
    TextOverflow overflow = TextOverflowClip;
};

// The layout attributes of one control. A new one is visible, enabled,
// clipped to its parent, placed at 0 in its parent's client area and sized
// to itself at 16 by 40.
class LLayoutDescriptor : public virtual LRefCountedObject
{
public:
    LLayoutDescriptor();

    // A new descriptor with every attribute of this one.
    RCPtr<LLayoutDescriptor> Clone() const;

    // Axis 0 is X, 1 is Y; any other axis is E_INVALIDARG and changes
    // nothing.
    HRESULT GetPlacement(int axis, PositionRule& position, PlacementRule& size) const;
    HRESULT SetAxisRules(int axis, const PositionRule& position, const PlacementRule& size);
    HRESULT GetSizeLimits(int axis, SizeLimitRule& minimum, SizeLimitRule& maximum) const;
    HRESULT SetSizeLimits(int axis, const SizeLimitRule& minimum, const SizeLimitRule& maximum);

    // A sibling was renamed: the position and size references of both axes
    // that named it follow. Size limits keep their names.
    void RenameReference(const String& oldName, const String& newName);

    // Whole-axis access for the reader; 0 is X, anything else Y.
    LayoutAxis& Axis(int axis) { return m_axes[axis == 0 ? 0 : 1]; }
    const LayoutAxis& Axis(int axis) const { return m_axes[axis == 0 ? 0 : 1]; }

    bool GetClipToParent() const { return m_clipToParent; }
    void SetClipToParent(bool clip) { m_clipToParent = clip; }
    std::int32_t GetZOrder() const { return m_zOrder; }
    void SetZOrder(std::int32_t order) { m_zOrder = order; }
    std::int32_t GetTabStop() const { return m_tabStop; }
    void SetTabStop(std::int32_t tabStop) { m_tabStop = tabStop; }
    bool GetIsVisible() const { return m_isVisible; }
    void SetIsVisible(bool visible) { m_isVisible = visible; }
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    const String& GetTextDecoration() const { return m_textDecoration; }
    void SetTextDecoration(const String& decoration) { m_textDecoration = decoration; }
    std::int32_t GetLayoutOrder() const { return m_layoutOrder; }
    void SetLayoutOrder(std::int32_t order) { m_layoutOrder = order; }

private:
    bool m_clipToParent = true;
    std::int32_t m_zOrder = 0;
    std::int32_t m_tabStop = 0;
    bool m_isVisible = true;
    bool m_enabled = true;
    LayoutAxis m_axes[2];
    String m_textDecoration;
    std::int32_t m_layoutOrder = 0;
};

// One control of a skin, or a skin's root ("Application").
class LControlDescriptor : public virtual LRefCountedObject
{
public:
    using Children = RCPtrArray<LControlDescriptor, 1, 0>;

    // `parent` is not owned: a parent outlives its children through them.
    LControlDescriptor(const String& className, const String& controlName, LControlDescriptor* parent)
        : m_className(className), m_controlName(controlName), m_parent(parent)
    {
    }

    // A descriptor of the same class, parent, skin, layout, create
    // parameters and creator, with its own array of the same children; named
    // `newName`, or as this one when that is empty.
    RCPtr<LControlDescriptor> Copy(const String& newName) const;

    const String& GetClassName() const { return m_className; }
    const String& GetControlName() const { return m_controlName; }
    LControlDescriptor* GetParent() const { return m_parent; }

    Children& GetChildren() { return m_children; }
    const Children& GetChildren() const { return m_children; }
    std::int32_t AddChild(const RCPtr<LControlDescriptor>& child) { return m_children.Append(child); }

    const RCPtr<LSkinDescriptor>& GetSkin() const { return m_skin; }
    HRESULT SetSkin(const RCPtr<LSkinDescriptor>& skin)
    {
        m_skin = skin;
        return 0;
    }
    const RCPtr<LLayoutDescriptor>& GetLayout() const { return m_layout; }
    HRESULT SetLayout(const RCPtr<LLayoutDescriptor>& layout)
    {
        m_layout = layout;
        return 0;
    }
    const RCPtr<LStringTable>& GetCreateParams() const { return m_createParams; }
    HRESULT SetCreateParams(const RCPtr<LStringTable>& table)
    {
        m_createParams = table;
        return 0;
    }

    ControlCreateFunction GetCreator() const { return m_creator; }
    void SetCreator(ControlCreateFunction creator) { m_creator = creator; }

private:
    String m_className;
    String m_controlName;
    LControlDescriptor* m_parent;
    Children m_children;
    RCPtr<LSkinDescriptor> m_skin;
    RCPtr<LLayoutDescriptor> m_layout;
    RCPtr<LStringTable> m_createParams;
    ControlCreateFunction m_creator = nullptr;
};

HV_TYPE_NAME("class HV::LVisualPartDescriptor", LVisualPartDescriptor);
HV_TYPE_NAME("class HV::LDockedPart", LDockedPart);
HV_TYPE_NAME("class HV::LLookDescriptor", LLookDescriptor);
HV_TYPE_NAME("class HV::LSkinDescriptor", LSkinDescriptor);
HV_TYPE_NAME("class HV::LLayoutDescriptor", LLayoutDescriptor);
HV_TYPE_NAME("class HV::LControlDescriptor", LControlDescriptor);

} // namespace HV
