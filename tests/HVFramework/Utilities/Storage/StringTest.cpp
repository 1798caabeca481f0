/*
 * Tests the reference-counted UTF-16 String and its byte-sized NarrowString counterpart. Copies
 * share one counted buffer until a change gives the changed string a buffer of its own. Lock hands
 * out a private writable buffer; while it is locked, assignments and appends write into that
 * buffer, and Unlock measures the text and makes the buffer shareable again. Empty texts from any
 * constructor point at the single EmptyString or EmptyNarrowString buffer. Texts passed with a
 * length are read only that far.
 */
#include "Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

#include "Utilities/UtfConversion.h"
#include "platform/DataRoot.h"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using HV::NarrowString;
using HV::String;

// Builds the standard string from GetLength rather than from a terminator, so a stored length that
// disagrees with the characters shows up in comparisons.
std::u16string Text(const String& s)
{
    return std::u16string(s.GetData(), std::size_t(s.GetLength()));
}

std::string Text(const NarrowString& s)
{
    return std::string(s.GetData(), std::size_t(s.GetLength()));
}

// Raw pointer to the counted buffer, compared by address to tell whether two strings share
// storage.
const HV::LIBuffer* BufferOf(const String& s)
{
    return s.GetBuffer().Get();
}

// Copied by this file's initialiser, which may run before or after those of
// the framework's files.
const String copiedAtStartup = HV::EmptyString;

TEST(StringTest, EmptyStringsShareOneBuffer)
{
    // Sizes here are in bytes and include the terminator: the shared wide empty buffer holds one
    // 2-byte zero and the narrow one a single byte. This first check is expected to pass whichever
    // order the static initialisers ran in.
    EXPECT_EQ(BufferOf(copiedAtStartup), BufferOf(HV::EmptyString));
    const String defaulted;
    const String fromNull(static_cast<const char16_t*>(nullptr));
    const String fromEmpty(u"");
    EXPECT_EQ(BufferOf(defaulted), BufferOf(HV::EmptyString));
    EXPECT_EQ(BufferOf(fromNull), BufferOf(HV::EmptyString));
    EXPECT_EQ(BufferOf(fromEmpty), BufferOf(HV::EmptyString));
    EXPECT_EQ(HV::EmptyString.GetBuffer()->GetSize(), 2u);
    EXPECT_EQ(NarrowString().GetBuffer().Get(), HV::EmptyNarrowString.GetBuffer().Get());
    EXPECT_EQ(HV::EmptyNarrowString.GetBuffer()->GetSize(), 1u);

    // The one-character constructor with 0 gets a 2-byte buffer of its own.
    const String zero(u'\0');
    EXPECT_TRUE(zero.IsEmpty());
    EXPECT_NE(BufferOf(zero), BufferOf(HV::EmptyString));
    EXPECT_EQ(zero.GetBuffer()->GetSize(), 2u);
    // One character plus the terminator: 2 × 2 = 4 bytes.
    EXPECT_EQ(String(u'x').GetBuffer()->GetSize(), 4u);
}

// After each change the copy must sit alone on an exactly sized buffer. The original's count falls
// back to 1, and the copy's size is two bytes per character plus a 2-byte terminator, so "abc!"
// gives 10.
TEST(StringTest, CopiesShareUntilOneChanges)
{
    struct Case
    {
        const char* name;
        void (*change)(String&);
        std::u16string expected;
    };
    const Case cases[] = {
        {"Append", [](String& s) { s.Append(String(u"!")); }, u"abc!"},
        {"Assign", [](String& s) { s.Assign(u"xyz", String::kWholeText); }, u"xyz"},
        {"Insert", [](String& s) { s.Insert(1, String(u"-")); }, u"a-bc"},
        {"ReplaceChars", [](String& s) { s.ReplaceChars(u"b", u'B'); }, u"aBc"},
        {"Empty", [](String& s) { s.Empty(); }, u""},
    };
    for (const Case& c : cases) {
        const String original(u"abc");
        String copy = original;
        EXPECT_EQ(BufferOf(copy), BufferOf(original)) << c.name;
        c.change(copy);
        EXPECT_EQ(Text(copy), c.expected) << c.name;
        EXPECT_EQ(Text(original), u"abc") << c.name;
        EXPECT_EQ(original.GetBuffer()->GetReferenceCount(), 1) << c.name;
        EXPECT_EQ(copy.GetBuffer()->GetSize(), 2 * c.expected.size() + 2) << c.name;
    }
}

TEST(StringTest, LockGivesAPrivateWritableBuffer)
{
    String s(u"abc");
    const String shared = s;
    // Lock(0) asks for no extra room; the buffer it returns is split from the one shared with
    // `shared` and keeps the text with its terminator.
    char16_t* chars = s.Lock(0);
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(std::u16string(chars, 4), std::u16string(u"abc\0", 4));
    // A second Lock on a locked string returns null instead of nesting.
    EXPECT_EQ(s.Lock(0), nullptr);   // already locked
    EXPECT_NE(BufferOf(s), BufferOf(shared));

    // Writes "xy" and its terminator straight into the locked buffer, without going through the
    // string's methods.
    std::memcpy(chars, u"xy", 3 * sizeof(char16_t));
    const String copyWhileLocked = s;   // copies the text, not the buffer
    EXPECT_NE(BufferOf(copyWhileLocked), BufferOf(s));
    EXPECT_EQ(Text(copyWhileLocked), u"xy");
    // The copy is sized to the two written characters plus the terminator: 3 × 2 = 6 bytes.
    EXPECT_EQ(copyWhileLocked.GetBuffer()->GetSize(), 6u);

    // Unlock returns 0 when it ends a lock and 1 when there was none.
    EXPECT_EQ(s.Unlock(), 0);
    EXPECT_EQ(s.Unlock(), 1);   // not locked
    EXPECT_EQ(Text(s), u"xy");
    // After Unlock the buffer is cut to the measured text and may be shared again.
    EXPECT_EQ(s.GetBuffer()->GetSize(), 6u);
    EXPECT_TRUE(s.GetBuffer()->IsShareable());
    EXPECT_EQ(Text(shared), u"abc");

    // Locked for more characters; nothing written leaves the empty string.
    String big(u"abc");
    // Lock(300) gives room for 300 characters, 600 bytes, while the length stays at the 3 of "abc"
    // until Unlock measures.
    char16_t* room = big.Lock(300);
    EXPECT_EQ(big.GetBuffer()->GetSize(), 600u);
    EXPECT_EQ(big.GetLength(), 3);
    room[0] = 0;
    // A zero in the first slot measures as an empty text, so Unlock swaps in the shared empty
    // buffer.
    EXPECT_EQ(big.Unlock(), 0);
    EXPECT_EQ(BufferOf(big), BufferOf(HV::EmptyString));
}

TEST(StringTest, LockedStringTakesAssignmentsInPlace)
{
    String s(u"hello");
    // Room for 8 characters including the terminator, so an assigned text keeps at most 7:
    // "abcdefghijk" becomes "abcdefg", written at the same address.
    char16_t* chars = s.Lock(8);
    s = String(u"abcdefghijk");   // more than fits: cut to the buffer
    EXPECT_EQ(s.GetData(), chars);
    EXPECT_EQ(std::u16string(chars), u"abcdefg");
    s.Append(String(u"XY"));      // a locked string appends in place and stays locked
    EXPECT_EQ(std::u16string(s.GetData()), u"abcdefgXY");
    EXPECT_EQ(s.Lock(0), nullptr);
    // Emptying keeps the lock; only Unlock gives it up.
    s.Empty();
    EXPECT_EQ(s.Lock(0), nullptr);
    EXPECT_EQ(s.Unlock(), 0);
    // Unlocking an empty text returns the string to the shared empty buffer.
    EXPECT_EQ(BufferOf(s), BufferOf(HV::EmptyString));
}

TEST(StringTest, AppendForms)
{
    String s(u"ab");
    // A zero character, an empty String and a char above 0x7F each append nothing, so only 'c' and
    // 'd' arrive.
    s.Append(u'c').Append('d').Append(char(0x80)).Append(u'\0').Append(String());
    EXPECT_EQ(Text(s), u"abcd");
    // Appending the string to itself is expected to double the text exactly.
    s.Append(s);
    EXPECT_EQ(Text(s), u"abcdabcd");
    EXPECT_EQ(Text(String(u"x") + String(u"yz")), u"xyz");
}

TEST(StringTest, Mid)
{
    struct Case
    {
        std::int32_t start;
        std::uint32_t count;
        std::u16string expected;
    };
    // Negative starts count back from the end, and a start before the first character eats into
    // the count. For "abcdef", -2 starts at 4 and gives "ef". -10 starts 4 before the text, so a
    // count of 5 keeps only "a". A count of 0xFFFFFFFF takes the rest without wrapping.
    const Case cases[] = {
        {1, 2, u"bc"},   {-2, 5, u"ef"}, {-8, 4, u"ab"},     {6, 1, u""},   {0, 0, u""},
        {4, 99, u"ef"},  {-6, 6, u"abcdef"}, {-10, 2, u""},  {-10, 4, u""}, {-10, 5, u"a"},
        {0, 0xFFFFFFFFu, u"abcdef"},
    };
    const String s(u"abcdef");
    for (const Case& c : cases)
        EXPECT_EQ(Text(s.Mid(c.start, c.count)), c.expected) << c.start << "," << c.count;
    // Left and MidToEnd clamp like Mid: past the end they stop at the edge of the text.
    EXPECT_EQ(Text(String(u"abc").Left(10)), u"abc");
    EXPECT_EQ(Text(String(u"abc").MidToEnd(1)), u"bc");
    EXPECT_EQ(Text(String(u"abc").MidToEnd(5)), u"");
}

TEST(StringTest, Insert)
{
    struct Case
    {
        std::int32_t position;
        HRESULT result;
        std::u16string expected;
    };
    // A position may run from 0 to the length inclusive. 4 on "abc", or any negative position,
    // returns E_INVALIDARG and leaves the text as it was.
    const Case cases[] = {{4, E_INVALIDARG, u"abc"}, {-1, E_INVALIDARG, u"abc"}, {3, S_OK, u"abcx"},
                          {0, S_OK, u"xabc"},        {1, S_OK, u"axbc"}};
    for (const Case& c : cases) {
        String s(u"abc");
        EXPECT_EQ(s.Insert(c.position, String(u"x")), c.result) << c.position;
        EXPECT_EQ(Text(s), c.expected) << c.position;
    }
    String s(u"ad");
    // The count 2 takes only "bc" from u"bcXYZ".
    EXPECT_EQ(s.Insert(1, u"bcXYZ", 2), S_OK);
    // The narrow overload decodes UTF-8, so the two bytes become the single character é at
    // position 4.
    EXPECT_EQ(s.Insert(4, "\xC3\xA9"), S_OK);   // UTF-8 text
    EXPECT_EQ(Text(s), u"abcd\u00E9");
    // Inserting a string into itself at 0 is expected to give the old text twice.
    s.Insert(0, s);
    EXPECT_EQ(Text(s), u"abcd\u00E9abcd\u00E9");
}

TEST(StringTest, Comparisons)
{
    // A null pointer compares like an empty text.
    EXPECT_TRUE(String() == static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(String() == u"");
    EXPECT_FALSE(String(u"a") == static_cast<const char16_t*>(nullptr));
    EXPECT_FALSE(String(u"a") == u"");
    EXPECT_TRUE(String(u"abc") == u"abc");
    EXPECT_FALSE(String(u"abc") == u"ab");
    EXPECT_FALSE(String(u"ab") == u"abc");
    EXPECT_TRUE(String(u"abc") == String(u"abc"));
    EXPECT_TRUE(String(u"abc") != String(u"abd"));

    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        bool less;
    };
    // Ordering is by UTF-16 code unit and is case-sensitive. 'B' (0x42) sorts before 'a' (0x61),
    // U+FFFF sorts after it, and a prefix sorts before its longer text.
    const Case cases[] = {{u"abc", u"abd", true}, {u"ab", u"abc", true}, {u"abc", u"ab", false},
                          {u"B", u"a", true},     {u"a", u"a", false},  {u"\xFFFF", u"a", false},
                          {u"", u"a", true}};
    for (const Case& c : cases)
        EXPECT_EQ(String(c.a) < String(c.b), c.less) << std::u16string(c.a).size() << std::u16string(c.b).size();
    const String same(u"x");
    EXPECT_FALSE(same < same);
}

TEST(StringTest, Searches)
{
    const String s(u"a,b;c,");
    // The empty text is found at 0.
    EXPECT_EQ(s.Find(String()), 0);
    EXPECT_EQ(s.Find(String(u"b;")), 2);
    EXPECT_EQ(s.Find(String(u"x")), -1);
    // The second argument is the index to start from. Starting at 2 skips the comma at 1 and finds
    // ';' at 3; a start past the end gives -1.
    EXPECT_EQ(s.FindOneOf(u",;", 2), 3);
    EXPECT_EQ(s.FindOneOf(u",;", 0), 1);
    EXPECT_EQ(s.FindOneOf(u"x", 0), -1);
    EXPECT_EQ(s.FindOneOf(u",", 9), -1);
    EXPECT_EQ(s.ReverseFind(','), 5);
    EXPECT_EQ(s.ReverseFind('x'), -1);
    // A narrow char above 0x7F does not match the UTF-16 é, in line with such chars appending
    // nothing.
    EXPECT_EQ(String(u"\u00E9").ReverseFind(char(0xE9)), -1);
}

TEST(StringTest, TrimAndReplace)
{
    struct Case
    {
        std::u16string text;
        std::u16string left;
        std::u16string right;
        std::u16string both;
    };
    const Case cases[] = {
        {u"   ", u"   ", u"", u""},   // TrimLeft returns a text of only blanks whole
        {u"ab \t\r\n", u"ab \t\r\n", u"ab", u"ab"},
        {u" \tab c ", u"ab c ", u" \tab c", u"ab c"},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        const String s(c.text.c_str());
        EXPECT_EQ(Text(s.TrimLeft()), c.left);
        EXPECT_EQ(Text(s.TrimRight()), c.right);
        EXPECT_EQ(Text(s.Trim()), c.both);
    }
    // The argument lists the characters to strip, in any order: "xy" strips both letters from the
    // right of "xyaxy" and stops at 'a'.
    EXPECT_EQ(Text(String(u"xxaxx").TrimLeft(u"x")), u"axx");
    EXPECT_EQ(Text(String(u"xyaxy").TrimRight(u"xy")), u"xya");
    // An empty set strips nothing.
    EXPECT_EQ(Text(String(u"ab").TrimRight(u"")), u"ab");

    String path(u"a/b:c");
    EXPECT_EQ(Text(path.ReplaceChars(u"/:", u'_')), u"a_b_c");
    // Replacing with a zero character changes nothing, so no terminator lands inside the text.
    EXPECT_EQ(Text(path.ReplaceChars(u"_", u'\0')), u"a_b_c");
}

TEST(StringTest, ConversionsAndCase)
{
    EXPECT_EQ(Text(String(u"Ab\u00C9\u0416").ToLower()), u"ab\u00E9\u0436");
    EXPECT_EQ(Text(String(u"Ab\u00E9\u0436").ToUpper()), u"AB\u00C9\u0416");
    // ToInt skips leading blanks and stops at the first non-digit.
    EXPECT_EQ(String(u" -42x").ToInt(), -42);
    EXPECT_DOUBLE_EQ(String(u"2.5e1").ToDouble(), 25.0);

    // The narrow constructor decodes UTF-8. The emoji becomes a surrogate pair, and ToNarrow
    // encodes it back to the same four bytes.
    const String wide("caf\xC3\xA9 \xF0\x9F\x98\x80");   // from UTF-8
    EXPECT_EQ(Text(wide), u"caf\u00E9 \U0001F600");
    EXPECT_EQ(Text(wide.ToNarrow()), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(Text(String(NarrowString("ok"))), u"ok");

    String s(u"old");
    // The count is in bytes: 6 covers the two bytes of é and the four of "tage".
    s.AssignUtf8("\xC3\xA9tage and more", 6);
    EXPECT_EQ(Text(s), u"\u00E9tage");
    // A count of 0 empties the string even though the pointer has text behind it.
    s.AssignUtf8("x", 0);
    EXPECT_TRUE(s.IsEmpty());
    // Room for 4 characters including the terminator, so the 5 decoded ones are cut to "éta".
    s.Lock(4);
    s.AssignUtf8("\xC3\xA9tage", 6);
    EXPECT_EQ(std::u16string(s.GetData()), u"\u00E9ta");   // cut to the locked buffer
    s.Unlock();
}

// Bytes that end where readable memory ends: a read past the last one
// faults, with or without a sanitizer.
class TextAtPageEnd
{
public:
    // Maps two pages, makes the second unreadable and copies the bytes to end right at the
    // boundary. The last byte is then the final readable one, and End() points at the guard page.
    // Throws if the mapping fails.
    explicit TextAtPageEnd(std::string_view bytes) : m_page(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)))
    {
        void* pages = ::mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::runtime_error("mmap");
        m_pages = static_cast<char*>(pages);
        ::mprotect(m_pages + m_page, m_page, PROT_NONE);
        m_begin = m_pages + m_page - bytes.size();
        std::memcpy(m_begin, bytes.data(), bytes.size());
    }
    ~TextAtPageEnd() { ::munmap(m_pages, 2 * m_page); }
    TextAtPageEnd(const TextAtPageEnd&) = delete;
    TextAtPageEnd& operator=(const TextAtPageEnd&) = delete;

    const char* Begin() const { return m_begin; }
    // First byte of the guard page: a usable address for a 0-length text, but any read from it
    // faults.
    const char* End() const { return m_pages + m_page; }
    const char16_t* WideEnd() const { return reinterpret_cast<const char16_t*>(End()); }

private:
    // System page size in bytes.
    std::size_t m_page;
    // Start of the two-page mapping; the destructor unmaps from here.
    char* m_pages = nullptr;
    // Where the copied bytes begin, bytes.size() before the guard page.
    char* m_begin = nullptr;
};

// A text handed over with its length need not be terminated: nothing past
// the length is read, and a length of 0 reads nothing at all (a reader that
// cuts a piece at the end of its buffer hands over exactly that).
TEST(StringTest, TextsWithALengthAreNotReadPastIt)
{
    // "A\t" fills the last two readable bytes.
    const TextAtPageEnd text("A\t");
    String s(u"old");
    // A 0-length read at the guard page must empty the string without touching it.
    s.AssignUtf8(text.End(), 0);
    EXPECT_TRUE(s.IsEmpty());
    // Reading exactly two bytes ends at the boundary.
    s.AssignUtf8(text.Begin(), 2);
    EXPECT_EQ(Text(s), u"A\t");
    // The locked path is checked the same way: it writes into the locked buffer but still reads
    // nothing past the length.
    s.Lock(8);
    s.AssignUtf8(text.End(), 0);
    EXPECT_TRUE(s.IsEmpty());
    s.Unlock();

    s = String(u"old");
    s.Assign(text.WideEnd(), 0);
    EXPECT_TRUE(s.IsEmpty());
    NarrowString narrow("old");
    narrow.Assign(text.End(), 0);
    EXPECT_TRUE(narrow.IsEmpty());

    HV::ConstRCPtr<HV::LIBuffer> wide;
    // The low-level converters return S_OK and hand back the shared empty buffers for 0-length
    // input.
    EXPECT_EQ(HV::ConvertFromUtf8(wide, text.End(), 0), S_OK);
    EXPECT_EQ(wide, HV::EmptyString.GetBuffer());
    HV::ConstRCPtr<HV::LIBuffer> bytes;
    EXPECT_EQ(HV::ConvertToUtf8(bytes, text.WideEnd(), 0), S_OK);
    EXPECT_EQ(bytes, HV::EmptyNarrowString.GetBuffer());
}

TEST(StringTest, Format)
{
    // %s takes a UTF-16 argument and %hs a narrow one.
    EXPECT_EQ(Text(String::Format(u"%s=%d (%hs)", u"x", 42, "n")), u"x=42 (n)");
}

TEST(StringTest, NarrowOperations)
{
    const NarrowString abc("abc");
    EXPECT_EQ(Text(abc.Right(1)), "c");
    EXPECT_EQ(Text(abc.Right(5)), "abc");
    EXPECT_EQ(Text(abc.Left(2)), "ab");
    EXPECT_EQ(Text(abc.Mid(-2, 1)), "b");
    // A NarrowString compares against UTF-16 and UTF-8 texts alike. Building one from UTF-16
    // stores UTF-8, so é becomes two bytes.
    EXPECT_TRUE(abc == u"abc");
    EXPECT_FALSE(abc == u"abd");
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(NarrowString(u"\u00E9") == "\xC3\xA9");

    const NarrowString empty;
    // Null pointers of either width compare like an empty text.
    EXPECT_TRUE(empty == static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(empty == u"");
    EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
    EXPECT_TRUE(empty == "");
    EXPECT_FALSE(empty == u"a");
    EXPECT_FALSE(empty == "a");
    EXPECT_EQ(Text(NarrowString('z')), "z");
    // Only the 1-byte terminator remains here, unlike the 2-byte buffer of the wide zero
    // character.
    EXPECT_EQ(NarrowString('\0').GetBuffer()->GetSize(), 1u);
}

TEST(StringTest, NarrowStringAdoptsAByteBuffer)
{
    using Bytes = HV::LBufferT<1, 0, 8, char*, &HV::GetSystemAllocator>;
    struct Case
    {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {std::string("abc\0", 4), "abc"},            // exactly the text: shared as it is
        {std::string("ab\0cd\0", 6), "ab"},          // cut after the first zero
        {std::string("abc", 3), "abc"},              // no zero: one is added
        {std::string(), ""},
    };
    for (const Case& c : cases) {
        // A buffer of exactly the case's bytes; the empty case writes nothing into it.
        const HV::ConstRCPtr<HV::LIBuffer> buffer = Bytes::Create(std::uint32_t(c.bytes.size()), 0, false);
        if (!c.bytes.empty())
            std::memcpy(buffer->GetData(), c.bytes.data(), c.bytes.size());
        const NarrowString s(buffer);
        EXPECT_EQ(Text(s), c.text);
        EXPECT_EQ(s.GetBuffer()->GetSize(), c.text.size() + 1);
        // The giver's bytes are never changed.
        EXPECT_EQ(std::string(static_cast<const char*>(buffer->GetData()), buffer->GetSize()), c.bytes);
        // The buffer is adopted as it is only when it holds the text plus exactly one terminator.
        // Otherwise the string gets a fresh buffer of the text's size plus one, so "ab\0cd\0"
        // gives 3 bytes.
        EXPECT_EQ(s.GetBuffer() == buffer, c.bytes.size() == c.text.size() + 1);
    }
    // A null buffer pointer gives the empty text.
    EXPECT_EQ(Text(NarrowString(HV::ConstRCPtr<HV::LIBuffer>())), "");
}

TEST(StringTest, LongPathNameSpellsAnExistingPathAsOnDisk)
{
    // The test expects drive C to resolve under DataRoot, so the folder is made there with the
    // spelling that should be reported.
    std::filesystem::create_directories(velmora::platform::DataRoot() / "C" / "Data" / "MixedCase");
    // The lookup ignores case and returns the spelling found on disk.
    EXPECT_TRUE(HV::GetLongPathName(String(u"C:\\data\\mixedcase")) == String(u"C:\\Data\\MixedCase"));
    // A path that does not exist gives an empty string.
    EXPECT_TRUE(HV::GetLongPathName(String(u"C:\\no\\such\\path")).IsEmpty());
}

} // namespace
