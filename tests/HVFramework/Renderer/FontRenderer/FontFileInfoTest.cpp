/*
 * These tests write synthetic TrueType files and collections into a font folder through
 * FontFolderFiles, then build the catalogue with BuildCatalogue. The catalogue keeps one record
 * per family, and each record has four file slots chosen by style: regular, bold, italic and bold
 * italic. GetFileID turns a font into its record's index times 4 plus the slot picked by the
 * style's bold (1) and italic (2) bits. GetFileName turns such an ID back into a path. Each test
 * must build after writing its files and before looking anything up, and the fixture empties the
 * catalogue when the test ends.
 */
#include "Renderer/FontRenderer/FontFileInfo.h"

#include "SyntheticFonts.h"
#include "TestApplication.h"
#include "Utilities/Graphics/Font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HV::ConstRCPtr;
using HV::LFont;
using HV::LFontFileInfo;
using velmora::test::CollectionFile;
using velmora::test::Face;
using velmora::test::FaceSpec;
using velmora::test::TrueTypeFile;
using velmora::test::WindowsName;

class FontCatalogue : public testing::Test
{
protected:
    // The catalogue is reached through static calls, so emptying it here keeps one test's records
    // out of the next.
    ~FontCatalogue() override { LFontFileInfo::EmptyCatalogue(); }

    // Returns the path of the written file, which the tests compare with the paths the records
    // hold.
    std::u16string Write(const std::u16string& name, const std::vector<std::uint8_t>& bytes)
    {
        return m_files.Write(name, bytes);
    }

    // A failed ASSERT inside this void helper returns only from the helper, so the calling test
    // goes on to its own checks.
    static void Build() { ASSERT_EQ(LFontFileInfo::BuildCatalogue(), S_OK); }

    // The record of the family, or null.
    static HV::RCPtr<LFontFileInfo> Record(const char16_t* family) { return LFontFileInfo::FindRecord(family); }

    // The file the catalogue gives a font of the face and style.
    static std::u16string FileOf(const char16_t* face, int style)
    {
        // A font of size 9 in the given face and style is turned into a file ID, and that ID back
        // into the catalogue's path.
        return LFontFileInfo::GetFileName(LFontFileInfo::GetFileID(LFont::GetOrCreate(face, 9, style))).GetData();
    }

    velmora::test::TestApplication m_application;
    velmora::test::FontFolderFiles m_files;
};

// Each face of a two-face collection becomes its own record. Each record holds the collection's
// path in its own style's slot: regular in slot 0, bold in slot 1.
TEST_F(FontCatalogue, CollectionOfTwoFamiliesGivesTwoRecordsOnItsPath)
{
    const std::u16string path =
        Write(u"pair.ttc", CollectionFile({Face(u"Synth Pair One", u"Regular"), Face(u"Synth Pair Two", u"Bold")}));
    Build();
    ASSERT_NE(Record(u"Synth Pair One"), nullptr);
    ASSERT_NE(Record(u"Synth Pair Two"), nullptr);
    EXPECT_EQ(std::u16string(Record(u"Synth Pair One")->GetFile(0).GetData()), path);
    EXPECT_EQ(std::u16string(Record(u"Synth Pair Two")->GetFile(1).GetData()), path);
    EXPECT_TRUE(Record(u"Synth Pair Two")->GetFile(0).IsEmpty());
    // The second face's record index follows the first's by one.
    EXPECT_EQ(Record(u"Synth Pair Two")->GetIndex(), Record(u"Synth Pair One")->GetIndex() + 1);
}

// With only a bold file in the family, asking for regular is answered with the bold file.
TEST_F(FontCatalogue, MissingStyleTakesAnotherFileAndKeepsIt)
{
    const std::u16string bold = Write(u"boldonly.ttf", TrueTypeFile(Face(u"Synth Bold Only", u"Bold")));
    Build();
    const ConstRCPtr<LFont> regular = LFont::GetOrCreate(u"Synth Bold Only", 9, 0);
    const std::int32_t id = LFontFileInfo::GetFileID(regular);
    // Style 0 leaves the two low bits clear, so the ID is the record index times 4.
    EXPECT_EQ(id, Record(u"Synth Bold Only")->GetIndex() << 2);
    EXPECT_EQ(std::u16string(LFontFileInfo::GetFileName(id).GetData()), bold);
    // The lookup wrote the bold path into the empty regular slot of the record.
    EXPECT_EQ(std::u16string(Record(u"Synth Bold Only")->GetFile(0).GetData()), bold);
    // Italic looks at bold italic, then regular, which now holds the bold file.
    EXPECT_EQ(FileOf(u"Synth Bold Only", 2), bold);
    // The italic lookup also fills the italic slot with the path it settled on.
    EXPECT_EQ(std::u16string(Record(u"Synth Bold Only")->GetFile(2).GetData()), bold);
}

// A family name tagged with language 0x0407 makes no record, while a name in platform 1's records
// does. In a file that holds both a 0x0407 name and a name made with WindowsName's default
// language, only the latter makes the record.
TEST_F(FontCatalogue, NamesAreReadInEnglishOnly)
{
    Write(u"german.ttf", TrueTypeFile({{WindowsName(1, u"Synth Deutsch", 0x0407), WindowsName(2, u"Regular")}, {}}));
    Write(u"mac.ttf", TrueTypeFile({{{1, 0, 1, u"Synth Mac"}, {1, 0, 2, u"Regular"}}, {}}));
    Write(u"mixed.ttf", TrueTypeFile({{WindowsName(1, u"Synth Deutsch Zwei", 0x0407), WindowsName(2, u"Regular"),
                                       WindowsName(1, u"Synth English")},
                                      {}}));
    Build();
    EXPECT_EQ(Record(u"Synth Deutsch"), nullptr);
    EXPECT_EQ(Record(u"Synth Deutsch Zwei"), nullptr);
    ASSERT_NE(Record(u"Synth Mac"), nullptr);
    EXPECT_FALSE(Record(u"Synth Mac")->GetFile(0).IsEmpty());
    ASSERT_NE(Record(u"Synth English"), nullptr);
    EXPECT_FALSE(Record(u"Synth English")->GetFile(0).IsEmpty());
}

// Style names are compared without case. Bold, Italic and Bold Italic take slots 1, 2 and 3.
// Oblique, even with Bold, falls to slot 0.
TEST_F(FontCatalogue, StyleNamesSelectTheFileSlot)
{
    struct Case
    {
        const char16_t* file;
        const char16_t* style;
        int slot;
    };
    const Case cases[] = {
        {u"s1.ttf", u"Bold", 1},          {u"s2.ttf", u"bOLD", 1},        {u"s3.ttf", u"Italic", 2},
        {u"s4.ttf", u"BOLD ITALIC", 3},   {u"s5.ttf", u"Oblique", 0},     {u"s6.ttf", u"Bold Oblique", 0},
    };
    std::vector<std::u16string> paths;
    for (const Case& c : cases) {
        const std::u16string family = std::u16string(u"Synth Style ") + c.file;
        paths.push_back(Write(c.file, TrueTypeFile(Face(family, c.style))));
    }
    Build();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The trace shows the six ASCII characters of the file name, narrowed one by one.
        SCOPED_TRACE(std::string(cases[i].file, cases[i].file + 6));
        const HV::RCPtr<LFontFileInfo> record = Record((std::u16string(u"Synth Style ") + cases[i].file).c_str());
        ASSERT_NE(record, nullptr);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(std::u16string(record->GetFile(slot).GetData()), slot == cases[i].slot ? paths[i] : u"");
    }
}

// Both files are of one family and both land in slot 0, since Bold Oblique does. The collection is
// scanned after the .ttf file, so its path stays, even though its name sorts first.
TEST_F(FontCatalogue, LaterFilesReplaceEarlierOnesCollectionsLast)
{
    // ".ttc" files are scanned after every ".ttf" file, whatever the names.
    const std::u16string last = Write(u"a-oblique.ttc", CollectionFile({Face(u"Synth Order", u"Bold Oblique")}));
    Write(u"z-regular.ttf", TrueTypeFile(Face(u"Synth Order", u"Regular")));
    Build();
    EXPECT_EQ(FileOf(u"Synth Order", 0), last);
}

// Style 5 is bold (1) plus 4, so the ID's slot bits show bold alone and give the bold file.
TEST_F(FontCatalogue, StyleFlagsBeyondBoldAndItalicAreIgnored)
{
    const std::u16string bold = Write(u"flags-b.ttf", TrueTypeFile(Face(u"Synth Flags", u"Bold")));
    Write(u"flags-r.ttf", TrueTypeFile(Face(u"Synth Flags", u"Regular")));
    Build();
    const std::int32_t id = LFontFileInfo::GetFileID(LFont::GetOrCreate(u"Synth Flags", 9, 5));
    EXPECT_EQ(id & 3, 1);
    EXPECT_EQ(std::u16string(LFontFileInfo::GetFileName(id).GetData()), bold);
}

// A directory entry whose tag begins with a zero byte stops the directory scan, so the naming
// table behind it is never reached and that family makes no record. The three ordinary tables in
// the other file do no harm.
TEST_F(FontCatalogue, TagStartingWithZeroEndsTheTableDirectory)
{
    FaceSpec hidden = Face(u"Synth Hidden", u"Regular");
    hidden.tablesBefore = {"cmap", std::string("\0map", 4)};
    FaceSpec found = Face(u"Synth Found", u"Regular");
    found.tablesBefore = {"cmap", "head", "glyf"};
    Write(u"hidden.ttf", TrueTypeFile(hidden));
    Write(u"found.ttf", TrueTypeFile(found));
    Build();
    EXPECT_EQ(Record(u"Synth Hidden"), nullptr);
    EXPECT_NE(Record(u"Synth Found"), nullptr);
}

// Damaged files enter nothing, and the scan goes on with the next face.
TEST_F(FontCatalogue, DamagedFilesAreSkipped)
{
    std::vector<std::uint8_t> noFonts = CollectionFile({Face(u"Synth Damaged A", u"Regular")});
    // Byte 11 is the low byte of the collection header's big-endian face count at offset 8; set to
    // zero, the collection holds no faces.
    noFonts[11] = 0;
    std::vector<std::uint8_t> hugeCount = CollectionFile({Face(u"Synth Damaged B", u"Regular")});
    // The face count becomes 0xFFFFFFFF.
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xFF;
    std::vector<std::uint8_t> countBeyondFile = CollectionFile({Face(u"Synth Damaged C", u"Regular")});
    // The count asks for one offset more than the bytes after the 12-byte header can hold.
    countBeyondFile[11] = std::uint8_t((countBeyondFile.size() - 12) / 4 + 1);
    const std::vector<std::uint8_t> whole = TrueTypeFile(Face(u"Synth Damaged D", u"Regular"));
    // Three bytes short, so the name strings run past the end.
    const std::vector<std::uint8_t> cutInStrings(whole.begin(), whole.end() - 3);
    // Twenty bytes keep the 12-byte header and only part of the first directory entry.
    const std::vector<std::uint8_t> cutInDirectory(whole.begin(), whole.begin() + 20);
    // The 12-byte header, one 16-byte directory entry, the 6-byte naming table header and one
    // 12-byte name record, with the rest cut off.
    const std::vector<std::uint8_t> cutInNameRecords(whole.begin(), whole.begin() + 12 + 16 + 6 + 12);
    std::vector<std::uint8_t> nameTableBeyondEnd = TrueTypeFile(Face(u"Synth Damaged E", u"Regular"));
    nameTableBeyondEnd[12 + 8] = 0x7F; // table offset 0x7Fxxxxxx
    std::vector<std::uint8_t> tableCountBeyondEnd = TrueTypeFile(Face(u"Synth Damaged F", u"Regular"));
    // The table count at offset 4 becomes 0xFFFF, far more entries than the file holds.
    tableCountBeyondEnd[4] = tableCountBeyondEnd[5] = 0xFF;
    tableCountBeyondEnd[12] = 'x'; // the naming table is no longer the first
    // A collection whose first face's strings pass the end, then a sound face.
    std::vector<std::uint8_t> badThenGood =
        CollectionFile({Face(u"Synth Damaged G", u"Regular"), Face(u"Synth Sound After", u"Regular")});
    // The collection header with its two 4-byte face offsets puts the first face at byte 20.
    const std::size_t firstFace = 12 + 8;
    // Past the face's 12-byte header, one 16-byte directory entry and the 6-byte naming table
    // header lies the first name record.
    const std::size_t firstRecord = firstFace + 12 + 16 + 6;
    // Bytes 10 and 11 of a name record hold its string offset, here set to 0xFFF0.
    badThenGood[firstRecord + 10] = 0xFF; // string offset
    badThenGood[firstRecord + 11] = 0xF0;

    Write(u"d-nofonts.ttc", noFonts);
    Write(u"d-hugecount.ttc", hugeCount);
    Write(u"d-countbeyond.ttc", countBeyondFile);
    Write(u"d-cutstrings.ttf", cutInStrings);
    Write(u"d-cutdirectory.ttf", cutInDirectory);
    Write(u"d-cutrecords.ttf", cutInNameRecords);
    Write(u"d-namebeyond.ttf", nameTableBeyondEnd);
    Write(u"d-tablesbeyond.ttf", tableCountBeyondEnd);
    Write(u"d-badthengood.ttc", badThenGood);
    // An empty file and a six-byte one, both shorter than any font header.
    Write(u"d-empty.ttf", {});
    Write(u"d-short.ttf", {0, 1, 0, 0, 0, 1});
    Build();
    // None of the seven damaged families makes a record.
    for (const char16_t* family : {u"Synth Damaged A", u"Synth Damaged B", u"Synth Damaged C", u"Synth Damaged D",
                                   u"Synth Damaged E", u"Synth Damaged F", u"Synth Damaged G"})
        EXPECT_EQ(Record(family), nullptr) << std::string(family, family + 15);
    // The sound face after the damaged one in the same collection still makes its record.
    EXPECT_NE(Record(u"Synth Sound After"), nullptr);
}

// A face with no record is drawn from its substitute first, then from the application's default
// font. With neither, GetFileID throws.
TEST_F(FontCatalogue, FacesWithoutRecordTakeTheSubstituteThenTheDefaultFont)
{
    Write(u"default.ttf", TrueTypeFile(Face(u"Synth Default", u"Regular")));
    Build();
    // The skins' faces this system lacks are drawn in their substitutes.
    const std::u16string arial = FileOf(u"Arial", 0);
    // Arial has no record here, so its regular and bold styles resolve to the substitute files
    // named in these checks.
    EXPECT_NE(arial.find(u"LiberationSans-Regular.ttf"), std::u16string::npos);
    EXPECT_NE(FileOf(u"Arial", 1).find(u"LiberationSans-Bold.ttf"), std::u16string::npos);

    m_application.SetDefaultFont(u"Synth Default", 9, 0);
    // A face that has neither a record nor a substitute takes the default font's regular file.
    EXPECT_EQ(FileOf(u"Synth No Such Face", 0), std::u16string(Record(u"Synth Default")->GetFile(0).GetData()));
    m_application.SetDefaultFont(u"Synth No Such Default", 9, 0);
    try {
        LFontFileInfo::GetFileID(LFont::GetOrCreate(u"Synth No Such Face Either", 9, 0));
        FAIL() << "no record, no substitute and no default font";
    } catch (const HV::Exception<std::runtime_error>& error) {
        // The message must begin with the prefix that names GetFileID.
        EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : HV::LFontFileInfo::GetFileID : ", 0), 0u);
    }
}

// IDs below zero, or at or past the record count times 4, name no file. Once the catalogue is
// emptied, even ID 0 names none, and a lookup of the earlier family throws.
TEST_F(FontCatalogue, FaceIDsOutsideTheCatalogueNameNoFile)
{
    Write(u"ids.ttf", TrueTypeFile(Face(u"Synth IDs", u"Regular")));
    Build();
    const std::int32_t count = static_cast<std::int32_t>(LFontFileInfo::GetCatalogue().GetCount());
    EXPECT_TRUE(LFontFileInfo::GetFileName(-1).IsEmpty());
    EXPECT_TRUE(LFontFileInfo::GetFileName(count << 2).IsEmpty());
    EXPECT_FALSE(LFontFileInfo::GetFileName(Record(u"Synth IDs")->GetIndex() << 2).IsEmpty());
    LFontFileInfo::EmptyCatalogue();
    EXPECT_TRUE(LFontFileInfo::GetFileName(0).IsEmpty());
    EXPECT_THROW(LFontFileInfo::GetFileID(LFont::GetOrCreate(u"Synth IDs", 9, 0)), HV::Exception<std::runtime_error>);
}

} // namespace
