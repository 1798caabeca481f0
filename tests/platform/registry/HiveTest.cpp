// The hive itself: names, order, the two views of SOFTWARE, the kernel's
// create, deletion, and the text file it lives in.
#include "RegistryHive.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace velmora::platform;

namespace {

// Joins the given file name to the directory named by the VELMORA_ROOT environment variable, so
// every hive file of these tests sits in one known place.
std::filesystem::path TestFile(const char* name) { return std::filesystem::path(std::getenv("VELMORA_ROOT")) / name; }

using registry_test::ReadWholeFile;
using registry_test::Sz;
using registry_test::WriteWholeFile;

// Deletes whatever file an earlier test left at this path and hands the path back, so a hive built
// on it starts from no saved keys at all.
std::filesystem::path Fresh(std::filesystem::path file)
{
    std::filesystem::remove(file);
    return file;
}


class HiveTest : public ::testing::Test {
protected:
    // Uses WithParents, so every missing key along the path is made too. It uses EXPECT rather
    // than ASSERT because gtest's ASSERT macros only work in functions that return void. On
    // failure the test goes on with a default-constructed key, which later calls then reject.
    RegistryKey Create(std::u16string_view path, RegistryView view = RegistryView::Native,
                       RegistryRoot root = RegistryRoot::LocalMachine)
    {
        RegistryKey key;
        EXPECT_EQ(ERROR_SUCCESS,
                  hive.CreateKey(hive.Root(root), path, view, RegistryCreateMode::WithParents, key));
        return key;
    }

    // Returns only the status of the open and throws the key away. Tests use it to ask whether a
    // path exists in a given view.
    DWORD Open(std::u16string_view path, RegistryView view = RegistryView::Native,
               RegistryRoot root = RegistryRoot::LocalMachine)
    {
        RegistryKey key;
        return hive.OpenKey(hive.Root(root), path, view, key);
    }

    // Walks the indices from 0 and stops at the first status other than ERROR_SUCCESS. So the list
    // ends at ERROR_NO_MORE_ITEMS, and also at any earlier error, which would show up as a shorter
    // list.
    std::vector<std::u16string> SubKeys(const RegistryKey& key)
    {
        std::vector<std::u16string> names;
        std::u16string name;
        for (DWORD i = 0; hive.EnumKey(key, i, name) == ERROR_SUCCESS; ++i)
            names.push_back(name);
        return names;
    }

    // Run in one process, the tests would otherwise share this file.
    std::filesystem::path file = Fresh(TestFile("hive.reg"));
    // Declared after file, so it is built after Fresh has removed the old file; members are
    // initialised in declaration order, and swapping the two lines would load the previous test's
    // hive.
    RegistryHive hive{file};
};

TEST_F(HiveTest, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling)
{
    // The names mix German, Greek and Cyrillic letters, so the case-blind matching must fold more
    // than ASCII.
    const RegistryKey product = Create(u"SOFTWARE\\Brightwell\\Größe Ärger\\Ωmega Дом");
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(product, u"DriverName", REG_SZ, Sz(u"Velmora")));

    // The second spelling also ends in a backslash, which the hive accepts as the same key rather
    // than as an empty last name.
    const std::u16string_view spellings[] = {u"software\\BRIGHTWELL\\grÖße äRGER\\ωMEGA дом",
                                             u"SOFTWARE\\Brightwell\\GRÖßE ÄRGER\\ΩMEGA ДОМ\\"};
    for (std::u16string_view path : spellings) {
        RegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, hive.OpenKey(hive.Root(RegistryRoot::LocalMachine), path, RegistryView::Native, key))
            << std::string(path.begin(), path.end());
        EXPECT_EQ(key, product);
    }
    RegistryValue value;
    // The lookup in upper case finds the value, and the write in lower case replaces its data. The
    // value keeps the spelling it was first written with, as the enumeration below shows.
    EXPECT_EQ(ERROR_SUCCESS, hive.QueryValue(product, u"DRIVERNAME", value));
    EXPECT_EQ(ERROR_SUCCESS, hive.SetValue(product, u"drivername", REG_SZ, Sz(u"Other")));
    std::u16string name;
    EXPECT_EQ(ERROR_SUCCESS, hive.EnumValue(product, 0, name, value));
    EXPECT_EQ(u"DriverName", name);
    EXPECT_EQ(Sz(u"Other"), value.data);

    // A second spelling of an existing key opens it rather than adding a twin.
    Create(u"software\\brightwell\\GRÖßE ÄRGER");
    // Only one sub-key is listed, under its first spelling, although the key was asked for twice.
    EXPECT_EQ(std::vector<std::u16string>{u"Größe Ärger"}, SubKeys(Create(u"SOFTWARE\\Brightwell")));
}

TEST_F(HiveTest, SubKeysEnumerateAlphabeticallyValuesInTheOrderWritten)
{
    const RegistryKey parent = Create(u"SOFTWARE\\Order");
    // The names are created in a shuffled order, so the sorted listing below cannot come from
    // insertion order.
    for (std::u16string_view name : {u"b", u"Éclair", u"_x", u"A", u"z", u"B2", u"a1", u"écrou"})
        Create(std::u16string(u"SOFTWARE\\Order\\") + std::u16string(name));
    // Upper-cased and compared unit by unit: letters, then '_', then Latin-1.
    EXPECT_EQ((std::vector<std::u16string>{u"A", u"a1", u"b", u"B2", u"z", u"_x", u"Éclair", u"écrou"}),
              SubKeys(parent));

    // Written out of alphabetical order on purpose; enumeration must return them as written, not
    // sorted like sub-keys.
    for (std::u16string_view name : {u"zeta", u"Alpha", u"mid"})
        ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(parent, name, REG_DWORD, std::vector<BYTE>{1, 0, 0, 0}));
    std::u16string name;
    RegistryValue value;
    std::vector<std::u16string> values;
    for (DWORD i = 0; hive.EnumValue(parent, i, name, value) == ERROR_SUCCESS; ++i)
        values.push_back(name);
    EXPECT_EQ((std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}), values);
    // Index 8 equals the number of sub-keys, so it is one past the end.
    EXPECT_EQ(DWORD(ERROR_NO_MORE_ITEMS), hive.EnumKey(parent, 8, name));

    RegistryKeyInfo info;
    ASSERT_EQ(ERROR_SUCCESS, hive.QueryInfo(parent, info));
    // Worked numbers: 8 sub-keys. The longest sub-key name is "Éclair", 6 UTF-16 units ("écrou" is
    // 5). There are 3 values, and the longest value name is "Alpha" with 5 units. Each value holds
    // the 4 bytes of one DWORD.
    EXPECT_EQ(8u, info.subKeys);
    EXPECT_EQ(6u, info.maxSubKeyNameLength);
    EXPECT_EQ(3u, info.values);
    EXPECT_EQ(5u, info.maxValueNameLength);
    EXPECT_EQ(4u, info.maxValueDataSize);
}

TEST_F(HiveTest, SoftwareHasASeparate32BitViewAndTheRestIsShared)
{
    using enum RegistryView;
    // Each case writes a key through one view and asks whether a read through another view,
    // perhaps by another path, sees it.
    struct Case {
        RegistryRoot root;
        std::u16string_view written;
        RegistryView writeView;
        std::u16string_view read;
        RegistryView readView;
        bool visible;
    };
    // Only HKEY_LOCAL_MACHINE\SOFTWARE is split. A 32-bit key shows natively under WOW6432Node, in
    // any letter case. Through the 32-bit view, naming WOW6432Node again still reaches the same
    // key. SYSTEM and the user's Software are the same in both views.
    const Case cases[] = {
        {RegistryRoot::LocalMachine, u"SOFTWARE\\Maker", Wow32, u"SOFTWARE\\Maker", Wow32, true},
        {RegistryRoot::LocalMachine, u"SOFTWARE\\Maker", Wow32, u"SOFTWARE\\Maker", Native, false},
        {RegistryRoot::LocalMachine, u"SOFTWARE\\Maker", Wow32, u"Software\\Wow6432Node\\Maker", Native, true},
        {RegistryRoot::LocalMachine, u"SOFTWARE\\Maker", Wow32, u"SOFTWARE\\WOW6432Node\\Maker", Wow32, true},
        {RegistryRoot::LocalMachine, u"SOFTWARE\\Maker", Native, u"SOFTWARE\\Maker", Wow32, false},
        {RegistryRoot::LocalMachine, u"SYSTEM\\Setup", Wow32, u"SYSTEM\\Setup", Native, true},
        {RegistryRoot::CurrentUser, u"Software\\Maker", Native, u"Software\\Maker", Wow32, true},
    };
    for (const Case& c : cases) {
        // Each case gets its own hive built from an empty path, so a key made by one case cannot
        // make another case's read succeed.
        RegistryHive fresh{{}};
        RegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, fresh.CreateKey(fresh.Root(c.root), c.written, c.writeView,
                                                 RegistryCreateMode::WithParents, key));
        EXPECT_EQ(c.visible ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND,
                  fresh.OpenKey(fresh.Root(c.root), c.read, c.readView, key))
            << std::string(c.read.begin(), c.read.end()) << (c.readView == Wow32 ? " (32-bit view)" : "");
    }

    // SOFTWARE opened in the 32-bit view is its WOW6432Node: it lists only the 32-bit keys.
    Create(u"SOFTWARE\\Native64");
    Create(u"SOFTWARE\\Only32", Wow32);
    RegistryKey software32;
    ASSERT_EQ(ERROR_SUCCESS, hive.OpenKey(hive.Root(RegistryRoot::LocalMachine), u"Software", Wow32, software32));
    EXPECT_EQ(std::vector<std::u16string>{u"Only32"}, SubKeys(software32));
    // The native SOFTWARE holds the native key and the WOW6432Node key that carries the 32-bit
    // view, listed in sorted order.
    EXPECT_EQ((std::vector<std::u16string>{u"Native64", u"WOW6432Node"}), SubKeys(Create(u"SOFTWARE")));
}

TEST_F(HiveTest, KernelCreateNeedsTheParentWhileTheUserModeCreateMakesIt)
{
    RegistryRoot root;
    std::u16string_view path;
    // The parser splits a kernel object name into a root and the rest of the path. The rest is a
    // view into the given name, not a copy.
    ASSERT_EQ(ERROR_SUCCESS,
              ParseKernelRegistryPath(u"\\REGISTRY\\Machine\\Software\\Brightwell\\Audio", root, path));
    EXPECT_EQ(RegistryRoot::LocalMachine, root);
    EXPECT_EQ(u"Software\\Brightwell\\Audio", path);

    RegistryKey key;
    const RegistryKey machine = hive.Root(root);
    // ParentMustExist fails because Software\Brightwell is missing, and the open that follows
    // shows the failed call made none of the path.
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND),
              hive.CreateKey(machine, path, RegistryView::Native, RegistryCreateMode::ParentMustExist, key));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Open(u"Software\\Brightwell"));

    Create(u"Software\\Brightwell");
    bool created = false;
    // Once the parent exists the create succeeds. The optional flag reports true on the first call
    // and false when the second call only opens the same key.
    ASSERT_EQ(ERROR_SUCCESS,
              hive.CreateKey(machine, path, RegistryView::Native, RegistryCreateMode::ParentMustExist, key, &created));
    EXPECT_TRUE(created);
    ASSERT_EQ(ERROR_SUCCESS,
              hive.CreateKey(machine, path, RegistryView::Native, RegistryCreateMode::ParentMustExist, key, &created));
    EXPECT_FALSE(created);

    struct Name {
        std::u16string_view objectName;
        DWORD result;
        RegistryRoot root;
        std::u16string_view path;
    };
    // "\Registry\Machine" alone maps to an empty path, and the prefix matches in any letter case.
    // "user" maps to the Users root. A root name with extra letters, a missing leading backslash,
    // or a name outside \Registry are all refused.
    const Name names[] = {
        {u"\\Registry\\Machine", ERROR_SUCCESS, RegistryRoot::LocalMachine, u""},
        {u"\\registry\\user\\S-1-5-18", ERROR_SUCCESS, RegistryRoot::Users, u"S-1-5-18"},
        {u"\\Registry\\MachineX\\Software", ERROR_PATH_NOT_FOUND, {}, {}},
        {u"Registry\\Machine", ERROR_PATH_NOT_FOUND, {}, {}},
        {u"\\Device\\Foo", ERROR_PATH_NOT_FOUND, {}, {}},
    };
    for (const Name& n : names) {
        EXPECT_EQ(n.result, ParseKernelRegistryPath(n.objectName, root, path));
        if (n.result == ERROR_SUCCESS) {
            EXPECT_EQ(n.root, root);
            EXPECT_EQ(n.path, path);
        }
    }
}

TEST_F(HiveTest, BadPathsAndNamesAreRefused)
{
    const RegistryKey machine = hive.Root(RegistryRoot::LocalMachine);
    RegistryKey key;
    struct Case {
        std::u16string path;
        DWORD result;
    };
    // A leading backslash or an empty name between two backslashes is a bad path name, while one
    // trailing backslash is accepted. A key name may be 255 units long but not 256, and a line
    // break inside a name is an invalid parameter.
    const Case cases[] = {
        {u"\\SOFTWARE\\X", ERROR_BAD_PATHNAME},
        {u"SOFTWARE\\\\X", ERROR_BAD_PATHNAME},
        {u"SOFTWARE\\X\\", ERROR_SUCCESS},
        {u"SOFTWARE\\" + std::u16string(255, u'k'), ERROR_SUCCESS},
        {u"SOFTWARE\\" + std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
        {u"SOFTWARE\\line\nbreak", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, hive.CreateKey(machine, c.path, RegistryView::Native, RegistryCreateMode::WithParents, key))
            << std::string(c.path.begin(), c.path.end());
    // Builds SOFTWARE followed by 600 nested keys named "d". The create is refused as too deep,
    // and the open below shows that not even the first level was left behind.
    std::u16string deep = u"SOFTWARE";
    for (int i = 0; i < 600; ++i)
        deep += u"\\d";
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER),
              hive.CreateKey(machine, deep, RegistryView::Native, RegistryCreateMode::WithParents, key));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Open(u"SOFTWARE\\d"));

    // Value names are limited to 16383 units: one more is refused, and exactly that many is
    // accepted even on a root key.
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), hive.SetValue(machine, std::u16string(16384, u'v'), REG_NONE, {}));
    EXPECT_EQ(ERROR_SUCCESS, hive.SetValue(machine, std::u16string(16383, u'v'), REG_NONE, {}));
}

TEST_F(HiveTest, DeletingKeysAndValues)
{
    const RegistryKey parent = Create(u"SOFTWARE\\Parent");
    const RegistryKey child = Create(u"SOFTWARE\\Parent\\Child");
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(child, u"v", REG_DWORD, std::vector<BYTE>{1, 2, 3, 4}));

    // A key that still has a sub-key cannot be deleted.
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), hive.DeleteKey(parent));
    RegistryKey software, wow;
    ASSERT_EQ(ERROR_SUCCESS, hive.OpenKey(hive.Root(RegistryRoot::LocalMachine), u"SOFTWARE", RegistryView::Native, software));
    ASSERT_EQ(ERROR_SUCCESS, hive.OpenKey(hive.Root(RegistryRoot::LocalMachine), u"SOFTWARE", RegistryView::Wow32, wow));
    // The root and SOFTWARE, in both views, are permanent and refuse deletion like a key with
    // children.
    for (const RegistryKey& permanent : {hive.Root(RegistryRoot::LocalMachine), software, wow})
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), hive.DeleteKey(permanent));

    // Deleting a value matches its name in any case, so the second delete, in the original case,
    // finds nothing.
    EXPECT_EQ(ERROR_SUCCESS, hive.DeleteValue(child, u"V"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), hive.DeleteValue(child, u"v"));
    ASSERT_EQ(ERROR_SUCCESS, hive.DeleteKey(child));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Open(u"SOFTWARE\\Parent\\Child"));

    // A key still held after its deletion answers every operation with ERROR_KEY_DELETED.
    RegistryKey key;
    RegistryValue value;
    std::u16string name;
    RegistryKeyInfo info;
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), hive.QueryValue(child, u"v", value));
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), hive.SetValue(child, u"v", REG_NONE, {}));
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), hive.EnumKey(child, 0, name));
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), hive.QueryInfo(child, info));
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), hive.OpenKey(child, u"", RegistryView::Native, key));
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED),
              hive.CreateKey(child, u"Again", RegistryView::Native, RegistryCreateMode::WithParents, key));
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), hive.DeleteKey(child));

    // A key of another hive is no key here.
    RegistryHive other{{}};
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), other.QueryInfo(parent, info));
    // A null key is refused in the same way as a key from another hive.
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), hive.QueryInfo(nullptr, info));
}

// Every value type and every awkward name survives a save and a load bit for bit.
TEST_F(HiveTest, ValuesAndNamesSurviveARestartBitForBit)
{
    // One of each byte value, 0 to 255, long enough that its line in the file must wrap.
    std::vector<BYTE> allBytes(256);
    for (int i = 0; i < 256; ++i)
        allBytes[i] = BYTE(i);
    // An unpaired high surrogate, which is not valid UTF-16 and so cannot be turned into UTF-8 by
    // a strict converter. It appears in a value name and a key name to show such names are still
    // kept exactly.
    const std::u16string loneSurrogate{u'k', char16_t(0xD800), u'!'};
    struct Value {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The list mixes the unnamed default value, names with characters the text format escapes, and
    // data whose size or content does not fit its type. Examples are string data with no
    // terminator or an odd length, a three-byte DWORD and an unknown type number, all of which
    // must come back unchanged.
    const std::vector<Value> values = {
        {u"", REG_SZ, Sz(u"default")},
        {u"Path", REG_SZ, Sz(u"C:\\Program Files\\\"Velmora\"")},
        {u"Größe 日本 😀", REG_SZ, Sz(u"Ωmega Дом 😀")},
        {u"Two lines", REG_SZ, Sz(u"first\r\nsecond")},
        {u"Unterminated", REG_SZ, {'a', 0, 'b', 0}},
        {u"Odd size", REG_SZ, {'a', 0, 'b'}},
        {u"Lone surrogate", REG_SZ, {'a', 0, 0x00, 0xD8, 0, 0}},
        {u"Empty string", REG_SZ, {}},
        {u"Count", REG_DWORD, {0x0A, 0, 0, 0x80}},
        {u"Short dword", REG_DWORD, {1, 2, 3}},
        {u"Bytes", REG_BINARY, allBytes},
        {u"Nothing", REG_BINARY, {}},
        {u"Expand", REG_EXPAND_SZ, Sz(u"%SystemRoot%\\x")},
        {u"Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xFF}},
        {u"None", REG_NONE, {9}},
        {u"Odd type", 0xFFFF0001u, {1, 2}},
        {u"quote\" and \\ and = and @", REG_SZ, Sz(u"@")},
        {u"@", REG_SZ, Sz(u"not the default")},
        {loneSurrogate, REG_BINARY, {7}},
    };
    // The square brackets in a key name are the same characters the file uses around each key
    // header, so the loader must find the header's end some other way.
    const std::u16string keyPath = u"SOFTWARE\\Brightwell\\Größe ]Ärger[ 日本\\" + loneSurrogate;
    const RegistryKey key = Create(keyPath);
    for (const Value& v : values)
        ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(key, v.name, v.type, v.data));
    Create(u"Software\\Empty key", RegistryView::Native, RegistryRoot::CurrentUser);
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(hive.Root(RegistryRoot::Users), u"On a root", REG_DWORD,
                                           std::vector<BYTE>{5, 0, 0, 0}));

    // No save is called, yet a second hive loaded from the same file must match; so each change
    // has reached the file by this point.
    RegistryHive restarted{file};
    EXPECT_EQ(hive.Export(), restarted.Export());
    RegistryKey reopened;
    ASSERT_EQ(ERROR_SUCCESS, restarted.OpenKey(restarted.Root(RegistryRoot::LocalMachine), keyPath,
                                               RegistryView::Native, reopened));
    // Enumeration follows write order, so index i pairs with values[i].
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::u16string name;
        RegistryValue value;
        ASSERT_EQ(ERROR_SUCCESS, restarted.EnumValue(reopened, DWORD(i), name, value));
        EXPECT_EQ(values[i].name, name) << i;
        EXPECT_EQ(values[i].type, value.type) << i;
        EXPECT_EQ(values[i].data, value.data) << i;
    }
    EXPECT_EQ(ERROR_SUCCESS, restarted.OpenKey(restarted.Root(RegistryRoot::CurrentUser), u"Software\\Empty key",
                                               RegistryView::Native, reopened));
    RegistryValue onRoot;
    EXPECT_EQ(ERROR_SUCCESS, restarted.QueryValue(restarted.Root(RegistryRoot::Users), u"on a root", onRoot));

    // The file reads as Windows users know it.
    const std::string text = ReadWholeFile(file);
    // The file must start with the standard .reg header line, followed at once by a line beginning
    // "; save ".
    EXPECT_EQ(0u, text.find("Windows Registry Editor Version 5.00\n; save ")) << text;
    EXPECT_TRUE(text.ends_with("\n\n; end\n")) << text;
    // Worked number for "Count": the bytes 0A 00 00 80 are read little-endian and printed as eight
    // hex digits, giving dword:8000000a. Data that is not a proper string or a 4-byte DWORD falls
    // back to hex(type). The "Bytes" line wraps with a trailing backslash and continues after two
    // spaces.
    for (const char* line : {"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brightwell\\Größe ]Ärger[ 日本\\k\xED\xA0\x80!]\n",
                             "\n@=\"default\"\n", "\n\"Path\"=\"C:\\\\Program Files\\\\\\\"Velmora\\\"\"\n",
                             "\n\"Größe 日本 😀\"=\"Ωmega Дом 😀\"\n", "\n\"Count\"=dword:8000000a\n",
                             "\n\"Short dword\"=hex(4):01,02,03\n", "\n\"Nothing\"=hex:\n",
                             "\n\"Qword\"=hex(b):01,02,03,04,05,06,07,ff\n", "\n\"Odd type\"=hex(ffff0001):01,02\n",
                             "\n\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n",
                             "\n\"Bytes\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
                             "  16,17,",
                             "\n[HKEY_CURRENT_USER\\Software\\Empty key]\n\n", "\n[HKEY_USERS]\n\"On a root\"=dword:00000005\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    // Checks every line, continuation lines included, against a limit of 80 characters. This limit
    // is why long hex data wraps.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
}

TEST_F(HiveTest, ImportReadsHandWrittenTextAndAppliesDeletions)
{
    const RegistryKey old = Create(u"SOFTWARE\\Old\\Inner");
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(Create(u"SOFTWARE\\Keep"), u"Gone", REG_DWORD, std::vector<BYTE>{0, 0, 0, 0}));
    // The text tests the tolerant reader with several features. It has a UTF-8 byte order mark,
    // CRLF line ends, a comment line, a root name in lower case, and spaces around "=" and after
    // commas. It also has a hex list continued on a second line, and a key deletion that includes
    // its sub-keys. A deletion of a missing key is accepted, and a value deletion is written as
    // "=-".
    const RegistryImportResult result = hive.Import(
        "\xEF\xBB\xBF"
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; written by hand\r\n"
        "[hkey_local_machine\\SOFTWARE\\Brightwell\\Audio]\r\n"
        "@=\"default\"\r\n"
        "  \"Bytes\" = hex:01, 2,FF,\\\r\n"
        "     10\r\n"
        "\"Count\"=dword:A\r\n"
        "\"Text\"=hex(1):41,00,00,00\r\n"
        "\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Not there]\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\r\n"
        "\"Gone\"=-\r\n");
    ASSERT_TRUE(result.Ok()) << result.line << ": " << result.message;

    RegistryKey audio;
    ASSERT_EQ(ERROR_SUCCESS,
              hive.OpenKey(hive.Root(RegistryRoot::LocalMachine), u"Software\\Brightwell\\Audio", RegistryView::Native, audio));
    struct Expected {
        std::u16string_view name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // "dword:A" becomes the little-endian bytes 0A 00 00 00. hex(1) keeps its bytes as written but
    // takes the string type, so "41,00,00,00" equals Sz(u"A").
    const Expected expected[] = {{u"", REG_SZ, Sz(u"default")},
                                 {u"Bytes", REG_BINARY, {0x01, 0x02, 0xFF, 0x10}},
                                 {u"Count", REG_DWORD, {0x0A, 0, 0, 0}},
                                 {u"Text", REG_SZ, Sz(u"A")}};
    for (const Expected& e : expected) {
        RegistryValue value;
        ASSERT_EQ(ERROR_SUCCESS, hive.QueryValue(audio, e.name, value));
        EXPECT_EQ(e.type, value.type);
        EXPECT_EQ(e.data, value.data);
    }
    std::u16string name;
    // The handle taken before the import still refers to the removed Old\Inner, so it now reports
    // the key as deleted.
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), hive.EnumKey(old, 0, name));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Open(u"SOFTWARE\\Old"));
    RegistryValue value;
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), hive.QueryValue(Create(u"SOFTWARE\\Keep"), u"Gone", value));
    // The import was saved.
    EXPECT_EQ(hive.Export(), RegistryHive(file).Export());

    // UTF-16 text, as Windows' own editor exports it.
    std::u16string wide = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Ärger]\r\n\"Ω\"=\"Дом\"\r\n";
    std::string bytes;
    // Splits each UTF-16 unit into its low byte and then its high byte, the little-endian layout
    // that the byte order mark at the front announces.
    for (char16_t c : wide)
        bytes += {char(c & 0xFF), char(c >> 8)};
    ASSERT_TRUE(hive.Import(bytes).Ok());
    RegistryKey key;
    // The key and value names are looked up in lower case, which only match if non-ASCII letters
    // fold after the UTF-16 decoding.
    ASSERT_EQ(ERROR_SUCCESS, hive.OpenKey(hive.Root(RegistryRoot::CurrentUser), u"ärger", RegistryView::Native, key));
    ASSERT_EQ(ERROR_SUCCESS, hive.QueryValue(key, u"ω", value));
    EXPECT_EQ(Sz(u"Дом"), value.data);
}

TEST_F(HiveTest, FaultyTextIsRefusedWithItsLineAndChangesNothing)
{
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    struct Case {
        std::string text;
        std::size_t line;
    };
    const Case cases[] = {
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n", 1},
        {header + "\"NoKey\"=dword:1\n", 3},
        {header + "[HKEY_NOWHERE\\A]\n", 3},
        {header + "[HKEY_CURRENT_USER\\A\n", 3},
        {header + "[HKEY_CURRENT_USER\\A\\\\B]\n", 3},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:xyz\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:1,,2\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:100\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(x):00\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:01,\\", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"open\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\" b\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\" dword:1\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\nv=dword:1\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=qword:1\n", 4},
        {header + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node]\n", 3},
        {header + "[-HKEY_USERS]\n", 3},
    };
    const std::string before = hive.Export();
    for (const Case& c : cases) {
        const RegistryImportResult result = hive.Import(c.text);
        EXPECT_EQ(DWORD(ERROR_INVALID_DATA), result.error) << c.text;
        EXPECT_EQ(c.line, result.line) << c.text;
        EXPECT_FALSE(result.message.empty());
    }
    EXPECT_EQ(before, hive.Export());
}

TEST_F(HiveTest, ResetEmptiesTheHiveAndReloadReadsTheFileAgain)
{
    const RegistryKey key = Create(u"SOFTWARE\\Kept");
    ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(key, u"v", REG_DWORD, std::vector<BYTE>{1, 0, 0, 0}));
    // Overwrites the file behind the hive's back, so the reload below must take its contents from
    // disk rather than from memory.
    WriteWholeFile(file, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\FromDisk]\n");

    // Reload drops the keys in memory and reads the file again, so a handle taken before it
    // reports its key as deleted.
    hive.Reload();
    RegistryValue value;
    EXPECT_EQ(DWORD(ERROR_KEY_DELETED), hive.QueryValue(key, u"v", value));
    EXPECT_EQ(ERROR_SUCCESS, Open(u"SOFTWARE\\FromDisk"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Open(u"SOFTWARE\\Kept"));

    // Reset removes the file and empties the hive, but SOFTWARE and its WOW6432Node are still
    // there afterwards.
    hive.Reset();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Open(u"SOFTWARE\\FromDisk"));
    EXPECT_EQ(ERROR_SUCCESS, Open(u"SOFTWARE\\WOW6432Node"));
}

} // namespace
