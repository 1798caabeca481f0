// TrueType files and collections built in memory for the font catalogue's
// tests: a table directory and a naming table, nothing else, written into
// the system's fonts folder.
#pragma once

#include <platform/PathMapping.h>
#include <ui/Shell.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::test {

struct NameRecord
{
    std::uint16_t platform;
    std::uint16_t language;
    std::uint16_t nameID;
    std::u16string text;
};

// A face's names (English on the Windows platform unless given otherwise)
// and the tags of the tables listed before its naming table.
struct FaceSpec
{
    std::vector<NameRecord> names;
    std::vector<std::string> tablesBefore;
};

inline NameRecord WindowsName(std::uint16_t nameID, std::u16string text, std::uint16_t language = 0x0409)
{
    return {3, language, nameID, std::move(text)};
}

inline FaceSpec Face(const std::u16string& family, const std::u16string& style)
{
    return {{WindowsName(1, family), WindowsName(2, style)}, {}};
}

class FontBytes
{
public:
    std::vector<std::uint8_t> bytes;

    void Put16(std::uint32_t v)
    {
        bytes.push_back(std::uint8_t(v >> 8));
        bytes.push_back(std::uint8_t(v));
    }
    void Put32(std::uint32_t v)
    {
        Put16(v >> 16);
        Put16(v & 0xFFFF);
    }
    void Set32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = std::uint8_t(v >> (24 - 8 * i));
    }

    // One face at the end of the bytes: offset table, table records, naming
    // table (offsets from the start of the file).
    void AppendFace(const FaceSpec& face)
    {
        const std::size_t base = bytes.size();
        const std::uint32_t tables = std::uint32_t(face.tablesBefore.size() + 1);
        Put32(0x00010000);
        Put16(tables);
        Put16(0);
        Put16(0);
        Put16(0);
        for (const std::string& tag : face.tablesBefore) {
            bytes.insert(bytes.end(), tag.begin(), tag.begin() + 4);
            Put32(0);
            Put32(0);
            Put32(0);
        }
        const std::uint32_t nameOffset = std::uint32_t(base + 12 + 16 * tables);
        std::vector<std::uint8_t> strings;
        std::vector<std::uint8_t> records;
        for (const NameRecord& name : face.names) {
            std::vector<std::uint8_t> text;
            if (name.platform == 1) {
                for (char16_t c : name.text)
                    text.push_back(std::uint8_t(c));
            } else {
                for (char16_t c : name.text) {
                    text.push_back(std::uint8_t(c >> 8));
                    text.push_back(std::uint8_t(c));
                }
            }
            const std::uint32_t fields[6] = {name.platform, 1, name.language, name.nameID, std::uint32_t(text.size()),
                                             std::uint32_t(strings.size())};
            for (std::uint32_t field : fields) {
                records.push_back(std::uint8_t(field >> 8));
                records.push_back(std::uint8_t(field));
            }
            strings.insert(strings.end(), text.begin(), text.end());
        }
        const std::uint32_t nameLength = std::uint32_t(6 + records.size() + strings.size());
        bytes.insert(bytes.end(), {'n', 'a', 'm', 'e'});
        Put32(0);
        Put32(nameOffset);
        Put32(nameLength);
        Put16(0);
        Put16(std::uint32_t(face.names.size()));
        Put16(std::uint32_t(6 + records.size()));
        bytes.insert(bytes.end(), records.begin(), records.end());
        bytes.insert(bytes.end(), strings.begin(), strings.end());
    }
};

inline std::vector<std::uint8_t> TrueTypeFile(const FaceSpec& face)
{
    FontBytes file;
    file.AppendFace(face);
    return file.bytes;
}

inline std::vector<std::uint8_t> CollectionFile(const std::vector<FaceSpec>& faces)
{
    FontBytes file;
    file.Put32(0x74746366); // "ttcf"
    file.Put32(0x00010000);
    file.Put32(std::uint32_t(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i)
        file.Put32(0);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        file.Set32(12 + 4 * i, std::uint32_t(file.bytes.size()));
        file.AppendFace(faces[i]);
    }
    return file.bytes;
}

// The fonts folder, as Windows names it and where it lies here.
inline std::u16string FontsFolder()
{
    WCHAR folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, folder);
    return folder;
}

// Writes a file into the fonts folder; returns its Windows path. Removed
// again by RemoveFontFiles.
class FontFolderFiles
{
public:
    ~FontFolderFiles() { Remove(); }

    std::u16string Write(const std::u16string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::u16string path = FontsFolder() + u"\\" + name;
        const std::filesystem::path host = velmora::platform::MapWindowsPath(path).host;
        std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        m_written.push_back(host);
        return path;
    }

    void Remove()
    {
        for (const std::filesystem::path& file : m_written)
            std::filesystem::remove(file);
        m_written.clear();
    }

private:
    std::vector<std::filesystem::path> m_written;
};

} // namespace velmora::test
