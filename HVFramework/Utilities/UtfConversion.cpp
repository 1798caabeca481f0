/*
 * Converts text between UTF-16 and UTF-8. The two cursor converters walk a source range one
 * character at a time and stop at the first character that is incomplete, illegal or too large for
 * the target, leaving both cursors there so a caller can resume. UTF-8 input is checked with
 * IsLegalUtf8Sequence before it is decoded. The HV wrappers size a zero-filled buffer for the
 * worst case, convert leniently, force a terminator, and then shrink the buffer to the converted
 * text and its terminator.
 */
#include "Utilities/UtfConversion.h"

#include "Utilities/Storage/LBufferT.h"
#include "Utilities/Storage/StringT.h"

#include <cstring>

namespace {

using CharBuffer = HV::LBufferT<1, 128, 8, char*, &HV::GetSystemAllocator>;

constexpr char32_t kReplacementCharacter = 0xFFFD;

// A high surrogate (D800 to DBFF) must be followed by a low one (DC00 to DFFF) to form one
// character.
bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Trailing bytes that follow a lead byte. Bytes 0x80 to 0xBF get none: as a
// lead byte they are illegal, which the legality test reports.
int TrailingBytes(unsigned char lead)
{
    // For example, 0x41 gets 0, 0xC3 gets 1 and 0xE2 gets 2; the counts 4 and 5 give lengths that
    // IsLegalUtf8Sequence always refuses.
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// What the bytes of a sequence sum to beyond its code point, by length.
constexpr char32_t kUtf8Offsets[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};

std::size_t NarrowLength(const char* text)
{
    return std::strlen(text);
}

// Counts the units before the first 0 unit; the text must be terminated.
std::size_t WideLength(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// A zero-filled buffer of `bytes` bytes; sizes beyond 32 bits are refused as
// an exhausted heap.
HV::ConstRCPtr<HV::LIBuffer> NewBuffer(std::uint64_t bytes)
{
    // The buffer's size is 32-bit, so a larger request cannot be met.
    if (bytes > UINT32_MAX)
        throw HV::Exception<std::bad_alloc>();
    return CharBuffer::Create(static_cast<std::uint32_t>(bytes), 0, true);
}

} // namespace

UtfConversionResult Utf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, char** target, char* targetEnd,
                                bool lenient)
{
    const char16_t* s = *source;
    char* t = *target;
    UtfConversionResult result = UtfConversionComplete;
    while (s < sourceEnd) {
        const char16_t* start = s;
        char32_t c = *s++;
        if (IsHighSurrogate(c)) {
            // A high surrogate as the last unit may have its partner in a later chunk, so the
            // cursor goes back to it rather than past it.
            if (s == sourceEnd) {
                s = start;
                result = UtfSourceExhausted;
                break;
            }
            if (IsLowSurrogate(*s)) {
                // Example: D83D DE00 gives 0x3D * 1024 + 0x200 + 0x10000 = U+1F600.
                c = (c - 0xD800) * 1024 + (*s++ - 0xDC00) + 0x10000;
            } else if (!lenient) {
                s = start;
                result = UtfSourceIllegal;
                break;
            }
        } else if (IsLowSurrogate(c) && !lenient) {
            s = start;
            result = UtfSourceIllegal;
            break;
        }

        // Example: U+00E9 takes 2 bytes, U+20AC takes 3 and U+1F600 takes 4.
        const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // The room is checked before any byte is written, so a character is never split at the end
        // of the target.
        if (targetEnd - t < bytes) {
            s = start;
            result = UtfTargetExhausted;
            break;
        }
        static constexpr unsigned char kLeadPrefix[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
        // Trailing bytes are filled from the last one, six bits each, and the lead byte gets what
        // is left. Example: U+20AC gives E2 82 AC.
        for (int i = bytes - 1; i > 0; --i) {
            t[i] = static_cast<char>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        t[0] = static_cast<char>(kLeadPrefix[bytes] | c);
        t += bytes;
    }
    *source = s;
    *target = t;
    return result;
}

UtfConversionResult Utf8ToUtf16(const char** source, const char* sourceEnd, char16_t** target, char16_t* targetEnd,
                                bool lenient)
{
    const char* s = *source;
    char16_t* t = *target;
    UtfConversionResult result = UtfConversionComplete;
    while (s < sourceEnd) {
        const int trailing = TrailingBytes(static_cast<unsigned char>(*s));
        // If the sequence would run past sourceEnd, the cursor stays on its lead byte.
        if (trailing >= sourceEnd - s) {
            result = UtfSourceExhausted;
            break;
        }
        // This test runs in both modes, so a malformed sequence stops even a lenient conversion.
        if (!IsLegalUtf8Sequence(s, trailing + 1)) {
            result = UtfSourceIllegal;
            break;
        }
        char32_t c = 0;
        // The bytes are gathered as base-64 digits, prefix bits included, and the offset for this
        // length removes the prefixes. For example, E2 82 AC decodes to U+20AC.
        for (int i = 0; i <= trailing; ++i)
            c = c * 64 + static_cast<unsigned char>(s[i]);
        c -= kUtf8Offsets[trailing];

        // s moves only after a character is written, so on every break it still points at the
        // character's lead byte.
        if (t >= targetEnd) {
            result = UtfTargetExhausted;
            break;
        }
        if (c <= 0xFFFF && !IsHighSurrogate(c) && !IsLowSurrogate(c)) {
            *t++ = static_cast<char16_t>(c);
        } else if (c <= 0xFFFF || c > 0x10FFFF) {
            if (!lenient) {
                result = UtfSourceIllegal;
                break;
            }
            *t++ = static_cast<char16_t>(kReplacementCharacter);
        } else {
            // Both halves of a pair must fit, so a pair is never split.
            if (targetEnd - t < 2) {
                result = UtfTargetExhausted;
                break;
            }
            // Example: U+1F600 minus 0x10000 is 0xF600, which gives D800 + 0x3D = D83D and DC00 +
            // 0x200 = DE00.
            c -= 0x10000;
            *t++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *t++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        s += trailing + 1;
    }
    *source = s;
    *target = t;
    return result;
}

bool IsLegalUtf8Sequence(const char* bytes, int length)
{
    if (length < 1 || length > 4)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Each trailing byte must be a continuation byte (80 to BF), checked from the last one back.
    if (length == 4 && (b[3] < 0x80 || b[3] > 0xBF))
        return false;
    if (length >= 3 && (b[2] < 0x80 || b[2] > 0xBF))
        return false;
    if (length >= 2) {
        const unsigned char second = b[1];
        if (second > 0xBF)
            return false;
        // The second byte's limits depend on the lead: E0 needs A0 or more (no overlong form), ED
        // allows at most 9F (no surrogates), F0 needs 90 or more, and F4 allows at most 8F
        // (nothing above U+10FFFF).
        switch (b[0]) {
        case 0xE0: if (second < 0xA0) return false; break;
        case 0xED: if (second > 0x9F) return false; break;
        case 0xF0: if (second < 0x90) return false; break;
        case 0xF4: if (second > 0x8F) return false; break;
        default: if (second < 0x80) return false; break;
        }
    }
    // Continuation bytes and the overlong two-byte leads C0 and C1 cannot begin a sequence, and no
    // lead above F4 is accepted.
    return !(b[0] >= 0x80 && b[0] <= 0xC1) && b[0] <= 0xF4;
}

namespace HV {

HRESULT ConvertToUtf8(ConstRCPtr<LIBuffer>& destination, const char16_t* text, std::int32_t length)
{
    // A length of 0 converts nothing; its text may lie at the very end of
    // its buffer, where not even the first unit can be read.
    if (text == nullptr || length == 0 || text[0] == 0) {
        destination = StringT<char, char16_t>::GetEmptyBuffer();
        return S_OK;
    }
    // Any negative length counts the terminator too, so the terminator is converted into the
    // output's 0 byte.
    const std::size_t units = length < 0 ? WideLength(text) + 1 : std::size_t(length);
    // Four bytes per unit leave room for every conversion; the buffer is cut
    // to the text afterwards.
    const std::uint64_t capacity = 4 * std::uint64_t(units) + 1;
    ConstRCPtr<LIBuffer> buffer = NewBuffer(capacity);
    char* bytes = static_cast<char*>(buffer->GetData());

    const char16_t* from = text;
    char* to = bytes;
    const UtfConversionResult result = Utf16ToUtf8(&from, text + units, &to, bytes + capacity, true);
    // The buffer starts zero-filled and its last byte is forced to 0, so NarrowLength always finds
    // an end, even for a given length without a terminator. Example: u"ab" with -1 converts 3
    // units into a 13-byte buffer, which is then cut to 3 bytes.
    bytes[capacity - 1] = 0;
    const_cast<LIBuffer&>(*buffer).Resize(static_cast<std::uint32_t>(NarrowLength(bytes) + 1));
    destination = std::move(buffer);
    // For example, a high surrogate as the last unit stops the conversion with UtfSourceExhausted,
    // which gives E_FAIL.
    return result == UtfConversionComplete ? S_OK : E_FAIL;
}

HRESULT ConvertFromUtf8(ConstRCPtr<LIBuffer>& destination, const char* text, std::int32_t length)
{
    if (text == nullptr || length == 0 || text[0] == 0) {
        destination = StringT<char16_t, char>::GetEmptyBuffer();
        return S_OK;
    }
    const std::size_t bytes = length < 0 ? NarrowLength(text) + 1 : std::size_t(length);
    // Each byte yields at most one unit (a 4-byte sequence yields 2), so `bytes` units plus a
    // terminator always fit.
    ConstRCPtr<LIBuffer> buffer = NewBuffer(2 * std::uint64_t(bytes) + 2);
    char16_t* units = static_cast<char16_t*>(buffer->GetData());

    const char* from = text;
    char16_t* to = units;
    const UtfConversionResult result = Utf8ToUtf16(&from, text + bytes, &to, units + bytes + 1, true);
    // Conversion writes at most `bytes` units, so this slot is always free for the terminator that
    // WideLength needs.
    units[bytes] = 0;
    // The size is kept in bytes: 2 per unit, plus 2 for the terminator.
    const_cast<LIBuffer&>(*buffer).Resize(static_cast<std::uint32_t>(2 * WideLength(units) + 2));
    destination = std::move(buffer);
    return result == UtfConversionComplete ? S_OK : E_FAIL;
}

} // namespace HV
