/*
 * Loads skins and string tables for the controls, either from resources in the resource module or
 * from XML documents in a folder, and maps class names to the functions that create controls.
 * Initialize chooses the source, loads the string tables first and the skins second, and stops at
 * the first negative result. Every document goes through ParseDocument after a Prepare call has
 * set up the parse. The lookups afterwards read the current skin root and the table map that those
 * parses filled. ParseDocument returns 1 for a document that is missing or empty, and each caller
 * turns that 1 into its own result.
 */
#include "ControlBase/ControlFactory.h"

#include "ObjectBase/Exception.h"
#include "Utilities/ResourceModule.h"
#include "Utilities/Storage/HVFile.h"

#include <ui/Resources.h>
#include <windows.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace HV {

namespace {

// Used both as the start of a resource path and, on its own, as the location that selects
// resources.
const char16_t kResourcePrefix[] = u"::";
constexpr std::uint32_t kOpenForReading = 0x10000;
constexpr std::uint32_t kEnglish = 0x0009;

// Any path that starts with "::" is treated as a resource, whatever follows.
bool IsResourcePath(const String& path)
{
    return path.GetLength() >= 2 && path.GetData()[0] == u':' && path.GetData()[1] == u':';
}

// The language a locale falls back to: traditional Chinese for the three
// locales that write it, else the primary language (the low byte).
std::uint32_t FallbackLocale(std::uint32_t localeId)
{
    if (localeId == 0x0404 || localeId == 0x0C04 || localeId == 0x1404)
        return 0x7C04;
    return localeId & 0xFF;
}

} // namespace

LControlFactory::LControlFactory(const String& applicationName) : m_applicationName(applicationName) {}

LControlFactory::~LControlFactory() = default;

HRESULT LControlFactory::Initialize(const String& location, std::uint32_t localeId)
{
    HRESULT result = 0;
    // Only the bare "::" selects resources. Any other location is a folder, so "C:\Skins" loads
    // "C:\Skins\Skins.xml".
    if (location == kResourcePrefix) {
        m_locationPrefix = kResourcePrefix;
        result = LoadStringTables(u"::APP_STRINGS", u"::FRAMEWORK_STRINGS", localeId);
        if (result < 0)
            return result;
        return LoadSkins(u"::APP_SKINS");
    }
    m_locationPrefix = location + String(u"\\");
    result = LoadStringTables(m_locationPrefix + String(u"StringTables.xml"),
                              m_locationPrefix + String(u"FrameworkStrings.xml"), localeId);
    if (result < 0)
        return result;
    return LoadSkins(m_locationPrefix + String(u"Skins.xml"));
}

// A resource is parsed where it lies; a file is read whole into a buffer of
// its own. An empty document of either kind is never handed to the parser,
// which would take a length of 0 for a zero-terminated text.
HRESULT LControlFactory::ParseDocument(const String& path, bool raiseWhenUnreadable)
{
    if (IsResourcePath(path)) {
        // The name is upper-cased and its dots and spaces become underscores, so "::app.skins"
        // looks up "APP_SKINS" among the HVXML resources.
        String name = path.MidToEnd(2).ToUpper();
        name.ReplaceChars(u". ", u'_');
        const HMODULE module = GetResourceModule();
        const HRSRC resource = FindResourceW(module, name.GetData(), u"HVXML");
        // Returning 1 means there is nothing to parse, which is not an error here.
        if (resource == nullptr)
            return 1;
        const DWORD size = SizeofResource(module, resource);
        const void* bytes = LockResource(LoadResource(module, resource));
        if (size == 0 || bytes == nullptr)
            return 1;
        return ParseXML(static_cast<const char*>(bytes), size);
    }

    File file(path, String(), kOpenForReading);
    if (!file.IsOpen() && !raiseWhenUnreadable)
        return E_FAIL;
    std::unique_ptr<char[]> buffer;
    int read = 0;
    try {
        // Without a descriptor GetLength raises the file's own error.
        const LONG length = file.GetLength();
        if (length <= 0)
            return 1;
        // Allocating with nothrow turns a lack of memory into E_OUTOFMEMORY, the one result that
        // RunStringTablePass passes on.
        buffer.reset(new (std::nothrow) char[static_cast<std::size_t>(length)]);
        if (!buffer)
            return E_OUTOFMEMORY;
        read = file.Read(buffer.get(), static_cast<std::uint32_t>(length), -1);
    } catch (const std::runtime_error&) {
        if (raiseWhenUnreadable)
            throw;
        return E_FAIL;
    }
    file.Close();
    // A read that returns no bytes is treated like an empty file.
    if (read <= 0)
        return 1;
    return ParseXML(buffer.get(), static_cast<std::uint32_t>(read));
}

HRESULT LControlFactory::LoadSkins(const String& path)
{
    PrepareSkinParse();
    const HRESULT result = ParseDocument(path, false);
    // The skin index goes back to 0 after every load, whether or not the parse succeeded. A
    // missing or empty skins document becomes E_FAIL, so Initialize fails without one.
    m_currentSkinIndex = 0;
    return result == 1 ? E_FAIL : result;
}

HRESULT LControlFactory::RunStringTablePass(const String& path, std::uint32_t localeId, std::int32_t& kept,
                                           bool& whole)
{
    PrepareStringTableParse(localeId);
    const HRESULT result = ParseDocument(path, true);
    // The count of texts kept is taken from the member that the parse updated for this locale.
    kept = m_keptTexts;
    // Only a result of exactly 0 counts as a whole parse.
    whole = result == 0;
    // A failed parse keeps what it read and counts what it kept; only a
    // document that could not be read into memory stops the load.
    if (result == E_OUTOFMEMORY)
        return result;
    // Besides E_OUTOFMEMORY, the pass returns only 1 (missing or empty) or 0 (anything else).
    return result == 1 ? 1 : 0;
}

HRESULT LControlFactory::LoadStringTables(const String& applicationPath, const String& frameworkPath,
                                          std::uint32_t localeId)
{
    // The framework's texts follow the language the application's were
    // found in: the user's locale when its document is missing.
    std::uint32_t applicationLocale = localeId;
    std::int32_t kept = 0;
    bool whole = false;
    // Only the application's first pass records whether it was whole. The later passes write to a
    // local flag that is thrown away.
    HRESULT result = RunStringTablePass(applicationPath, applicationLocale, kept, m_applicationStringsWhole);
    if (result < 0)
        return result;
    const bool applicationParsed = result == 0;
    // The loop retries only when the first document was parsed but kept no texts. It stops at the
    // first pass that keeps some. For locale 0x0C04 it tries 0x7C04 and then 0x0009. For 0x0409
    // the fallback is 0x09, so English is tried twice.
    for (const std::uint32_t fallback : {FallbackLocale(localeId), kEnglish}) {
        if (!applicationParsed || kept != 0)
            break;
        applicationLocale = fallback;
        result = RunStringTablePass(applicationPath, applicationLocale, kept, whole);
        if (result < 0)
            return result;
    }

    // The framework pass uses the last locale the application passes tried.
    result = RunStringTablePass(frameworkPath, applicationLocale, kept, whole);
    if (result < 0)
        return result;
    // English is retried only when the framework document parsed but kept nothing in the chosen
    // locale.
    if (result == 0 && kept == 0 && applicationLocale != kEnglish) {
        result = RunStringTablePass(frameworkPath, kEnglish, kept, whole);
        if (result < 0)
            return result;
    }
    // Any other negative result was returned earlier, so callers see either 0 or E_OUTOFMEMORY.
    return 0;
}

HRESULT LControlFactory::RegisterControlCreateFunction(const String& className, ControlCreateFunction creator)
{
    // The first registration for a name wins. Later ones are ignored and still return 0.
    m_creators.try_emplace(className, creator);
    return 0;
}

HRESULT LControlFactory::GetControlCreateFunction(const String& className, ControlCreateFunction& creator) const
{
    const auto found = m_creators.find(className);
    // An unregistered class name raises instead of returning an error.
    if (found == m_creators.end())
        HV_THROW(std::runtime_error, "HV::LControlFactory::GetControlCreateFunction");
    creator = found->second;
    return 0;
}

RCPtr<LControlDescriptor> LControlFactory::FindControlDescriptor(const String& controlName) const
{
    const RCPtr<LControlDescriptor> root = CurrentSkinRoot();
    if (!root)
        return nullptr;
    const LControlDescriptor::Children& children = root->GetChildren();
    // The search runs from last to first, so when two descriptors share a name the later one is
    // found.
    for (std::uint32_t i = children.GetCount(); i-- > 0;) {
        const RCPtr<LControlDescriptor>& child = *children.GetAt(i);
        if (child->GetControlName() == controlName)
            return child;
    }
    return nullptr;
}

RCPtr<LControlDescriptor> LControlFactory::CloneControlDescriptor(const RCPtr<LControlDescriptor>& source,
                                                                  const RCPtr<LLayoutDescriptor>& layout,
                                                                  const String& newName) const
{
    if (!source)
        return nullptr;
    RCPtr<LControlDescriptor> copy = source->Copy(newName);
    copy->SetLayout(layout);
    return copy;
}

bool LControlFactory::GetSkinFont(String& faceName, float& size, int& style) const
{
    const RCPtr<LControlDescriptor> root = CurrentSkinRoot();
    if (!root || !root->GetSkin())
        return true;
    const LSkinDescriptor& skin = *root->GetSkin();
    // The result is true when the skin sets none of the font parts. Outputs it does not set keep
    // the caller's values, and a style of -1 means unset.
    bool none = true;
    if (!skin.GetFontFace().IsEmpty()) {
        faceName = skin.GetFontFace();
        none = false;
    }
    if (skin.HasFontSize()) {
        size = skin.GetFontSize();
        none = false;
    }
    if (skin.GetFontStyle() != -1) {
        style = skin.GetFontStyle();
        none = false;
    }
    return none;
}

ConstRCPtr<LStringTable> LControlFactory::GetStringTableById(const String& tableId) const
{
    const auto found = m_tables.find(tableId);
    if (found == m_tables.end())
        return nullptr;
    // Each call returns a new table built from the stored entry.
    return ConstRCPtr<LStringTable>(new LStringTable(found->second));
}

ConstRCPtr<LStringTable> LControlFactory::GetApplicationStringTable() const
{
    // Application tables are keyed by "|" followed by the application name, for example "|App".
    return GetStringTableById(String(u"|") + m_applicationName);
}

ConstRCPtr<LStringTable> LControlFactory::GetFrameworkStringTable() const
{
    return GetStringTableById(u"Framework");
}

} // namespace HV
