// Reading and writing the registry-export format.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Maker\Product]
//   @="default value"
//   "Path"="C:\\Program Files\\Product"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,ff
//   "Other"=hex(7):41,00,00,00,00,00
//
// Strings are written as text only when the text gives back exactly the stored
// bytes (a REG_SZ holding one terminated line); any other value, including a
// REG_DWORD that is not 4 bytes long, is written as hex(type) bytes, so every
// value survives a save and a load bit for bit.
#include "HiveFormat.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace velmora::platform {

namespace {

constexpr std::string_view Header = HiveTextHeader;
// Hex lines are wrapped before this column, with "\" and an indented continuation.
constexpr std::size_t HexLineWidth = 78;

// The order must match RegistryRoot, since KeyLine turns an index here into a RegistryRoot and
// RootName indexes by it.
constexpr std::array<std::string_view, RegistryRootCount> RootNames = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// ---- writing ----------------------------------------------------------------

void AppendEscaped(std::string& out, std::string_view text)
{
    // Only backslash and quote are escaped; QuotedText undoes exactly these two.
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
}

// The text of a REG_SZ that can be written as "text", or false.
bool PlainString(const RegistryValue& value, std::u16string& text)
{
    const std::vector<BYTE>& data = value.data;
    // Only an even-length REG_SZ of at least one UTF-16 unit qualifies.
    if (value.type != REG_SZ || data.size() < 2 || data.size() % 2 != 0)
        return false;
    text.clear();
    // The last unit is left out here and checked as the terminator below. For example, 41 00 00 00
    // gives "A", while 41 00 00 00 00 00 hits a zero at i = 2 and is written as hex(1).
    for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == 0 || c == u'\r' || c == u'\n')
            return false;
        text += c;
    }
    // A string without a terminator is written as hex, so its bytes return unchanged.
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0)
        return false;
    // A lone surrogate has no UTF-8 form.
    return Utf8ToUtf16(Utf16ToUtf8(text, false), false) == text;
}

void AppendHex(std::string& out, std::size_t lineStart, const RegistryValue& value)
{
    char prefix[20];
    // REG_BINARY uses "hex:", and any other type "hex(type):" in lowercase hex, for example
    // "hex(7):".
    if (value.type == REG_BINARY)
        std::snprintf(prefix, sizeof prefix, "hex:");
    else
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    out += prefix;
    // The column counts from the start of the value line, so the name's width is counted on the
    // first line.
    std::size_t column = out.size() - lineStart;
    static constexpr char Digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        // Each byte takes three columns with its comma; when the next one would pass HexLineWidth,
        // the line ends with a backslash and goes on indented by two, which ValueLine joins back
        // together.
        if (column + 3 > HexLineWidth) {
            out += "\\\n  ";
            column = 2;
        }
        out += Digits[value.data[i] >> 4];
        out += Digits[value.data[i] & 0xF];
        if (i + 1 < value.data.size())
            out += ',';
        column += 3;
    }
}

void FormatValue(std::string& out, const HiveValue& entry)
{
    const std::size_t lineStart = out.size();
    if (entry.name.empty()) {
        out += '@';
    } else {
        out += '"';
        AppendEscaped(out, Utf16ToUtf8(entry.name, true));
        out += '"';
    }
    out += '=';
    const RegistryValue& value = entry.value;
    std::u16string text;
    if (PlainString(value, text)) {
        out += '"';
        AppendEscaped(out, Utf16ToUtf8(text, false));
        out += '"';
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char digits[16];
        const DWORD number = DWORD(value.data[0]) | DWORD(value.data[1]) << 8 | DWORD(value.data[2]) << 16 |
                             DWORD(value.data[3]) << 24;
        std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(number));
        out += digits;
    } else {
        AppendHex(out, lineStart, value);
    }
    out += '\n';
}

void AppendValue(std::string& out, const HiveValue& entry)
{
    // The formatted line is cached on the entry and reused on later saves, so a changed value has
    // to get an empty line again or the old text is written.
    if (entry.line.empty())
        FormatValue(entry.line, entry);
    out += entry.line;
}

void AppendKey(std::string& out, std::string& path, const HiveKey& key, bool isRoot)
{
    // A root key is written only when it holds values; every other key is written even when empty,
    // so empty subkeys survive a save.
    if (!isRoot || !key.values.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (const HiveValue& value : key.values)
            AppendValue(out, value);
        out += '\n';
    }
    // One path buffer serves the whole recursion: each child's name is appended, then cut back to
    // the previous length.
    for (const HiveKey* child : key.SortedChildren()) {
        const std::size_t length = path.size();
        path += '\\';
        path += Utf16ToUtf8(child->name, true);
        AppendKey(out, path, *child, false);
        path.resize(length);
    }
}

// ---- reading ----------------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s)
{
    // Carriage returns are trimmed too, so files with CRLF line ends parse the same.
    while (!s.empty() && (IsSpace(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only ASCII letters are folded.
               auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
               return upper(x) == upper(y);
           });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && EqualsAsciiNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1 to `maxDigits` hex digits, nothing else.
bool ParseHexNumber(std::string_view digits, std::size_t maxDigits, DWORD& number)
{
    // maxDigits bounds the result: 8 digits fit a DWORD and 2 a byte, so "a" gives 10 and
    // "123456789" with 8 fails.
    if (digits.empty() || digits.size() > maxDigits)
        return false;
    number = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        number = number << 4 | DWORD(d);
    }
    return true;
}

class Parser {
public:
    explicit Parser(HiveTextReader& reader) : reader_(reader) {}

    RegistryImportResult Run(std::string_view text);

private:
    // Records the error with the 1-based line and returns false, so callers can write `return
    // Fail(...)`.
    bool Fail(std::string message)
    {
        result_.error = ERROR_INVALID_DATA;
        result_.line = line_;
        result_.message = std::move(message);
        return false;
    }

    bool KeyLine(std::string_view line);
    bool ValueLine(std::string_view line);
    bool QuotedText(std::string_view& rest, std::string& text);
    bool Data(std::string_view data, HiveTextOperation& operation);
    bool HexBytes(std::string_view list, std::vector<BYTE>& bytes);

    HiveTextReader& reader_;
    RegistryImportResult result_;
    std::vector<std::string_view> lines_;
    std::size_t index_ = 0;
    std::size_t line_ = 0;
    bool haveKey_ = false;  // value lines may follow
};

RegistryImportResult Parser::Run(std::string_view text)
{
    // `<=` keeps the last line when the text has no final newline, and the empty line after one
    // that does.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines_.push_back(TrimRight(text.substr(start, end - start)));
        start = end + 1;
    }
    bool haveHeader = false;
    for (index_ = 0; index_ < lines_.size(); ++index_) {
        line_ = index_ + 1;
        const std::string_view line = TrimLeft(lines_[index_]);
        // Blank lines and lines starting with ';' are skipped anywhere, before the header too, and
        // the hive's end line "; end" is one of them.
        if (line.empty() || line.front() == ';')
            continue;
        if (!haveHeader) {
            // After trimming, the header must match exactly, case included.
            if (line != Header) {
                Fail("the first line is not \"" + std::string(Header) + "\"");
                break;
            }
            haveHeader = true;
            continue;
        }
        // Parsing stops at the first error; operations already passed to the reader stay passed.
        const bool ok = line.front() == '[' ? KeyLine(line) : ValueLine(line);
        if (!ok)
            break;
    }
    return result_;
}

bool Parser::KeyLine(std::string_view line)
{
    if (line.back() != ']')
        return Fail("a key line must end with \"]\"");
    // The first and last characters are the brackets, so "[]" gives an empty path and fails as an
    // unknown root.
    std::string_view path = line.substr(1, line.size() - 2);
    HiveTextOperation::Kind kind = HiveTextOperation::Kind::CreateKey;
    if (!path.empty() && path.front() == '-') {
        kind = HiveTextOperation::Kind::DeleteTree;
        path.remove_prefix(1);
    }
    // The root is the text before the first backslash, compared without case:
    // "[-hkey_current_user\Software\X]" deletes the tree Software\X under HKEY_CURRENT_USER.
    const std::size_t slash = path.find('\\');
    const std::string_view rootName = path.substr(0, slash);
    const auto root = std::find_if(RootNames.begin(), RootNames.end(),
                                   [&](std::string_view name) { return EqualsAsciiNoCase(name, rootName); });
    if (root == RootNames.end())
        return Fail("unknown root key \"" + std::string(rootName) + "\"");
    const RegistryRoot rootKey = RegistryRoot(root - RootNames.begin());
    // Without a backslash the line names the root itself, with no components.
    const std::u16string below =
        slash == std::string_view::npos ? std::u16string() : Utf8ToUtf16(path.substr(slash + 1), true);
    std::vector<std::u16string_view> components;
    if (SplitKeyPath(below, components) != ERROR_SUCCESS)
        return Fail("invalid key path \"" + std::string(path) + "\"");
    if (components.size() > MaxKeyDepth)
        return Fail("the key is nested deeper than " + std::to_string(MaxKeyDepth) + " levels");
    if (kind == HiveTextOperation::Kind::DeleteTree) {
        // The roots, SOFTWARE and its 32-bit view always exist.
        const bool software = rootKey == RegistryRoot::LocalMachine && !components.empty() &&
                              FoldName(components[0]) == u"SOFTWARE" &&
                              (components.size() == 1 ||
                               (components.size() == 2 && FoldName(components[1]) == u"WOW6432NODE"));
        if (components.empty() || software)
            return Fail("the key \"" + std::string(path) + "\" cannot be deleted");
    }
    // The views point into `below`, which ends with this call, so the components are copied.
    std::vector<std::u16string> keyPath(components.begin(), components.end());
    reader_.Key(kind, rootKey, keyPath);
    // After a delete line, value lines fail until the next key line.
    haveKey_ = kind == HiveTextOperation::Kind::CreateKey;
    return true;
}

bool Parser::QuotedText(std::string_view& rest, std::string& text)
{
    // rest starts after the opening quote; it ends after the closing one.
    text.clear();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            rest.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\\' || rest[i + 1] == '"'))
            ++i;
        text += rest[i];
    }
    return Fail("a quoted text has no closing quote");
}

bool Parser::ValueLine(std::string_view line)
{
    if (!haveKey_)
        return Fail("a value line must follow a [key] line");
    HiveTextOperation operation;
    operation.kind = HiveTextOperation::Kind::SetValue;
    std::string_view rest = line;
    // '@' names the default value, whose name stays empty.
    if (rest.front() == '@') {
        rest.remove_prefix(1);
    } else if (rest.front() == '"') {
        rest.remove_prefix(1);
        std::string name;
        if (!QuotedText(rest, name))
            return false;
        operation.valueName = Utf8ToUtf16(name, true);
        if (CheckValueName(operation.valueName) != ERROR_SUCCESS)
            return Fail("invalid value name");
    } else {
        return Fail("expected a value (\"name\"= or @=) or a [key]");
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=')
        return Fail("expected \"=\" after the value name");
    std::string data(Trim(rest.substr(1)));
    // Hex lists may go on over lines that end with a backslash.
    if (StartsWithNoCase(data, "hex")) {
        // A trailing backslash is dropped and the next trimmed line appended, so "hex:01,02,\"
        // followed by "  03" gives "hex:01,02,03"; a backslash on the last line fails.
        while (!data.empty() && data.back() == '\\') {
            data.pop_back();
            if (index_ + 1 >= lines_.size())
                return Fail("a continued hex list ends with the file");
            ++index_;
            data += Trim(lines_[index_]);
        }
    }
    if (!Data(data, operation))
        return false;
    reader_.Value(operation.kind, operation.valueName, operation.value);
    return true;
}

bool Parser::Data(std::string_view data, HiveTextOperation& operation)
{
    RegistryValue& value = operation.value;
    // "-" deletes the value rather than setting it.
    if (data == "-") {
        operation.kind = HiveTextOperation::Kind::DeleteValue;
        return true;
    }
    if (!data.empty() && data.front() == '"') {
        std::string_view rest = data.substr(1);
        std::string text;
        if (!QuotedText(rest, text))
            return false;
        if (!Trim(rest).empty())
            return Fail("unexpected text after a quoted value");
        value.type = REG_SZ;
        // Stored as UTF-16 little-endian plus a two-byte terminator, the layout PlainString
        // accepts, so "a" becomes 61 00 00 00.
        for (char16_t c : Utf8ToUtf16(text, true)) {
            value.data.push_back(BYTE(c & 0xFF));
            value.data.push_back(BYTE(c >> 8));
        }
        value.data.push_back(0);
        value.data.push_back(0);
        return true;
    }
    if (StartsWithNoCase(data, "dword:")) {
        DWORD number = 0;
        // "dword:0000000a" gives 10, stored as 0a 00 00 00.
        if (!ParseHexNumber(Trim(data.substr(6)), 8, number))
            return Fail("a dword needs 1 to 8 hex digits");
        value.type = REG_DWORD;
        value.data = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
        return true;
    }
    if (StartsWithNoCase(data, "hex:")) {
        value.type = REG_BINARY;
        return HexBytes(data.substr(4), value.data);
    }
    if (StartsWithNoCase(data, "hex(")) {
        // The type lies between "hex(" and "):", so "hex(7):41,00" has type 7.
        const std::size_t close = data.find("):");
        if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), 8, value.type))
            return Fail("a hex(type): value needs a type of 1 to 8 hex digits");
        return HexBytes(data.substr(close + 2), value.data);
    }
    return Fail("unknown value data \"" + std::string(data.substr(0, 40)) + "\"");
}

bool Parser::HexBytes(std::string_view list, std::vector<BYTE>& bytes)
{
    list = Trim(list);
    // One trailing comma is accepted, and an empty list gives a value with no bytes.
    if (!list.empty() && list.back() == ',')
        list.remove_suffix(1);
    if (list.empty())
        return true;
    for (;;) {
        const std::size_t comma = list.find(',');
        DWORD byte = 0;
        // Blanks around each byte are allowed: "01, ff,2" gives 01 ff 02, while "1ff" fails.
        if (!ParseHexNumber(Trim(list.substr(0, comma)), 2, byte))
            return Fail("a hex list holds bytes of 1 or 2 hex digits separated by commas");
        bytes.push_back(BYTE(byte));
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

} // namespace

std::string_view RootName(RegistryRoot root) { return RootNames[std::size_t(root)]; }

void AppendHiveKeys(std::string& out, const std::array<RegistryKey, RegistryRootCount>& roots)
{
    std::string path;
    for (std::size_t i = 0; i < RegistryRootCount; ++i) {
        // The path restarts at each root's name.
        path = RootNames[i];
        AppendKey(out, path, *roots[i], true);
    }
}

std::string WriteHiveText(const std::array<RegistryKey, RegistryRootCount>& roots)
{
    std::string out;
    out += Header;
    out += "\n\n";
    AppendHiveKeys(out, roots);
    return out;
}

RegistryImportResult ParseHiveText(std::string_view text, std::vector<HiveTextOperation>& operations)
{
    // Keeps every step with the key it belongs to.
    class Collector : public HiveTextReader {
    public:
        explicit Collector(std::vector<HiveTextOperation>& operations) : operations_(operations) {}

        void Key(HiveTextOperation::Kind kind, RegistryRoot root, std::vector<std::u16string>& path) override
        {
            // The key step is remembered so that every following value step carries its root and
            // path.
            key_ = HiveTextOperation{kind, root, std::move(path), {}, {}};
            operations_.push_back(key_);
        }

        void Value(HiveTextOperation::Kind kind, std::u16string& name, RegistryValue& value) override
        {
            // Each value step gets its own copy of the key's path.
            operations_.push_back({kind, key_.root, key_.path, std::move(name), std::move(value)});
        }

    private:
        std::vector<HiveTextOperation>& operations_;
        HiveTextOperation key_;
    };

    operations.clear();
    Collector collector(operations);
    RegistryImportResult result = ReadHiveText(text, collector);
    // On failure the list is emptied, so callers get every step or none.
    if (!result.Ok())
        operations.clear();
    return result;
}

RegistryImportResult ReadHiveText(std::string_view text, HiveTextReader& reader)
{
    std::string converted;
    // UTF-16 little-endian text with a byte-order mark is decoded in pairs, dropping an odd last
    // byte; a UTF-8 mark is just skipped.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
        std::u16string wide;
        for (std::size_t i = 2; i + 1 < text.size(); i += 2)
            wide += char16_t(static_cast<unsigned char>(text[i]) | static_cast<unsigned char>(text[i + 1]) << 8);
        converted = Utf16ToUtf8(wide, true);
        text = converted;
    } else if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // Text of only blanks and line ends gives a default-constructed result without needing the
    // header.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return {};
    return Parser(reader).Run(text);
}

} // namespace velmora::platform
