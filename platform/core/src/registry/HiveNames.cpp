// Names in the hive: case folding, the limits Windows sets, splitting paths.
#include "HiveKey.h"

namespace velmora::platform {

namespace {

// Maps one unit to exactly one unit, so a folded name always has the same length as the name it
// comes from.
char16_t UpcaseUnit(char16_t c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
    if (c < 0x100) {
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7)  // à..þ except ÷
            return char16_t(c - 0x20);
        return c == 0xFF ? char16_t(0x178) : c;  // ÿ -> Ÿ
    }
    if (c < 0x180) {  // Latin Extended-A: mostly pairs, upper case first
        // In these ranges the upper case is even and the lower case is odd, so clearing bit 0
        // upper-cases. For example, 0x101 becomes 0x100.
        if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
            return char16_t(c & ~1u);
        // Here the pairs start on an odd unit, so an even unit is the lower case. For example,
        // 0x13A becomes 0x139, and odd units stay as they are.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1u) ? c : char16_t(c - 1);
        return c;
    }
    // Plain letters are 0x20 apart, as 0x3B1 becomes 0x391. The accented ones are not:
    // 0x3AD..0x3AF become 0x388..0x38A, and 0x3CD and 0x3CE become 0x38E and 0x38F.
    if (c >= 0x3AC && c <= 0x3CE) {  // Greek
        if (c == 0x3AC)
            return 0x386;
        if (c <= 0x3AF)
            return char16_t(c - 0x25);
        if (c == 0x3C2)  // final sigma
            return 0x3A3;
        if (c >= 0x3B1 && c <= 0x3CB)
            return char16_t(c - 0x20);
        if (c == 0x3CC)
            return 0x38C;
        if (c >= 0x3CD)
            return char16_t(c - 0x3F);
        return c;
    }
    if (c >= 0x430 && c <= 0x44F)  // Cyrillic
        return char16_t(c - 0x20);
    // 0x450..0x45F become 0x400..0x40F, 0x50 lower, while 0x430..0x44F above become 0x410..0x42F.
    if (c >= 0x450 && c <= 0x45F)
        return char16_t(c - 0x50);
    return c;
}

DWORD CheckNameUnits(std::u16string_view name)
{
    for (char16_t c : name)
        if (c == 0 || c == u'\r' || c == u'\n')
            return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

} // namespace

std::u16string FoldName(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& c : folded)
        c = UpcaseUnit(c);
    return folded;
}

DWORD CheckKeyName(std::u16string_view name)
{
    if (name.empty() || name.size() > MaxKeyNameLength || name.find(u'\\') != std::u16string_view::npos)
        return ERROR_INVALID_PARAMETER;
    return CheckNameUnits(name);
}

// Unlike a key name, a value name may be empty; there is no lower bound.
DWORD CheckValueName(std::u16string_view name)
{
    if (name.size() > MaxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    return CheckNameUnits(name);
}

// The components are views into `path`, so `path` must outlive them. For example, u"A\\B\\" gives
// {A, B}, u"\\" gives no components, and u"\\A" or u"A\\\\B" gives ERROR_BAD_PATHNAME.
DWORD SplitKeyPath(std::u16string_view path, std::vector<std::u16string_view>& components)
{
    components.clear();
    if (!path.empty() && path.back() == u'\\')
        path.remove_suffix(1);
    if (path.empty())
        return ERROR_SUCCESS;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(u'\\', start);
        // When no backslash is left, end is npos and end - start wraps around, so substr takes the
        // rest of the path.
        const std::u16string_view component = path.substr(start, end - start);
        if (component.empty())
            return ERROR_BAD_PATHNAME;
        if (const DWORD error = CheckKeyName(component))
            return error;
        components.push_back(component);
        if (end == std::u16string_view::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

} // namespace velmora::platform
