// The resource compiler: turns a program's resource description into the
// resources Windows programs carry (the version block, icon and cursor groups)
// and writes them as a resource table the program registers at start-up.
//
//   velmora_rc <description> <output folder> <table source> <table id>
//
// The description is a list of sections of "key = value" lines (UTF-8; "#"
// starts a comment line):
//
//   [fixed]                     the version block's numbers
//   FileVersion = 1.2.3.4
//   ProductVersion = 1.2.3.4
//   FileFlags = 0x0             VS_FF_* bits
//   FileType = app              app or dll
//
//   [strings 0407 04b0]         one string table per translation, language
//   CompanyName = ...           and code page in hexadecimal; the tables'
//   ProductName = ...           order is that of "\VarFileInfo\Translation"
//
//   [icons]                     icon groups (RT_GROUP_ICON) by name
//   128 = draw 16 32 #3366cc    square images of those sizes in one colour
//   APP = file app.ico          or an .ico file beside the description
//
//   [cursors]                   cursor groups (RT_GROUP_CURSOR) likewise
//   102 = draw 32 #202020 hotspot 3 4
//
// Drawn icons and cursors are written as .ico and .cur files into the output
// folder first and read back from there like any other, so the one reader of
// those formats serves both. Everything goes into one file, `resources.bin`,
// which the table source assembles into the program (.incbin).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error(message);
}

void Put16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Set16(Bytes& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t Get16(const Bytes& in, std::size_t at)
{
    if (at + 2 > in.size())
        Fail("truncated icon or cursor file");
    return in[at] | (in[at + 1] << 8);
}

std::uint32_t Get32(const Bytes& in, std::size_t at)
{
    return Get16(in, at) | (Get16(in, at + 2) << 16);
}

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// UTF-8 to UTF-16 units; the description is ours, so a bad sequence is an error.
std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        if (extra < 0)
            Fail("text is not UTF-8: " + text);
        std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80)
                Fail("text is not UTF-8: " + text);
            code = (code << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        }
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

std::uint32_t Number(const std::string& text, int base = 0)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    if (text.empty() || *end != '\0' || value > 0xFFFFFFFFul)
        Fail("not a number: " + text);
    return static_cast<std::uint32_t>(value);
}

// "1.2.3.4" as the two 32-bit halves of a version number.
std::pair<std::uint32_t, std::uint32_t> FourPartVersion(const std::string& text)
{
    std::uint32_t parts[4] = {};
    std::istringstream in(text);
    std::string part;
    int count = 0;
    while (std::getline(in, part, '.')) {
        if (count == 4)
            Fail("a version has four parts at most: " + text);
        parts[count] = Number(Trim(part), 10);
        if (parts[count] > 0xFFFF)
            Fail("a version part is 16 bits: " + text);
        ++count;
    }
    if (count == 0)
        Fail("empty version");
    return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
}

// ---------------------------------------------------------------- version block

// One node of the version block: a length, a value length, a type (1 text,
// 0 binary), a key, then the value and the children, each 32-bit aligned.
struct VersionNode {
    std::u16string key;
    std::uint16_t type = 1;
    Bytes value;
    std::uint16_t valueLength = 0; // characters for text, bytes for binary
    std::vector<VersionNode> children;
};

void Align4(Bytes& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// The node's length counts everything up to its last byte, not the padding
// that aligns whatever follows it.
void Write(const VersionNode& node, Bytes& out)
{
    const std::size_t start = out.size();
    Put16(out, 0);
    Put16(out, node.valueLength);
    Put16(out, node.type);
    for (char16_t unit : node.key)
        Put16(out, unit);
    Put16(out, 0);
    if (!node.value.empty()) {
        Align4(out);
        out.insert(out.end(), node.value.begin(), node.value.end());
    }
    for (const VersionNode& child : node.children) {
        Align4(out);
        Write(child, out);
    }
    if (out.size() - start > 0xFFFF)
        Fail("the version block is larger than 64 KiB");
    Set16(out, start, static_cast<std::uint32_t>(out.size() - start));
}

struct Translation {
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
    std::vector<std::pair<std::string, std::string>> strings;
};

struct Description {
    std::map<std::string, std::string> fixed;
    std::vector<Translation> translations;
    struct Picture {
        std::string name;
        std::string how; // the value after "="
    };
    std::vector<Picture> icons;
    std::vector<Picture> cursors;
};

Bytes VersionBlock(const Description& description)
{
    constexpr std::uint32_t kSignature = 0xFEEF04BD;
    constexpr std::uint32_t kStructVersion = 0x00010000;
    constexpr std::uint32_t kFlagsMask = 0x3F;
    constexpr std::uint32_t kWindows32OnNt = 0x00040004;
    std::pair<std::uint32_t, std::uint32_t> fileVersion{0, 0}, productVersion{0, 0};
    std::uint32_t flags = 0, fileType = 1;
    for (const auto& [key, value] : description.fixed) {
        if (key == "FileVersion")
            fileVersion = FourPartVersion(value);
        else if (key == "ProductVersion")
            productVersion = FourPartVersion(value);
        else if (key == "FileFlags")
            flags = Number(value);
        else if (key == "FileType")
            fileType = value == "app" ? 1 : value == "dll" ? 2 : (Fail("FileType is app or dll"), 0);
        else
            Fail("unknown key in [fixed]: " + key);
    }
    VersionNode root{u"VS_VERSION_INFO", 0, {}, 52, {}};
    for (std::uint32_t field : {kSignature, kStructVersion, fileVersion.first, fileVersion.second,
                                productVersion.first, productVersion.second, kFlagsMask, flags, kWindows32OnNt,
                                fileType, 0u, 0u, 0u})
        Put32(root.value, field);

    VersionNode stringInfo{u"StringFileInfo", 1, {}, 0, {}};
    VersionNode translationList{u"Translation", 0, {}, 0, {}};
    for (const Translation& translation : description.translations) {
        char key[9];
        std::snprintf(key, sizeof key, "%04x%04x", translation.language, translation.codePage);
        VersionNode table{Utf16(key), 1, {}, 0, {}};
        for (const auto& [name, text] : translation.strings) {
            const std::u16string value = Utf16(text);
            VersionNode string{Utf16(name), 1, {}, static_cast<std::uint16_t>(value.size() + 1), {}};
            for (char16_t unit : value)
                Put16(string.value, unit);
            Put16(string.value, 0);
            table.children.push_back(std::move(string));
        }
        stringInfo.children.push_back(std::move(table));
        Put16(translationList.value, translation.language);
        Put16(translationList.value, translation.codePage);
    }
    translationList.valueLength = static_cast<std::uint16_t>(translationList.value.size());
    if (!stringInfo.children.empty())
        root.children.push_back(std::move(stringInfo));
    VersionNode varInfo{u"VarFileInfo", 1, {}, 0, {}};
    varInfo.children.push_back(std::move(translationList));
    root.children.push_back(std::move(varInfo));
    Bytes out;
    Write(root, out);
    return out;
}

// ---------------------------------------------------------------- icons and cursors

// An icon or cursor file: a directory of images, each a bitmap header, 32-bit
// BGRA rows bottom-up and a 1-bit transparency mask (all opaque here).
Bytes DrawnPictureFile(bool cursor, const std::vector<std::uint32_t>& sizes, std::uint32_t rgb,
                       std::uint32_t hotspotX, std::uint32_t hotspotY)
{
    std::vector<Bytes> images;
    for (std::uint32_t size : sizes) {
        if (size == 0 || size > 256)
            Fail("icon sizes are 1 to 256");
        Bytes image;
        const std::uint32_t maskRow = ((size + 31) / 32) * 4;
        Put32(image, 40);       // header size
        Put32(image, size);     // width
        Put32(image, size * 2); // height of colour and mask together
        Put16(image, 1);        // planes
        Put16(image, 32);       // bits per pixel
        Put32(image, 0);        // no compression
        Put32(image, size * size * 4 + maskRow * size);
        for (int i = 0; i < 4; ++i)
            Put32(image, 0);
        for (std::uint32_t i = 0; i < size * size; ++i)
            Put32(image, 0xFF000000u | rgb);
        image.insert(image.end(), maskRow * size, 0);
        images.push_back(std::move(image));
    }
    Bytes out;
    Put16(out, 0);
    Put16(out, cursor ? 2 : 1);
    Put16(out, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(sizes[i] & 0xFF)); // 256 is written as 0
        out.push_back(static_cast<std::uint8_t>(sizes[i] & 0xFF));
        out.push_back(0);
        out.push_back(0);
        Put16(out, cursor ? hotspotX : 1);
        Put16(out, cursor ? hotspotY : 32);
        Put32(out, static_cast<std::uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        Fail("cannot write " + path.string());
}

struct Resource {
    std::string type; // "#<number>" or a name
    std::string name;
    Bytes bytes;
};

// A resource named by number, "#<n>".
std::string NumberedName(std::uint32_t number)
{
    std::string name(1, '#');
    name += std::to_string(number);
    return name;
}

std::string ResourceName(const std::string& name)
{
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        if (Number(name, 10) > 0xFFFF)
            Fail("a numbered resource is 16 bits: " + name);
        return NumberedName(Number(name, 10));
    }
    if (name.empty() || name.find_first_of("\"\\") != std::string::npos)
        Fail("a resource name is a number or a text without quotes and backslashes: " + name);
    return name;
}

// Splits an icon or cursor file into its images (RT_ICON / RT_CURSOR, numbered
// from `nextId`) and the group that lists them (RT_GROUP_ICON / RT_GROUP_CURSOR).
void AddPictureGroup(bool cursor, const std::string& name, const Bytes& file, std::uint32_t& nextId,
                     std::vector<Resource>& out)
{
    if (Get16(file, 0) != 0 || Get16(file, 2) != (cursor ? 2u : 1u))
        Fail(std::string("not an ") + (cursor ? "cursor" : "icon") + " file: " + name);
    const std::uint32_t count = Get16(file, 4);
    if (count == 0)
        Fail("no images in " + name);
    Bytes group;
    Put16(group, 0);
    Put16(group, cursor ? 2 : 1);
    Put16(group, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t size = Get32(file, entry + 8);
        const std::uint32_t offset = Get32(file, entry + 12);
        if (offset > file.size() || size > file.size() - offset || size < 40)
            Fail("an image lies outside " + name);
        Bytes image;
        if (cursor) {
            Put16(image, Get16(file, entry + 4)); // hot spot
            Put16(image, Get16(file, entry + 6));
        }
        image.insert(image.end(), file.begin() + offset, file.begin() + offset + size);
        const std::uint32_t bits = Get16(file, offset + 14);
        const std::uint32_t id = nextId++;
        if (cursor) {
            // A cursor group's entry: width, height of image and mask, planes,
            // bits, size (with the hot spot), id.
            Put16(group, Get32(file, offset + 4));
            Put16(group, Get32(file, offset + 8));
            Put16(group, 1);
            Put16(group, bits);
        } else {
            group.push_back(file[entry]);
            group.push_back(file[entry + 1]);
            group.push_back(file[entry + 2]);
            group.push_back(0);
            Put16(group, 1);
            Put16(group, bits);
        }
        Put32(group, static_cast<std::uint32_t>(image.size()));
        Put16(group, id);
        out.push_back({cursor ? "#1" : "#3", NumberedName(id), std::move(image)});
    }
    out.push_back({cursor ? "#12" : "#14", ResourceName(name), std::move(group)});
}

Bytes Picture(bool cursor, const Description::Picture& picture, const std::filesystem::path& descriptionFolder,
              const std::filesystem::path& outputFolder)
{
    std::istringstream words(picture.how);
    std::string how;
    words >> how;
    if (how == "file") {
        std::string file;
        std::getline(words, file);
        return ReadFile(descriptionFolder / Trim(file));
    }
    if (how != "draw")
        Fail("an icon or cursor is \"draw ...\" or \"file ...\": " + picture.how);
    std::vector<std::uint32_t> sizes;
    std::optional<std::uint32_t> colour;
    std::uint32_t hotspotX = 0, hotspotY = 0;
    for (std::string word; words >> word;) {
        if (word[0] == '#')
            colour = Number(word.substr(1), 16);
        else if (word == "hotspot")
            words >> hotspotX >> hotspotY;
        else
            sizes.push_back(Number(word, 10));
    }
    if (sizes.empty() || !colour)
        Fail("\"draw\" takes sizes and a colour: " + picture.how);
    // Written out and read back: the build's drawn files are ordinary ones.
    const std::filesystem::path file =
        outputFolder / ((cursor ? "cursor-" : "icon-") + picture.name + (cursor ? ".cur" : ".ico"));
    WriteFile(file, DrawnPictureFile(cursor, sizes, *colour, hotspotX, hotspotY));
    return ReadFile(file);
}

// ---------------------------------------------------------------- description

Description Read(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        Fail("cannot read " + path.string());
    Description description;
    std::string section;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = path.string() + ":" + std::to_string(lineNumber) + ": ";
        try {
            if (line.front() == '[') {
                if (line.back() != ']')
                    Fail("a section is [name]");
                std::istringstream words(line.substr(1, line.size() - 2));
                words >> section;
                if (section == "strings") {
                    std::string language, codePage;
                    words >> language >> codePage;
                    description.translations.push_back({static_cast<std::uint16_t>(Number(language, 16)),
                                                        static_cast<std::uint16_t>(Number(codePage, 16)),
                                                        {}});
                } else if (section != "fixed" && section != "icons" && section != "cursors") {
                    Fail("unknown section " + section);
                }
                continue;
            }
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos)
                Fail("expected key = value");
            const std::string key = Trim(line.substr(0, equals));
            const std::string value = Trim(line.substr(equals + 1));
            if (section == "fixed")
                description.fixed[key] = value;
            else if (section == "strings")
                description.translations.back().strings.emplace_back(key, value);
            else if (section == "icons")
                description.icons.push_back({key, value});
            else if (section == "cursors")
                description.cursors.push_back({key, value});
            else
                Fail("a key outside any section");
        } catch (const std::exception& error) {
            Fail(where + error.what());
        }
    }
    return description;
}

// The table source: the packed file assembled into the program, and the table
// of entries into it registered while the program (or module) is loaded.
std::string TableSource(const std::string& id, const std::filesystem::path& pack,
                        const std::vector<std::pair<const Resource*, std::size_t>>& placed)
{
    std::ostringstream out;
    const std::string symbol = "velmora_program_resources_" + id;
    out << "// Generated by the resource compiler from a resource description.\n"
        << "#include \"ui/Resources.h\"\n\n"
        << "__asm__(\".pushsection .rodata\\n\"\n"
        << "    \".globl " << symbol << "\\n.hidden " << symbol << "\\n.balign 16\\n\"\n"
        << "    \"" << symbol << ":\\n.incbin \\\"" << pack.string() << "\\\"\\n\"\n"
        << "    \".popsection\\n\");\n\n"
        << "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char " << symbol << "[];\n\n"
        << "namespace {\n\nconst velmora::platform::ResourceEntry entries[] = {\n";
    for (const auto& [resource, offset] : placed)
        out << "    {u\"" << resource->type << "\", u\"" << resource->name << "\", " << symbol << " + " << offset
            << ", " << symbol << " + " << offset + resource->bytes.size() << "},\n";
    out << "};\n\nconst velmora::platform::ResourceTableRegistration registration(entries, sizeof entries / sizeof "
           "entries[0]);\n\n} // namespace\n";
    return out.str();
}


} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: velmora_rc <description> <output folder> <table source> <table id>\n";
        return 2;
    }
    try {
        const std::filesystem::path descriptionPath = argv[1];
        const std::filesystem::path outputFolder = argv[2];
        std::filesystem::create_directories(outputFolder);
        const Description description = Read(descriptionPath);

        std::vector<Resource> resources;
        if (!description.fixed.empty() || !description.translations.empty())
            resources.push_back({"#16", "#1", VersionBlock(description)});
        std::uint32_t nextIcon = 1, nextCursor = 1;
        for (const auto& icon : description.icons)
            AddPictureGroup(false, icon.name, Picture(false, icon, descriptionPath.parent_path(), outputFolder),
                            nextIcon, resources);
        for (const auto& cursor : description.cursors)
            AddPictureGroup(true, cursor.name, Picture(true, cursor, descriptionPath.parent_path(), outputFolder),
                            nextCursor, resources);
        if (resources.empty())
            Fail(descriptionPath.string() + ": describes no resource");

        // Every resource starts 8-byte aligned: readers take its words in place.
        Bytes pack;
        std::vector<std::pair<const Resource*, std::size_t>> placed;
        for (const Resource& resource : resources) {
            while (pack.size() % 8 != 0)
                pack.push_back(0);
            placed.emplace_back(&resource, pack.size());
            pack.insert(pack.end(), resource.bytes.begin(), resource.bytes.end());
        }
        const std::filesystem::path packPath = std::filesystem::absolute(outputFolder / "resources.bin");
        WriteFile(packPath, pack);
        const std::string source = TableSource(argv[4], packPath, placed);
        WriteFile(argv[3], Bytes(source.begin(), source.end()));
    } catch (const std::exception& error) {
        std::cerr << "velmora_rc: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
