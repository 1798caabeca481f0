#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/LBufferT.h"
#include "Utilities/Storage/LIBuffer.h"
#include "WinTypes.h"

#include <cstdint>
#include <type_traits>

namespace HV {

template <class C, class N>
class StringArrayT;

// A copy-on-write string: StringT<char16_t, char> holds UTF-16 text (what the
// user sees, names, keys, paths), StringT<char, char16_t> narrow UTF-8 text.
// Copies share one reference-counted buffer; a change makes a private buffer
// first. Positions and counts are in code units (bytes for the narrow class);
// UTF-16 surrogate pairs get no special treatment.
//
// The buffer holds the characters and a terminating zero. It is either
// shareable, and then exactly length + 1 characters long, or locked: private
// to one string, writable in place, and possibly longer than its text (which
// ends at the first zero). Lock and Unlock move between the two.
template <class C, class N>
class StringT
{
    static constexpr bool kWide = std::is_same_v<C, char16_t>;
    static_assert(kWide ? std::is_same_v<N, char> : (std::is_same_v<C, char> && std::is_same_v<N, char16_t>),
                  "StringT<char16_t, char> and StringT<char, char16_t> are the two string classes");

public:
    using Char = C;
    // The length that stands for "all of it".
    static constexpr std::uint32_t kWholeText = 0x7FFFFFFE;

    // The shared empty string.
    StringT();
    // Shares the source's buffer; copies its text when the source is locked.
    StringT(const StringT& other);
    // A zero-terminated text (null: empty).
    StringT(const C* text);
    // One character; 0 gives an empty string with a buffer of its own.
    explicit StringT(C c);
    // The other class's text, converted between UTF-16 and UTF-8 (leniently;
    // a failed conversion keeps what was converted before it).
    StringT(const StringT<N, C>& other);
    // A zero-terminated UTF-8 text, converted.
    StringT(const N* text)
        requires kWide;
    // Adopts a byte buffer holding narrow text, cut after its first zero.
    explicit StringT(const ConstRCPtr<LIBuffer>& buffer)
        requires(!kWide);

    virtual ~StringT();

    StringT& operator=(const StringT& other);

    // The characters; writable only through Lock.
    const C* GetData() const { return Chars(); }
    std::int32_t GetLength() const { return static_cast<std::int32_t>(Length()); }
    bool IsEmpty() const { return Chars()[0] == 0; }
    // Empties the string; a locked string stays locked.
    void Empty();

    // At most `maxLength` characters of a zero-terminated text. A locked
    // string takes them in place, as many as its buffer holds.
    void Assign(const C* text, std::uint32_t maxLength);
    // At most `length` bytes of UTF-8 text (up to a zero byte), converted.
    void AssignUtf8(const char* text, std::uint32_t length)
        requires kWide;

    StringT& Append(const StringT& other);
    // Appends one character; 0 appends nothing.
    StringT& Append(C c);
    // Appends a character taken as one byte of UTF-8: only ASCII appends.
    StringT& Append(N c)
        requires kWide;
    StringT operator+(const StringT& other) const;

    // Insertions at `position` (0 to the length); E_INVALIDARG, changing
    // nothing, beyond the length.
    HRESULT Insert(std::int32_t position, const StringT& other);
    // Inserts the first `count` characters of `text` (all of them when count
    // is kWholeText or more).
    HRESULT Insert(std::int32_t position, const C* text, std::uint32_t count);
    HRESULT Insert(std::int32_t position, const N* text)
        requires kWide;

    // `count` characters from `start`, cut to the string; a negative start
    // counts from the end.
    StringT Mid(std::int32_t start, std::uint32_t count) const;
    StringT Left(std::uint32_t count) const;
    StringT Right(std::uint32_t count) const;
    StringT MidToEnd(std::int32_t start) const;

    bool operator==(const StringT& other) const;
    // A null or empty text equals exactly the empty string.
    bool operator==(const C* text) const;
    // The wide text converted to UTF-8, then compared.
    bool operator==(const N* text) const
        requires(!kWide);
    bool operator!=(const StringT& other) const;
    // Lexicographic by unsigned code unit; a proper prefix is less.
    bool operator<(const StringT& other) const;

    // The index of the first occurrence of `other` (an empty one is found at
    // 0), or -1.
    std::int32_t Find(const StringT& other) const;
    // The index of the first character at or after `start` that occurs in
    // `set`, or -1.
    std::int32_t FindOneOf(const C* set, std::int32_t start) const;
    // The index of the last occurrence of an ASCII character, or -1.
    std::int32_t ReverseFind(char c) const;

    // Copies without the leading or trailing characters that occur in `set`.
    // TrimLeft returns a text made only of such characters whole.
    StringT TrimLeft(const C* set) const;
    StringT TrimRight(const C* set) const;
    // The same with the set " \t\r\n"; Trim is TrimLeft, then TrimRight.
    StringT TrimLeft() const;
    StringT TrimRight() const;
    StringT Trim() const;

    // Copies with every code unit mapped by towlower or towupper.
    StringT ToLower() const
        requires kWide;
    StringT ToUpper() const
        requires kWide;

    // Replaces every character that occurs in `set` by `replacement`;
    // nothing happens when the replacement is 0.
    StringT& ReplaceChars(const C* set, C replacement);

    // _wtoi and _wtof of the text.
    int ToInt() const
        requires kWide;
    double ToDouble() const
        requires kWide;
    // The text in UTF-8.
    StringT<N, C> ToNarrow() const
        requires kWide;

    // The pieces between separators: every character of `separators` ends a
    // piece (StringArrayT.h).
    StringArrayT<C, N> Split(const C* separators) const
        requires kWide;

    // Makes the buffer private and writable for `minChars` characters (0:
    // the length + 1) and returns it; the last one is a zero. The caller may
    // write up to minChars - 1 characters and a terminator, until Unlock.
    // Returns null, changing nothing, when the string is already locked.
    C* Lock(std::uint32_t minChars);
    // Ends a lock: the buffer is cut to the text and shareable again (an
    // empty text shares the empty string). Returns 0, or 1 when the string
    // was not locked.
    std::int32_t Unlock();

    // A new string from a wide printf format (see _vsnwprintf_s); a text of
    // more than 16383 characters gives the empty string.
    static StringT Format(const C* format, ...)
        requires kWide;

    // The buffer this string holds.
    const ConstRCPtr<LIBuffer>& GetBuffer() const { return m_buffer; }
    // The buffer of the process-wide empty string, built on first use.
    static const ConstRCPtr<LIBuffer>& GetEmptyBuffer();

private:
    struct FromUnits
    {
    };
    // `count` code units of `units`, which need no terminator.
    StringT(const C* units, std::uint32_t count, FromUnits);

    C* Chars() const { return static_cast<C*>(m_buffer->GetData()); }
    LIBuffer& Buffer() const { return const_cast<LIBuffer&>(*m_buffer); }
    bool IsLocked() const { return !m_buffer->IsShareable(); }
    std::uint32_t Length() const;
    // The characters before the first zero, within the used size.
    std::uint32_t ScanLength() const;

    void AssignUnits(const C* units, std::uint32_t count);
    void AppendUnits(const C* units, std::uint32_t count);
    // Ends a lock whose text is `length` characters long.
    void FinishLock(std::uint32_t length);
    StringT Slice(std::int64_t start, std::int64_t count) const;

    ConstRCPtr<LIBuffer> m_buffer;
};

extern template class StringT<char16_t, char>;
extern template class StringT<char, char16_t>;

using String = StringT<char16_t, char>;
using NarrowString = StringT<char, char16_t>;

// Copies of the two empty strings, for operations that return a string by
// reference and have no text. They exist before any other file's initialiser
// runs.
extern const StringT<char16_t, char> EmptyString;
extern const StringT<char, char16_t> EmptyNarrowString;

// The long form of a path (GetLongPathNameW into 260 characters); the empty
// string when the call fails.
StringT<char16_t, char> GetLongPathName(const StringT<char16_t, char>& path);

} // namespace HV
