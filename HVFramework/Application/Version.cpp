/*
 * Reads the version block of a module's file into one owned buffer, picks the translation whose
 * texts are shown, and answers text queries against that block. The constructor finds the module's
 * path, sizes and fetches the block, then scans its translation table: the user's primary
 * language, then the system's, then primary language 9, then the first pair. GetText and the three
 * named getters build a StringFileInfo path from the chosen pair, so they rely on the constructor
 * having succeeded. Every reader failure throws through ThrowVersionError, whose message comes
 * from StartupErrorText.
 */
#include "Application/Version.h"

#include "Application/FrameworkApp.h"
#include "ObjectBase/Exception.h"

#include "ui/Version.h"
#include "win32/Libraries.h"
#include "win32/Process.h"

#include <cstring>
#include <new>

namespace HV {
namespace {

// The source name and lines the version reader's failures carry: stable
// texts, whatever the file is called in a build.
constexpr const char* kSource = "Application\\Version";
constexpr const char* kFunction = "HV::Version::Version";

// The message is the start-up text with `code` filled in, narrowed to a std::string; the function
// and source are the constants above, and `line` is the caller's fixed number.
[[noreturn]] void ThrowVersionError(int code, int line)
{
    const std::string text = StartupErrorText(code).ToNarrow().GetData();
    ThrowError<std::runtime_error>({text}, kFunction, kSource, line);
}

// Drops the sub-language bits and keeps the low ten, so 0x0409 and 0x0809 both give 0x0009 and
// match the same pairs.
constexpr WORD PrimaryLanguage(WORD language)
{
    return static_cast<WORD>(language & 0x3FF);
}

} // namespace

Version::Version(HMODULE module)
{
    char16_t path[260] = {};
    if (GetModuleFileNameW(module, path, 260) == 0)
        ThrowVersionError(903, 148);
    // The file name alone: the system's search finds the program's own file
    // (or the loaded module) first.
    const char16_t* fileName = path;
    for (const char16_t* c = path; *c != 0; ++c)
        if (*c == u'\\')
            fileName = c + 1;

    // The handle argument is required by the call but its value is not used; a size of 0 means the
    // file has no readable version block.
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(fileName, &unused);
    if (size == 0)
        ThrowVersionError(902, 143);
    // nothrow new turns a failed allocation into this framework's Exception<std::bad_alloc>.
    m_block.reset(new (std::nothrow) unsigned char[size]);
    if (!m_block)
        throw Exception<std::bad_alloc>();
    if (!GetFileVersionInfoW(fileName, 0, size, m_block.get()))
        ThrowVersionError(901, 133);

    LPVOID value = nullptr;
    UINT length = 0;
    // The table holds 4-byte entries, a language WORD then a code-page WORD; under 4 bytes there
    // is not even one pair.
    if (!VerQueryValueW(m_block.get(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4)
        ThrowVersionError(900, 128);

    // Trailing bytes past a whole entry are ignored: 10 bytes give 2 pairs.
    const UINT count = length / 4;
    const auto pairAt = [&](UINT index, WORD& language, WORD& codePage) {
        WORD pair[2];
        // memcpy reads the entry whatever the block's alignment.
        std::memcpy(pair, static_cast<const unsigned char*>(value) + index * 4, sizeof pair);
        language = pair[0];
        codePage = pair[1];
    };
    // Stops at the first pair with that primary language, so the table's order decides among
    // sub-languages; the members are set only on a match.
    const auto choose = [&](WORD primary) {
        for (UINT i = 0; i < count; ++i) {
            WORD language = 0;
            WORD codePage = 0;
            pairAt(i, language, codePage);
            if (PrimaryLanguage(language) == primary) {
                m_language = language;
                m_codePage = codePage;
                return true;
            }
        }
        return false;
    };
    // The fallback to the first pair always has a pair to read, since the length check above
    // passed.
    if (!choose(PrimaryLanguage(GetUserDefaultLangID())) && !choose(PrimaryLanguage(GetSystemDefaultLangID())) &&
        !choose(9))
        pairAt(0, m_language, m_codePage);
}

Version::~Version() = default;

String Version::GetText(const char16_t* key) const
{
    String path = String::Format(u"\\StringFileInfo\\%04x%04x\\", m_language, m_codePage);
    path.Append(String(key));
    LPVOID value = nullptr;
    UINT length = 0;
    // A missing key and an empty value both give an empty String.
    if (!VerQueryValueW(m_block.get(), path.GetData(), &value, &length) || length == 0)
        return String();
    String text;
    text.Assign(static_cast<const char16_t*>(value), length);
    return text;
}

String Version::GetCompanyName() const
{
    return GetText(u"CompanyName");
}

String Version::GetProductName() const
{
    return GetText(u"ProductName");
}

String Version::GetProductVersion() const
{
    return GetText(u"ProductVersion");
}

String StartupErrorText(int code)
{
    // Works before an application or its string table exists: a missing application, table or
    // "EXCEPTION_ID" entry selects the built-in text.
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    String format;
    if (application == nullptr || !application->GetFrameworkStringTable() ||
        !application->GetFrameworkStringTable()->GetString(u"EXCEPTION_ID", format))
        format = u"The application encountered problems during startup and will now close.  (Error code = %d)";
    // The number goes in where the text says "%d"; the table's text is not
    // used as a format of its own, so a stray '%' in it cannot misread
    // arguments.
    const std::int32_t at = format.Find(String(u"%d"));
    // Without "%d" the text is returned as it is, with no number in it.
    if (at < 0)
        return format;
    // Only the first "%d" is replaced: "Error %d." with 901 gives "Error 901."; later text, a
    // second "%d" included, stays as written.
    return format.Left(static_cast<std::uint32_t>(at)) + String::Format(u"%d", code) + format.MidToEnd(at + 2);
}

} // namespace HV
