#include "Utilities/Storage/StringArrayT.h"

#include "WideCrt.h"

namespace HV {
namespace {

bool InSeparators(char16_t c, const char16_t* separators)
{
    for (; *separators != 0; ++separators) {
        if (*separators == c)
            return true;
    }
    return false;
}

} // namespace

template <class C, class N>
std::int32_t StringArrayT<C, N>::Find(const StringT<C, N>& text, bool caseSensitive, unsigned start) const
{
    const std::int32_t count = this->GetCount();
    if (count <= 0 || start >= static_cast<unsigned>(count))
        return -1;
    for (unsigned i = start; i < static_cast<unsigned>(count); ++i) {
        const StringT<C, N>& element = *this->GetAt(i);
        // The same buffer (or characters) is the cheap answer that most
        // lookups of a name handed out earlier end with.
        const bool match = caseSensitive
                               ? element.GetBuffer() == text.GetBuffer() || element == text
                               : element.GetData() == text.GetData() || ::_wcsicmp(element.GetData(), text.GetData()) == 0;
        if (match)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

template <class C, class N>
std::int32_t StringArrayT<C, N>::FindLastByData(const C* characters) const
{
    for (std::int32_t i = this->GetCount() - 1; i >= 0; --i) {
        if (this->GetAt(static_cast<unsigned>(i))->GetData() == characters)
            return i;
    }
    return -1;
}

template <class C, class N>
StringArrayT<C, N> StringT<C, N>::Split(const C* separators) const
    requires kWide
{
    const C* const chars = GetData();
    const std::uint32_t length = Length();
    // The characters from `from` up to the next separator or the end.
    const auto pieceLength = [chars, length, separators](std::uint32_t from) {
        std::uint32_t end = from;
        while (end < length && (separators == nullptr || !InSeparators(chars[end], separators)))
            ++end;
        return end - from;
    };

    StringArrayT<C, N> pieces;
    if (pieceLength(0) == length) {
        // No separator at all (the empty string included): the whole string.
        pieces.Append(*this);
        return pieces;
    }
    // Every separator ends the piece before it, so a separator at the very
    // end leaves no empty piece behind it.
    for (std::uint32_t from = 0; from < length;) {
        const std::uint32_t n = pieceLength(from);
        pieces.Append(Mid(static_cast<std::int32_t>(from), n));
        from += n + 1;
    }
    return pieces;
}

template class StringArrayT<char16_t, char>;
template StringArrayT<char16_t, char> StringT<char16_t, char>::Split(const char16_t*) const;

} // namespace HV
