/*
 * Builds and copies the skin and layout records. Visual part descriptors come only from two
 * factories, each of which returns null for a missing image or colorizer. Layout descriptors start
 * from fixed sizes, check the axis index on every per-axis get and set, and can follow a sibling's
 * rename. A control descriptor copy shares its children and its skin, layout and parameter objects
 * with the original.
 */
#include "ControlBase/Descriptors.h"

// Descriptors hold the visual part they built.
#include "ControlBase/VisualPart.h"

namespace HV {

// Private: reachable only through FromImage and FromColorizer.
LVisualPartDescriptor::LVisualPartDescriptor(const String& name, const ImageSource& image, std::int32_t width,
                                             std::int32_t height, ResizeType resizeType,
                                             const RCPtr<LColorizer>& colorizer, float alphaModifier,
                                             const ImageSource& mask)
    : m_name(name), m_image(image), m_width(width), m_height(height), m_resizeType(resizeType),
      m_colorizer(colorizer), m_alphaModifier(alphaModifier), m_mask(mask)
{
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::FromImage(const String& name, const ImageSource& image,
                                                              ResizeType resizeType,
                                                              const RCPtr<LColorizer>& colorizer,
                                                              float alphaModifier, const ImageSource& mask)
{
    // The part's width and height come from the image region.
    if (image.path.IsEmpty())
        return nullptr;
    return RCPtr<LVisualPartDescriptor>(new LVisualPartDescriptor(name, image, image.width, image.height,
                                                                  resizeType, colorizer, alphaModifier, mask));
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::FromColorizer(const String& name,
                                                                  const RCPtr<LColorizer>& colorizer,
                                                                  std::int32_t width, std::int32_t height,
                                                                  ResizeType resizeType, float alphaModifier,
                                                                  const ImageSource& mask)
{
    if (!colorizer)
        return nullptr;
    // A colorizer-only part carries an empty image source and the given size.
    return RCPtr<LVisualPartDescriptor>(
        new LVisualPartDescriptor(name, ImageSource{}, width, height, resizeType, colorizer, alphaModifier, mask));
}

LLayoutDescriptor::LLayoutDescriptor()
{
    // Axis 0 (X) gets size 16 and axis 1 (Y) gets 40; every other attribute comes from the member
    // initializers.
    m_axes[0].size.abs = 16;
    m_axes[1].size.abs = 40;
}

RCPtr<LLayoutDescriptor> LLayoutDescriptor::Clone() const
{
    // Every attribute is a value, so the copy shares nothing.
    return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor(*this));
}

HRESULT LLayoutDescriptor::GetPlacement(int axis, PositionRule& position, PlacementRule& size) const
{
    // Other axes are rejected before indexing, unlike Axis, which maps any other index to Y.
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    position = m_axes[axis].position;
    size = m_axes[axis].size;
    return 0;
}

HRESULT LLayoutDescriptor::SetAxisRules(int axis, const PositionRule& position, const PlacementRule& size)
{
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    m_axes[axis].position = position;
    m_axes[axis].size = size;
    return 0;
}

HRESULT LLayoutDescriptor::GetSizeLimits(int axis, SizeLimitRule& minimum, SizeLimitRule& maximum) const
{
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    minimum = m_axes[axis].minimum;
    maximum = m_axes[axis].maximum;
    return 0;
}

HRESULT LLayoutDescriptor::SetSizeLimits(int axis, const SizeLimitRule& minimum, const SizeLimitRule& maximum)
{
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    m_axes[axis].minimum = minimum;
    m_axes[axis].maximum = maximum;
    return 0;
}

// Only position and size references are renamed; size limits keep the old name.
void LLayoutDescriptor::RenameReference(const String& oldName, const String& newName)
{
    for (LayoutAxis& axis : m_axes) {
        if (axis.position.name == oldName)
            axis.position.name = newName;
        if (axis.size.name == oldName)
            axis.size.name = newName;
    }
}

RCPtr<LControlDescriptor> LControlDescriptor::Copy(const String& newName) const
{
    // The copy keeps this descriptor's parent pointer, so it sits beside the original, and an
    // empty name keeps the original's name.
    RCPtr<LControlDescriptor> copy(
        new LControlDescriptor(m_className, newName.IsEmpty() ? m_controlName : newName, m_parent));
    // The same child descriptors go into the copy's own array; their parent pointers still name
    // the original.
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i)
        copy->m_children.Append(*m_children.GetAt(i));
    // The skin, layout and parameter objects are shared, so changing the copy's layout in place
    // also changes the original's; Clone gives a separate layout.
    copy->m_skin = m_skin;
    copy->m_layout = m_layout;
    copy->m_createParams = m_createParams;
    copy->m_creator = m_creator;
    return copy;
}

} // namespace HV
