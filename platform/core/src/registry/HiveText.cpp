// UTF-8 and UTF-16 for the hive's text file and the registry's ANSI functions.
#include "HiveKey.h"
#include "platform/Text.h"

namespace velmora::platform {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Code points above 0xFFFF become a surrogate pair. For example, U+1F600 minus 0x10000 is 0xF600,
// which gives 0xD800 + 0x3D = 0xD83D and then 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    }
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

} // namespace

std::u16string Utf8ToUtf16(std::string_view text, bool keepSurrogates)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += char16_t(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        // Leads 0x80..0xC1 and 0xF5..0xFF match no range and keep length 0, so each such byte
        // becomes one U+FFFD.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        }
        std::size_t taken = 1;
        // The loop stops at a byte that is not a continuation byte, and that byte then begins the
        // next sequence.
        while (length != 0 && taken < length && i + taken < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[i + taken]);
            if ((next & 0xC0) != 0x80)
                break;
            c = (c << 6) | (next & 0x3F);
            ++taken;
        }
        // `minimum` rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. The upper
        // bound rejects F4 90 and above.
        const bool whole = length != 0 && taken == length && c >= minimum && c <= 0x10FFFF &&
                           (keepSurrogates || !IsSurrogate(c));
        if (whole) {
            AppendUtf16(out, c);
            i += taken;
        } else {
            out += char16_t(Replacement);
            // A broken sequence costs one U+FFFD for the bytes it took. For example, E2 82
            // followed by 'A' gives U+FFFD and then 'A'.
            i += length == 0 ? 1 : taken;
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text, bool keepSurrogates)
{
    // With keepSurrogates, the text goes unchanged to the one-argument converter.
    if (keepSurrogates)
        return Utf16ToUtf8(text);
    // Unpaired halves become the replacement character; the rest converts
    // as everywhere else.
    std::u16string paired(text);
    for (std::size_t i = 0; i < paired.size(); ++i) {
        const bool high = paired[i] >= 0xD800 && paired[i] <= 0xDBFF;
        // A high half followed by a low half is kept, and the low half is skipped. Every other
        // surrogate, including a low half on its own, is replaced.
        if (high && i + 1 < paired.size() && paired[i + 1] >= 0xDC00 && paired[i + 1] <= 0xDFFF)
            ++i;
        else if (IsSurrogate(paired[i]))
            paired[i] = char16_t(Replacement);
    }
    return Utf16ToUtf8(paired);
}

// The registry's ANSI functions use UTF-8 and replace faulty sequences rather than keep lone
// surrogates.
std::u16string RegistryAnsiToWide(std::string_view text) { return Utf8ToUtf16(text, false); }

std::string RegistryWideToAnsi(std::u16string_view text) { return Utf16ToUtf8(text, false); }

} // namespace velmora::platform
