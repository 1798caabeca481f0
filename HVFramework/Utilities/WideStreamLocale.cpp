#include "Utilities/WideStreamLocale.h"

#include <iterator>
#include <sstream>
#include <string>

namespace {

bool IsAscii(char16_t c)
{
    return c < 0x80;
}

const std::ctype_base::mask* ClassicTable()
{
    return std::ctype<char>::classic_table();
}

} // namespace

namespace std {

template <>
ctype<char16_t>::~ctype()
{
}

template <>
bool ctype<char16_t>::do_is(mask m, char16_t c) const
{
    return IsAscii(c) && (ClassicTable()[c] & m) != 0;
}

template <>
const char16_t* ctype<char16_t>::do_is(const char16_t* low, const char16_t* high, mask* masks) const
{
    for (; low < high; ++low, ++masks)
        *masks = IsAscii(*low) ? ClassicTable()[*low] : mask();
    return high;
}

template <>
const char16_t* ctype<char16_t>::do_scan_is(mask m, const char16_t* low, const char16_t* high) const
{
    while (low < high && !do_is(m, *low))
        ++low;
    return low;
}

template <>
const char16_t* ctype<char16_t>::do_scan_not(mask m, const char16_t* low, const char16_t* high) const
{
    while (low < high && do_is(m, *low))
        ++low;
    return low;
}

template <>
char16_t ctype<char16_t>::do_toupper(char16_t c) const
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

template <>
const char16_t* ctype<char16_t>::do_toupper(char16_t* low, const char16_t* high) const
{
    for (; low < high; ++low)
        *low = do_toupper(*low);
    return high;
}

template <>
char16_t ctype<char16_t>::do_tolower(char16_t c) const
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

template <>
const char16_t* ctype<char16_t>::do_tolower(char16_t* low, const char16_t* high) const
{
    for (; low < high; ++low)
        *low = do_tolower(*low);
    return high;
}

template <>
char16_t ctype<char16_t>::do_widen(char c) const
{
    return static_cast<unsigned char>(c);
}

template <>
const char* ctype<char16_t>::do_widen(const char* low, const char* high, char16_t* to) const
{
    for (; low < high; ++low, ++to)
        *to = static_cast<unsigned char>(*low);
    return high;
}

template <>
char ctype<char16_t>::do_narrow(char16_t c, char fallback) const
{
    return IsAscii(c) ? static_cast<char>(c) : fallback;
}

template <>
const char16_t* ctype<char16_t>::do_narrow(const char16_t* low, const char16_t* high, char fallback,
                                          char* to) const
{
    for (; low < high; ++low, ++to)
        *to = do_narrow(*low, fallback);
    return high;
}

} // namespace std

namespace HV {
namespace {

// Formats numbers for char16_t streams: the narrow facet of the stream's
// locale does the work with the stream's own flags, precision and locale;
// this facet widens its ASCII result and pads it to the width with the
// stream's (wide) fill character.
class WideNumPut : public std::num_put<char16_t>
{
public:
    using Out = std::ostreambuf_iterator<char16_t>;

protected:
    Out do_put(Out out, std::ios_base& io, char16_t fill, bool value) const override
    {
        return Put(out, io, fill, value);
    }
    Out do_put(Out out, std::ios_base& io, char16_t fill, long value) const override
    {
        return Put(out, io, fill, value);
    }
    Out do_put(Out out, std::ios_base& io, char16_t fill, unsigned long value) const override
    {
        return Put(out, io, fill, value);
    }
    Out do_put(Out out, std::ios_base& io, char16_t fill, long long value) const override
    {
        return Put(out, io, fill, value);
    }
    Out do_put(Out out, std::ios_base& io, char16_t fill, unsigned long long value) const override
    {
        return Put(out, io, fill, value);
    }
    Out do_put(Out out, std::ios_base& io, char16_t fill, double value) const override
    {
        return Put(out, io, fill, value);
    }
    Out do_put(Out out, std::ios_base& io, char16_t fill, long double value) const override
    {
        return Put(out, io, fill, value);
    }
    Out do_put(Out out, std::ios_base& io, char16_t fill, const void* value) const override
    {
        return Put(out, io, fill, value);
    }

private:
    using NarrowPut = std::num_put<char, std::back_insert_iterator<std::string>>;

    template <class T>
    static Out Put(Out out, std::ios_base& io, char16_t fill, T value)
    {
        static const NarrowPut& narrow = *new NarrowPut(1);
        const std::streamsize width = io.width(0);
        std::string text;
        narrow.put(std::back_inserter(text), io, ' ', value);

        const std::streamsize padding =
            width > static_cast<std::streamsize>(text.size()) ? width - static_cast<std::streamsize>(text.size()) : 0;
        // Where the padding goes: before the text, after it, or (internal)
        // after its sign and base prefix.
        std::size_t split = 0;
        switch (io.flags() & std::ios_base::adjustfield) {
        case std::ios_base::left:
            split = text.size();
            break;
        case std::ios_base::internal:
            if (!text.empty() && (text[0] == '+' || text[0] == '-'))
                split = 1;
            if (text.size() >= split + 2 && text[split] == '0' && (text[split + 1] == 'x' || text[split + 1] == 'X'))
                split += 2;
            break;
        default:
            break;
        }
        for (std::size_t i = 0; i < split; ++i)
            *out++ = static_cast<unsigned char>(text[i]);
        for (std::streamsize i = 0; i < padding; ++i)
            *out++ = fill;
        for (std::size_t i = split; i < text.size(); ++i)
            *out++ = static_cast<unsigned char>(text[i]);
        return out;
    }
};

} // namespace

const std::locale& WideStreamLocale()
{
    // Built once and never destroyed: streams of every thread copy it, up to
    // the end of the process.
    static const std::locale* locale = [] {
        auto* built =
            new std::locale(std::locale(std::locale::classic(), new std::ctype<char16_t>), new WideNumPut);
        // The library fills a locale's number caches at their first use. Fill
        // them here, before any other thread can see the locale: filled by two
        // threads at once, they would race.
        std::ostringstream warm;
        warm.imbue(*built);
        warm << 1 << 1.5 << std::boolalpha << true;
        return built;
    }();
    return *locale;
}

} // namespace HV
