/*
 * Implements the two copy-on-write string classes, wide and narrow, whose characters sit in a
 * reference-counted buffer that is normally sized to the text plus one terminating zero. Copies
 * and assignments share the buffer. A change either builds a new buffer or goes through Lock,
 * which makes the buffer private and unshareable so it can be written in place; Unlock or
 * FinishLock then trims it back to the text and makes it shareable again. While a string is
 * locked, its length comes from scanning to the first zero, and assignments write into the locked
 * buffer instead of replacing it. Emptying an unlocked string points it at one shared buffer of a
 * single zero.
 */
#include "Utilities/Storage/StringT.h"

#include "ObjectBase/Exception.h"
#include "Utilities/UtfConversion.h"
#include "WideCrt.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string_view>
#include <vector>

namespace HV {
namespace {

// The characters of both string classes live in this buffer: a text that
// shrinks by up to 128 bytes keeps its block.
using CharBuffer = LBufferT<1, 128, 8, char*, &GetSystemAllocator>;

// A zero-filled character buffer of `units` code units.
template <class C>
ConstRCPtr<LIBuffer> NewBuffer(std::uint64_t units)
{
    // The product is taken in 64 bits, so a count near UINT32_MAX of wide units cannot wrap. For
    // example, 0x80000000 units of 2 bytes give 0x100000000 bytes, which throws instead of
    // allocating nothing.
    const std::uint64_t bytes = units * sizeof(C);
    if (bytes > UINT32_MAX)
        throw Exception<std::bad_alloc>();
    return CharBuffer::Create(static_cast<std::uint32_t>(bytes), 0, true);
}

// The number of units before the first zero, but never more than maxLength; no unit at or beyond
// index maxLength is read.
template <class C>
std::uint32_t BoundedLength(const C* text, std::uint32_t maxLength)
{
    std::uint32_t n = 0;
    while (n < maxLength && text[n] != 0)
        ++n;
    return n;
}

// Whether c is one of the units before set's terminating zero; a zero c never matches.
template <class C>
bool InSet(C c, const C* set)
{
    for (; *set != 0; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

// Space, tab, carriage return and line feed: the set the argument-less trims remove.
template <class C>
constexpr C kWhitespace[] = {C(' '), C('\t'), C('\r'), C('\n'), C(0)};

// The throwing function's name, as the product's Windows build spells it.
template <class C>
constexpr const char* kLockFunction = std::is_same_v<C, char16_t> ? "HV::StringT<wchar_t,char>::Lock"
                                                                   : "HV::StringT<char,wchar_t>::Lock";

} // namespace

template <class C, class N>
const ConstRCPtr<LIBuffer>& StringT<C, N>::GetEmptyBuffer()
{
    // Every empty string shares this buffer, a single zero character. Built
    // on first use and kept for the life of the process, so that strings made
    // by any initialiser, and strings that outlive main, can share it.
    static const auto* const empty = new ConstRCPtr<LIBuffer>(NewBuffer<C>(1));
    return *empty;
}

template <class C, class N>
StringT<C, N>::StringT() : m_buffer(GetEmptyBuffer())
{
}

// An unlocked source shares its buffer. A locked one is never shared: its characters up to the
// first zero are copied into a fresh exact-size buffer.
template <class C, class N>
StringT<C, N>::StringT(const StringT& other)
    : m_buffer(!other.IsLocked() ? other.m_buffer
                                 : std::move(StringT(other.Chars(), other.ScanLength(), FromUnits{}).m_buffer))
{
}

template <class C, class N>
StringT<C, N>::StringT(const C* text) : m_buffer(GetEmptyBuffer())
{
    // A null text ends up as the shared empty buffer, since Assign empties on null.
    Assign(text, kWholeText);
}

// Two units hold a non-zero c and its terminator; a zero c gets a one-unit buffer that is already
// the empty text.
template <class C, class N>
StringT<C, N>::StringT(C c) : m_buffer(NewBuffer<C>(c != 0 ? 2 : 1))
{
    Chars()[0] = c;
}

template <class C, class N>
StringT<C, N>::StringT(const StringT<N, C>& other)
{
    // m_buffer starts default-constructed and is filled by the conversion: narrow UTF-8 to wide,
    // or wide to UTF-8.
    if constexpr (kWide)
        ConvertFromUtf8(m_buffer, other.GetData(), other.GetLength());
    else
        ConvertToUtf8(m_buffer, other.GetData(), other.GetLength());
}

template <class C, class N>
StringT<C, N>::StringT(const N* text)
    requires kWide
{
    ConvertFromUtf8(m_buffer, text, -1);
}

template <class C, class N>
StringT<C, N>::StringT(const ConstRCPtr<LIBuffer>& buffer)
    requires(!kWide)
    : m_buffer(buffer)   // an unshareable buffer is copied by the pointer itself
{
    // A null or zero-size buffer cannot hold even the terminator, so the string falls back to the
    // shared empty buffer.
    if (!m_buffer || m_buffer->GetSize() == 0) {
        m_buffer = GetEmptyBuffer();
        return;
    }
    const std::uint32_t size = m_buffer->GetSize();
    const std::uint32_t length = ScanLength();
    // For example, a 10-byte buffer holding "abc" and zeros scans to length 3 and is cut to 4
    // bytes; a 4-byte buffer holding "abc" is kept as it is.
    if (length + 1 == size)
        return;   // already exactly the text and its zero
    // The buffer may still be held by whoever handed it over: cutting it in
    // place would change their bytes too.
    if (m_buffer->GetReferenceCount() > 1) {
        m_buffer = m_buffer->CreateResizedCopy(length + 1, 0);
    } else {
        Buffer().Resize(length + 1);
        Chars()[length] = 0;
    }
}

// The buffer has count + 1 zero-filled units, so the terminator is already in place after the
// copy; the count is widened first so that UINT32_MAX does not wrap to 0.
template <class C, class N>
StringT<C, N>::StringT(const C* units, std::uint32_t count, FromUnits) : m_buffer(NewBuffer<C>(std::uint64_t(count) + 1))
{
    if (count > 0)
        std::memcpy(Chars(), units, count * sizeof(C));
}

template <class C, class N>
StringT<C, N>::~StringT() = default;

template <class C, class N>
StringT<C, N>& StringT<C, N>::operator=(const StringT& other)
{
    if (this == &other)
        return *this;
    // If either side is locked, the units are copied instead of sharing the buffer, so a locked
    // target keeps its own buffer and may truncate the text to its room.
    if (!IsLocked() && !other.IsLocked())
        m_buffer = other.m_buffer;
    else
        AssignUnits(other.Chars(), other.ScanLength());
    return *this;
}

template <class C, class N>
std::uint32_t StringT<C, N>::Length() const
{
    if (IsLocked())
        return ScanLength();
    // An unlocked buffer is exactly text plus zero. For example, 12 bytes of wide units are 6
    // units, so the length is 5. A locked buffer may hold a shorter text written by the caller,
    // hence the scan.
    const std::uint32_t units = m_buffer->GetSize() / sizeof(C);
    return units > 0 ? units - 1 : 0;
}

template <class C, class N>
std::uint32_t StringT<C, N>::ScanLength() const
{
    return BoundedLength(Chars(), m_buffer->GetSize() / std::uint32_t(sizeof(C)));
}

template <class C, class N>
void StringT<C, N>::Empty()
{
    // A locked string keeps its private buffer and only clears its first unit.
    if (IsLocked())
        Chars()[0] = 0;
    else
        m_buffer = GetEmptyBuffer();
}

template <class C, class N>
void StringT<C, N>::Assign(const C* text, std::uint32_t maxLength)
{
    // The length is checked first: a text of length 0 may lie at the very
    // end of its buffer, where not even its first unit can be read.
    if (text != nullptr && maxLength != 0 && text[0] != 0)
        AssignUnits(text, BoundedLength(text, maxLength));
    else
        Empty();
}

template <class C, class N>
void StringT<C, N>::AssignUnits(const C* units, std::uint32_t count)
{
    // An unlocked string never writes into its current buffer, which others may share; it takes a
    // freshly built one.
    if (count == 0) {
        Empty();
    } else if (IsLocked()) {
        // In place, as much as the locked buffer holds. The text may come
        // from this very buffer.
        const std::uint32_t room = m_buffer->GetSize() / std::uint32_t(sizeof(C));
        if (room == 0)
            return;
        // One unit of room is kept for the terminator. For example, 6 units of room take at most 5
        // units of text.
        const std::uint32_t n = std::min(count, room - 1);
        std::memmove(Chars(), units, n * sizeof(C));
        Chars()[n] = 0;
    } else {
        m_buffer = StringT(units, count, FromUnits{}).m_buffer;
    }
}

template <class C, class N>
void StringT<C, N>::AssignUtf8(const char* text, std::uint32_t length)
    requires kWide
{
    // As in Assign, the length comes before the first byte.
    if (text == nullptr || length == 0 || text[0] == 0) {
        Empty();
        return;
    }
    // Bounding the input to `length` bytes in a narrow string first gives the converter a
    // zero-terminated text.
    NarrowString utf8;
    utf8.Assign(text, length);
    if (!IsLocked()) {
        ConvertFromUtf8(m_buffer, utf8.GetData(), utf8.GetLength());
    } else {
        // A locked string keeps its buffer, so the text is converted into a temporary and then
        // copied in place, up to the locked room.
        const StringT converted(utf8);
        AssignUnits(converted.Chars(), converted.Length());
    }
}

template <class C, class N>
StringT<C, N>& StringT<C, N>::Append(const StringT& other)
{
    if (!other.IsEmpty())
        AppendUnits(other.Chars(), other.Length());
    return *this;
}

template <class C, class N>
StringT<C, N>& StringT<C, N>::Append(C c)
{
    if (c != 0)
        AppendUnits(&c, 1);
    return *this;
}

template <class C, class N>
StringT<C, N>& StringT<C, N>::Append(N c)
    requires kWide
{
    // A single byte is a complete UTF-8 character only below 0x80.
    const auto byte = static_cast<unsigned char>(c);
    // For example, 'A' (0x41) is appended as the wide unit 0x41, while a lead byte such as 0xC3 is
    // dropped.
    if (byte != 0 && byte < 0x80)
        Append(static_cast<C>(byte));
    return *this;
}

template <class C, class N>
void StringT<C, N>::AppendUnits(const C* units, std::uint32_t count)
{
    const std::uint32_t length = Length();
    const std::uint64_t total = std::uint64_t(length) + count;
    // The check covers the new text and its zero. kWholeText therefore bounds the combined length.
    if (total + 1 > kWholeText)
        throw Exception<std::bad_alloc>();
    // `units` may lie in this string's own buffer, which both branches may
    // move; its offset survives the move, as the text before `length` stays.
    const C* const before = Chars();
    // Only a pointer into the current text counts as the string's own; an offset is kept so the
    // source can be found again after Lock or Resize moves the buffer.
    const bool own = units >= before && units < before + length;
    const std::size_t offset = own ? std::size_t(units - before) : 0;

    const bool wasLocked = IsLocked();
    if (wasLocked) {
        Buffer().Resize(std::uint32_t((total + 1) * sizeof(C)));
        Chars()[total] = 0;
    } else {
        // Lock makes the buffer private (copying it when shared) and sizes it to total + 1 units.
        // FinishLock then trims it and makes it shareable again. For example, "ab" plus "cd" locks
        // 5 units, writes "cd" at index 2 and finishes at length 4.
        Lock(std::uint32_t(total + 1));
    }
    std::memcpy(Chars() + length, own ? Chars() + offset : units, count * sizeof(C));
    if (!wasLocked)
        FinishLock(std::uint32_t(total));
}

template <class C, class N>
StringT<C, N> StringT<C, N>::operator+(const StringT& other) const
{
    // The copy shares this buffer; Append then gives the result a buffer of its own through Lock,
    // leaving this string untouched.
    StringT result(*this);
    result.Append(other);
    return result;
}

template <class C, class N>
HRESULT StringT<C, N>::Insert(std::int32_t position, const StringT& other)
{
    const std::int64_t length = Length();
    // Positions run from 0 to the length inclusive; the last one appends.
    if (position < 0 || position > length)
        return E_INVALIDARG;
    if (position == length) {
        // Appending from a copy keeps other's characters held and unchanged while this string's
        // buffer is replaced, even when other is this string.
        const StringT copy(other);
        Append(copy);
    } else if (position == 0) {
        *this = other + *this;
    } else {
        *this = Left(std::uint32_t(position)) + other + MidToEnd(position);
    }
    return S_OK;
}

template <class C, class N>
HRESULT StringT<C, N>::Insert(std::int32_t position, const C* text, std::uint32_t count)
{
    StringT inserted;
    // count bounds the inserted text, which also stops at its first zero; a null text inserts
    // nothing.
    inserted.Assign(text, count);
    return Insert(position, inserted);
}

template <class C, class N>
HRESULT StringT<C, N>::Insert(std::int32_t position, const N* text)
    requires kWide
{
    return Insert(position, StringT(text));
}

template <class C, class N>
StringT<C, N> StringT<C, N>::Slice(std::int64_t start, std::int64_t count) const
{
    const std::int64_t length = Length();
    if (start < 0) {
        start += length;
        // For example, with length 5, Slice(-3, 3) starts at 2 and gives the last 3 units, while
        // Slice(-7, 3) becomes start 0 with count 1.
        if (start < 0) {
            // The part before the text is cut off; a window that lies wholly
            // before it is empty.
            count += start;
            start = 0;
        }
    }
    if (start >= length || count <= 0)
        return StringT();
    count = std::min(count, length - start);
    // The whole unlocked text is returned by sharing its buffer instead of copying it.
    if (start == 0 && count == length && !IsLocked())
        return *this;
    return StringT(Chars() + start, std::uint32_t(count), FromUnits{});
}

template <class C, class N>
StringT<C, N> StringT<C, N>::Mid(std::int32_t start, std::uint32_t count) const
{
    // The unsigned count widens to 64 bits, so a count of UINT32_MAX means "up to the end" rather
    // than a negative one.
    return Slice(start, count);
}

template <class C, class N>
StringT<C, N> StringT<C, N>::Left(std::uint32_t count) const
{
    return Slice(0, count);
}

template <class C, class N>
StringT<C, N> StringT<C, N>::Right(std::uint32_t count) const
{
    // A count larger than the text cuts to the whole text. For example, Right(8) of a 5-unit text
    // gives start -3, which becomes start 0 with count 5.
    return Slice(-std::int64_t(count), count);
}

template <class C, class N>
StringT<C, N> StringT<C, N>::MidToEnd(std::int32_t start) const
{
    // A negative start counts from the end. For example, MidToEnd(-2) of a 5-unit text gives its
    // last 2 units.
    return Slice(start, std::int64_t(Length()) - start);
}

template <class C, class N>
bool StringT<C, N>::operator==(const StringT& other) const
{
    // A shared buffer is equality without comparing units; otherwise the lengths and then the
    // bytes decide.
    if (m_buffer == other.m_buffer)
        return true;
    const std::uint32_t length = Length();
    return length == other.Length() && std::memcmp(Chars(), other.Chars(), length * sizeof(C)) == 0;
}

template <class C, class N>
bool StringT<C, N>::operator==(const C* text) const
{
    if (text == nullptr || text[0] == 0)
        return IsEmpty();
    const std::uint32_t length = Length();
    const C* chars = Chars();
    for (std::uint32_t i = 0; i < length; ++i) {
        // A zero in text before this string's end means text is shorter; the final check rejects a
        // text that goes on longer.
        if (text[i] != chars[i] || text[i] == 0)
            return false;
    }
    return text[length] == 0;
}

template <class C, class N>
bool StringT<C, N>::operator==(const N* text) const
    requires(!kWide)
{
    StringT converted;
    // The wide text is converted to UTF-8 first, then compared unit by unit; two empty results may
    // share the one empty buffer.
    ConvertToUtf8(converted.m_buffer, text, -1);
    if (converted.m_buffer == m_buffer)
        return true;
    return *this == converted.Chars();
}

template <class C, class N>
bool StringT<C, N>::operator!=(const StringT& other) const
{
    return !(*this == other);
}

template <class C, class N>
bool StringT<C, N>::operator<(const StringT& other) const
{
    // The same characters are equal, hence not less.
    if (Chars() == other.Chars())
        return false;
    // char_traits compares code units as unsigned values.
    return std::basic_string_view<C>(Chars(), Length()) < std::basic_string_view<C>(other.Chars(), other.Length());
}

template <class C, class N>
std::int32_t StringT<C, N>::Find(const StringT& other) const
{
    const auto found =
        std::basic_string_view<C>(Chars(), Length()).find(std::basic_string_view<C>(other.Chars(), other.Length()));
    // A position beyond INT32_MAX cannot be returned; positions are taken as 32-bit like the
    // lengths.
    return found == std::basic_string_view<C>::npos ? -1 : std::int32_t(found);
}

template <class C, class N>
std::int32_t StringT<C, N>::FindOneOf(const C* set, std::int32_t start) const
{
    // A start past the end simply finds nothing.
    if (set == nullptr || start < 0)
        return -1;
    const std::uint32_t length = Length();
    const C* chars = Chars();
    for (std::uint32_t i = std::uint32_t(start); i < length; ++i) {
        if (InSet(chars[i], set))
            return std::int32_t(i);
    }
    return -1;
}

template <class C, class N>
std::int32_t StringT<C, N>::ReverseFind(char c) const
{
    // In a wide string only an ASCII character stands for itself; a byte of
    // 0x80 or above is no complete character and is never found.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || (kWide && byte >= 0x80))
        return -1;
    // In a narrow string every non-zero byte is searched for as itself.
    const C wanted = kWide ? C(byte) : C(c);
    const C* chars = Chars();
    for (std::uint32_t i = Length(); i > 0; --i) {
        if (chars[i - 1] == wanted)
            return std::int32_t(i - 1);
    }
    return -1;
}

template <class C, class N>
StringT<C, N> StringT<C, N>::TrimLeft(const C* set) const
{
    if (set == nullptr || set[0] == 0)
        return *this;
    const std::uint32_t length = Length();
    const C* chars = Chars();
    std::uint32_t first = 0;
    while (first < length && InSet(chars[first], set))
        ++first;
    // A text made only of set characters is returned unchanged.
    if (first == length)
        return *this;
    return Slice(first, length - first);
}

template <class C, class N>
StringT<C, N> StringT<C, N>::TrimRight(const C* set) const
{
    if (set == nullptr || set[0] == 0)
        return *this;
    const C* chars = Chars();
    std::uint32_t end = Length();
    while (end > 0 && InSet(chars[end - 1], set))
        --end;
    // A text made only of set characters trims to the empty string.
    return Slice(0, end);
}

template <class C, class N>
StringT<C, N> StringT<C, N>::TrimLeft() const
{
    return TrimLeft(kWhitespace<C>);
}

template <class C, class N>
StringT<C, N> StringT<C, N>::TrimRight() const
{
    return TrimRight(kWhitespace<C>);
}

template <class C, class N>
StringT<C, N> StringT<C, N>::Trim() const
{
    // Each step returns a new string; a string with nothing to trim shares its buffer through
    // both.
    return TrimLeft().TrimRight();
}

template <class C, class N>
StringT<C, N> StringT<C, N>::ToLower() const
    requires kWide
{
    // The result has its own buffer from the start, so its units may be rewritten in place; the
    // case is changed one UTF-16 unit at a time.
    StringT result(Chars(), Length(), FromUnits{});
    C* chars = result.Chars();
    for (std::uint32_t i = 0, n = result.Length(); i < n; ++i)
        chars[i] = ::towlower(chars[i]);
    return result;
}

template <class C, class N>
StringT<C, N> StringT<C, N>::ToUpper() const
    requires kWide
{
    StringT result(Chars(), Length(), FromUnits{});
    C* chars = result.Chars();
    for (std::uint32_t i = 0, n = result.Length(); i < n; ++i)
        chars[i] = ::towupper(chars[i]);
    return result;
}

template <class C, class N>
StringT<C, N>& StringT<C, N>::ReplaceChars(const C* set, C replacement)
{
    if (replacement == 0 || set == nullptr)
        return *this;
    const std::uint32_t length = Length();
    const C* chars = Chars();
    const C* firstMatch = std::find_if(chars, chars + length, [&](C c) { return InSet(c, set); });
    // Without a match the buffer is left alone, even when it is shared.
    if (firstMatch == chars + length)
        return *this;
    // The replacement is built in a private, zero-terminated copy and then assigned, so a shared
    // buffer is never written; a locked string takes the result in place.
    std::vector<C> copy(chars, chars + length);
    copy.push_back(0);
    for (C& c : copy) {
        if (c != 0 && InSet(c, set))
            c = replacement;
    }
    Assign(copy.data(), kWholeText);
    return *this;
}

template <class C, class N>
int StringT<C, N>::ToInt() const
    requires kWide
{
    // The conversion stops at the first character that does not fit a number, reading up to the
    // terminator that every buffer holds.
    return ::_wtoi(Chars());
}

template <class C, class N>
double StringT<C, N>::ToDouble() const
    requires kWide
{
    return ::_wtof(Chars());
}

template <class C, class N>
StringT<N, C> StringT<C, N>::ToNarrow() const
    requires kWide
{
    return StringT<N, C>(*this);
}

template <class C, class N>
C* StringT<C, N>::Lock(std::uint32_t minChars)
{
    // Locking twice is refused with null; the first lock's pointer stays valid until Unlock.
    if (IsLocked())
        return nullptr;
    // Zero asks for the current text and its terminator. For example, Lock(0) on "abc" gives 4
    // units.
    const std::uint64_t chars = minChars != 0 ? minChars : std::uint64_t(Length()) + 1;
    const std::uint64_t bytes = chars * sizeof(C);
    if (bytes > UINT32_MAX)
        throw Exception<std::bad_alloc>();
    // A shared buffer is copied first, with the text as far as it fits, so the other holders never
    // see the caller's writes.
    if (m_buffer->GetReferenceCount() > 1) {
        m_buffer = m_buffer->CreateResizedCopy(std::uint32_t(bytes), 0);
        if (!m_buffer)
            HV_THROW(std::runtime_error, kLockFunction<C>);
    }
    Buffer().SetUnshareable(true);
    Buffer().Resize(std::uint32_t(bytes));
    // The last unit is always zeroed, so a caller who fills every unit still leaves a terminated
    // text.
    Chars()[chars - 1] = 0;
    return Chars();
}

template <class C, class N>
std::int32_t StringT<C, N>::Unlock()
{
    // 1 reports "not locked"; 0 reports that the lock was finished.
    if (!IsLocked())
        return 1;
    // The length is whatever the caller left before the first zero, so writes past an early zero
    // are dropped.
    FinishLock(ScanLength());
    return 0;
}

template <class C, class N>
void StringT<C, N>::FinishLock(std::uint32_t length)
{
    // An empty result drops the private buffer in favour of the shared empty one.
    if (length == 0) {
        m_buffer = GetEmptyBuffer();
        return;
    }
    Buffer().SetUnshareable(false);
    // The buffer shrinks (or keeps its block, within the buffer's spare room) to exactly the text
    // and its zero.
    Buffer().Resize(std::uint32_t((std::uint64_t(length) + 1) * sizeof(C)));
    Chars()[length] = 0;
}

template <class C, class N>
StringT<C, N> StringT<C, N>::Format(const C* format, ...)
    requires kWide
{
    // The text is formatted into a fixed stack array of 16384 units; the result is that text up to
    // its first zero.
    constexpr std::size_t kCapacity = 16384;
    C text[kCapacity];
    va_list args;
    va_start(args, format);
    ::_vsnwprintf_s(text, kCapacity, kCapacity, format, args);
    va_end(args);
    StringT result;
    result.Assign(text, kWholeText);
    return result;
}

// The wide string, with UTF-8 as its narrow partner, and the narrow UTF-8 string, with wide as its
// partner.
template class StringT<char16_t, char>;
template class StringT<char, char16_t>;

// Constructed before the initialisers of other files (which may copy them),
// and destroyed after them.
__attribute__((init_priority(101))) const StringT<char16_t, char> EmptyString;
__attribute__((init_priority(101))) const StringT<char, char16_t> EmptyNarrowString;

} // namespace HV
