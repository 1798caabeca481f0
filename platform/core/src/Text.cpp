/*
 * Converts text between UTF-16 and UTF-8 and compares UTF-16 text without regard to letter case.
 * Each conversion decodes one code point at a time and hands it to an append helper for the target
 * encoding. Malformed input is carried through rather than rejected: unpaired UTF-16 surrogates
 * become three-byte UTF-8 sequences, which the UTF-8 decoder accepts back. Invalid UTF-8 bytes
 * become single UTF-16 units equal to the byte value. Case folding works on single UTF-16 units
 * and covers only Latin-1, Latin Extended-A, basic Greek and Cyrillic.
 */
#include "platform/Text.h"

#include <cstdint>

namespace velmora::platform {

namespace {

// Values from 0xD800 to 0xDFFF take the three-byte branch like any other value below 0x10000.
void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, std::uint32_t code)
{
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        // For example, U+1F600 becomes 0xF600, giving the high unit 0xD83D and the low unit
        // 0xDE00.
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
    }
}

// The length of the valid UTF-8 sequence at the start of `text` and its code
// point, or 0 when the first byte does not start one. Surrogate code points
// are accepted, since Utf16ToUtf8 writes unpaired surrogates that way.
std::size_t DecodeUtf8(std::string_view text, std::uint32_t& code)
{
    // Callers must pass non-empty text, because the lead byte is read before any size check.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it returns
    // 0.
    return code >= minimum && code <= 0x10FFFF ? length : 0;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    // This is a lower bound, since each UTF-16 unit yields at least one byte.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        // A high surrogate is combined only when a low surrogate follows it; otherwise it is
        // encoded alone.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // For example, 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::uint32_t code = 0;
        std::size_t length = DecodeUtf8(text, code);
        if (length == 0) {
            // A byte that starts no valid sequence is kept as the UTF-16 unit with the same value,
            // and decoding resumes at the next byte.
            code = static_cast<std::uint8_t>(text[0]);
            length = 1;
        }
        AppendUtf16(out, code);
        text.remove_prefix(length);
    }
    return out;
}

// Surrogate units and letters outside the covered ranges are returned unchanged.
char16_t UpperCaseUnit(char16_t unit) noexcept
{
    const auto c = static_cast<std::uint32_t>(unit);
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    if (c < 0xE0)
        return unit;
    if (c <= 0xFE)
        return c == 0xF7 ? unit : static_cast<char16_t>(c - 0x20); // Latin-1, except the division sign
    if (c == 0xFF)
        return u'\u0178';
    // Latin Extended-A: pairs of capital and small letters.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return static_cast<char16_t>(c & ~1u);
    // In these ranges, capitals are odd and small letters even, so 0x13A becomes 0x139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1u) ? unit : static_cast<char16_t>(c - 1);
    // Greek and Cyrillic small letters.
    if (c == 0x3C2)
        return u'\u03A3'; // final sigma
    if (c >= 0x3B1 && c <= 0x3C9)
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    return unit;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) noexcept
{
    // Lengths are compared in UTF-16 units, which is valid because case mapping never changes the
    // number of units.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Identical units skip the two case-mapping calls.
        if (a[i] != b[i] && UpperCaseUnit(a[i]) != UpperCaseUnit(b[i]))
            return false;
    }
    return true;
}

} // namespace velmora::platform
