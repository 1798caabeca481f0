/*
 * Implements the Windows C runtime's wide-string helpers on 16-bit units: length and comparison,
 * case mapping, number parsing and a bounded printf-style formatter. Case mapping uses an ASCII
 * fast path and otherwise searches two sorted tables of runs through MapCase. Formatting parses
 * each conversion into a Spec and a Size, fetches its argument and writes through a Sink that
 * stores at most its limit of units while counting all of them. FormatBounded then keeps the text,
 * truncates it or empties the buffer with -1. Floating-point digits come from the C library, run
 * in the "C" locale.
 */
#include "WideCrt.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// The "C" locale, for the narrow conversions that read or write numbers.
// Created once and kept for the life of the process.

locale_t CLocale()
{
    // Made on first use; the static's initialisation is thread-safe, and the locale is never
    // freed.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Runs `work` with the calling thread switched to the "C" locale.
template <class Work>
auto InCLocale(Work&& work)
{
    // uselocale changes only the calling thread, so other threads keep their locale; the Restore
    // object puts the old one back when `work` returns or throws.
    const locale_t previous = ::uselocale(CLocale());
    struct Restore
    {
        locale_t locale;
        ~Restore() { ::uselocale(locale); }
    } restore{previous};
    return work();
}

// ---------------------------------------------------------------------------
// Case mapping.

// One run of the case table. `Offset` runs map every unit of [first, last] by
// adding `delta`; `Pairs` runs alternate upper and lower case, the upper case
// letter at the even (or odd, `upperOdd`) unit.
struct CaseRun
{
    enum Kind : std::uint8_t { Offset, Pairs };
    char16_t first;
    char16_t last;
    Kind kind;
    std::int32_t delta;   // Offset: lower = upper + delta
    bool upperOdd;        // Pairs: the upper-case letter is the odd unit
};

// Upper-case ranges with their lower-case mapping, sorted by `first`.
constexpr CaseRun kToLower[] = {
    {0x0041, 0x005A, CaseRun::Offset, 32, false},
    {0x00C0, 0x00D6, CaseRun::Offset, 32, false},
    {0x00D8, 0x00DE, CaseRun::Offset, 32, false},
    {0x0100, 0x012F, CaseRun::Pairs, 0, false},
    {0x0130, 0x0130, CaseRun::Offset, 0x0069 - 0x0130, false},
    {0x0132, 0x0137, CaseRun::Pairs, 0, false},
    {0x0139, 0x0148, CaseRun::Pairs, 0, true},
    {0x014A, 0x0177, CaseRun::Pairs, 0, false},
    {0x0178, 0x0178, CaseRun::Offset, 0x00FF - 0x0178, false},
    {0x0179, 0x017E, CaseRun::Pairs, 0, true},
    {0x01CD, 0x01DC, CaseRun::Pairs, 0, true},
    {0x01DE, 0x01EF, CaseRun::Pairs, 0, false},
    {0x01F8, 0x021F, CaseRun::Pairs, 0, false},
    {0x0222, 0x0233, CaseRun::Pairs, 0, false},
    {0x0386, 0x0386, CaseRun::Offset, 0x03AC - 0x0386, false},
    {0x0388, 0x038A, CaseRun::Offset, 0x03AD - 0x0388, false},
    {0x038C, 0x038C, CaseRun::Offset, 0x03CC - 0x038C, false},
    {0x038E, 0x038F, CaseRun::Offset, 0x03CD - 0x038E, false},
    {0x0391, 0x03A1, CaseRun::Offset, 32, false},
    {0x03A3, 0x03AB, CaseRun::Offset, 32, false},
    {0x03D8, 0x03EF, CaseRun::Pairs, 0, false},
    {0x0400, 0x040F, CaseRun::Offset, 80, false},
    {0x0410, 0x042F, CaseRun::Offset, 32, false},
    {0x0460, 0x0481, CaseRun::Pairs, 0, false},
    {0x048A, 0x04BF, CaseRun::Pairs, 0, false},
    {0x04C0, 0x04C0, CaseRun::Offset, 15, false},
    {0x04C1, 0x04CE, CaseRun::Pairs, 0, true},
    {0x04D0, 0x052F, CaseRun::Pairs, 0, false},
    {0x0531, 0x0556, CaseRun::Offset, 48, false},
    {0x1E00, 0x1E95, CaseRun::Pairs, 0, false},
    {0x1E9E, 0x1E9E, CaseRun::Offset, 0x00DF - 0x1E9E, false},
    {0x1EA0, 0x1EFF, CaseRun::Pairs, 0, false},
    {0x2160, 0x216F, CaseRun::Offset, 16, false},
    {0x24B6, 0x24CF, CaseRun::Offset, 26, false},
    {0x2C00, 0x2C2F, CaseRun::Offset, 48, false},
    {0xFF21, 0xFF3A, CaseRun::Offset, 32, false},
};

// Lower-case ranges with their upper-case mapping, sorted by `first`.
constexpr CaseRun kToUpper[] = {
    {0x0061, 0x007A, CaseRun::Offset, -32, false},
    {0x00B5, 0x00B5, CaseRun::Offset, 0x039C - 0x00B5, false},
    {0x00E0, 0x00F6, CaseRun::Offset, -32, false},
    {0x00F8, 0x00FE, CaseRun::Offset, -32, false},
    {0x00FF, 0x00FF, CaseRun::Offset, 0x0178 - 0x00FF, false},
    {0x0100, 0x012F, CaseRun::Pairs, 0, false},
    {0x0131, 0x0131, CaseRun::Offset, 0x0049 - 0x0131, false},
    {0x0132, 0x0137, CaseRun::Pairs, 0, false},
    {0x0139, 0x0148, CaseRun::Pairs, 0, true},
    {0x014A, 0x0177, CaseRun::Pairs, 0, false},
    {0x0179, 0x017E, CaseRun::Pairs, 0, true},
    {0x017F, 0x017F, CaseRun::Offset, 0x0053 - 0x017F, false},
    {0x01CD, 0x01DC, CaseRun::Pairs, 0, true},
    {0x01DE, 0x01EF, CaseRun::Pairs, 0, false},
    {0x01F8, 0x021F, CaseRun::Pairs, 0, false},
    {0x0222, 0x0233, CaseRun::Pairs, 0, false},
    {0x03AC, 0x03AC, CaseRun::Offset, 0x0386 - 0x03AC, false},
    {0x03AD, 0x03AF, CaseRun::Offset, 0x0388 - 0x03AD, false},
    {0x03B1, 0x03C1, CaseRun::Offset, -32, false},
    {0x03C2, 0x03C2, CaseRun::Offset, 0x03A3 - 0x03C2, false},
    {0x03C3, 0x03CB, CaseRun::Offset, -32, false},
    {0x03CC, 0x03CC, CaseRun::Offset, 0x038C - 0x03CC, false},
    {0x03CD, 0x03CE, CaseRun::Offset, 0x038E - 0x03CD, false},
    {0x03D8, 0x03EF, CaseRun::Pairs, 0, false},
    {0x0430, 0x044F, CaseRun::Offset, -32, false},
    {0x0450, 0x045F, CaseRun::Offset, -80, false},
    {0x0460, 0x0481, CaseRun::Pairs, 0, false},
    {0x048A, 0x04BF, CaseRun::Pairs, 0, false},
    {0x04C1, 0x04CE, CaseRun::Pairs, 0, true},
    {0x04CF, 0x04CF, CaseRun::Offset, -15, false},
    {0x04D0, 0x052F, CaseRun::Pairs, 0, false},
    {0x0561, 0x0586, CaseRun::Offset, -48, false},
    {0x1E00, 0x1E95, CaseRun::Pairs, 0, false},
    {0x1EA0, 0x1EFF, CaseRun::Pairs, 0, false},
    {0x2170, 0x217F, CaseRun::Offset, -16, false},
    {0x24D0, 0x24E9, CaseRun::Offset, -26, false},
    {0x2C30, 0x2C5F, CaseRun::Offset, -48, false},
    {0xFF41, 0xFF5A, CaseRun::Offset, -32, false},
};

template <std::size_t N>
char16_t MapCase(const CaseRun (&table)[N], char16_t c, bool toLower)
{
    // upper_bound finds the first run starting after `c`, so the run before it is the only one
    // that can hold `c`. For 0x0131 in kToLower this is the run 0x0130..0x0130, and since 0x0131
    // is past its end it comes back unchanged. This holds only while the tables stay sorted and
    // free of overlaps.
    const CaseRun* run = std::upper_bound(std::begin(table), std::end(table), c,
                                          [](char16_t unit, const CaseRun& r) { return unit < r.first; });
    if (run == std::begin(table))
        return c;
    --run;
    if (c > run->last)
        return c;
    // Example: 0x00C5 lowered through the run 0x00C0..0x00D6 gives 0x00C5 + 32 = 0x00E5.
    if (run->kind == CaseRun::Offset)
        return static_cast<char16_t>(c + run->delta);
    // Each pair is an upper-case letter followed by its lower-case one.
    const bool isUpper = ((c & 1) != 0) == run->upperOdd;
    // Example: 0x0101 in the run 0x0100..0x012F, with upperOdd false, is odd and so not upper
    // case; lowering keeps it and raising gives 0x0100.
    if (toLower)
        return isUpper ? static_cast<char16_t>(c + 1) : c;
    return isUpper ? c : static_cast<char16_t>(c - 1);
}

// ---------------------------------------------------------------------------
// Number parsing.

bool IsSpace(char16_t c)
{
    // The space plus the control range from tab through carriage return, as isspace has them in
    // the "C" locale.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

template <class Int>
Int ParseInteger(const char16_t* text)
{
    // Null text reads as 0, as does text with no digits after its blanks and sign.
    if (text == nullptr)
        return 0;
    while (IsSpace(*text))
        ++text;
    bool negative = false;
    if (*text == u'+' || *text == u'-')
        negative = *text++ == u'-';
    using Unsigned = std::make_unsigned_t<Int>;
    // A negative number may reach one past the maximum, so for int "-2147483648" parses exactly
    // while "2147483648" overflows.
    const Unsigned limit = negative ? Unsigned(std::numeric_limits<Int>::max()) + 1u
                                    : Unsigned(std::numeric_limits<Int>::max());
    Unsigned value = 0;
    bool overflow = false;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        const unsigned digit = unsigned(*text - u'0');
        // Checked before multiplying: with a limit of 2147483647 and value 214748364, digit 7
        // passes since (2147483647 - 7) / 10 = 214748364, but digit 8 gives 214748363 and sets
        // overflow. Digits after that are still consumed.
        if (overflow || value > (limit - digit) / 10u)
            overflow = true;
        else
            value = value * 10u + digit;
    }
    // Overflow saturates to the type's minimum or maximum.
    if (overflow)
        return negative ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
    // Negating in unsigned arithmetic keeps the minimum from overflowing a signed negation.
    return negative ? static_cast<Int>(Unsigned(0) - value) : static_cast<Int>(value);
}

// ---------------------------------------------------------------------------
// The formatter.

// Where formatted units go: at most `limit` of them are stored; `total`
// counts all that were produced. Producing stops being useful once the limit
// is passed, so callers check `Overflowed` to stop early.
class Sink
{
public:
    Sink(char16_t* buffer, std::size_t limit) : m_buffer(buffer), m_limit(limit) {}

    // Units past the limit are counted but dropped, so Total is the length the whole output would
    // have.
    void Put(char16_t c)
    {
        if (m_total < m_limit)
            m_buffer[m_total] = c;
        ++m_total;
    }
    void Repeat(char16_t c, std::size_t n)
    {
        const std::size_t room = std::min(n, Room());
        if (room > 0)
            std::fill_n(m_buffer + m_total, room, c);
        m_total += n;
    }
    void Write(const char16_t* units, std::size_t n)
    {
        const std::size_t room = std::min(n, Room());
        if (room > 0)
            std::copy_n(units, room, m_buffer + m_total);
        m_total += n;
    }
    // Narrow text widened byte by byte, as the "C" locale maps bytes.
    void WriteNarrow(const char* bytes, std::size_t n)
    {
        const std::size_t room = std::min(n, Room());
        for (std::size_t i = 0; i < room; ++i)
            m_buffer[m_total + i] = static_cast<unsigned char>(bytes[i]);
        m_total += n;
    }
    // Units that can still be stored.
    std::size_t Room() const { return m_total < m_limit ? m_limit - m_total : 0; }
    // Filling exactly to the limit is not an overflow, only a unit beyond it; this lets
    // FormatBounded tell text that fits from text that was cut.
    bool Overflowed() const { return m_total > m_limit; }
    std::size_t Total() const { return m_total; }

private:
    char16_t* m_buffer;
    std::size_t m_limit;
    std::size_t m_total = 0;
};

struct Spec
{
    bool left = false;      // '-'
    bool plus = false;      // '+'
    bool space = false;     // ' '
    bool alternate = false; // '#'
    bool zero = false;      // '0'
    std::size_t width = 0;
    int precision = -1;     // -1: none given
};

// The length modifier before a conversion; 'L' gives LongDouble, which integer conversions read as
// long long.
enum class Size { Default, Char, Short, Long, LongLong, Pointer, LongDouble, Wide };

// Pads a field of `length` units to the conversion's width, writing the body with
// `body`.
template <class Body>
void Field(Sink& out, const Spec& spec, std::size_t length, Body&& body)
{
    // The body must write exactly `length` units; callers that zero-pad count the zeros in
    // `length`, so no blanks are added for them.
    const std::size_t pad = spec.width > length ? spec.width - length : 0;
    if (!spec.left)
        out.Repeat(u' ', pad);
    body();
    if (spec.left)
        out.Repeat(u' ', pad);
}

void FormatInteger(Sink& out, const Spec& spec, std::uint64_t magnitude, bool negative, bool isSigned,
                   unsigned base, bool upper)
{
    char digits[24];
    std::size_t count = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits are collected least significant first and written back to front; a 64-bit value needs
    // at most 22 octal digits, within the 24 slots. Zero yields no digits here.
    for (std::uint64_t v = magnitude; v != 0; v /= base)
        digits[count++] = alphabet[v % base];

    // The default precision of 1 turns zero into "0"; an explicit precision of 0 prints nothing
    // for zero.
    const std::size_t precision = spec.precision < 0 ? 1 : std::size_t(spec.precision);
    std::size_t zeros = precision > count ? precision - count : 0;
    // '#' with octal makes the first digit a zero.
    if (spec.alternate && base == 8 && zeros == 0)
        zeros = 1;

    char prefix[2];
    std::size_t prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (spec.plus)
            prefix[prefixLength++] = '+';
        else if (spec.space)
            prefix[prefixLength++] = ' ';
    } else if (spec.alternate && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }

    std::size_t length = prefixLength + zeros + count;
    // The '0' flag pads with zeros after the sign, unless a precision is given.
    if (spec.zero && !spec.left && spec.precision < 0 && spec.width > length) {
        // Example: %05d of -42 has length 3, the sign and two digits, so two zeros are added after
        // the sign: "-0042".
        zeros += spec.width - length;
        length = spec.width;
    }
    Field(out, spec, length, [&] {
        out.WriteNarrow(prefix, prefixLength);
        out.Repeat(u'0', zeros);
        for (std::size_t i = count; i > 0; --i)
            out.Put(static_cast<unsigned char>(digits[i - 1]));
    });
}

// Digits after the point beyond which a double's text has only zeros: its
// exact decimal expansion ends within 1074 places after the point (767
// significant digits in exponent form, 13 hexadecimal digits in %a).
constexpr int kExactPrecision = 1100;

// Returns false when the C library cannot make the text.
bool FormatFloat(Sink& out, const Spec& spec, char conversion, double value)
{
    // The C library's narrow formatter makes the digits, in the "C" locale;
    // the result is plain ASCII and is widened unit by unit. Precisions
    // beyond the exact ones cost the library time and memory in proportion
    // (seconds for a few hundred million digits), so the text is made with
    // the exact precision and the zeros that follow are added here, as is
    // the field width.
    char format[12];
    // The zero flag and width are left out, as they are applied below; the longest format, flags
    // with ".*" and the conversion, takes 8 of the 12 chars.
    std::size_t n = 0;
    format[n++] = '%';
    if (spec.plus) format[n++] = '+';
    if (spec.space) format[n++] = ' ';
    if (spec.alternate) format[n++] = '#';
    format[n++] = '.';
    format[n++] = '*';
    format[n++] = conversion;
    format[n] = '\0';

    const int requested = spec.precision < 0 ? 6 : spec.precision;
    // Example: %.1200f of 1.5 asks the library for 1100 places and adds the other 100 zeros
    // itself.
    const int precision = std::min(requested, kExactPrecision);
    const bool general = conversion == 'g' || conversion == 'G';
    // %g drops trailing zeros unless '#' keeps them.
    const std::size_t extraZeros =
        requested > precision && std::isfinite(value) && (!general || spec.alternate) ? requested - precision : 0;

    char text[2048];
    const int rendered =
        InCLocale([&] { return std::snprintf(text, sizeof text, format, precision, value); });
    // A negative return, or text that would not fit the buffer, fails the call, and FormatTo then
    // refuses the whole format.
    if (rendered < 0 || std::size_t(rendered) >= sizeof text)
        return false;
    const std::size_t length = std::size_t(rendered);
    // The added zeros go before the exponent, if there is one.
    const bool hexadecimal = conversion == 'a' || conversion == 'A';
    // Hexadecimal mantissas can contain e or E as digits, so %a searches for the p instead;
    // non-finite values have no exponent to find.
    const char* exponent = std::isfinite(value) ? std::strpbrk(text, hexadecimal ? "pP" : "eE") : nullptr;
    const std::size_t digitsEnd = exponent != nullptr ? std::size_t(exponent - text) : length;

    // The '0' flag pads with zeros after the sign and the "0x" of %a;
    // infinities and NaNs are padded with blanks.
    std::size_t prefix = 0;
    std::size_t padZeros = 0;
    if (spec.zero && !spec.left && spec.width > length + extraZeros && std::isfinite(value)) {
        // Example: %+08.2f of 3.14159 renders "+3.14", length 5; the sign stays in front and 3
        // zeros follow it, giving "+0003.14".
        prefix = (text[0] == '+' || text[0] == '-' || text[0] == ' ') ? 1 : 0;
        // Skips the "0x" or "0X" of %a so the zeros go between it and the digits.
        if (hexadecimal && text[prefix] == '0')
            prefix += 2;
        padZeros = spec.width - length - extraZeros;
    }
    Field(out, spec, length + extraZeros + padZeros, [&] {
        out.WriteNarrow(text, prefix);
        out.Repeat(u'0', padZeros);
        out.WriteNarrow(text + prefix, digitsEnd - prefix);
        out.Repeat(u'0', extraZeros);
        out.WriteNarrow(text + digitsEnd, length - digitsEnd);
    });
    return true;
}

template <class Unit>
std::size_t BoundedLength(const Unit* text, int precision)
{
    // A negative precision means no bound; with one, at most that many units are read, so the text
    // need not be terminated within them.
    const std::size_t limit = precision < 0 ? std::numeric_limits<std::size_t>::max() : std::size_t(precision);
    std::size_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

// Reads a decimal number for a width or precision; false when it does not
// fit in an int.
bool ReadNumber(const char16_t*& p, int& value)
{
    long long v = 0;
    while (*p >= u'0' && *p <= u'9') {
        // Fails as soon as the value passes INT_MAX, so "%2147483648d" is refused instead of
        // wrapping; no digits leaves 0.
        v = v * 10 + (*p++ - u'0');
        if (v > INT_MAX)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

// Formats `format` into `out`. Returns false for a refused conversion.
bool FormatTo(Sink& out, const char16_t* format, va_list args)
{
    // Stops once the sink has overflowed, since nothing more can be stored; later arguments are
    // then not read.
    for (const char16_t* p = format; *p != 0 && !out.Overflowed();) {
        if (*p != u'%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        // "%%" writes a single percent sign and takes no argument.
        if (*p == u'%') {
            out.Put(*p++);
            continue;
        }

        Spec spec;
        // Flags may come in any order and repeat; the loop ends at the first other character.
        for (bool flag = true; flag;) {
            switch (*p) {
            case u'-': spec.left = true; ++p; break;
            case u'+': spec.plus = true; ++p; break;
            case u' ': spec.space = true; ++p; break;
            case u'#': spec.alternate = true; ++p; break;
            case u'0': spec.zero = true; ++p; break;
            default: flag = false; break;
            }
        }
        if (*p == u'*') {
            ++p;
            const int width = va_arg(args, int);
            // A negative '*' width means left alignment with its magnitude; INT_MIN is handled
            // apart, since negating it would overflow int.
            if (width < 0) {
                spec.left = true;
                spec.width = width == INT_MIN ? std::size_t(INT_MAX) + 1 : std::size_t(-width);
            } else {
                spec.width = std::size_t(width);
            }
        } else {
            int width = 0;
            if (!ReadNumber(p, width))
                return false;
            spec.width = std::size_t(width);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                const int precision = va_arg(args, int);
                // A negative '*' precision counts as none given.
                spec.precision = precision < 0 ? -1 : precision;
            } else if (!ReadNumber(p, spec.precision)) {
                return false;
            }
        }

        Size size = Size::Default;
        switch (*p) {
        case u'h':
            ++p;
            size = Size::Short;
            if (*p == u'h') {
                ++p;
                size = Size::Char;
            }
            break;
        case u'l':
            ++p;
            size = Size::Long;
            if (*p == u'l') {
                ++p;
                size = Size::LongLong;
            }
            break;
        case u'L': ++p; size = Size::LongDouble; break;
        case u'w': ++p; size = Size::Wide; break;
        case u'j': ++p; size = Size::LongLong; break;
        case u'z':
        case u't': ++p; size = Size::Pointer; break;
        // 'I64' and 'I32' pick explicit sizes; a bare 'I' means pointer size and leaves the next
        // character as the conversion.
        case u'I':
            ++p;
            if (p[0] == u'6' && p[1] == u'4') {
                p += 2;
                size = Size::LongLong;
            } else if (p[0] == u'3' && p[1] == u'2') {
                p += 2;
                size = Size::Long;
            } else {
                size = Size::Pointer;
            }
            break;
        default: break;
        }

        // If the format ends after '%' or its modifiers, the conversion is the terminator, which
        // the default case refuses.
        const char16_t conversion = *p++;
        switch (conversion) {
        case u'd':
        case u'i': {
            std::int64_t value;
            switch (size) {
            case Size::Char: value = static_cast<signed char>(va_arg(args, int)); break;
            case Size::Short: value = static_cast<short>(va_arg(args, int)); break;
            case Size::LongLong:
            case Size::LongDouble: value = va_arg(args, long long); break;
            case Size::Pointer: value = va_arg(args, std::intptr_t); break;
            default: value = va_arg(args, int); break;
            }
            const bool negative = value < 0;
            // The magnitude is taken in unsigned arithmetic, so the minimum 64-bit value converts
            // without overflow.
            const std::uint64_t magnitude = negative ? 0 - std::uint64_t(value) : std::uint64_t(value);
            FormatInteger(out, spec, magnitude, negative, true, 10, false);
            break;
        }
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            std::uint64_t value;
            switch (size) {
            case Size::Char: value = static_cast<unsigned char>(va_arg(args, unsigned)); break;
            case Size::Short: value = static_cast<unsigned short>(va_arg(args, unsigned)); break;
            case Size::LongLong:
            case Size::LongDouble: value = va_arg(args, unsigned long long); break;
            case Size::Pointer: value = va_arg(args, std::uintptr_t); break;
            default: value = va_arg(args, unsigned); break;
            }
            const unsigned base = conversion == u'u' ? 10 : conversion == u'o' ? 8 : 16;
            FormatInteger(out, spec, value, false, false, base, conversion == u'X');
            break;
        }
        case u'p': {
            const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
            Spec pointer = spec;
            // Pointers print as uppercase hex zero-filled to two digits per byte, 16 on a 64-bit
            // build, with no 0x prefix even under '#'.
            pointer.precision = int(2 * sizeof(void*));
            pointer.alternate = false;
            FormatInteger(out, pointer, value, false, false, 16, true);
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            // A long double is a double in Microsoft's compilers.
            if (!FormatFloat(out, spec, static_cast<char>(conversion), va_arg(args, double)))
                return false;
            break;
        case u'c':
        case u'C': {
            // Lowercase c and s are wide by default and uppercase ones narrow; 'h' forces narrow,
            // and 'l' or 'w' keep an uppercase one wide.
            const bool narrow = size == Size::Short || (conversion == u'C' && size != Size::Long && size != Size::Wide);
            const int value = va_arg(args, int);
            const char16_t unit = narrow ? char16_t(static_cast<unsigned char>(value)) : char16_t(value);
            Field(out, spec, 1, [&] { out.Put(unit); });
            break;
        }
        case u's':
        case u'S': {
            const bool narrow = size == Size::Short || (conversion == u'S' && size != Size::Long && size != Size::Wide);
            const void* text = va_arg(args, const void*);
            if (text == nullptr) {
                static const char kNull[] = "(null)";
                // A null string prints "(null)", cut by the precision: %.3s gives "(nu".
                const std::size_t n = std::min(BoundedLength(kNull, spec.precision), sizeof kNull - 1);
                Field(out, spec, n, [&] { out.WriteNarrow(kNull, n); });
            } else if (narrow) {
                const char* bytes = static_cast<const char*>(text);
                const std::size_t n = BoundedLength(bytes, spec.precision);
                Field(out, spec, n, [&] { out.WriteNarrow(bytes, n); });
            } else {
                const char16_t* units = static_cast<const char16_t*>(text);
                const std::size_t n = BoundedLength(units, spec.precision);
                Field(out, spec, n, [&] { out.Write(units, n); });
            }
            break;
        }
        default:
            // %n (writing through a pointer from the argument list) is refused
            // as Microsoft's runtime refuses it; so is anything unknown.
            return false;
        }
    }
    return true;
}

int FormatBounded(char16_t* buffer, std::size_t sizeOfBuffer, std::size_t count, const char16_t* format,
                  va_list args)
{
    // Without a buffer there is nowhere to write even the terminator, so only -1 is returned.
    if (buffer == nullptr || sizeOfBuffer == 0)
        return -1;
    if (format == nullptr) {
        buffer[0] = 0;
        return -1;
    }
    // With count below the buffer size the output is cut at count units; with _TRUNCATE it is cut
    // to fit the buffer; any other count makes overflow an error.
    const bool mayTruncate = count == _TRUNCATE || count < sizeOfBuffer;
    // One unit is kept for the terminator when the limit comes from the buffer size: a buffer of 8
    // with _TRUNCATE gives a limit of 7.
    const std::size_t limit = count < sizeOfBuffer ? count : sizeOfBuffer - 1;

    Sink out(buffer, limit);
    va_list copy;
    // The formatter consumes a copy, leaving the caller's list untouched.
    va_copy(copy, args);
    const bool ok = FormatTo(out, format, copy);
    va_end(copy);

    if (!ok || (out.Overflowed() && !mayTruncate)) {
        buffer[0] = 0;
        return -1;
    }
    // Example: "abcdefghij" into that buffer of 8 stores "abcdefg", ends it at index 7 and returns
    // -1; exactly seven units would return 7.
    if (out.Overflowed()) {
        buffer[limit] = 0;
        return -1;
    }
    buffer[out.Total()] = 0;
    return static_cast<int>(out.Total());
}

} // namespace

std::size_t wcslen(const WCHAR* text)
{
    // A null string has length 0.
    if (text == nullptr)
        return 0;
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

int wcscmp(const WCHAR* a, const WCHAR* b)
{
    return wcsncmp(a, b, std::numeric_limits<std::size_t>::max());
}

int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count)
{
    // Null pointers compare as empty strings, so null equals "" and sorts before any non-empty
    // text.
    static const WCHAR kEmpty = 0;
    a = a != nullptr ? a : &kEmpty;
    b = b != nullptr ? b : &kEmpty;
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != b[i])
            return int(a[i]) - int(b[i]);
        // Equal units that are both zero mean both strings have ended.
        if (a[i] == 0)
            break;
    }
    return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b)
{
    return _wcsnicmp(a, b, std::numeric_limits<std::size_t>::max());
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t count)
{
    static const WCHAR kEmpty = 0;
    a = a != nullptr ? a : &kEmpty;
    b = b != nullptr ? b : &kEmpty;
    for (std::size_t i = 0; i < count; ++i) {
        // Both sides are lowered, so case differences vanish and the result orders by lowered unit
        // values.
        const WCHAR x = towlower(a[i]);
        const WCHAR y = towlower(b[i]);
        if (x != y)
            return int(x) - int(y);
        if (x == 0)
            break;
    }
    return 0;
}

WCHAR towlower(WCHAR c)
{
    // ASCII is mapped directly; only units from 0x80 up go through the table search.
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? WCHAR(c + 32) : c;
    return MapCase(kToLower, c, true);
}

WCHAR towupper(WCHAR c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c;
    return MapCase(kToUpper, c, false);
}

int _wtoi(const WCHAR* text)
{
    return ParseInteger<int>(text);
}

LONG _wtol(const WCHAR* text)
{
    return ParseInteger<LONG>(text);
}

std::int64_t _wtoi64(const WCHAR* text)
{
    return ParseInteger<std::int64_t>(text);
}

double _wtof(const WCHAR* text)
{
    if (text == nullptr)
        return 0.0;
    while (IsSpace(*text))
        ++text;
    // strtod reads the number; it sees the ASCII prefix of the text, since
    // nothing beyond ASCII can be part of a number.
    std::string narrow;
    // Copying stops at the first non-ASCII unit, which strtod then sees as the end of the text.
    for (const WCHAR* p = text; *p != 0 && *p < 0x80; ++p)
        narrow.push_back(static_cast<char>(*p));
    // The "C" locale makes '.' the decimal point whatever locale the process uses; text with no
    // number gives 0.0.
    return ::strtod_l(narrow.c_str(), nullptr, CLocale());
}

int _vsnwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count, const WCHAR* format, va_list args)
{
    return FormatBounded(buffer, sizeOfBuffer, count, format, args);
}

int _snwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatBounded(buffer, sizeOfBuffer, count, format, args);
    va_end(args);
    return result;
}

int vswprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, va_list args)
{
    // Passing the buffer size as count means output that does not fit clears the buffer and
    // returns -1 instead of being cut, for any size other than _TRUNCATE.
    return FormatBounded(buffer, sizeOfBuffer, sizeOfBuffer, format, args);
}

int swprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    // Same rule as vswprintf_s.
    const int result = FormatBounded(buffer, sizeOfBuffer, sizeOfBuffer, format, args);
    va_end(args);
    return result;
}
