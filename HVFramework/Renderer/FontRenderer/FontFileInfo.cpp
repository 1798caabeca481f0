#include "Renderer/FontRenderer/FontFileInfo.h"

#include "Application/FrameworkApp.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Storage/HVFile.h"
#include "Utilities/Storage/StringArrayT.h"

#include <windows.h>

#include <gdiplus.h>
#include <ui/Shell.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace HV {
namespace {

// Open flag of the font files: read-only.
constexpr std::uint32_t kOpenReadOnly = 0x10000;

// Name IDs and the two name records read: Macintosh in any language 0,
// Windows in US English.
constexpr std::uint16_t kNameFamily = 1;
constexpr std::uint16_t kNameStyle = 2;
constexpr std::uint16_t kPlatformMacintosh = 1;
constexpr std::uint16_t kPlatformWindows = 3;
constexpr std::uint16_t kLanguageMacintoshEnglish = 0;
constexpr std::uint16_t kLanguageWindowsUsEnglish = 0x0409;

// Sizes of the structures read: collection header, offset table, table
// record, naming table header and name record.
constexpr std::uint32_t kCollectionHeaderSize = 12;
constexpr std::uint32_t kOffsetTableSize = 12;
constexpr std::uint32_t kTableRecordSize = 16;
constexpr std::uint32_t kNameHeaderSize = 6;
constexpr std::uint32_t kNameRecordSize = 12;

std::uint16_t Be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reads of one font file that never pass its end: every offset and length in
// the file is checked against the file's size before anything is read or
// allocated for it.
class FontFileReader
{
public:
    explicit FontFileReader(File& file) : m_file(file), m_length(static_cast<std::uint64_t>(file.GetLength())) {}

    bool Fits(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= m_length && count <= m_length - offset;
    }

    // false, reading nothing, when the bytes pass the end of the file; also
    // false when fewer bytes arrive.
    bool Read(std::uint64_t offset, void* buffer, std::uint32_t count)
    {
        if (!Fits(offset, count))
            return false;
        return m_file.Read(buffer, count, static_cast<LONG>(offset)) == static_cast<int>(count);
    }

    std::uint64_t GetLength() const { return m_length; }

private:
    File& m_file;
    std::uint64_t m_length;
};

// The file slot a style name selects; names other than these three
// (regular, oblique, bold oblique, ...) select the regular file.
int StyleOfName(const String& lowerCaseStyle)
{
    if (lowerCaseStyle == u"bold")
        return 1;
    if (lowerCaseStyle == u"italic")
        return 2;
    if (lowerCaseStyle == u"bold italic")
        return 3;
    return 0;
}

String DecodeName(std::uint16_t platform, const std::uint8_t* bytes, std::uint32_t length)
{
    String text;
    if (platform == kPlatformMacintosh) {
        text.AssignUtf8(reinterpret_cast<const char*>(bytes), length);
        return text;
    }
    std::u16string units(length / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(Be16(bytes + 2 * i));
    text.Assign(units.c_str(), static_cast<std::uint32_t>(units.size()));
    return text;
}

// Enters each (family, style) pair that the face's naming table names. A face
// whose table or strings pass the end of the file enters nothing.
void ScanNameTable(FontFileReader& reader, std::uint64_t tableOffset, const String& path)
{
    std::array<std::uint8_t, kNameHeaderSize> header{};
    if (!reader.Read(tableOffset, header.data(), kNameHeaderSize))
        return;
    const std::uint32_t count = Be16(&header[2]);
    const std::uint64_t storage = tableOffset + Be16(&header[4]);
    const std::uint64_t recordsOffset = tableOffset + kNameHeaderSize;
    if (!reader.Fits(recordsOffset, std::uint64_t(count) * kNameRecordSize))
        return;
    std::vector<std::uint8_t> records(std::size_t(count) * kNameRecordSize);
    if (count > 0 && !reader.Read(recordsOffset, records.data(), static_cast<std::uint32_t>(records.size())))
        return;

    std::vector<std::pair<String, String>> found;
    String family;
    String style;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = &records[std::size_t(i) * kNameRecordSize];
        const std::uint16_t platform = Be16(record);
        const std::uint16_t language = Be16(record + 4);
        const std::uint16_t nameID = Be16(record + 6);
        const std::uint16_t length = Be16(record + 8);
        const std::uint16_t offset = Be16(record + 10);
        const bool english = (platform == kPlatformMacintosh && language == kLanguageMacintoshEnglish) ||
                             (platform == kPlatformWindows && language == kLanguageWindowsUsEnglish);
        if (!english || (nameID != kNameFamily && nameID != kNameStyle))
            continue;
        bytes.resize(length);
        if (!reader.Read(storage + offset, bytes.data(), length))
            return;
        const String name = DecodeName(platform, bytes.data(), length);
        if (name.IsEmpty())
            continue;
        if (nameID == kNameFamily) {
            if (family.IsEmpty())
                family = name;
        } else {
            if (style.IsEmpty())
                style = name.ToLower();
            if (family.IsEmpty())
                continue;
        }
        if (!family.IsEmpty() && !style.IsEmpty()) {
            found.emplace_back(family, style);
            family.Empty();
            style.Empty();
        }
    }

    for (const auto& [faceFamily, faceStyle] : found) {
        RCPtr<LFontFileInfo> record = LFontFileInfo::FindRecord(faceFamily);
        if (record == nullptr) {
            record = LFontFileInfo::CreateRecord();
            record->SetFamily(faceFamily);
        }
        record->SetFile(StyleOfName(faceStyle), path);
    }
}

// Finds the face's naming table in its table directory. A tag whose first
// byte is 0 ends the directory.
void ScanFace(FontFileReader& reader, std::uint64_t faceOffset, const String& path)
{
    std::array<std::uint8_t, kOffsetTableSize> offsetTable{};
    if (!reader.Read(faceOffset, offsetTable.data(), kOffsetTableSize))
        return;
    const std::uint32_t tableCount = Be16(&offsetTable[4]);
    for (std::uint32_t i = 0; i < tableCount; ++i) {
        std::array<std::uint8_t, kTableRecordSize> table{};
        if (!reader.Read(faceOffset + kOffsetTableSize + std::uint64_t(i) * kTableRecordSize, table.data(),
                         kTableRecordSize))
            return;
        if (table[0] == 0)
            return;
        bool isName = true;
        for (int k = 0; k < 4; ++k)
            isName = isName && (table[k] | 0x20) == static_cast<std::uint8_t>("name"[k]);
        if (isName) {
            ScanNameTable(reader, Be32(&table[8]), path);
            return;
        }
    }
}

// Scans every face of a file: the faces a collection lists, else the one
// face at offset 0. A collection listing no face, or more than its file can
// hold offsets for, is skipped.
void ScanFile(File& file, const String& path)
{
    FontFileReader reader(file);
    std::array<std::uint8_t, kCollectionHeaderSize> header{};
    if (!reader.Read(0, header.data(), kCollectionHeaderSize))
        return;
    if (Be32(header.data()) != 0x74746366u) { // "ttcf"
        ScanFace(reader, 0, path);
        return;
    }
    const std::uint64_t fontCount = Be32(&header[8]);
    if (fontCount == 0 || fontCount > (reader.GetLength() - kCollectionHeaderSize) / 4)
        return;
    for (std::uint64_t i = 0; i < fontCount; ++i) {
        std::array<std::uint8_t, 4> offset{};
        if (!reader.Read(kCollectionHeaderSize + 4 * i, offset.data(), 4))
            return;
        ScanFace(reader, Be32(offset.data()), path);
    }
}

} // namespace

RCPtrArray<LFontFileInfo, 1, 0>& LFontFileInfo::GetCatalogue()
{
    static RCPtrArray<LFontFileInfo, 1, 0> s_catalogue;
    return s_catalogue;
}

RCPtrMap<LFont, LFontFileInfo, 8>& LFontFileInfo::GetFontMap()
{
    static RCPtrMap<LFont, LFontFileInfo, 8> s_fontMap;
    return s_fontMap;
}

void LFontFileInfo::EmptyCatalogue()
{
    GetFontMap().Clear();
    GetCatalogue().Clear();
}

RCPtr<LFontFileInfo> LFontFileInfo::CreateRecord()
{
    RCPtrArray<LFontFileInfo, 1, 0>& catalogue = GetCatalogue();
    RCPtr<LFontFileInfo> record(new LFontFileInfo(static_cast<std::int32_t>(catalogue.GetCount())));
    catalogue.Append(record);
    return record;
}

HRESULT LFontFileInfo::BuildCatalogue()
{
    EmptyCatalogue();

    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof(extended);
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended))) {
        OSVERSIONINFOW basic{};
        basic.dwOSVersionInfoSize = sizeof(basic);
        if (!GetVersionExW(&basic))
            return E_FAIL;
    }

    WCHAR folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, folder)))
        return E_FAIL;
    StringArray files;
    StringArray collections;
    FindFiles(folder, u"*.ttf", files);
    FindFiles(folder, u"*.ttc", collections);
    for (std::uint32_t i = 0; i < collections.GetCount(); ++i)
        files.Append(*collections.GetAt(i));

    for (std::uint32_t i = 0; i < files.GetCount(); ++i) {
        const String& path = *files.GetAt(i);
        File file(path, EmptyString, kOpenReadOnly);
        if (!file.IsOpen())
            continue;
        ScanFile(file, path);
        file.Close();
    }
    return S_OK;
}

RCPtr<LFontFileInfo> LFontFileInfo::FindRecord(const String& family)
{
    RCPtrArray<LFontFileInfo, 1, 0>& catalogue = GetCatalogue();
    for (std::uint32_t i = catalogue.GetCount(); i-- > 0;) {
        if ((*catalogue.GetAt(i))->m_family == family)
            return *catalogue.GetAt(i);
    }
    return nullptr;
}

RCPtr<LFontFileInfo> LFontFileInfo::FindRecordOrSubstitute(const String& faceName)
{
    RCPtr<LFontFileInfo> record = FindRecord(faceName);
    if (record != nullptr)
        return record;
    // The skins name faces this system lacks ("Arial", "Segoe UI"); they are
    // drawn in the family the platform substitutes, as GDI+ draws them.
    const std::u16string substitute = velmora::platform::ResolveFontFamily(faceName.GetData());
    if (substitute.empty() || faceName == substitute.c_str())
        return nullptr;
    return FindRecord(substitute.c_str());
}

std::int32_t LFontFileInfo::GetFileID(const ConstRCPtr<LFont>& font)
{
    RCPtrMap<LFont, LFontFileInfo, 8>& map = GetFontMap();
    RCPtr<LFontFileInfo> record = map.Get(font);
    if (record == nullptr) {
        record = FindRecordOrSubstitute(font->GetFaceName());
        if (record == nullptr) {
            const LFrameworkApp* app = LFrameworkApp::GetInstance();
            if (app != nullptr) {
                String faceName;
                float size = 0.0f;
                int style = 0;
                app->GetDefaultFont(faceName, size, style);
                record = FindRecordOrSubstitute(faceName);
            }
        }
        if (record == nullptr)
            HV_THROW(std::runtime_error, "HV::LFontFileInfo::GetFileID");
        map.Set(font, record);
    }

    // The files taken, in order, when the family lacks the style asked for;
    // the last is taken even when empty.
    static constexpr int kSubstitutes[4][3] = {{1, 2, 3}, {3, 0, 2}, {3, 0, 1}, {1, 2, 0}};
    const int style = font->GetStyle() & 3;
    if (record->GetFile(style).IsEmpty()) {
        const int* order = kSubstitutes[style];
        const int substitute = !record->GetFile(order[0]).IsEmpty()   ? order[0]
                               : !record->GetFile(order[1]).IsEmpty() ? order[1]
                                                                       : order[2];
        record->SetFile(style, record->GetFile(substitute));
    }
    return (record->m_index << 2) | style;
}

const String& LFontFileInfo::GetFileName(std::int32_t faceID)
{
    const std::int32_t index = faceID >> 2;
    RCPtrArray<LFontFileInfo, 1, 0>& catalogue = GetCatalogue();
    if (index < 0 || static_cast<std::uint32_t>(index) >= catalogue.GetCount())
        return EmptyString;
    return (*catalogue.GetAt(static_cast<std::uint32_t>(index)))->GetFile(faceID & 3);
}

} // namespace HV
