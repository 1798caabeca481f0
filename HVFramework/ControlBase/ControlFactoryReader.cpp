// The reader of the skin, layout and string-table documents: the element and
// character-data steps of the control factory. Attribute values stay in the
// parser's UTF-8 until an element reads them; only what is kept is converted.
#include "ControlBase/ControlFactory.h"

#include "ObjectBase/Exception.h"
#include "Utilities/UtfConversion.h"

#include <WideCrt.h>
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace HV {

namespace {

// The location text that the runtime errors of start tags carry.
constexpr const char* kStartElement = "HV::LControlFactory::XMLStartElement";

// The largest look list: what four hexadecimal digits can count.
constexpr std::int32_t kMaxLooks = 0xFFFF;

// An exact, case-sensitive match of the whole text.
bool Is(const char* text, const char* literal)
{
    return std::strcmp(text, literal) == 0;
}

// A UTF-8 value widened for the wide C-runtime conversions; numbers are
// short, so a small buffer on the stack holds every one that matters.
class WideValue
{
public:
    // The conversion stops one unit short of the buffer so the terminator always fits; a longer
    // value is cut, and the number readers then see only its first 63 units.
    explicit WideValue(const char* text)
    {
        const char* source = text;
        const char* sourceEnd = text + std::strlen(text);
        char16_t* target = m_units;
        Utf8ToUtf16(&source, sourceEnd, &target, m_units + kUnits - 1, true);
        *target = 0;
    }
    const char16_t* Get() const { return m_units; }

private:
    static constexpr int kUnits = 64;
    char16_t m_units[kUnits];
};

// A missing attribute leaves `value` as it was. Callers rely on this to keep defaults and earlier
// values, for all of these readers.
bool GetStringAttribute(const XmlAttributes& attributes, const char* name, String& value)
{
    const char* text = attributes.Find(name);
    if (text == nullptr)
        return false;
    value = String(text);
    return true;
}

// true exactly for "True".
bool GetBoolAttribute(const XmlAttributes& attributes, const char* name, bool& value)
{
    const char* text = attributes.Find(name);
    if (text == nullptr)
        return false;
    value = Is(text, "True");
    return true;
}

// _wtof reads the leading number; text that does not start with one gives 0.
bool GetFloatAttribute(const XmlAttributes& attributes, const char* name, float& value)
{
    const char* text = attributes.Find(name);
    if (text == nullptr)
        return false;
    value = static_cast<float>(_wtof(WideValue(text).Get()));
    return true;
}

// A whole number: the leading decimal prefix.
bool GetWholeAttribute(const XmlAttributes& attributes, const char* name, std::int32_t& value)
{
    const char* text = attributes.Find(name);
    if (text == nullptr)
        return false;
    value = _wtoi(WideValue(text).Get());
    return true;
}

// A number: "0x" (lower case only) and at most four hexadecimal digits,
// else a decimal number as atoi reads it.
std::int32_t ReadNumber(const char* text)
{
    // Example: "0x1F" reads "1F" as 31; "0x12345" stops after four digits at 0x1234; "0x" with no
    // digit gives 0. "0X1F" falls to the decimal branch and reads 0.
    if (text[0] == '0' && text[1] == 'x') {
        // Five zeroed bytes: up to four digits and the terminator that strtol stops at.
        char digits[5] = {};
        for (int i = 0; i < 4 && std::isxdigit(static_cast<unsigned char>(text[2 + i])) != 0; ++i)
            digits[i] = text[2 + i];
        return static_cast<std::int32_t>(std::strtol(digits, nullptr, 16));
    }
    // atoi's result, without the undefined behaviour of a value beyond int:
    // the low 32 bits of what strtol reads, as glibc's atoi gives them.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtol(text, nullptr, 10)));
}

bool GetIntAttribute(const XmlAttributes& attributes, const char* name, std::int32_t& value)
{
    const char* text = attributes.Find(name);
    if (text == nullptr)
        return false;
    value = ReadNumber(text);
    return true;
}

// The colour is parsed from the text by the colour type itself; this reader only reports whether
// the attribute was there.
bool GetColorAttribute(const XmlAttributes& attributes, const char* name, ColorT& value)
{
    const char* text = attributes.Find(name);
    if (text == nullptr)
        return false;
    value.FromHexText(text);
    return true;
}

// "Parent" and "Screen" measure from the parent, "Client" and "Active
// Window" from its client area; any other text names a sibling.
void ReadPositionReference(const String& text, PositionRule& rule)
{
    if (text == u"Parent" || text == u"Screen") {
        rule.kind = PositionReferenceParent;
    } else if (text == u"Client" || text == u"Active Window") {
        rule.kind = PositionReferenceClient;
    } else {
        // Only a sibling reference stores a name; the other kinds leave the rule's name as it was.
        rule.kind = PositionReferenceNamed;
        rule.name = text;
    }
}

void ReadSizeReference(const String& text, PlacementRule& rule)
{
    if (text == u"Parent" || text == u"Screen") {
        rule.kind = SizeReferenceParent;
    } else if (text == u"Client" || text == u"Active Window") {
        rule.kind = SizeReferenceClient;
    } else if (text == u"Self") {
        rule.kind = SizeReferenceSelf;
    } else {
        rule.kind = SizeReferenceNamed;
        rule.name = text;
    }
}

// "Self" limits by the control's own size and keeps no name; any other text names the control to
// measure against.
void ReadLimitReference(const String& text, SizeLimitRule& rule)
{
    if (text == u"Self") {
        rule.hasReference = false;
    } else {
        rule.hasReference = true;
        rule.name = text;
    }
}

// The attribute names of one axis's layout rules.
struct AxisAttributeNames
{
    const char* anchor;
    const char* docked;
    const char* positionTo;
    const char* positionRel;
    const char* positionAbs;
    const char* sizeTo;
    const char* sizeRel;
    const char* sizeAbs;
    const char* minTo;
    const char* minRel;
    const char* minAbs;
    const char* maxTo;
    const char* maxRel;
    const char* maxAbs;
};

// Entry 0 holds the X names and entry 1 the Y names, matching the index passed to the layout's
// Axis.
constexpr AxisAttributeNames kAxisAttributes[2] = {
    {"XPlacementAnchor", "XIsDocked", "XPositionToControl", "XPositionRel", "XPositionAbs", "XSizeToControl",
     "XSizeRel", "XSizeAbs", "XMinSizeToControl", "XMinSizeRel", "XMinSizeAbs", "XMaxSizeToControl", "XMaxSizeRel",
     "XMaxSizeAbs"},
    {"YPlacementAnchor", "YIsDocked", "YPositionToControl", "YPositionRel", "YPositionAbs", "YSizeToControl",
     "YSizeRel", "YSizeAbs", "YMinSizeToControl", "YMinSizeRel", "YMinSizeAbs", "YMaxSizeToControl", "YMaxSizeRel",
     "YMaxSizeAbs"},
};

// Every attribute is optional and a missing one leaves its field untouched. `text` and `whole` are
// reused because a value is only applied when its own read succeeded.
void ReadAxis(const XmlAttributes& attributes, const AxisAttributeNames& names, LayoutAxis& axis)
{
    String text;
    std::int32_t whole = 0;
    GetFloatAttribute(attributes, names.anchor, axis.position.anchor);
    GetBoolAttribute(attributes, names.docked, axis.position.docked);
    if (GetStringAttribute(attributes, names.positionTo, text))
        ReadPositionReference(text, axis.position);
    GetFloatAttribute(attributes, names.positionRel, axis.position.rel);
    if (GetWholeAttribute(attributes, names.positionAbs, whole))
        axis.position.abs = whole;
    if (GetStringAttribute(attributes, names.sizeTo, text))
        ReadSizeReference(text, axis.size);
    GetFloatAttribute(attributes, names.sizeRel, axis.size.rel);
    if (GetWholeAttribute(attributes, names.sizeAbs, whole))
        axis.size.abs = whole;
    if (GetStringAttribute(attributes, names.minTo, text))
        ReadLimitReference(text, axis.minimum);
    GetFloatAttribute(attributes, names.minRel, axis.minimum.rel);
    if (GetWholeAttribute(attributes, names.minAbs, whole))
        axis.minimum.abs = whole;
    if (GetStringAttribute(attributes, names.maxTo, text))
        ReadLimitReference(text, axis.maximum);
    GetFloatAttribute(attributes, names.maxRel, axis.maximum.rel);
    if (GetWholeAttribute(attributes, names.maxAbs, whole))
        axis.maximum.abs = whole;
}

// "Clip", "Expand" and, where allowed, "Wrap"; other texts change nothing.
void ReadOverflow(const XmlAttributes& attributes, const char* name, bool wrapAllowed, TextOverflow& overflow)
{
    const char* text = attributes.Find(name);
    if (text == nullptr)
        return;
    if (Is(text, "Clip"))
        overflow = TextOverflowClip;
    else if (Is(text, "Expand"))
        overflow = TextOverflowExpand;
    else if (wrapAllowed && Is(text, "Wrap"))
        overflow = TextOverflowWrap;
}

// Attributes that are not given keep the layout's defaults.
void ReadLayout(const XmlAttributes& attributes, bool topLevel, LLayoutDescriptor& layout)
{
    bool flag = false;
    std::int32_t number = 0;
    String text;
    if (GetBoolAttribute(attributes, "ClipToParent", flag))
        layout.SetClipToParent(flag);
    if (GetWholeAttribute(attributes, "Z_Order", number))
        layout.SetZOrder(number);
    // A top-level control's tab stop and visibility are the window's to set.
    if (!topLevel) {
        if (GetWholeAttribute(attributes, "TabStop", number))
            layout.SetTabStop(number);
        if (GetBoolAttribute(attributes, "IsVisible", flag))
            layout.SetIsVisible(flag);
    }
    if (GetIntAttribute(attributes, "LayoutOrder", number))
        layout.SetLayoutOrder(number);
    for (int axis = 0; axis < 2; ++axis)
        ReadAxis(attributes, kAxisAttributes[axis], layout.Axis(axis));
    if (GetStringAttribute(attributes, "TextDecoration", text))
        layout.SetTextDecoration(text);
    // Only the horizontal axis accepts "Wrap"; on Y that text leaves the overflow unchanged.
    ReadOverflow(attributes, "TextOverflowXType", true, layout.Axis(0).overflow);
    ReadOverflow(attributes, "TextOverflowYType", false, layout.Axis(1).overflow);
}

// An image or mask region: "::" or the folder, then the file name.
bool ReadImageSource(const XmlAttributes& attributes, const char* fileName, const char* xName, const char* yName,
                     const String& prefix, bool lowerCase, std::int32_t width, std::int32_t height,
                     ImageSource& source)
{
    String file;
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (!GetStringAttribute(attributes, fileName, file) || !GetIntAttribute(attributes, xName, x) ||
        !GetIntAttribute(attributes, yName, y))
        return false;
    source = ImageSource{prefix + (lowerCase ? file.ToLower() : file), x, y, width, height};
    return true;
}

// An empty pointer when the name is not defined.
template <class T>
RCPtr<T> FindIn(const std::map<String, RCPtr<T>>& map, const String& name)
{
    const auto found = map.find(name);
    return found != map.end() ? found->second : RCPtr<T>();
}

} // namespace

// A linear scan from the start, so the first of two equal names wins; a null pair array finds
// nothing.
const char* XmlAttributes::Find(const char* name) const
{
    if (m_pairs == nullptr)
        return nullptr;
    for (const char* const* pair = m_pairs; pair[0] != nullptr; pair += 2)
        if (Is(pair[0], name))
            return pair[1];
    return nullptr;
}

// Clearing the current control makes the next Skin element open a new skin root rather than give a
// skin to a control of the document read before.
void LControlFactory::PrepareSkinParse()
{
    m_mode = Mode::Skin;
    m_inCreateParam = false;
    m_inLooks = false;
    m_currentControl = nullptr;
}

void LControlFactory::PrepareStringTableParse(std::uint32_t localeId)
{
    m_mode = Mode::StringTable;
    m_localeId = localeId;
    // A Locale before the document's first StringTable has no table to go
    // into, not the last one of the document read before.
    m_currentTable = nullptr;
    m_currentStringId = String();
    m_textTarget = nullptr;
    m_keptTexts = 0;
    m_passEntries.clear();
}

// A length of 0 means a zero-terminated text. A longer length than XML_Parse's int can hold is
// refused.
HRESULT LControlFactory::ParseXML(const char* bytes, std::uint32_t length)
{
    if (bytes == nullptr)
        return E_FAIL;
    if (length == 0)
        length = static_cast<std::uint32_t>(std::strlen(bytes));
    if (length > 0x7FFFFFFF)
        return E_FAIL;

    // A null encoding lets the parser take the encoding from the document.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr)
        return E_OUTOFMEMORY;
    // The document's outermost element is skipped, whatever its name. m_failed is cleared so a
    // stop in an earlier parse does not mute this one.
    m_skipRoot = true;
    m_failed = false;
    m_parser = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &XMLStartElementHandler, &XMLEndElementHandler);
    XML_SetCharacterDataHandler(parser, &XMLCharacterData);

    HRESULT result = 0;
    // The whole document is given in a single final call; a stop asked for by a callback also ends
    // here as an error.
    if (XML_Parse(parser, bytes, static_cast<int>(length), XML_TRUE) == XML_STATUS_ERROR) {
        m_lastParseError = String(XML_ErrorString(XML_GetErrorCode(parser)));
        m_lastParseErrorLine = static_cast<std::uint32_t>(XML_GetCurrentLineNumber(parser));
        result = E_FAIL;
    }
    // Clearing m_parser keeps AbortParse from touching the freed parser; clearing the text target
    // keeps later text from reaching a string of this parse.
    m_parser = nullptr;
    m_textTarget = nullptr;
    XML_ParserFree(parser);
    return result;
}

// Only the first failure matters: the handlers return at once while m_failed is set.
void LControlFactory::AbortParse()
{
    m_failed = true;
    if (m_parser != nullptr)
        XML_StopParser(m_parser, XML_FALSE);
}

// No exception may unwind through the parser: each callback catches what its
// step raises, and the stop it asks for ends XML_Parse with "parsing
// aborted". After the stop the parser may still deliver the end of an empty
// element or some text, which must change nothing.
void LControlFactory::XMLStartElementHandler(void* factory, const char* name, const char** attributes)
{
    auto* self = static_cast<LControlFactory*>(factory);
    if (self->m_failed)
        return;
    try {
        self->XMLStartElement(name, XmlAttributes(attributes));
    } catch (...) {
        self->AbortParse();
    }
}

void LControlFactory::XMLEndElementHandler(void* factory, const char* name)
{
    auto* self = static_cast<LControlFactory*>(factory);
    if (self->m_failed)
        return;
    try {
        self->XMLEndElement(name);
    } catch (...) {
        self->AbortParse();
    }
}

void LControlFactory::XMLCharacterData(void* factory, const char* text, int length)
{
    auto* self = static_cast<LControlFactory*>(factory);
    if (self->m_failed)
        return;
    try {
        self->CharacterData(text, length);
    } catch (...) {
        self->AbortParse();
    }
}

// "Application" is read in both modes and always overwrites the name; without "Name" it becomes
// empty.
void LControlFactory::XMLStartElement(const char* name, const XmlAttributes& attributes)
{
    if (m_skipRoot) {
        m_skipRoot = false;
        return;
    }
    if (Is(name, "Application")) {
        String applicationName;
        GetStringAttribute(attributes, "Name", applicationName);
        m_applicationName = applicationName;
        return;
    }
    if (m_mode == Mode::StringTable)
        StartStringTableElement(name, attributes);
    else
        StartSkinElement(name, attributes);
}

// m_tables[id] opens the table or reuses the one of that ID, so several documents and passes add
// to the same table. Pointers into the map stay valid while other tables are added.
void LControlFactory::StartStringTableElement(const char* name, const XmlAttributes& attributes)
{
    if (Is(name, "StringTable")) {
        String id;
        GetStringAttribute(attributes, "ID", id);
        m_currentTable = &m_tables[id];
    } else if (Is(name, "String")) {
        // A String without "ID" keeps the previous string's ID.
        GetStringAttribute(attributes, "ID", m_currentStringId);
    } else if (Is(name, "Locale")) {
        // Only a Locale whose LCID equals this pass's locale is kept; the LCID may be written in
        // hexadecimal ("0x409") or decimal.
        std::int32_t localeId = 0;
        if (m_currentTable == nullptr || !GetIntAttribute(attributes, "LCID", localeId) ||
            static_cast<std::uint32_t>(localeId) != m_localeId)
            return;
        // Every matching Locale counts, even one whose text an earlier pass already holds, so the
        // count reports matches rather than new texts.
        ++m_keptTexts;
        // Example: the first pass, with the requested locale, creates "Title"; the English
        // fallback pass finds "Title" already there and not among its own entries, so its text is
        // dropped. Two matching Locales of one string in one pass both append to it.
        const auto [entry, inserted] = m_currentTable->try_emplace(m_currentStringId);
        if (inserted)
            m_passEntries.insert(&entry->second);
        // A text kept by an earlier pass or load stays as it is; only the
        // Locale elements of this pass add up.
        if (m_passEntries.count(&entry->second) != 0)
            m_textTarget = &entry->second;
    }
}

// Names not listed here are ignored.
void LControlFactory::StartSkinElement(const char* name, const XmlAttributes& attributes)
{
    if (Is(name, "SubControl")) {
        StartSubControl(attributes);
    } else if (Is(name, "Skin")) {
        StartSkin(attributes);
    } else if (Is(name, "CreateParamList")) {
        // A fresh list each time; it is given to the current control at the list's end tag.
        m_currentCreateParams = new LStringTable;
    } else if (Is(name, "CreateParam")) {
        // Text counts as a parameter value only after a CreateParam that has an ID.
        if (GetStringAttribute(attributes, "ID", m_currentParamId))
            m_inCreateParam = true;
    } else if (Is(name, "Colorizer")) {
        StartColorizer(attributes);
    } else if (Is(name, "Part")) {
        StartPart(attributes);
    } else if (Is(name, "Looks")) {
        m_inLooks = true;
    } else if (Is(name, "Look")) {
        // Inside Looks, "Look" defines a look; outside it, "Look" is an entry of the current look
        // list.
        if (m_inLooks) {
            String lookName;
            if (!GetStringAttribute(attributes, "Name", lookName))
                return;
            // The new look becomes current even when its name is already taken; the map keeps the
            // first look of a name.
            m_currentLook = new LLookDescriptor(lookName);
            m_looks.try_emplace(lookName, m_currentLook);
        } else {
            StartLookListEntry(attributes);
        }
    } else if (Is(name, "ClientPart")) {
        StartClientPart(attributes);
    } else if (Is(name, "NonClientPart")) {
        StartNonClientPart(attributes);
    } else if (Is(name, "TextProperties")) {
        StartTextProperties(attributes);
    } else if (Is(name, "LookLists")) {
        // Look lists met from here on are not attached to any control's skin.
        m_currentControl = nullptr;
    } else if (Is(name, "LookList")) {
        StartLookList(attributes);
    } else if (Is(name, "FontLocale")) {
        std::int32_t localeId = 0;
        if (GetIntAttribute(attributes, "LCID", localeId)) {
            m_fontLocaleId = static_cast<std::uint32_t>(localeId);
            m_hasFontLocale = true;
        }
    } else if (Is(name, "FontXLat")) {
        StartFontTranslation(attributes);
    }
}

// Name, ColorType and Color are required, else nothing is made. A type other than the two
// gradients is solid. A gradient that lacks the end colour or any of the four coordinates becomes
// solid with zero coordinates. The first colorizer of a name stays.
void LControlFactory::StartColorizer(const XmlAttributes& attributes)
{
    String name;
    const char* type = attributes.Find("ColorType");
    ColorT color;
    if (!GetStringAttribute(attributes, "Name", name) || type == nullptr ||
        !GetColorAttribute(attributes, "Color", color))
        return;
    ColorizerType kind = Is(type, "LinearGradient")   ? ColorizerTypeLinearGradient
                         : Is(type, "RadialGradient") ? ColorizerTypeRadialGradient
                                                      : ColorizerTypeSolid;
    ColorT endColor;
    float startX = 0, startY = 0, endX = 0, endY = 0;
    if (kind != ColorizerTypeSolid) {
        const bool complete = attributes.Find("GradientEndColor") != nullptr &&
                              GetFloatAttribute(attributes, "GradientStartX", startX) &&
                              GetFloatAttribute(attributes, "GradientStartY", startY) &&
                              GetFloatAttribute(attributes, "GradientEndX", endX) &&
                              GetFloatAttribute(attributes, "GradientEndY", endY);
        if (complete) {
            GetColorAttribute(attributes, "GradientEndColor", endColor);
        } else {
            kind = ColorizerTypeSolid;
            startX = startY = endX = endY = 0;
        }
    }
    m_colorizers.try_emplace(name, RCPtr<LColorizer>(new LColorizer(name, kind, color, endColor, startX, startY, endX, endY)));
}

// Name, Width, Height and ResizeType are required; an unknown resize text means stretch. The part
// needs an image or a colorizer that is already defined. When both are given, the image is used
// and the colorizer goes with it. The mask is optional and keeps its case. The alpha defaults to
// 1. The first part of a name stays.
void LControlFactory::StartPart(const XmlAttributes& attributes)
{
    String name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const char* resize = attributes.Find("ResizeType");
    if (!GetStringAttribute(attributes, "Name", name) || !GetIntAttribute(attributes, "Width", width) ||
        !GetIntAttribute(attributes, "Height", height) || resize == nullptr)
        return;
    const ResizeType resizeType = Is(resize, "Tile")     ? ResizeTypeTile
                                  : Is(resize, "Center") ? ResizeTypeCenter
                                                         : ResizeTypeStretch;
    ImageSource image;
    const char* imageFile = attributes.Find("ImageFile");
    const bool hasImage = imageFile != nullptr && imageFile[0] != 0 &&
                          ReadImageSource(attributes, "ImageFile", "ImageLocX", "ImageLocY", m_locationPrefix, true,
                                          width, height, image);
    String colorizerName;
    RCPtr<LColorizer> colorizer;
    if (GetStringAttribute(attributes, "ColorizerName", colorizerName))
        colorizer = FindIn(m_colorizers, colorizerName);
    if (!hasImage && !colorizer)
        return;
    float alphaModifier = 1.0f;
    GetFloatAttribute(attributes, "ColorizerAlphaMod", alphaModifier);
    ImageSource mask;
    ReadImageSource(attributes, "ColorizerMaskFile", "MaskLocX", "MaskLocY", m_locationPrefix, false, width, height,
                    mask);
    RCPtr<LVisualPartDescriptor> part =
        hasImage ? LVisualPartDescriptor::FromImage(name, image, resizeType, colorizer, alphaModifier, mask)
                 : LVisualPartDescriptor::FromColorizer(name, colorizer, width, height, resizeType, alphaModifier,
                                                        mask);
    // A null result from either factory function keeps nothing.
    if (part)
        m_parts.try_emplace(name, part);
}

// The part must be defined earlier in the document and all four offsets must be given. It is then
// docked to every edge of the current look; otherwise the look is left as it was.
void LControlFactory::StartClientPart(const XmlAttributes& attributes)
{
    String name;
    DockedPartPlacement placement;
    if (!m_currentLook || !GetStringAttribute(attributes, "Name", name) ||
        !GetIntAttribute(attributes, "OffsetLeft", placement.left) ||
        !GetIntAttribute(attributes, "OffsetTop", placement.top) ||
        !GetIntAttribute(attributes, "OffsetRight", placement.right) ||
        !GetIntAttribute(attributes, "OffsetBottom", placement.bottom))
        return;
    const RCPtr<LVisualPartDescriptor> part = FindIn(m_parts, name);
    if (!part)
        return;
    placement.edgeMask = kDockAll;
    m_currentLook->SetClientPart(RCPtr<LDockedPart>(new LDockedPart(part, placement)));
}

// Each offset that is given adds its edge to the mask. Width and height count only when above 0,
// so "Width" of 0 means no fixed width.
void LControlFactory::StartNonClientPart(const XmlAttributes& attributes)
{
    String name;
    if (!m_currentLook || !GetStringAttribute(attributes, "Name", name))
        return;
    const RCPtr<LVisualPartDescriptor> part = FindIn(m_parts, name);
    if (!part)
        return;
    DockedPartPlacement placement;
    if (GetIntAttribute(attributes, "OffsetLeft", placement.left))
        placement.edgeMask |= kDockLeft;
    if (GetIntAttribute(attributes, "OffsetTop", placement.top))
        placement.edgeMask |= kDockTop;
    if (GetIntAttribute(attributes, "OffsetRight", placement.right))
        placement.edgeMask |= kDockRight;
    if (GetIntAttribute(attributes, "OffsetBottom", placement.bottom))
        placement.edgeMask |= kDockBottom;
    GetIntAttribute(attributes, "Width", placement.width);
    GetIntAttribute(attributes, "Height", placement.height);
    placement.hasWidth = placement.width > 0;
    placement.hasHeight = placement.height > 0;
    m_currentLook->GetNonClientParts().Append(RCPtr<LDockedPart>(new LDockedPart(part, placement)));
}

// All eleven attributes and an already defined foreground part are needed; otherwise the look
// keeps the text properties it had.
void LControlFactory::StartTextProperties(const XmlAttributes& attributes)
{
    LookTextProperties text;
    String foregroundName;
    if (!m_currentLook || !GetFloatAttribute(attributes, "TextLeftRel", text.leftRel) ||
        !GetIntAttribute(attributes, "TextLeftAbs", text.leftAbs) ||
        !GetFloatAttribute(attributes, "TextRightRel", text.rightRel) ||
        !GetIntAttribute(attributes, "TextRightAbs", text.rightAbs) ||
        !GetFloatAttribute(attributes, "TextHAlign", text.hAlign) ||
        !GetFloatAttribute(attributes, "TextTopRel", text.topRel) ||
        !GetIntAttribute(attributes, "TextTopAbs", text.topAbs) ||
        !GetFloatAttribute(attributes, "TextBottomRel", text.bottomRel) ||
        !GetIntAttribute(attributes, "TextBottomAbs", text.bottomAbs) ||
        !GetFloatAttribute(attributes, "TextVAlign", text.vAlign) ||
        !GetStringAttribute(attributes, "TextForegroundPart", foregroundName))
        return;
    const RCPtr<LVisualPartDescriptor> foreground = FindIn(m_parts, foregroundName);
    if (foreground)
        m_currentLook->SetTextProperties(text, foreground);
}

// NumLooks goes through ReadNumber, so "0x10" and "16" both ask for 16 entries.
void LControlFactory::StartLookList(const XmlAttributes& attributes)
{
    String name;
    std::int32_t count = 0;
    if (!GetStringAttribute(attributes, "Name", name) || !GetIntAttribute(attributes, "NumLooks", count))
        return;
    RCPtr<LookList> list = FindIn(m_lookLists, name);
    if (list) {
        // The first definition stands; the entries of this one are ignored.
        m_currentLookList = nullptr;
    } else {
        // A decimal count can ask for any size; a list past what the
        // hexadecimal form can write is a broken document, not a request to
        // exhaust memory.
        if (count < 0 || count > kMaxLooks)
            HV_THROW(std::runtime_error, kStartElement, "Bad LookList Element",
                     "NumLooks " + std::to_string(count));
        list = new LookList(static_cast<std::uint32_t>(count));
        m_currentLookList = list;
        m_lookLists.emplace(name, list);
    }
    // A duplicate name still attaches the first list to the current control's skin.
    if (m_currentControl && m_currentControl->GetSkin())
        m_currentControl->GetSkin()->SetLookList(list);
}

// Entries need a current list, so entries of a duplicate list are ignored. Index is read as
// decimal only. An undefined look or an index outside 0 to count-1 is ignored.
void LControlFactory::StartLookListEntry(const XmlAttributes& attributes)
{
    String name;
    std::int32_t index = 0;
    if (!m_currentLookList || !GetStringAttribute(attributes, "Name", name) ||
        !GetWholeAttribute(attributes, "Index", index))
        return;
    const RCPtr<LLookDescriptor> look = FindIn(m_looks, name);
    if (look && index >= 0 && static_cast<std::uint32_t>(index) < m_currentLookList->GetCount())
        *m_currentLookList->GetAt(static_cast<std::uint32_t>(index)) = look;
}

// With no current control this Skin opens a new skin. Its root descriptor, of class "Application"
// and named after the application, is appended and becomes the current skin and control. It takes
// its font from its own attributes and starts with no font translations. Inside a control, the
// skin uses the font its SubControl recorded, with the face translated by the translations read so
// far.
void LControlFactory::StartSkin(const XmlAttributes& attributes)
{
    String name;
    GetStringAttribute(attributes, "Name", name);
    RCPtr<LSkinDescriptor> skin(new LSkinDescriptor(name));
    if (!m_currentControl) {
        RCPtr<LControlDescriptor> root(new LControlDescriptor(u"Application", m_applicationName, nullptr));
        m_currentSkinIndex = m_skins.Append(root);
        m_currentControl = root;
        String face;
        float size = 0;
        std::int32_t style = 0;
        if (GetStringAttribute(attributes, "FontName", face))
            skin->SetFontFace(face);
        if (GetFloatAttribute(attributes, "FontSize", size))
            skin->SetFontSize(size);
        if (GetIntAttribute(attributes, "FontStyle", style))
            skin->SetFontStyle(style);
        m_fontTranslations.clear();
        root->SetSkin(skin);
        return;
    }
    skin->SetFontFace(TranslateFontName(m_pendingFontFace));
    skin->SetFontSize(m_pendingFontSize);
    skin->SetFontStyle(m_pendingFontStyle);
    skin->SetFontInheritsFromParent(m_pendingFontInherits);
    skin->SetFontSizeIsRelative(m_pendingFontRelative);
    String lookListName;
    if (GetStringAttribute(attributes, "LookList", lookListName))
        skin->SetLookList(FindIn(m_lookLists, lookListName));
    m_currentControl->SetSkin(skin);
}

// Translations apply only under a FontLocale equal to the locale of the last string-table pass, so
// strings must be loaded before skins. The first translation of a name stays. A skin whose face
// was set before its translation was read is rewritten here.
void LControlFactory::StartFontTranslation(const XmlAttributes& attributes)
{
    String name;
    if (!m_hasFontLocale || m_fontLocaleId != m_localeId || !GetStringAttribute(attributes, "Name", name))
        return;
    String translation;
    GetStringAttribute(attributes, "XLat", translation);
    m_fontTranslations.try_emplace(name, translation);
    if (m_currentControl && m_currentControl->GetSkin() && m_currentControl->GetSkin()->GetFontFace() == name)
        m_currentControl->GetSkin()->SetFontFace(translation);
}

// Depth counts the current control's chain to the skin root. With the root current, depth is 1 and
// the new control is top-level. With a top-level control current, depth is 2. A control at depth
// 257 is refused.
void LControlFactory::StartSubControl(const XmlAttributes& attributes)
{
    String className;
    String controlName;
    // Without a control to hang it under, the element is as broken as one
    // without its class or name.
    if (!GetStringAttribute(attributes, "Class", className) || !GetStringAttribute(attributes, "Name", controlName) ||
        !m_currentControl)
        HV_THROW(std::runtime_error, kStartElement, "Bad Subcontrol Element");
    std::uint32_t depth = 1;
    for (const LControlDescriptor* above = m_currentControl.Get(); above->GetParent() != nullptr;
         above = above->GetParent())
        ++depth;
    if (depth > kMaxControlDepth)
        HV_THROW(std::runtime_error, kStartElement, "Bad Subcontrol Element",
                 "nested deeper than " + std::to_string(kMaxControlDepth));

    // Children of the skin root are top-level; for them ReadLayout skips tab stop and visibility.
    const bool topLevel = m_currentControl->GetClassName() == u"Application";
    RCPtr<LControlDescriptor> control(new LControlDescriptor(className, controlName, m_currentControl.Get()));
    RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor);
    ReadLayout(attributes, topLevel, *layout);
    control->SetLayout(layout);
    // Children are kept in document order until their parent ends, then sorted by layout order.
    m_currentControl->AddChild(control);
    m_currentControl = control;

    // The font is reset for every control so a control's Skin never picks up the previous
    // control's font. The relative flag is read only together with a size.
    m_pendingFontInherits = false;
    m_pendingFontRelative = false;
    m_pendingFontFace = String();
    m_pendingFontSize = 0;
    m_pendingFontStyle = -1;
    GetBoolAttribute(attributes, "FontInheritsFromParent", m_pendingFontInherits);
    GetStringAttribute(attributes, "FontName", m_pendingFontFace);
    if (GetFloatAttribute(attributes, "FontSize", m_pendingFontSize))
        GetBoolAttribute(attributes, "FontSizeIsRelative", m_pendingFontRelative);
    GetIntAttribute(attributes, "FontStyle", m_pendingFontStyle);
}

void LControlFactory::XMLEndElement(const char* name)
{
    // In string mode any end tag closes the text being collected.
    if (m_mode == Mode::StringTable) {
        m_textTarget = nullptr;
        return;
    }
    if (Is(name, "SubControl")) {
        EndSubControl();
    } else if (Is(name, "Skin")) {
        // Only the end of the skin root's Skin clears the current control, so the next Skin opens
        // another skin. A control's Skin end changes nothing.
        if (m_currentControl && m_currentControl.Get() == CurrentSkinRoot().Get())
            m_currentControl = nullptr;
    } else if (Is(name, "CreateParamList")) {
        if (m_currentControl)
            m_currentControl->SetCreateParams(m_currentCreateParams);
    } else if (Is(name, "CreateParam")) {
        m_inCreateParam = false;
    } else if (Is(name, "Looks")) {
        m_inLooks = false;
    }
}

// The stable sort keeps document order among equal layout orders: children with orders 2, 0, 2
// become 0, 2, 2, with the two 2s as written. Every child made by StartSubControl has a layout for
// the comparison.
void LControlFactory::EndSubControl()
{
    if (!m_currentControl)
        return;
    LControlDescriptor::Children& children = m_currentControl->GetChildren();
    RCPtr<LControlDescriptor>* first = children.GetData();
    std::stable_sort(first, first + children.GetCount(),
                     [](const RCPtr<LControlDescriptor>& a, const RCPtr<LControlDescriptor>& b) {
                         return a->GetLayout()->GetLayoutOrder() < b->GetLayout()->GetLayoutOrder();
                     });
    m_currentControl = RCPtr<LControlDescriptor>(m_currentControl->GetParent());
}

// The parser may split one text into several calls. In string mode each piece is appended to the
// open Locale's text.
void LControlFactory::CharacterData(const char* text, int length)
{
    if (length <= 0)
        return;
    if (m_mode == Mode::StringTable) {
        if (m_textTarget != nullptr) {
            String chunk;
            chunk.AssignUtf8(text, static_cast<std::uint32_t>(length));
            m_textTarget->Append(chunk);
        }
        return;
    }
    // Text inside a CreateParam that has an ID is stored in the current list under that ID.
    if (m_inCreateParam && m_currentCreateParams) {
        String chunk;
        chunk.AssignUtf8(text, static_cast<std::uint32_t>(length));
        m_currentCreateParams->SetString(m_currentParamId, chunk);
    }
}

String LControlFactory::TranslateFontName(const String& name) const
{
    const auto found = m_fontTranslations.find(name);
    return found != m_fontTranslations.end() ? found->second : name;
}

// Null when the index is negative or past the last skin, as SetCurrentSkinIndex allows.
RCPtr<LControlDescriptor> LControlFactory::CurrentSkinRoot() const
{
    if (m_currentSkinIndex < 0 || static_cast<std::uint32_t>(m_currentSkinIndex) >= m_skins.GetCount())
        return nullptr;
    return *m_skins.GetAt(static_cast<std::uint32_t>(m_currentSkinIndex));
}

// Each map holds the first definition read for a name.
RCPtr<LColorizer> LControlFactory::FindColorizer(const String& name) const
{
    return FindIn(m_colorizers, name);
}

RCPtr<LVisualPartDescriptor> LControlFactory::FindPart(const String& name) const
{
    return FindIn(m_parts, name);
}

RCPtr<LLookDescriptor> LControlFactory::FindLook(const String& name) const
{
    return FindIn(m_looks, name);
}

RCPtr<LookList> LControlFactory::FindLookList(const String& name) const
{
    return FindIn(m_lookLists, name);
}

} // namespace HV
