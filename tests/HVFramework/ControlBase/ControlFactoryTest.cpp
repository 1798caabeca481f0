// The control factory: where its documents come from, the locale passes of
// its string tables, the tables and descriptors it hands out and its
// creator registry.
#include "ControlBase/ControlFactory.h"

#include "FactoryTestSupport.h"
#include "PanelDocuments.h"
#include "TestResources.h"

#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using namespace HV;
using velmora::test::Child;
using velmora::test::DescribeSkins;
using velmora::test::kPanelSkins;
using velmora::test::kPanelStrings;
using velmora::test::SkinRoot;
using velmora::test::TestResources;
using velmora::test::Utf16Document;
using velmora::test::Utf8;

namespace fs = std::filesystem;

// A folder of the C: drive on the host.
fs::path HostFolder(const char* name)
{
    // "C:\<name>" paths given to the factory resolve under the platform data root, so "C:\\Panel"
    // is HostFolder("Panel").
    return velmora::platform::DataRoot() / "C" / name;
}

void WriteFile(const fs::path& file, std::string_view bytes)
{
    // Binary mode keeps the bytes as written, including UTF-16 documents from Utf16Document.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Text(const ConstRCPtr<LStringTable>& table, const char16_t* id)
{
    // "<missing>" stays when there is no table or, as the locale cases expect, when the id has no
    // text.
    String text = u"<missing>";
    if (table)
        table->GetString(id, text);
    return Utf8(text);
}

// A framework document with one text per locale: the locale's number in
// hexadecimal after the string's name.
std::string NineLocaleFramework(const char* id)
{
    // Each locale's text is "<id> <locale>", for example "EDIT_CUT 0x0007", so a result shows
    // which locale pass supplied it.
    std::string document = "<Root><StringTable ID=\"Framework\"><String ID=\"" + std::string(id) + "\">";
    for (const char* locale : {"0x0009", "0x0007", "0x000A", "0x000C", "0x0010", "0x0011", "0x0012", "0x0004",
                               "0x7c04"})
        document += "<Locale LCID=\"" + std::string(locale) + "\">" + id + " " + locale + "</Locale>";
    return Utf16Document(document + "</String></StringTable></Root>");
}

std::string Strings(const std::string& locales)
{
    // The table id "|App" is what GetApplicationStringTable finds for a factory named "App".
    return Utf16Document("<Root><StringTable ID=\"|App\"><String ID=\"GREETING\">" + locales +
                         "</String></StringTable></Root>");
}

class ControlFactoryTest : public ::testing::Test
{
protected:
    // Each test gets a factory named "App", matching the "|App" table ids below.
    RCPtr<LControlFactory> factory{new LControlFactory(u"App")};
    // Documents added here are what "::NAME" sources resolve to.
    TestResources resources;
};

// --- Sources -------------------------------------------------------------------

TEST_F(ControlFactoryTest, ResourceNamesAreUpperCasedWithDotsAndBlanksAsUnderscores)
{
    // "::my skins.xml" and "::MY.SKINS XML" both become MY_SKINS_XML: the name is upper-cased, and
    // '.' and ' ' turn into '_'.
    resources.AddDocument(u"MY_SKINS_XML", R"(<Root><Skins><Skin Name="s"/></Skins></Root>)");
    EXPECT_EQ(factory->LoadSkins(u"::my skins.xml"), 0);
    EXPECT_EQ(factory->GetSkins().GetCount(), 1u);
    // A second load appends to the skin list rather than replacing it, and the current index stays
    // 0.
    EXPECT_EQ(factory->LoadSkins(u"::MY.SKINS XML"), 0);
    EXPECT_EQ(factory->GetSkins().GetCount(), 2u);
    EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);
}

TEST_F(ControlFactoryTest, MissingAndEmptyResources)
{
    resources.AddDocument(u"EMPTY", "");
    // Strings: a missing or empty document is skipped.
    EXPECT_EQ(factory->LoadStringTables(u"::NOT_THERE", u"::EMPTY", 0x0409), 0);
    EXPECT_FALSE(factory->GetApplicationStringTable());
    // Skins: either is a failed load, and an empty one never reaches the
    // parser.
    EXPECT_EQ(factory->LoadSkins(u"::APP_SKINS"), E_FAIL);
    EXPECT_EQ(factory->LoadSkins(u"::EMPTY"), E_FAIL);
    EXPECT_TRUE(factory->GetLastParseError().IsEmpty());
    // Initialize with resources: the framework's own strings are built in,
    // the application's skins are missing.
    EXPECT_EQ(factory->Initialize(u"::", 0x0409), E_FAIL);
    EXPECT_EQ(Text(factory->GetFrameworkStringTable(), u"STARTUP_ERROR_CAPTION"), "Error");
}

TEST_F(ControlFactoryTest, FolderDocuments)
{
    const fs::path folder = HostFolder("Panel");
    // The file name's letter case differs from "StringTables.xml" below, yet both are found.
    WriteFile(folder / "stringtables.XML", Utf16Document(kPanelStrings));
    WriteFile(folder / "FrameworkStrings.xml", NineLocaleFramework("EDIT_CUT"));
    WriteFile(folder / "Skins.xml",
              R"(<Root><Parts><Part Name="p" Width="1" Height="1" ResizeType="Tile" ImageFile="Sheet.PNG"
                 ImageLocX="0" ImageLocY="0"/></Parts></Root>)");
    // Names are found in any letter case.
    EXPECT_EQ(factory->Initialize(u"C:\\Panel", 0x0409), 0);
    // A trailing backslash is added to the folder prefix.
    EXPECT_EQ(factory->GetLocationPrefix(), u"C:\\Panel\\");
    EXPECT_EQ(Text(factory->GetApplicationStringTable(), u"CLOCK_SOURCE_INTERNAL"), "Internal");
    EXPECT_EQ(Text(factory->GetFrameworkStringTable(), u"EDIT_CUT"), "EDIT_CUT 0x0009");
    // The part's ImageFile "Sheet.PNG" is stored under the prefix as "sheet.png".
    EXPECT_EQ(factory->FindPart(u"p")->GetImage().path, u"C:\\Panel\\sheet.png");

    // From a folder, a missing or an empty Skins.xml each fails Initialize.
    fs::remove(folder / "Skins.xml");
    EXPECT_EQ(factory->Initialize(u"C:\\Panel", 0x0409), E_FAIL);
    WriteFile(folder / "Skins.xml", "");
    EXPECT_EQ(factory->Initialize(u"C:\\Panel", 0x0409), E_FAIL);

    // A missing string-table file is the file's error, raised.
    fs::remove(folder / "stringtables.XML");
    try {
        factory->Initialize(u"C:\\Panel", 0x0409);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("fstat"), std::string::npos) << error.what();
    }
}

TEST_F(ControlFactoryTest, ASecondInitializeAddsSkinsAndKeepsFirstDefinitions)
{
    resources.AddDocument(u"APP_STRINGS", Utf16Document(kPanelStrings));
    resources.AddDocument(u"APP_SKINS", kPanelSkins);
    // The same two resources are loaded twice into one factory.
    ASSERT_EQ(factory->Initialize(u"::", 0x0409), 0);
    const RCPtr<LColorizer> blue = factory->FindColorizer(u"Blue");
    ASSERT_EQ(factory->Initialize(u"::", 0x0409), 0);
    // Each load adds the document's two skins, giving 4. The colorizer "Blue" is still the object
    // from the first load.
    EXPECT_EQ(factory->GetSkins().GetCount(), 4u);
    EXPECT_EQ(factory->FindColorizer(u"Blue"), blue);
    EXPECT_EQ(Text(factory->GetFrameworkStringTable(), u"STARTUP_ERROR_CAPTION"), "Error");
    EXPECT_EQ(Text(factory->GetApplicationStringTable(), u"LABEL"), "Tandrel Control Panel");
}

// --- Locales -------------------------------------------------------------------

TEST_F(ControlFactoryTest, TextsFallBackToTheLanguageThenEnglish)
{
    // Each case gives the user's locale, the application's texts, the expected application and
    // framework texts, and the locale id that the load settles on.
    const struct {
        const char* what;
        std::string application;
        std::uint32_t locale;
        const char* applicationText;
        const char* frameworkText;
        std::uint32_t lastLocale;
    } cases[] = {
        {"English only, German user", R"(<Locale LCID="0x0009">Hello</Locale>)", 0x0407, "Hello",
         "EDIT_CUT 0x0009", 9},
        {"English only, US user", R"(<Locale LCID="0x0009">Hello</Locale>)", 0x0409, "Hello", "EDIT_CUT 0x0009",
         9},
        {"German texts, German user", R"(<Locale LCID="9">Hello</Locale><Locale LCID="0x0007">Hallo</Locale>)",
         0x0407, "Hallo", "EDIT_CUT 0x0007", 7},
        {"exact locale, framework in English", R"(<Locale LCID="0x0407">Servus</Locale><Locale LCID="7">Hallo</Locale>)",
         0x0407, "Servus", "EDIT_CUT 0x0009", 9},
        {"Taiwan", R"(<Locale LCID="9">Hello</Locale><Locale LCID="0x7c04">Traditional</Locale>)", 0x0404,
         "Traditional", "EDIT_CUT 0x7c04", 0x7C04},
        {"Hong Kong", R"(<Locale LCID="9">Hello</Locale><Locale LCID="0x7c04">Traditional</Locale>)", 0x0C04,
         "Traditional", "EDIT_CUT 0x7c04", 0x7C04},
        {"Macao", R"(<Locale LCID="9">Hello</Locale><Locale LCID="0x7c04">Traditional</Locale>)", 0x1404,
         "Traditional", "EDIT_CUT 0x7c04", 0x7C04},
        {"mainland China", R"(<Locale LCID="9">Hello</Locale><Locale LCID="0x7c04">Traditional</Locale>)", 0x0804,
         "Hello", "EDIT_CUT 0x0009", 9},
        {"no English", R"(<Locale LCID="0x000C">Bonjour</Locale>)", 0x0407, "<missing>", "EDIT_CUT 0x0009", 9},
    };
    // Each case uses a fresh factory and resource set, so texts from earlier cases cannot leak in.
    for (const auto& c : cases) {
        TestResources documents;
        documents.AddDocument(u"CASE_STRINGS", Strings(c.application));
        documents.AddDocument(u"CASE_FRAMEWORK", NineLocaleFramework("EDIT_CUT"));
        RCPtr<LControlFactory> reader(new LControlFactory(u"App"));
        ASSERT_EQ(reader->LoadStringTables(u"::CASE_STRINGS", u"::CASE_FRAMEWORK", c.locale), 0) << c.what;
        EXPECT_EQ(Text(reader->GetApplicationStringTable(), u"GREETING"), c.applicationText) << c.what;
        EXPECT_EQ(Text(reader->GetFrameworkStringTable(), u"EDIT_CUT"), c.frameworkText) << c.what;
        // For 0x0404, 0x0C04 and 0x1404 the load settles on 0x7c04, while 0x0804 falls back to 9.
        // With an exact 0x0407 text, the application text is "Servus", yet the locale reported is
        // 9 and the framework text stays English.
        EXPECT_EQ(reader->GetLocaleId(), c.lastLocale) << c.what;
    }
}

TEST_F(ControlFactoryTest, LocalesOfOnePassConcatenateAndEarlierTextsStay)
{
    // In A, two LCID 9 texts join as "one+two". A stray Locale outside any String, and a String
    // without an ID, both append to the preceding string. An entity is decoded and the line break
    // is kept. A Locale without an LCID is dropped.
    resources.AddDocument(u"FIRST", Utf16Document(R"(<Root><StringTable ID="|App">
        <String ID="A"><Locale LCID="9">one</Locale><Locale LCID="0x0007">eins</Locale><Locale LCID="9">+two</Locale></String>
        <Locale LCID="9">+three</Locale>
        <String><Locale LCID="9">+four</Locale></String>
        <String ID="Split"><Locale LCID="9">line 1
line 2 &amp; more</Locale></String>
        <String ID="NoLocale"><Locale>ignored</Locale></String>
      </StringTable></Root>)"));
    // A Locale before any table is ignored. A is already known, so its new text does not replace
    // the old one, while B is added.
    resources.AddDocument(u"SECOND", Utf16Document(R"(<Root><Locale LCID="9">before any table</Locale>
        <StringTable ID="|App">
        <String ID="A"><Locale LCID="9">replaced?</Locale></String>
        <String ID="B"><Locale LCID="9">new</Locale></String></StringTable></Root>)"));
    // The framework source "::NONE" is absent, which only leaves the framework table unset.
    ASSERT_EQ(factory->LoadStringTables(u"::FIRST", u"::NONE", 9), 0);
    ASSERT_EQ(factory->LoadStringTables(u"::SECOND", u"::NONE", 9), 0);
    const ConstRCPtr<LStringTable> table = factory->GetApplicationStringTable();
    EXPECT_EQ(Text(table, u"A"), "one+two+three+four");
    EXPECT_EQ(Text(table, u"Split"), "line 1\nline 2 & more");
    EXPECT_EQ(Text(table, u"B"), "new");
    EXPECT_EQ(Text(table, u"NoLocale"), "<missing>");
}

TEST_F(ControlFactoryTest, TheLoadTellsWhetherTheApplicationsStringDocumentWasReadWhole)
{
    // CUT ends in the middle of an element. Its complete first table still loads.
    resources.AddDocument(u"WHOLE", R"(<Root><StringTable ID="|App"><String ID="A"><Locale LCID="9">a</Locale>
        </String></StringTable></Root>)");
    resources.AddDocument(u"CUT", R"(<Root><StringTable ID="|App"><String ID="A"><Locale LCID="9">a</Locale>
        </String></StringTable><StringTable ID="|App"><Str)");
    resources.AddDocument(u"EMPTY", "");
    struct Case {
        const char16_t* document;
        bool whole;
    };
    // The load answers 0 for all of them and keeps what it read.
    for (const Case& c : {Case{u"::WHOLE", true}, Case{u"::CUT", false}, Case{u"::NOT_THERE", false},
                          Case{u"::EMPTY", false}, Case{u"::WHOLE", true}}) {
        EXPECT_EQ(factory->LoadStringTables(c.document, u"::NONE", 9), 0);
        EXPECT_EQ(factory->IsApplicationStringDocumentWhole(), c.whole) << String(c.document).ToNarrow().GetData();
    }
    EXPECT_EQ(Text(factory->GetApplicationStringTable(), u"A"), "a");
}

TEST_F(ControlFactoryTest, TheBuiltInFrameworkStrings)
{
    // A Japanese user (0x0411) gets the built-in framework document.
    ASSERT_EQ(factory->LoadStringTables(u"::NONE", u"::FRAMEWORK_STRINGS", 0x0411), 0);
    const ConstRCPtr<LStringTable> table = factory->GetFrameworkStringTable();
    ASSERT_TRUE(table);
    HV::Array<StringTableEntry> entries;
    table->GetEntries(entries);
    // The built-in table has 35 entries.
    EXPECT_EQ(entries.GetCount(), 35u);
    EXPECT_EQ(Text(table, u"STARTUP_ERROR_CAPTION"), "Error");
    // Backslash sequences in the document are kept literally and not unescaped.
    EXPECT_EQ(Text(table, u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS"),
              "wglGetProcAddress(\\\"wglGetExtensionsStringARB\\\") failed with error %d: %s.");
    EXPECT_EQ(Text(table, u"EXCEPTION_ID"),
              "The application has encountered Error ID %d.  Please contact Halvard Technical Support.");
    EXPECT_EQ(Text(table, u"ERRORPNG_OPEN"), "[read_png_file] File %s could not be opened for reading");
    EXPECT_EQ(Text(table, u"REMAINING"), "Remaining");
    // Nothing for Japanese: the English pass kept them.
    EXPECT_EQ(factory->GetLocaleId(), 9u);
    // The document names no application.
    EXPECT_EQ(factory->GetApplicationName(), u"App");
}

// --- Tables and descriptors ----------------------------------------------------

TEST_F(ControlFactoryTest, TablesHandedOutAreCopiesInIdOrder)
{
    resources.AddDocument(u"STRINGS", Utf16Document(R"(<Root><StringTable ID="|App">
        <String ID="MENU_2"><Locale LCID="9">b</Locale></String>
        <String ID="MENU_10"><Locale LCID="9">c</Locale></String>
        <String ID="MENU"><Locale LCID="9">a</Locale></String>
        <String ID="MENUS"><Locale LCID="9">z</Locale></String>
        <String ID="LABEL"><Locale LCID="9">l</Locale></String>
      </StringTable><StringTable><String ID="X"><Locale LCID="9">unnamed table</Locale></String></StringTable>
      </Root>)"));
    ASSERT_EQ(factory->LoadStringTables(u"::STRINGS", u"::NONE", 9), 0);

    const ConstRCPtr<LStringTable> first = factory->GetApplicationStringTable();
    // Writing through a const_cast changes only the handed-out copy. The factory's table still
    // reads "l".
    const_cast<LStringTable&>(*first).SetString(u"LABEL", u"changed");
    EXPECT_EQ(Text(factory->GetApplicationStringTable(), u"LABEL"), "l");
    // A table with no ID is found by the empty id.
    EXPECT_EQ(Text(factory->GetStringTableById(u""), u"X"), "unnamed table");
    EXPECT_FALSE(factory->GetStringTableById(u"Nothing|here"));
    EXPECT_FALSE(factory->GetFrameworkStringTable());

    HV::Array<StringTableEntry> entries;
    // The stale entry is gone after the call, so GetEntriesWithPrefix clears its output before
    // filling it.
    entries.Append({u"stale", u"entry"});
    first->GetEntriesWithPrefix(u"MENU_", entries);
    ASSERT_EQ(entries.GetCount(), 2u);
    // Ids sort as strings: "MENU_10" comes before "MENU_2" because '1' < '2'.
    EXPECT_EQ(entries.GetAt(0)->first, u"MENU_10");
    EXPECT_EQ(entries.GetAt(1)->first, u"MENU_2");
    first->GetEntriesWithPrefix(u"MENU", entries);
    ASSERT_EQ(entries.GetCount(), 4u);
    // "MENU" < "MENUS" < "MENU_10" < "MENU_2" because 'S' sorts before '_'. Index 3 is therefore
    // MENU_2 with the text "b".
    EXPECT_EQ(entries.GetAt(0)->first, u"MENU");
    EXPECT_EQ(entries.GetAt(1)->first, u"MENUS");
    EXPECT_EQ(entries.GetAt(3)->second, u"b");
    // An empty prefix matches all five entries, and a prefix with no match leaves the output
    // empty.
    first->GetEntriesWithPrefix(u"", entries);
    EXPECT_EQ(entries.GetCount(), 5u);
    first->GetEntriesWithPrefix(u"Q", entries);
    EXPECT_EQ(entries.GetCount(), 0u);
}

TEST_F(ControlFactoryTest, DescriptorsAreFoundAmongTheCurrentSkinsTopLevelControls)
{
    resources.AddDocument(u"SKINS", R"(<Root><Skins>
        <Skin Name="one"><SubControl Class="A" Name="main"><Skin Name="s"><SubControl Class="B" Name="nested"/>
          </Skin></SubControl><SubControl Class="C" Name="main" LayoutOrder="-1"/></Skin>
        <Skin Name="two"><SubControl Class="D" Name="onlyInTwo"/></Skin></Skins></Root>)");
    ASSERT_EQ(factory->LoadSkins(u"::SKINS"), 0);

    // The one written later wins, and the top level is not sorted.
    EXPECT_EQ(factory->FindControlDescriptor(u"main")->GetClassName(), u"C");
    // Nested controls and controls of other skins are not searched.
    EXPECT_FALSE(factory->FindControlDescriptor(u"nested"));
    EXPECT_FALSE(factory->FindControlDescriptor(u"onlyInTwo"));
    EXPECT_FALSE(factory->FindControlDescriptor(u"unknown"));
    factory->SetCurrentSkinIndex(1);
    EXPECT_EQ(factory->FindControlDescriptor(u"onlyInTwo")->GetClassName(), u"D");
    EXPECT_FALSE(factory->FindControlDescriptor(u"main"));
    // An index with no skin makes every lookup give null.
    factory->SetCurrentSkinIndex(7);
    EXPECT_FALSE(factory->FindControlDescriptor(u"main"));
}

TEST_F(ControlFactoryTest, ClonesTakeTheNewNameAndLayoutAndShareTheRest)
{
    resources.AddDocument(u"SKINS", R"(<Root><Skins><Skin Name="one">
        <SubControl Class="Framework.MenuItem" Name="templateItem"><Skin Name="s"><SubControl Class="B" Name="x"/>
        </Skin><CreateParamList><CreateParam ID="p">v</CreateParam></CreateParamList></SubControl>
      </Skin></Skins></Root>)");
    ASSERT_EQ(factory->LoadSkins(u"::SKINS"), 0);
    const RCPtr<LControlDescriptor> source = factory->FindControlDescriptor(u"templateItem");
    // The unary + turns the capture-less lambda into the plain function pointer that SetCreator
    // takes.
    source->SetCreator(+[](RCPtr<LControl>& result, LControl*, const RCPtr<LControlDescriptor>&) -> RCPtr<LControl>& {
        return result;
    });
    const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor);
    const RCPtr<LControlDescriptor> clone = factory->CloneControlDescriptor(source, layout, u"item3");

    EXPECT_EQ(clone->GetControlName(), u"item3");
    EXPECT_EQ(clone->GetClassName(), u"Framework.MenuItem");
    EXPECT_EQ(clone->GetLayout(), layout);
    EXPECT_NE(source->GetLayout(), layout);
    EXPECT_EQ(clone->GetSkin(), source->GetSkin());
    // Create params, creator, parent and child descriptors are shared. Only the name and layout
    // are new.
    EXPECT_EQ(clone->GetCreateParams(), source->GetCreateParams());
    EXPECT_EQ(clone->GetCreator(), source->GetCreator());
    EXPECT_EQ(clone->GetParent(), source->GetParent());
    ASSERT_EQ(clone->GetChildren().GetCount(), 1u);
    EXPECT_EQ(Child(*clone, 0), Child(*source, 0));
    // Its own array: adding to one leaves the other.
    clone->AddChild(RCPtr<LControlDescriptor>(new LControlDescriptor(u"B", u"y", clone.Get())));
    EXPECT_EQ(source->GetChildren().GetCount(), 1u);
    // A null source gives a null clone.
    EXPECT_FALSE(factory->CloneControlDescriptor(nullptr, layout, u"n"));
}

TEST_F(ControlFactoryTest, SkinFontWritesOnlyWhatTheSkinAsksFor)
{
    // Each row holds skin attributes, GetSkinFont's expected answer, and the values left in face,
    // size and style.
    const struct {
        const char* attributes;
        bool none;
        const char* face;
        float size;
        int style;
    } cases[] = {
        {R"(FontName="Arial" FontSize="9" FontStyle="0")", false, "Arial", 9, 0},
        {R"(FontSize="0.5")", true, "Default", 12, 3},
        {R"(FontSize="1")", false, "Default", 1, 3},
        {R"(FontStyle="2")", false, "Default", 12, 2},
        {"", true, "Default", 12, 3},
    };
    for (const auto& c : cases) {
        RCPtr<LControlFactory> reader(new LControlFactory(u"App"));
        String face = u"Default";
        float size = 12;
        int style = 3;
        // With no skin parsed yet, the call answers true and leaves the inputs untouched.
        EXPECT_TRUE(reader->GetSkinFont(face, size, style));
        ASSERT_EQ(velmora::test::ParseSkin(*reader, std::string("<Skin Name=\"s\" ") + c.attributes + "/>"), 0);
        // Only the attributes that are present get written. FontSize "0.5" is not taken while "1"
        // is, and when nothing applies the call answers true.
        EXPECT_EQ(reader->GetSkinFont(face, size, style), c.none) << c.attributes;
        EXPECT_EQ(Utf8(face), c.face) << c.attributes;
        EXPECT_EQ(size, c.size) << c.attributes;
        EXPECT_EQ(style, c.style) << c.attributes;
    }
}

// FirstCreator and SecondCreator have the same body and are told apart by their addresses only.
RCPtr<LControl>& FirstCreator(RCPtr<LControl>& result, LControl*, const RCPtr<LControlDescriptor>&)
{
    return result;
}

RCPtr<LControl>& SecondCreator(RCPtr<LControl>& result, LControl*, const RCPtr<LControlDescriptor>&)
{
    return result;
}

TEST_F(ControlFactoryTest, TheRegistryKeepsFirstCreatorsAndRaisesForUnknownClassesEveryTime)
{
    // Registering a class twice returns 0 both times, but the first creator stays.
    EXPECT_EQ(factory->RegisterControlCreateFunction(u"Framework.Button", &FirstCreator), 0);
    EXPECT_EQ(factory->RegisterControlCreateFunction(u"Framework.Button", &SecondCreator), 0);
    ControlCreateFunction creator = nullptr;
    EXPECT_EQ(factory->GetControlCreateFunction(u"Framework.Button", creator), 0);
    EXPECT_EQ(creator, &FirstCreator);
    for (int attempt = 0; attempt < 2; ++attempt) {
        creator = &SecondCreator;
        try {
            // The lookup is case-sensitive, so the lower-case name throws.
            factory->GetControlCreateFunction(u"framework.button", creator);
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : HV::LControlFactory::GetControlCreateFunction", 0),
                      0u)
                << error.what();
        }
        // A failed lookup leaves the output untouched. The loop shows that it throws on every
        // attempt, not just the first.
        EXPECT_EQ(creator, &SecondCreator);
    }
}

// --- The panel's documents -------------------------------------------------------

TEST_F(ControlFactoryTest, ThePanelsDocumentsLoadAlikeFromResourcesAndFromAFolder)
{
    resources.AddDocument(u"APP_STRINGS", Utf16Document(kPanelStrings));
    resources.AddDocument(u"APP_SKINS", kPanelSkins);
    // 0x0411 is passed, but the English-only strings make the load settle on locale 9.
    ASSERT_EQ(factory->Initialize(u"::", 0x0411), 0) << Utf8(factory->GetLastParseError());

    const fs::path folder = HostFolder("PanelSkins");
    WriteFile(folder / "StringTables.xml", Utf16Document(kPanelStrings));
    WriteFile(folder / "FrameworkStrings.xml", NineLocaleFramework("EDIT_CUT"));
    WriteFile(folder / "Skins.xml", kPanelSkins);
    // The second factory starts with another name. Both end up renamed by the documents.
    RCPtr<LControlFactory> fromFolder(new LControlFactory(u"Other"));
    ASSERT_EQ(fromFolder->Initialize(u"C:\\PanelSkins", 0x0411), 0) << Utf8(fromFolder->GetLastParseError());

    // Both trees are rendered as text and must match, so the two sources yield the same
    // descriptors.
    const std::string tree = DescribeSkins(*factory);
    EXPECT_EQ(tree, DescribeSkins(*fromFolder));

    // The documents renamed both factories' application.
    EXPECT_EQ(factory->GetApplicationName(), u"Tandrel");
    EXPECT_EQ(factory->GetSkins().GetCount(), 2u);
    EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);
    const RCPtr<LControlDescriptor> main = factory->FindControlDescriptor(u"mainControl");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->GetLayout()->GetIsVisible());
    EXPECT_EQ(main->GetLayout()->Axis(0).size.abs, 324.0);
    const RCPtr<LControlDescriptor> device = Child(*main, 0);
    ASSERT_EQ(device->GetChildren().GetCount(), 4u);
    // Sorted by LayoutOrder: the support button (0), the slider (0), then
    // the version label (1) and its number (2).
    EXPECT_EQ(Child(*device, 0)->GetControlName(), u"buttonSupport");
    EXPECT_FALSE(Child(*device, 0)->GetLayout()->GetIsVisible());
    EXPECT_EQ(Child(*device, 2)->GetControlName(), u"labelVersion");
    const RCPtr<LControlDescriptor> number = Child(*device, 3);
    // The x position is given relative to "labelVersion", and the axis expands on text overflow.
    EXPECT_EQ(number->GetLayout()->Axis(0).position.kind, PositionReferenceNamed);
    EXPECT_EQ(number->GetLayout()->Axis(0).position.name, u"labelVersion");
    EXPECT_EQ(number->GetLayout()->Axis(0).overflow, TextOverflowExpand);
    EXPECT_TRUE(number->GetSkin()->GetFontSizeIsRelative());
    // The English-only strings put a Japanese user in English: the skin's
    // Japanese font translation does not apply.
    EXPECT_EQ(factory->GetLocaleId(), 9u);
    // Because the locale settled on 9, the face stays the skin's default.
    EXPECT_EQ(Child(*device, 2)->GetSkin()->GetFontFace(), u"Segoe UI");
    const RCPtr<LControlDescriptor> slider = Child(*device, 1);
    String steps;
    ASSERT_TRUE(slider->GetCreateParams()->GetString(u"Steps", steps));
    EXPECT_EQ(steps, u"8");
    EXPECT_EQ(Child(*slider, 0)->GetSkin()->GetLookList()->GetCount(), 14u);
    // GetAt returns a pointer, which is dereferenced to reach the look descriptor.
    const RCPtr<LLookDescriptor> track = *slider->GetSkin()->GetLookList()->GetAt(2);
    EXPECT_EQ(track->GetNonClientParts().GetCount(), 2u);
    EXPECT_TRUE((*track->GetNonClientParts().GetAt(0))->GetPlacement().hasWidth);
    EXPECT_TRUE(factory->FindControlDescriptor(u"contextMenu")->GetLayout()->GetIsVisible());

    factory->SetCurrentSkinIndex(1);
    // Skin 1 gives "mainControl" a width of 648 where skin 0 gives 324.
    EXPECT_EQ(factory->FindControlDescriptor(u"mainControl")->GetLayout()->Axis(0).size.abs, 648.0);
    String face = u"none";
    float size = 0;
    int style = -1;
    // Here the call answers false and writes a size of 18.
    EXPECT_FALSE(factory->GetSkinFont(face, size, style));
    EXPECT_EQ(size, 18.0f);

    // Table ids are "<class>|<name>", and a top-level control uses the application's name as the
    // class part.
    EXPECT_EQ(Text(factory->GetStringTableById(u"ControlPanel.View.Device|buttonSupport"), u"TOOLTIP"),
              "Opens the support page");
    EXPECT_EQ(Text(factory->GetStringTableById(u"Tandrel|mainControl"), u"LABEL"), "Tandrel");
    // English only in the panel's document: Japanese falls back to English,
    // and the framework texts follow.
    EXPECT_EQ(Text(fromFolder->GetFrameworkStringTable(), u"EDIT_CUT"), "EDIT_CUT 0x0009");
}

} // namespace
