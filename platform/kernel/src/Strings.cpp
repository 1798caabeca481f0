/*
 * Implements the bounded copy, append, length and printf routines of the safe-string family, plus
 * two UNICODE_STRING helpers, for both narrow and UTF-16 characters. Every copy, append and printf
 * call first checks the destination with ValidCapacity. It then writes through a Bounded writer
 * that keeps one slot for the terminator, drops characters that do not fit and reports the loss as
 * STATUS_BUFFER_OVERFLOW from Finish. The wide Cb entry points divide their byte sizes by
 * sizeof(WCHAR) before passing them on, while the Cch and narrow entry points pass their counts
 * unchanged. FormatBounded parses each directive itself, sends integers to snprintf and converts
 * string arguments between UTF-8 and UTF-16 where the widths differ.
 */
#include "kernel/Strings.h"

#include "ntstatus.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A bounded destination: characters beyond the room are dropped and noted.
template <class Char>
class Bounded {
public:
    // The capacity is counted in characters and includes the terminator; the writer starts with
    // nothing written.
    Bounded(Char* destination, SIZE_T capacity) : destination_(destination), capacity_(capacity) {}

    void Put(Char c)
    {
        // Keeps length_ at most capacity_ - 1, so Finish always has a slot for the terminator.
        // With capacity 4, putting "abcde" stores "abc" and sets truncated_. This relies on a
        // capacity of at least 1, which every caller guarantees through ValidCapacity.
        if (length_ + 1 < capacity_)
            destination_[length_++] = c;
        else
            truncated_ = true;
    }
    // Each element is converted by static_cast alone, with no change of encoding. That is enough
    // for the ASCII output of snprintf written into a wide destination. Text that needs
    // re-encoding is converted before it reaches this method.
    template <class Source>
    void PutAll(const Source* text, SIZE_T count)
    {
        for (SIZE_T i = 0; i < count; ++i)
            Put(static_cast<Char>(text[i]));
    }
    // Writes the terminator at length_ even after truncation, so the destination always ends up
    // terminated, possibly with shortened text.
    NTSTATUS Finish()
    {
        destination_[length_] = 0;
        return truncated_ ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    }
    SIZE_T Length() const { return length_; }
    // Lets CatBounded continue after text already in the destination; the length given must be
    // below the capacity.
    void SetLength(SIZE_T length) { length_ = length; }

private:
    Char* destination_;
    SIZE_T capacity_;
    SIZE_T length_ = 0;
    bool truncated_ = false;
};

// Counts up to the terminator with no bound, so the source must be non-null and terminated.
template <class Char>
SIZE_T TextLength(const Char* text)
{
    SIZE_T length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

template <class Char>
bool ValidCapacity(Char* destination, SIZE_T capacity)
{
    return destination != nullptr && capacity != 0 && capacity <= NTSTRSAFE_MAX_CCH;
}

template <class Char>
NTSTATUS CopyBounded(Char* destination, SIZE_T capacity, const Char* source)
{
    // On a bad argument the destination is emptied whenever it has a non-null pointer and a
    // non-zero size, so the caller never reads stale text after a failure.
    if (!ValidCapacity(destination, capacity)) {
        if (destination != nullptr && capacity != 0)
            destination[0] = 0;
        return STATUS_INVALID_PARAMETER;
    }
    Bounded<Char> out(destination, capacity);
    out.PutAll(source, TextLength(source));
    return out.Finish();
}

template <class Char>
NTSTATUS CatBounded(Char* destination, SIZE_T capacity, const Char* source)
{
    if (!ValidCapacity(destination, capacity))
        return STATUS_INVALID_PARAMETER;
    // Scans only within the capacity, so a destination with no terminator inside its size is never
    // read past its end.
    SIZE_T existing = 0;
    while (existing < capacity && destination[existing] != 0)
        ++existing;
    if (existing == capacity)
        return STATUS_INVALID_PARAMETER; // the destination is not terminated within its size
    Bounded<Char> out(destination, capacity);
    // Writing continues after the existing text. With capacity 8 and "abcde" present, appending
    // "xyz" stores "abcdexy" and returns STATUS_BUFFER_OVERFLOW.
    out.SetLength(existing);
    out.PutAll(source, TextLength(source));
    return out.Finish();
}

// The printf family over either width. Numbers are formatted by the C
// library in narrow form, texts are copied (and converted between UTF-16 and
// UTF-8 where the argument's width differs from the output's).
template <class Char>
NTSTATUS FormatBounded(Char* destination, SIZE_T capacity, const Char* format, va_list args)
{
    if (!ValidCapacity(destination, capacity)) {
        if (destination != nullptr && capacity != 0)
            destination[0] = 0;
        return STATUS_INVALID_PARAMETER;
    }
    constexpr bool kWide = sizeof(Char) == 2;
    Bounded<Char> out(destination, capacity);
    for (const Char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        // "%%" prints one percent sign. A lone '%' at the end of the format reaches the check on
        // the conversion character below and stops the output.
        ++p;
        if (*p == '%') {
            out.Put('%');
            continue;
        }
        // The flags, width and precision are rebuilt as a narrow printf directive. Integer
        // conversions pass it to snprintf, and string conversions look in it for the '-' flag.
        std::string directive = "%";
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            directive += static_cast<char>(*p++);
        // A '*' takes the next int argument and writes its decimal value into the directive, so
        // snprintf needs no extra arguments. For example, "%*d" with 5 and 42 becomes the
        // directive "%5lld".
        auto number = [&](int& target) {
            if (*p == '*') {
                target = va_arg(args, int);
                directive += std::to_string(target);
                ++p;
                return;
            }
            target = 0;
            while (*p >= '0' && *p <= '9') {
                target = target * 10 + (*p - '0');
                directive += static_cast<char>(*p++);
            }
        };
        int width = 0;
        number(width);
        // A precision of -1 means none was given; a '.' with no digits after it yields 0.
        int precision = -1;
        if (*p == '.') {
            directive += '.';
            ++p;
            precision = 0;
            number(precision);
        }
        enum class Size { Int, Short, Long, LongLong, Wide, Narrow, Pointer } size = Size::Int;
        if (*p == 'h') {
            size = Size::Short;
            ++p;
        } else if (*p == 'l') {
            ++p;
            size = Size::Long;
            if (*p == 'l') {
                size = Size::LongLong;
                ++p;
            }
        } else if (*p == 'w') {
            size = Size::Wide;
            ++p;
        } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
            size = Size::LongLong;
            p += 3;
        } else if (*p == 'I' && p[1] == '3' && p[2] == '2') {
            size = Size::Long;
            p += 3;
        } else if (*p == 'I') {
            size = Size::Pointer;
            ++p;
        } else if (*p == 'z') {
            size = Size::Pointer;
            ++p;
        }
        // A format that ends in the middle of a directive stops the output there, and the partial
        // directive is dropped.
        const Char conversion = *p;
        if (conversion == 0)
            break;
        char buffer[128];
        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const bool isSigned = conversion == 'd' || conversion == 'i';
            // Every integer conversion gets the "ll" size, so snprintf always receives one long
            // long whatever size the caller used. For example, "%08x" becomes "%08llx".
            directive += "ll";
            directive += static_cast<char>(conversion);
            long long value;
            // For "%hd" with 70000 the value is cut to short, giving 4464. Plain unsigned values
            // are read as unsigned and widened, so 0xFFFFFFFF prints as 4294967295 and not as -1.
            if (size == Size::LongLong)
                value = va_arg(args, long long);
            else if (size == Size::Pointer)
                value = isSigned ? static_cast<long long>(va_arg(args, std::intptr_t))
                                 : static_cast<long long>(va_arg(args, std::uintptr_t));
            else if (isSigned)
                value = size == Size::Short ? static_cast<short>(va_arg(args, int)) : va_arg(args, int);
            else
                value = size == Size::Short ? static_cast<unsigned short>(va_arg(args, unsigned))
                                            : static_cast<long long>(va_arg(args, unsigned));
            std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
            out.PutAll(buffer, std::strlen(buffer));
            break;
        }
        case 'p': {
            // %p ignores flags and width and prints the address in upper-case hex, zero-padded to
            // two digits per byte of a pointer: 16 digits on a 64-bit build.
            std::snprintf(buffer, sizeof buffer, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(va_arg(args, void*))));
            out.PutAll(buffer, std::strlen(buffer));
            break;
        }
        case 'c':
        case 'C': {
            // %c has the output's width, %C the other one; the argument is an int either way.
            const int value = va_arg(args, int);
            out.Put(static_cast<Char>(value));
            break;
        }
        case 's':
        case 'S': {
            // In the wide form %s is wide and %S narrow; in the narrow form the
            // other way round. h and w force narrow and wide.
            bool wideArgument = kWide == (conversion == 's');
            if (size == Size::Short)
                wideArgument = false;
            else if (size == Size::Wide || size == Size::Long)
                wideArgument = true;
            std::u16string wide;
            std::string narrow;
            if (wideArgument) {
                const auto* text = va_arg(args, const char16_t*);
                // A null string argument prints as "(null)" in either width.
                wide = text != nullptr ? std::u16string(text) : u"(null)";
            } else {
                const auto* text = va_arg(args, const char*);
                narrow = text != nullptr ? std::string(text) : "(null)";
            }
            std::basic_string<Char> text;
            if constexpr (kWide)
                text = wideArgument ? wide : velmora::platform::Utf8ToUtf16(narrow);
            else
                text = wideArgument ? velmora::platform::Utf16ToUtf8(wide) : narrow;
            // The precision counts characters of the output's width after conversion, so for
            // narrow output it counts UTF-8 bytes.
            if (precision >= 0 && text.size() > static_cast<SIZE_T>(precision))
                text.resize(static_cast<SIZE_T>(precision));
            // Only '-' affects strings; the other flags are ignored. For example, "%-6s" with "ab"
            // writes "ab" followed by four spaces, and "%6s" writes the four spaces first.
            const bool left = directive.find('-') != std::string::npos;
            const SIZE_T pad = static_cast<SIZE_T>(width) > text.size() ? width - text.size() : 0;
            if (!left)
                for (SIZE_T i = 0; i < pad; ++i)
                    out.Put(' ');
            out.PutAll(text.data(), text.size());
            if (left)
                for (SIZE_T i = 0; i < pad; ++i)
                    out.Put(' ');
            break;
        }
        default:
            // An unknown conversion is copied as it stands.
            out.Put('%');
            out.Put(conversion);
            break;
        }
    }
    return out.Finish();
}

} // namespace

// The structure points at the caller's text, which must outlive it. Length excludes the terminator
// and MaximumLength includes it; for L"abc" these are 6 and 8 bytes.
void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString)
{
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
    if (SourceString == nullptr) {
        DestinationString->Length = DestinationString->MaximumLength = 0;
        return;
    }
    const SIZE_T bytes = TextLength(SourceString) * sizeof(WCHAR);
    DestinationString->Length = static_cast<USHORT>(bytes);
    DestinationString->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive)
{
    // Strings whose byte lengths differ are unequal without their text being read, even when case
    // is ignored. MaximumLength plays no part.
    if (String1->Length != String2->Length)
        return FALSE;
    const std::u16string_view a(String1->Buffer, String1->Length / sizeof(WCHAR));
    const std::u16string_view b(String2->Buffer, String2->Length / sizeof(WCHAR));
    if (!CaseInSensitive)
        return a == b ? TRUE : FALSE;
    return velmora::platform::EqualsIgnoringCase(a, b) ? TRUE : FALSE;
}

NTSTATUS RtlStringCbCopyW(NTSTRSAFE_PWSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCWSTR pszSrc)
{
    // The byte size rounds down to whole characters, so a cbDest of 9 gives 4 characters.
    return CopyBounded(pszDest, cbDest / sizeof(WCHAR), pszSrc);
}

NTSTATUS RtlStringCchCopyW(NTSTRSAFE_PWSTR pszDest, SIZE_T cchDest, NTSTRSAFE_PCWSTR pszSrc)
{
    return CopyBounded(pszDest, cchDest, pszSrc);
}

NTSTATUS RtlStringCbCatW(NTSTRSAFE_PWSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCWSTR pszSrc)
{
    return CatBounded(pszDest, cbDest / sizeof(WCHAR), pszSrc);
}

NTSTATUS RtlStringCchCatW(NTSTRSAFE_PWSTR pszDest, SIZE_T cchDest, NTSTRSAFE_PCWSTR pszSrc)
{
    return CatBounded(pszDest, cchDest, pszSrc);
}

NTSTATUS RtlStringCbCopyA(NTSTRSAFE_PSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCSTR pszSrc)
{
    return CopyBounded(pszDest, cbDest, pszSrc);
}

NTSTATUS RtlStringCchCopyA(NTSTRSAFE_PSTR pszDest, SIZE_T cchDest, NTSTRSAFE_PCSTR pszSrc)
{
    return CopyBounded(pszDest, cchDest, pszSrc);
}

NTSTATUS RtlStringCbCatA(NTSTRSAFE_PSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCSTR pszSrc)
{
    return CatBounded(pszDest, cbDest, pszSrc);
}

// Looks at no more than cchMax characters. A string with no terminator within that limit fails and
// reports a length of 0: with cchMax 3, "ab" gives 2 and success, while "abc" fails.
NTSTATUS RtlStringCchLengthW(NTSTRSAFE_PCWSTR psz, SIZE_T cchMax, SIZE_T* pcchLength)
{
    if (psz == nullptr || cchMax > NTSTRSAFE_MAX_CCH) {
        if (pcchLength != nullptr)
            *pcchLength = 0;
        return STATUS_INVALID_PARAMETER;
    }
    SIZE_T length = 0;
    while (length < cchMax && psz[length] != 0)
        ++length;
    if (pcchLength != nullptr)
        *pcchLength = length < cchMax ? length : 0;
    return length < cchMax ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS RtlStringCbLengthW(NTSTRSAFE_PCWSTR psz, SIZE_T cbMax, SIZE_T* pcbLength)
{
    SIZE_T characters = 0;
    // The reported byte length is twice the character count, so it is also 0 when the call fails.
    const NTSTATUS status = RtlStringCchLengthW(psz, cbMax / sizeof(WCHAR), &characters);
    if (pcbLength != nullptr)
        *pcbLength = characters * sizeof(WCHAR);
    return status;
}

NTSTATUS RtlStringCbVPrintfW(NTSTRSAFE_PWSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCWSTR pszFormat, va_list argList)
{
    // The caller keeps ownership of argList and must start and end it itself.
    return FormatBounded(pszDest, cbDest / sizeof(WCHAR), pszFormat, argList);
}

NTSTATUS RtlStringCbPrintfW(NTSTRSAFE_PWSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // FormatBounded consumes the arguments in format order; va_end comes after it, whatever status
    // it returns.
    const NTSTATUS status = FormatBounded(pszDest, cbDest / sizeof(WCHAR), pszFormat, args);
    va_end(args);
    return status;
}

NTSTATUS RtlStringCchPrintfW(NTSTRSAFE_PWSTR pszDest, SIZE_T cchDest, NTSTRSAFE_PCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const NTSTATUS status = FormatBounded(pszDest, cchDest, pszFormat, args);
    va_end(args);
    return status;
}

NTSTATUS RtlStringCbPrintfA(NTSTRSAFE_PSTR pszDest, SIZE_T cbDest, NTSTRSAFE_PCSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const NTSTATUS status = FormatBounded(pszDest, cbDest, pszFormat, args);
    va_end(args);
    return status;
}
