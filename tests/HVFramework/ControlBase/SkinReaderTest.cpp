// The skin document's reader: attribute kinds, what each element builds and
// how broken documents end.
#include "ControlBase/ControlFactory.h"

#include "FactoryTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace HV;
using velmora::test::Child;
using velmora::test::InSkin;
using velmora::test::ParseSkin;
using velmora::test::SkinRoot;

// One solid colorizer named "c". A part is kept only if it carries an image or names a known
// colorizer, so bodies built here put this first. The failure tests also look "c" up afterwards,
// to show that what came before a broken spot stays loaded.
const char kColorizer[] = R"(<Colorizers><Colorizer Name="c" ColorType="SolidFill" Color="FF000000"/></Colorizers>)";

// Each test gets its own factory through this fixture. Read uses ASSERT_EQ inside a void helper,
// so a failed parse ends only the helper. The test body then goes on, and its later expectations
// report the fallout.
class SkinReader : public ::testing::Test
{
protected:
    // Parses the body; the parse must succeed.
    void Read(const std::string& body) { ASSERT_EQ(ParseSkin(*factory, body), 0) << body; }

    // The only top-level control of the first skin.
    RCPtr<LControlDescriptor> TopControl() const { return Child(*SkinRoot(*factory, 0), 0); }

    // A fresh factory for every test, held by RCPtr, so colorizers, parts, looks and skins defined
    // in one test are never seen by another.
    RCPtr<LControlFactory> factory{new LControlFactory(u"Tandrel")};
};

// Each case is a Width text and the width it must read as. "0x12345" keeps four hex digits, giving
// 0x1234. "0X10" has an upper-case X, so only its decimal prefix "0" counts, giving 0. "0x" and
// "0xg1" have no hex digit and give 0, while "0x7c04" gives 31748. "12px" stops at the letters and
// gives 12, and "abc" has no digits and gives 0.
TEST_F(SkinReader, NumbersTakeFourHexDigitsAfterLowerCaseXElseTheDecimalPrefix)
{
    const struct {
        const char* text;
        std::int32_t width;
    } cases[] = {{"0x12345", 0x1234}, {"0X10", 0}, {"0x", 0}, {"0x7c04", 31748}, {"0x0009", 9},
                 {"9", 9},            {"12px", 12}, {"-3", -3}, {"abc", 0},      {"0xg1", 0}};
    // One Parts section with a part p0, p1, ... per case. Height, Stretch and colorizer "c" are
    // fixed, so only Width varies and no part is dropped for a missing attribute.
    std::string body = kColorizer + std::string("<Parts>");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        body += "<Part Name=\"p" + std::to_string(i) + "\" Width=\"" + cases[i].text +
                "\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"c\"/>";
    Read(body + "</Parts>");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each part is found again by its generated name. ASSERT_TRUE ends the test on a missing
        // part, since its width cannot then be checked.
        const RCPtr<LVisualPartDescriptor> part = factory->FindPart(String(("p" + std::to_string(i)).c_str()));
        ASSERT_TRUE(part) << cases[i].text;
        EXPECT_EQ(part->GetWidth(), cases[i].width) << cases[i].text;
    }
}

// Colours, the alpha modifier (a real), coordinates (wholes) and flags. "0xFF102030" gives all
// four bytes, and the six digits "102030" give alpha 0. The two digits "80" set only alpha,
// 128/255, with black channels, and five digits give 0. For the alpha modifier, "abc" reads 0,
// "0.5x" reads its prefix 0.5, and a missing attribute leaves 1.
TEST_F(SkinReader, RealsWholesFlagsAndColoursReadAsTheirKinds)
{
    Read(std::string(R"(<Colorizers>
        <Colorizer Name="opaque" ColorType="SolidFill" Color="0xFF102030"/>
        <Colorizer Name="noAlpha" ColorType="SolidFill" Color="102030"/>
        <Colorizer Name="alphaOnly" ColorType="SolidFill" Color="80"/>
        <Colorizer Name="fiveDigits" ColorType="SolidFill" Color="12345"/>
      </Colorizers>
      <Parts>
        <Part Name="abc" Width="1" Height="1" ResizeType="Stretch" ColorizerName="opaque" ColorizerAlphaMod="abc"/>
        <Part Name="half" Width="1" Height="1" ResizeType="Stretch" ColorizerName="opaque" ColorizerAlphaMod="0.5x"/>
        <Part Name="none" Width="1" Height="1" ResizeType="Stretch" ColorizerName="opaque"/>
      </Parts>)") +
         InSkin(R"(<SubControl Class="Panel" Name="top"><Skin Name="s">
            <SubControl Class="A" Name="lower" ClipToParent="true" XPositionAbs="12px" IsVisible="1"/>
            <SubControl Class="B" Name="exact" ClipToParent="True" YSizeAbs="-7.9" IsVisible="False"/>
          </Skin></SubControl>)"));

    EXPECT_EQ(factory->FindColorizer(u"opaque")->GetColor().ToARGB(), 0xFF102030u);
    EXPECT_EQ(factory->FindColorizer(u"noAlpha")->GetColor().ToARGB(), 0x00102030u);
    // Compared as a whole ColorT, so the alpha-only colour is checked by its float alpha of
    // 128/255 rather than by packed ARGB.
    EXPECT_EQ(factory->FindColorizer(u"alphaOnly")->GetColor(), ColorT(0, 0, 0, 128.0f / 255.0f));
    EXPECT_EQ(factory->FindColorizer(u"fiveDigits")->GetColor().ToARGB(), 0u);

    // An alpha modifier that does not start with a number reads as 0, not as the default 1 seen on
    // "none".
    EXPECT_EQ(factory->FindPart(u"abc")->GetAlphaModifier(), 0.0f);
    EXPECT_EQ(factory->FindPart(u"half")->GetAlphaModifier(), 0.5f);
    EXPECT_EQ(factory->FindPart(u"none")->GetAlphaModifier(), 1.0f);

    // Axis(0) holds the X rules and Axis(1) the Y rules: XPositionAbs lands in Axis(0).position
    // and YSizeAbs in Axis(1).size.
    const LLayoutDescriptor& lower = *Child(*TopControl(), 0)->GetLayout();
    const LLayoutDescriptor& exact = *Child(*TopControl(), 1)->GetLayout();
    // "True" alone is true: the default (clipped, visible) is overwritten
    // by false for any other text.
    EXPECT_FALSE(lower.GetClipToParent());
    EXPECT_FALSE(lower.GetIsVisible());
    EXPECT_TRUE(exact.GetClipToParent());
    EXPECT_FALSE(exact.GetIsVisible());
    // "12px" reads its number prefix, as widths do, and "-7.9" drops its fraction and reads -7.
    EXPECT_EQ(lower.Axis(0).position.abs, 12.0);
    EXPECT_EQ(exact.Axis(1).size.abs, -7.0);
}

// A colorizer becomes a gradient only when all five gradient attributes are given. "short" lacks
// GradientEndY, so it stays solid with end colour 0 and start 0. A second colorizer under an
// existing name is ignored, and one without Color is not registered at all.
TEST_F(SkinReader, ColorizersArePlainUnlessEveryGradientAttributeIsGiven)
{
    // The five gradient attributes, joined from two adjacent literals and pasted into three
    // colorizers below.
    const std::string gradient = R"(GradientEndColor="FF0000FF" GradientStartX="1" GradientStartY="2" )"
                                 R"(GradientEndX="3" GradientEndY="4")";
    Read(R"(<Colorizers>
        <Colorizer Name="linear" ColorType="LinearGradient" Color="FFFF0000" )" + gradient + R"(/>
        <Colorizer Name="radial" ColorType="RadialGradient" Color="FFFF0000" )" + gradient + R"(/>
        <Colorizer Name="short" ColorType="LinearGradient" Color="FFFF0000" GradientEndColor="FF0000FF"
                   GradientStartX="1" GradientStartY="2" GradientEndX="3"/>
        <Colorizer Name="solid" ColorType="SolidFill" Color="FFFF0000" )" + gradient + R"(/>
        <Colorizer Name="solid" ColorType="SolidFill" Color="FF00FF00"/>
        <Colorizer Name="noColor" ColorType="SolidFill"/>
      </Colorizers>)");

    const RCPtr<LColorizer> linear = factory->FindColorizer(u"linear");
    EXPECT_EQ(linear->GetType(), ColorizerTypeLinearGradient);
    EXPECT_EQ(linear->GetEndColor().ToARGB(), 0xFF0000FFu);
    EXPECT_EQ(linear->GetStartX(), 1);
    EXPECT_EQ(linear->GetEndY(), 4);
    EXPECT_EQ(factory->FindColorizer(u"radial")->GetType(), ColorizerTypeRadialGradient);
    // The incomplete colorizer keeps none of its gradient values, not just its solid type.
    const RCPtr<LColorizer> incomplete = factory->FindColorizer(u"short");
    EXPECT_EQ(incomplete->GetType(), ColorizerTypeSolid);
    EXPECT_EQ(incomplete->GetEndColor().ToARGB(), 0u);
    EXPECT_EQ(incomplete->GetStartX(), 0);
    // The first definition of a name stands.
    EXPECT_EQ(factory->FindColorizer(u"solid")->GetColor().ToARGB(), 0xFFFF0000u);
    // The first "solid" carried every gradient attribute yet stays solid, because its ColorType is
    // SolidFill.
    EXPECT_EQ(factory->FindColorizer(u"solid")->GetType(), ColorizerTypeSolid);
    EXPECT_FALSE(factory->FindColorizer(u"noColor"));
}

// In this document a part survives only with a ResizeType and either ImageFile plus both ImageLocX
// and ImageLocY, or a ColorizerName naming a known colorizer. "unknownColorizer", "emptyImage",
// "noLocation" (no ImageLocY) and "noResize" are dropped. The second "fill" is ignored, so the
// first one stands: 64 by 32, Center.
TEST_F(SkinReader, PartsNeedAnImageOrAKnownColorizer)
{
    Read(std::string(kColorizer) + R"(<Parts>
        <Part Name="image" Width="10" Height="20" ResizeType="Tile" ImageFile="Sheet.PNG" ImageLocX="3"
              ImageLocY="4" ColorizerMaskFile="Mask.PNG" MaskLocX="5" MaskLocY="6"/>
        <Part Name="fill" Width="64" Height="32" ResizeType="Center" ColorizerName="c" ColorizerAlphaMod="0.25"/>
        <Part Name="fill" Width="1" Height="1" ResizeType="Stretch" ColorizerName="c"/>
        <Part Name="unknownColorizer" Width="1" Height="1" ResizeType="Stretch" ColorizerName="nothing"/>
        <Part Name="emptyImage" Width="1" Height="1" ResizeType="Stretch" ImageFile="" ImageLocX="0" ImageLocY="0"/>
        <Part Name="noLocation" Width="1" Height="1" ResizeType="Stretch" ImageFile="a.png" ImageLocX="0"/>
        <Part Name="noResize" Width="1" Height="1" ColorizerName="c"/>
        <Part Name="otherResize" Width="1" Height="1" ResizeType="stretch" ColorizerName="c"/>
      </Parts>)");

    const RCPtr<LVisualPartDescriptor> image = factory->FindPart(u"image");
    ASSERT_TRUE(image);
    // Image names are lower-cased, mask names kept as written.
    EXPECT_EQ(image->GetImage().path, u"sheet.png");
    // Image and mask take their locations from their own attributes. Their width and height come
    // from the part's Width and Height, here 10 and 20.
    EXPECT_EQ(image->GetImage().x, 3);
    EXPECT_EQ(image->GetImage().y, 4);
    EXPECT_EQ(image->GetImage().width, 10);
    EXPECT_EQ(image->GetResizeType(), ResizeTypeTile);
    EXPECT_EQ(image->GetMask().path, u"Mask.PNG");
    EXPECT_EQ(image->GetMask().x, 5);
    EXPECT_EQ(image->GetMask().height, 20);
    // An image part has no colorizer, even though the document defines "c".
    EXPECT_FALSE(image->GetColorizer());

    const RCPtr<LVisualPartDescriptor> fill = factory->FindPart(u"fill");
    // A colorizer part has an empty image path.
    EXPECT_TRUE(fill->GetImage().path.IsEmpty());
    EXPECT_EQ(fill->GetWidth(), 64);
    EXPECT_EQ(fill->GetResizeType(), ResizeTypeCenter);
    EXPECT_EQ(fill->GetAlphaModifier(), 0.25f);
    // The part holds the same colorizer object the factory returns, compared by pointer.
    EXPECT_EQ(fill->GetColorizer(), factory->FindColorizer(u"c"));

    for (const char16_t* name : {u"unknownColorizer", u"emptyImage", u"noLocation", u"noResize"})
        EXPECT_FALSE(factory->FindPart(name)) << velmora::test::Utf8(name);
    // Lower-case "stretch" still gives ResizeTypeStretch, while a missing ResizeType drops the
    // part.
    EXPECT_EQ(factory->FindPart(u"otherResize")->GetResizeType(), ResizeTypeStretch);
}

// Each Offset attribute that is present sets its edge bit whatever its value, even 0 or negative:
// Left 1, Top 2, Right 4, Bottom 8. Width and Height count only above zero. Left, Top and Bottom
// give 1 + 2 + 8 = 11, with Width 2 kept. Top and Right give 2 + 4 = 6; there Width 0 is not kept
// but Height 5 is. No offsets give 0.
TEST_F(SkinReader, NonClientPartsGetAnEdgeBitPerOffsetAndAnExtentAboveZero)
{
    const struct {
        const char* attributes;
        std::int32_t mask;
        bool hasWidth;
        bool hasHeight;
    } cases[] = {
        {R"(OffsetLeft="1")", 1, false, false},
        {R"(OffsetTop="0")", 2, false, false},
        {R"(OffsetRight="-2")", 4, false, false},
        {R"(OffsetBottom="3")", 8, false, false},
        {R"(OffsetLeft="0" OffsetTop="10" OffsetBottom="-12" Width="2")", 11, true, false},
        {R"(OffsetTop="0" OffsetRight="0" Width="0" Height="5")", 6, false, true},
        {R"(Width="-1" Height="0")", 0, false, false},
    };
    // Every case refers to part "p", the one part defined below, so the placements differ only by
    // their attributes.
    std::string look = "<Looks><Look Name=\"l\"><NonClientParts>";
    for (const auto& c : cases)
        look += std::string("<NonClientPart Name=\"p\" ") + c.attributes + "/>";
    // A non-client part naming no defined part. It must be dropped, which the count check below
    // relies on.
    look += "<NonClientPart Name=\"unknown\" OffsetLeft=\"1\"/></NonClientParts></Look></Looks>";
    Read(std::string(kColorizer) +
         R"(<Parts><Part Name="p" Width="1" Height="1" ResizeType="Tile" ColorizerName="c"/></Parts>)" + look);

    const auto& parts = factory->FindLook(u"l")->GetNonClientParts();
    // The count equals the cases alone, so "unknown" was skipped and the rest kept in document
    // order; index i matches cases[i].
    ASSERT_EQ(parts.GetCount(), std::size(cases));
    for (std::uint32_t i = 0; i < parts.GetCount(); ++i) {
        const DockedPartPlacement& placement = (*parts.GetAt(i))->GetPlacement();
        EXPECT_EQ(placement.edgeMask, cases[i].mask) << cases[i].attributes;
        EXPECT_EQ(placement.hasWidth, cases[i].hasWidth) << cases[i].attributes;
        EXPECT_EQ(placement.hasHeight, cases[i].hasHeight) << cases[i].attributes;
    }
    // Index 4 is the fifth case. Its offsets and width are kept as written, including the negative
    // bottom.
    const DockedPartPlacement& fifth = (*parts.GetAt(4))->GetPlacement();
    EXPECT_EQ(fifth.top, 10);
    EXPECT_EQ(fifth.bottom, -12);
    EXPECT_EQ(fifth.width, 2);
}

// A look gets text only when TextProperties carries all eleven attributes and its foreground part
// is known. It gets a client part only with all four offsets and a known part.
TEST_F(SkinReader, ClientPartsAndTextNeedEveryAttributeAndKnownParts)
{
    // The eleven text attributes; the last, TextForegroundPart, names the one defined part "p".
    const std::vector<std::string> text = {
        R"(TextLeftRel="0")",   R"(TextLeftAbs="4")",    R"(TextRightRel="1")", R"(TextRightAbs="-4")",
        R"(TextHAlign="0.5")",  R"(TextTopRel="0")",     R"(TextTopAbs="1")",   R"(TextBottomRel="1")",
        R"(TextBottomAbs="-1")", R"(TextVAlign="0.25")", R"(TextForegroundPart="p")"};
    std::string looks = "<Looks>";
    // One look with everything, then one per missing text attribute.
    looks += R"(<Look Name="whole"><ClientPart Name="p" OffsetLeft="10" OffsetTop="10" OffsetRight="-10" )"
             R"(OffsetBottom="-12"/><TextProperties)";
    for (const std::string& attribute : text)
        looks += " " + attribute;
    looks += "/></Look>";
    // Looks missing0 to missing10, each with every text attribute except the one at its own index.
    for (std::size_t missing = 0; missing < text.size(); ++missing) {
        looks += "<Look Name=\"missing" + std::to_string(missing) + "\"><TextProperties";
        for (std::size_t i = 0; i < text.size(); ++i)
            if (i != missing)
                looks += " " + text[i];
        looks += "/></Look>";
    }
    // "noOffset" lacks OffsetBottom. "unknownPart" has all four offsets but names part "x", and
    // its text has ten attributes plus TextForegroundPart "x".
    looks += R"(<Look Name="noOffset"><ClientPart Name="p" OffsetLeft="0" OffsetTop="0" OffsetRight="0"/></Look>)"
             R"(<Look Name="unknownPart"><ClientPart Name="x" OffsetLeft="0" OffsetTop="0" OffsetRight="0" )"
             R"(OffsetBottom="0"/><TextProperties )";
    // The bound i + 1 < size leaves out the last attribute, TextForegroundPart="p", which is
    // replaced by the unknown "x" below.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        looks += " " + text[i];
    looks += R"( TextForegroundPart="x"/></Look></Looks>)";
    Read(std::string(kColorizer) +
         R"(<Parts><Part Name="p" Width="1" Height="1" ResizeType="Tile" ColorizerName="c"/></Parts>)" + looks);

    const RCPtr<LLookDescriptor> whole = factory->FindLook(u"whole");
    const DockedPartPlacement& client = whole->GetClientPart()->GetPlacement();
    // All four offsets are present: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(client.edgeMask, 15);
    EXPECT_EQ(client.right, -10);
    EXPECT_EQ(client.bottom, -12);
    EXPECT_FALSE(client.hasWidth);
    ASSERT_TRUE(whole->HasText());
    EXPECT_EQ(whole->GetTextProperties().rightAbs, -4);
    EXPECT_EQ(whole->GetTextProperties().vAlign, 0.25f);
    EXPECT_EQ(whole->GetTextForegroundPart(), factory->FindPart(u"p"));
    // Each look with one missing attribute has no text; the streamed attribute names the case that
    // failed.
    for (std::size_t missing = 0; missing < text.size(); ++missing)
        EXPECT_FALSE(factory->FindLook(String(("missing" + std::to_string(missing)).c_str()))->HasText())
            << text[missing];
    EXPECT_FALSE(factory->FindLook(u"noOffset")->GetClientPart());
    // An unknown part name drops the client part, and an unknown foreground part drops the text.
    EXPECT_FALSE(factory->FindLook(u"unknownPart")->GetClientPart());
    EXPECT_FALSE(factory->FindLook(u"unknownPart")->HasText());
}

// A second look "a" and a nameless look leave the first "a" in place. List "three" has three
// slots: Index 0 gets "a" and 2 gets "b". Indexes 3 and -1 fall outside 0..2 and are skipped, and
// "unknown" at 1 leaves that slot empty. The second "three", with five slots, is ignored. A list
// without NumLooks is not registered, and "0x0010" reads 16 by the number rule.
TEST_F(SkinReader, LookListsKeepTheirFirstDefinitionAndFillOnlyIndexesInRange)
{
    Read(R"(<Looks><Look Name="a"/><Look Name="b"/><Look Name="a"/><Look/></Looks>
      <LookLists>
        <LookList Name="three" NumLooks="3">
          <Look Name="a" Index="0"/><Look Name="b" Index="2"/><Look Name="a" Index="3"/>
          <Look Name="a" Index="-1"/><Look Name="unknown" Index="1"/>
        </LookList>
        <LookList Name="three" NumLooks="5"><Look Name="b" Index="0"/></LookList>
        <LookList Name="noCount"/>
        <LookList Name="hex" NumLooks="0x0010"/>
      </LookLists>)");

    const RCPtr<LookList> three = factory->FindLookList(u"three");
    ASSERT_EQ(three->GetCount(), 3u);
    // Slots hold the factory's own look objects, compared by pointer through GetAt.
    EXPECT_EQ(*three->GetAt(0), factory->FindLook(u"a"));
    EXPECT_FALSE(*three->GetAt(1));
    EXPECT_EQ(*three->GetAt(2), factory->FindLook(u"b"));
    EXPECT_FALSE(factory->FindLookList(u"noCount"));
    EXPECT_EQ(factory->FindLookList(u"hex")->GetCount(), 16u);
}

// Font attributes written on a SubControl land in that control's skin. FontStyle "0x2" reads 2 and
// FontSize "11.5" keeps its fraction. FontSizeIsRelative without FontSize is dropped, leaving size
// 0, an empty face and style -1. An unknown LookList name leaves the skin without a list.
TEST_F(SkinReader, LookListsOfControlsAndTheirFonts)
{
    Read(R"(<Looks><Look Name="a"/></Looks><LookLists><LookList Name="one" NumLooks="1"><Look Name="a" Index="0"/>
      </LookList></LookLists>)" +
         InSkin(R"(<SubControl Class="Panel" Name="top" FontName="Arial" FontSize="11.5" FontStyle="0x2"
                       FontInheritsFromParent="True" FontSizeIsRelative="True">
                     <Skin Name="s" LookList="one">
                       <SubControl Class="Label" Name="relativeWithoutSize" FontSizeIsRelative="True"><Skin Name="t"
                         LookList="missing"/></SubControl>
                       <SubControl Class="Label" Name="plain"><Skin Name="u"/>
                         <LookList Name="one" NumLooks="1"/></SubControl>
                     </Skin></SubControl>)"));

    // Skin "s" names look list "one" in its LookList attribute, so its pointer equals the
    // factory's list.
    const LSkinDescriptor& top = *TopControl()->GetSkin();
    EXPECT_EQ(top.GetName(), u"s");
    EXPECT_EQ(top.GetLookList(), factory->FindLookList(u"one"));
    EXPECT_EQ(top.GetFontFace(), u"Arial");
    EXPECT_EQ(top.GetFontSize(), 11.5f);
    EXPECT_EQ(top.GetFontStyle(), 2);
    EXPECT_TRUE(top.GetFontInheritsFromParent());
    EXPECT_TRUE(top.GetFontSizeIsRelative());

    const LSkinDescriptor& relative = *Child(*TopControl(), 0)->GetSkin();
    EXPECT_EQ(relative.GetFontSize(), 0.0f);
    EXPECT_FALSE(relative.GetFontSizeIsRelative());
    EXPECT_TRUE(relative.GetFontFace().IsEmpty());
    EXPECT_EQ(relative.GetFontStyle(), -1);
    EXPECT_FALSE(relative.GetLookList());
    // A look list met inside a control with a skin becomes that skin's, even
    // when the list was defined before.
    EXPECT_EQ(Child(*TopControl(), 1)->GetSkin()->GetLookList(), factory->FindLookList(u"one"));
}

// "Parent" and "Screen" both give the parent kind, and "Client" and "Active Window" give the
// client kind. "Self" gives a named position but the self size. Every other text, lower-case
// "parent" included, is a named reference that keeps the text as its name.
TEST_F(SkinReader, PositionAndSizeReferencesByText)
{
    const struct {
        const char* text;
        PositionReference position;
        SizeReference size;
        bool named;
    } cases[] = {
        {"Parent", PositionReferenceParent, SizeReferenceParent, false},
        {"Screen", PositionReferenceParent, SizeReferenceParent, false},
        {"Client", PositionReferenceClient, SizeReferenceClient, false},
        {"Active Window", PositionReferenceClient, SizeReferenceClient, false},
        {"Self", PositionReferenceNamed, SizeReferenceSelf, true},
        {"buttonOk", PositionReferenceNamed, SizeReferenceNamed, true},
        {"parent", PositionReferenceNamed, SizeReferenceNamed, true},
    };
    std::string controls;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string text = cases[i].text;
        // Each control uses the same text for X position, Y size, X minimum and Y maximum. The
        // fixed X minimum values must read the same whatever the reference.
        controls += "<SubControl Class=\"C\" Name=\"c" + std::to_string(i) + "\" XPositionToControl=\"" + text +
                    "\" YSizeToControl=\"" + text + "\" XMinSizeToControl=\"" + text + "\" YMaxSizeToControl=\"" +
                    text + "\" XMinSizeAbs=\"5\" XMinSizeRel=\"0.5\"/>";
    }
    Read(InSkin("<SubControl Class=\"Panel\" Name=\"top\"><Skin Name=\"s\">" + controls + "</Skin></SubControl>"));

    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const LLayoutDescriptor& layout = *Child(*TopControl(), i)->GetLayout();
        const String text(cases[i].text);
        EXPECT_EQ(layout.Axis(0).position.kind, cases[i].position) << cases[i].text;
        // A name is kept only for named references. For "Self", the position keeps the name, but
        // the size, being self, does not.
        EXPECT_EQ(layout.Axis(0).position.name == text, cases[i].position == PositionReferenceNamed)
            << cases[i].text;
        EXPECT_EQ(layout.Axis(1).size.kind, cases[i].size) << cases[i].text;
        EXPECT_EQ(layout.Axis(1).size.name == text, cases[i].size == SizeReferenceNamed) << cases[i].text;
        const bool self = text == u"Self";
        // The X minimum and Y maximum get a reference for every text except "Self", parent and
        // client included.
        EXPECT_EQ(layout.Axis(0).minimum.hasReference, !self) << cases[i].text;
        EXPECT_EQ(layout.Axis(1).maximum.hasReference, !self) << cases[i].text;
        EXPECT_EQ(layout.Axis(0).minimum.abs, 5.0);
        EXPECT_EQ(layout.Axis(0).minimum.rel, 0.5f);
        // Untouched rules keep their defaults.
        EXPECT_EQ(layout.Axis(1).position.kind, PositionReferenceClient);
        EXPECT_EQ(layout.Axis(0).size.abs, 16.0);
    }
}

// The same attributes go on the top-level control and on a nested one; only tab stop, visibility
// and Y overflow differ. LayoutOrder "0x10" reads 16.
TEST_F(SkinReader, LayoutAttributesOfTopLevelAndNestedControls)
{
    // One shared attribute set. TextOverflowYType is added separately so the two controls can
    // differ.
    const char attributes[] = R"(ClipToParent="False" Z_Order="3" TabStop="5" IsVisible="False" LayoutOrder="0x10"
        XPlacementAnchor="0.5" YIsDocked="True" XPositionRel="0.25" YPositionAbs="-4" XSizeRel="1" XSizeAbs="-8"
        YMaxSizeRel="2" YMaxSizeAbs="300" TextDecoration="Underline" TextOverflowXType="Wrap")";
    Read(InSkin(std::string("<SubControl Class=\"Panel\" Name=\"top\" ") + attributes +
                " TextOverflowYType=\"Wrap\"><Skin Name=\"s\"><SubControl Class=\"Label\" Name=\"nested\" " +
                attributes + " TextOverflowYType=\"Expand\"/></Skin></SubControl>"));

    const LLayoutDescriptor& top = *TopControl()->GetLayout();
    const LLayoutDescriptor& nested = *Child(*TopControl(), 0)->GetLayout();
    for (const LLayoutDescriptor* layout : {&top, &nested}) {
        EXPECT_FALSE(layout->GetClipToParent());
        EXPECT_EQ(layout->GetZOrder(), 3);
        EXPECT_EQ(layout->GetLayoutOrder(), 16);
        EXPECT_EQ(layout->Axis(0).position.anchor, 0.5f);
        EXPECT_TRUE(layout->Axis(1).position.docked);
        // Docking is per axis: YIsDocked leaves X undocked.
        EXPECT_FALSE(layout->Axis(0).position.docked);
        EXPECT_EQ(layout->Axis(0).position.rel, 0.25f);
        EXPECT_EQ(layout->Axis(1).position.abs, -4.0);
        EXPECT_EQ(layout->Axis(0).size.rel, 1.0f);
        EXPECT_EQ(layout->Axis(0).size.abs, -8.0);
        EXPECT_EQ(layout->Axis(1).maximum.rel, 2.0f);
        EXPECT_EQ(layout->Axis(1).maximum.abs, 300.0);
        EXPECT_EQ(layout->GetTextDecoration(), u"Underline");
        EXPECT_EQ(layout->Axis(0).overflow, TextOverflowWrap);
    }
    // A window's own control takes neither tab stop nor visibility from the
    // document; and Y never wraps.
    EXPECT_TRUE(top.GetIsVisible());
    EXPECT_EQ(top.GetTabStop(), 0);
    // The top control's "Wrap" for Y ends as Clip, while the nested control keeps "Expand".
    EXPECT_EQ(top.Axis(1).overflow, TextOverflowClip);
    EXPECT_FALSE(nested.GetIsVisible());
    EXPECT_EQ(nested.GetTabStop(), 5);
    EXPECT_EQ(nested.Axis(1).overflow, TextOverflowExpand);
}

// Children are read in document order and end sorted by LayoutOrder, so 2, 0, 1 become 0, 1, 2.
// The failure test below shows that the sort comes at the element's end tag.
TEST_F(SkinReader, ChildrenEndSortedByLayoutOrder)
{
    Read(InSkin(R"(<SubControl Class="Panel" Name="top"><Skin Name="s">
        <SubControl Class="C" Name="two" LayoutOrder="2"/>
        <SubControl Class="C" Name="zero" LayoutOrder="0"/>
        <SubControl Class="C" Name="one" LayoutOrder="1"/>
      </Skin></SubControl>)"));
    const RCPtr<LControlDescriptor> top = TopControl();
    ASSERT_EQ(top->GetChildren().GetCount(), 3u);
    EXPECT_EQ(Child(*top, 0)->GetControlName(), u"zero");
    EXPECT_EQ(Child(*top, 1)->GetControlName(), u"one");
    EXPECT_EQ(Child(*top, 2)->GetControlName(), u"two");
    // Each child points back to its parent, the same object TopControl holds.
    EXPECT_EQ(Child(*top, 2)->GetParent(), top.Get());
}

// PrepareSkinParse and ParseXML are called directly rather than through ParseSkin. Each Skin
// element gets its own root of class "Application", named from the Application element and without
// a parent. Font attributes on a Skin element go to that root's skin.
TEST_F(SkinReader, TwoSkinsMakeTwoApplicationRootsAndTheFirstStaysCurrent)
{
    factory->PrepareSkinParse();
    const std::string document = R"(<Root><Application Name="Renamed"/><Skins>
        <Skin Name="Default" FontName="Tahoma" FontSize="8" FontStyle="1"><SubControl Class="A" Name="main"/></Skin>
        <Skin><SubControl Class="A" Name="main"/><SubControl Class="B" Name="other"/></Skin>
      </Skins></Root>)";
    // ParseXML takes the bytes and their length, and returns 0 on success.
    ASSERT_EQ(factory->ParseXML(document.data(), static_cast<std::uint32_t>(document.size())), 0);
    ASSERT_EQ(factory->GetSkins().GetCount(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(SkinRoot(*factory, i)->GetClassName(), u"Application");
        EXPECT_EQ(SkinRoot(*factory, i)->GetControlName(), u"Renamed");
        EXPECT_EQ(SkinRoot(*factory, i)->GetParent(), nullptr);
    }
    EXPECT_EQ(SkinRoot(*factory, 0)->GetSkin()->GetFontFace(), u"Tahoma");
    EXPECT_EQ(SkinRoot(*factory, 0)->GetSkin()->GetFontStyle(), 1);
    // A Skin without Name leaves the root's skin name empty.
    EXPECT_TRUE(SkinRoot(*factory, 1)->GetSkin()->GetName().IsEmpty());
    // ParseXML alone leaves the last skin read current.
    EXPECT_EQ(factory->GetCurrentSkinIndex(), 1);
    // Lookup by name finds "other", a child of the second root, as the very object held there.
    EXPECT_EQ(factory->FindControlDescriptor(u"other"), Child(*SkinRoot(*factory, 1), 1));
}

// Only the last piece of character data in each CreateParam is kept. The line break splits "first
// line" from "second line", and the &amp; reference splits "before" from "after".
TEST_F(SkinReader, CreateParametersKeepTheLastChunkOfEachValue)
{
    Read(InSkin(R"(<SubControl Class="ComboBox" Name="combo"><Skin Name="s"/><CreateParamList>
        <CreateParam ID="Items">first line
second line</CreateParam>
        <CreateParam ID="Plain">value</CreateParam>
        <CreateParam ID="Reference">before&amp;after</CreateParam>
        <CreateParam>no id</CreateParam>
      </CreateParamList></SubControl>)"));

    // The create parameters are a string table held by the control.
    const RCPtr<LStringTable> params = TopControl()->GetCreateParams();
    ASSERT_TRUE(params);
    String text;
    ASSERT_TRUE(params->GetString(u"Items", text));
    EXPECT_EQ(text, u"second line");
    ASSERT_TRUE(params->GetString(u"Plain", text));
    EXPECT_EQ(text, u"value");
    ASSERT_TRUE(params->GetString(u"Reference", text));
    EXPECT_EQ(text, u"after");
    // GetEntries fills an array with every stored entry. The count of three shows that the
    // CreateParam without ID was not stored.
    HV::Array<StringTableEntry> entries;
    params->GetEntries(entries);
    EXPECT_EQ(entries.GetCount(), 3u);
}

// LoadStringTables with two absent documents still returns 0 and sets the locale id to 0x0011.
// Translations then take effect only after a FontLocale with that id. "Ignored", which comes
// before any FontLocale, and "German", under 0x0007, are not used. Under 0x0011 the first
// translation of "Arial" wins over "Second".
TEST_F(SkinReader, FontTranslationsApplyForTheLocaleOfTheLastStringPass)
{
    // Both documents missing: the one pass that counts is the user's locale.
    ASSERT_EQ(factory->LoadStringTables(u"::NO_SUCH_STRINGS", u"::NO_SUCH_FRAMEWORK", 0x0011), 0);
    ASSERT_EQ(factory->GetLocaleId(), 0x0011u);
    Read(R"(<Skins>
        <Skin Name="First">
          <FontXLat Name="Arial" XLat="Ignored"/>
          <FontLocale LCID="0x0007"/><FontXLat Name="Arial" XLat="German"/>
          <FontLocale LCID="0x0011"/><FontXLat Name="Arial" XLat="MS Gothic"/><FontXLat Name="Arial" XLat="Second"/>
          <FontXLat Name="Tahoma"/>
          <SubControl Class="A" Name="translated" FontName="Arial"><Skin Name="s"/></SubControl>
          <SubControl Class="A" Name="emptied" FontName="Tahoma"><Skin Name="s"/></SubControl>
          <SubControl Class="A" Name="rewritten" FontName="Verdana"><Skin Name="s"/>
            <FontXLat Name="Verdana" XLat="Meiryo"/></SubControl>
        </Skin>
        <Skin Name="Second">
          <SubControl Class="A" Name="untranslated" FontName="Arial"><Skin Name="s"/></SubControl>
        </Skin></Skins>)");

    const RCPtr<LControlDescriptor> first = SkinRoot(*factory, 0);
    // The first translation of "Arial" under the matching locale.
    EXPECT_EQ(Child(*first, 0)->GetSkin()->GetFontFace(), u"MS Gothic");
    // "Tahoma" has a FontXLat without XLat, so its face becomes empty.
    EXPECT_TRUE(Child(*first, 1)->GetSkin()->GetFontFace().IsEmpty());
    // A FontXLat inside a control, read after that control's Skin, still rewrites that skin's
    // face.
    EXPECT_EQ(Child(*first, 2)->GetSkin()->GetFontFace(), u"Meiryo");
    // A new top-level skin starts with no translations.
    EXPECT_EQ(Child(*SkinRoot(*factory, 1), 0)->GetSkin()->GetFontFace(), u"Arial");
    // The second skin has no translations, so after parsing, "Arial" maps to itself.
    EXPECT_EQ(factory->TranslateFontName(u"Arial"), u"Arial");
}

// An empty body is first read through ParseSkin. A bare "<Only/>" passed to ParseXML after
// PrepareSkinParse then returns 0, leaving no skins and no control to find.
TEST_F(SkinReader, ADocumentWithOnlyARootLoadsNothing)
{
    Read("");
    factory->PrepareSkinParse();
    EXPECT_EQ(factory->ParseXML("<Only/>", 0), 0);
    EXPECT_EQ(factory->GetSkins().GetCount(), 0u);
    EXPECT_FALSE(factory->FindControlDescriptor(u"anything"));
}

// --- Broken documents ---------------------------------------------------------

TEST_F(SkinReader, MalformedDocumentsFailWithTheParsersMessageAndKeepWhatCameBefore)
{
    const struct {
        const char* document;
        const char* message;
        std::uint32_t line;
    } cases[] = {
        {"<Root>\n<Colorizers><Colorizer Name=\"c\" ColorType=\"SolidFill\" Color=\"FF000000\"/>\n<Oops></Root>",
         "mismatched tag", 3},
        {"<Root>\n<Colorizers><Colorizer Name=\"c\" ColorType=\"SolidFill\" Color=\"FF000000\"/>\n\n<Part",
         "unclosed token", 4},
        {"<Root><Colorizer Name=\"c\" ColorType=\"SolidFill\" Color=\"FF000000\"/>", "no element found", 1},
        {"<Root><Colorizer Name=\"c\" ColorType=\"SolidFill\" Color=\"FF000000\"/>\n&undefined;</Root>",
         "undefined entity", 2},
    };
    for (const auto& c : cases) {
        // A new factory per case, so each colorizer check sees only that case's document.
        RCPtr<LControlFactory> reader(new LControlFactory(u"App"));
        reader->PrepareSkinParse();
        // A malformed document makes ParseXML return E_FAIL instead of 0.
        EXPECT_EQ(reader->ParseXML(c.document, static_cast<std::uint32_t>(std::strlen(c.document))), E_FAIL)
            << c.document;
        EXPECT_EQ(velmora::test::Utf8(reader->GetLastParseError()), c.message) << c.document;
        EXPECT_EQ(reader->GetLastParseErrorLine(), c.line) << c.document;
        EXPECT_TRUE(reader->FindColorizer(u"c")) << c.document;
    }
}

// A SubControl missing Class or Name aborts the parse with "parsing aborted". Everything before it
// stays, with "two" and "zero" in document order, unsorted. The nested "after", the top-level
// "afterTop" and the trailing colorizer are never read.
TEST_F(SkinReader, ABadSubControlStopsTheParseAndKeepsTheDescriptorsBeforeIt)
{
    for (const char* bad : {R"(<SubControl Name="noClass"/>)", R"(<SubControl Class="NoName"/>)"}) {
        RCPtr<LControlFactory> reader(new LControlFactory(u"App"));
        // The bad element sits on the body's fourth line, the line the error reports. kColorizer
        // is appended last, so its absence shows where reading stopped.
        const std::string body = InSkin(std::string(R"(<SubControl Class="Panel" Name="top"><Skin Name="s">
            <SubControl Class="C" Name="two" LayoutOrder="2"/>
            <SubControl Class="C" Name="zero" LayoutOrder="0"/>
            )") + bad + "\n" + R"(<SubControl Class="C" Name="after"/></Skin></SubControl>)" +
                                     R"(<SubControl Class="C" Name="afterTop"/>)") +
                                 std::string(kColorizer);
        EXPECT_EQ(ParseSkin(*reader, body), E_FAIL) << bad;
        EXPECT_EQ(velmora::test::Utf8(reader->GetLastParseError()), "parsing aborted");
        EXPECT_EQ(reader->GetLastParseErrorLine(), 4u);
        const RCPtr<LControlDescriptor> top = Child(*SkinRoot(*reader, 0), 0);
        // Nothing after the bad element was read, and its end tag (which the
        // parser still delivers) did not sort the children.
        ASSERT_EQ(top->GetChildren().GetCount(), 2u);
        EXPECT_EQ(Child(*top, 0)->GetControlName(), u"two");
        EXPECT_EQ(Child(*top, 1)->GetControlName(), u"zero");
        // Only "top" is under the root, because "afterTop" was never read.
        EXPECT_EQ(SkinRoot(*reader, 0)->GetChildren().GetCount(), 1u);
        EXPECT_FALSE(reader->FindColorizer(u"c"));
    }
}

// The start-element step is called directly with a SubControl that has Class but no Name. It must
// throw std::runtime_error with a message beginning with the given text; rfind(..., 0) == 0 is the
// prefix test.
TEST_F(SkinReader, TheStartStepRaisesTheBadSubcontrolError)
{
    // Runs after a successful Read, and PrepareSkinParse is called again before the direct step,
    // the order kept before every parse here.
    Read(InSkin(""));
    factory->PrepareSkinParse();
    // XmlAttributes takes a flat name, value list ended by nullptr: here one attribute, Class =
    // "Label".
    const char* noName[] = {"Class", "Label", nullptr};
    try {
        factory->XMLStartElement("SubControl", XmlAttributes(noName));
        // Reached only if no exception was thrown.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("Runtime Error : Bad Subcontrol Element : HV::LControlFactory::XMLStartElement", 0),
                  0u)
            << message;
    }
}

// Each of these ends the parse. NumLooks 70000 is above 65535, -1 is negative, and 99999999999
// does not fit an int. A SubControl outside any Skin fails too. In every case the leading
// colorizer stays, the following Look is not read, and the list is not registered.
TEST_F(SkinReader, BrokenInputThatCouldHarmTheProcessEndsTheParse)
{
    const struct {
        const char* body;
        const char* what;
    } cases[] = {
        {R"(<LookLists><LookList Name="huge" NumLooks="70000"/></LookLists>)", "count above 65535"},
        {R"(<LookLists><LookList Name="huge" NumLooks="-1"/></LookLists>)", "negative count"},
        {R"(<LookLists><LookList Name="huge" NumLooks="99999999999"/></LookLists>)", "count beyond int"},
        {R"(<SubControl Class="Panel" Name="orphan"/>)", "control outside every skin"},
    };
    for (const auto& c : cases) {
        RCPtr<LControlFactory> reader(new LControlFactory(u"App"));
        EXPECT_EQ(ParseSkin(*reader, std::string(kColorizer) + c.body + R"(<Looks><Look Name="after"/></Looks>)"),
                  E_FAIL)
            << c.what;
        EXPECT_TRUE(reader->FindColorizer(u"c")) << c.what;
        EXPECT_FALSE(reader->FindLook(u"after")) << c.what;
        EXPECT_FALSE(reader->FindLookList(u"huge")) << c.what;
    }
}

// `depth` controls, each the only child of the one before.
std::string NestedControls(int depth)
{
    // For depth 2, open gives n0 then n1, each with its Skin, and close gives two pairs of end
    // tags. The controls therefore nest rather than sit side by side.
    std::string open;
    std::string close;
    for (int level = 0; level < depth; ++level) {
        open += "<SubControl Class=\"Panel\" Name=\"n" + std::to_string(level) + "\"><Skin Name=\"s\">";
        close += "</Skin></SubControl>";
    }
    return open + close;
}

// Counts steps down the first-child chain until a control has no children. With the root above n0
// to n255 this gives 256, because only the levels below the root are counted.
int ChainDepth(const LControlDescriptor& root)
{
    int depth = 0;
    for (const LControlDescriptor* control = &root; control->GetChildren().GetCount() > 0;
         control = Child(*control, 0).Get())
        ++depth;
    return depth;
}

// Every walk of a control tree goes down one call per level: a document
// nesting its controls past the limit ends there, and the levels read before
// stay (and are released without running out of stack).
TEST_F(SkinReader, ControlsNestAtMost256Deep)
{
    // The limit the reader keeps; the document below uses exactly that many levels.
    ASSERT_EQ(LControlFactory::kMaxControlDepth, 256u);
    // All 256 levels are accepted.
    Read(InSkin(NestedControls(256)));
    EXPECT_EQ(ChainDepth(*SkinRoot(*factory, 0)), 256);
    // One level past the limit and a far deeper document fail the same way. The colorizer before
    // stays, the Look after is not read, and exactly 256 levels remain.
    for (int depth : {257, 20000}) {
        SCOPED_TRACE(depth);
        RCPtr<LControlFactory> reader(new LControlFactory(u"App"));
        EXPECT_EQ(ParseSkin(*reader, kColorizer + InSkin(NestedControls(depth)) + R"(<Looks><Look Name="after"/></Looks>)"),
                  E_FAIL);
        EXPECT_TRUE(reader->FindColorizer(u"c"));
        EXPECT_FALSE(reader->FindLook(u"after"));
        EXPECT_EQ(ChainDepth(*SkinRoot(*reader, 0)), 256);
    }
}

// Random edits are made to a valid document that uses every element kind. Each result, parsed as a
// skin and again as a string table, must return 0 or E_FAIL. The fixed seed makes every run the
// same, so a failure can be repeated.
TEST_F(SkinReader, MutatedDocumentsParseOrFailCleanly)
{
    const std::string valid = std::string("<Root>") + kColorizer +
                              R"(<Parts><Part Name="p" Width="0x10" Height="8" ResizeType="Tile" ColorizerName="c"/>
        </Parts><Looks><Look Name="l"><ClientPart Name="p" OffsetLeft="1" OffsetTop="1" OffsetRight="-1"
        OffsetBottom="-1"/><TextProperties TextLeftRel="0" TextLeftAbs="4" TextRightRel="1" TextRightAbs="-4"
        TextHAlign="0.5" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0" TextVAlign="0.5"
        TextForegroundPart="p"/></Look></Looks><LookLists><LookList Name="ll" NumLooks="2"><Look Name="l"
        Index="1"/></LookList></LookLists><Skins><Skin Name="s"><SubControl Class="A" Name="a" LayoutOrder="1">
        <Skin Name="t" LookList="ll"><SubControl Class="B" Name="b" XSizeToControl="a"/></Skin><CreateParamList>
        <CreateParam ID="x">1</CreateParam></CreateParamList></SubControl></Skin></Skins></Root>)";
    // The bytes used for edits. sizeof alphabet - 1 leaves out the terminating NUL, so a NUL is
    // never written in.
    const char alphabet[] = "<>/=\"& x0Name\n\xff";
    std::mt19937 random(20261215);
    for (int run = 0; run < 400; ++run) {
        std::string document = valid;
        // One to four edits per run.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits && !document.empty(); ++edit) {
            // at is in range, because the loop stops once the document is empty.
            const std::size_t at = random() % document.size();
            switch (random() % 4) {
            case 0: document[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
            // erase clamps the count at the string's end, so removing up to eight bytes near the
            // end stays in bounds.
            case 1: document.erase(at, 1 + random() % 8); break;
            case 2: document.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
            // Truncation may empty the document, which ends the edit loop.
            default: document.resize(at); break;
            }
        }
        RCPtr<LControlFactory> reader(new LControlFactory(u"App"));
        reader->PrepareSkinParse();
        // An empty document is never passed to ParseXML and counts as a failure.
        const HRESULT skin =
            document.empty() ? E_FAIL : reader->ParseXML(document.data(), static_cast<std::uint32_t>(document.size()));
        EXPECT_TRUE(skin == 0 || skin == E_FAIL) << document;
        // The same bytes are parsed again, now prepared as a string-table parse, and must also end
        // in 0 or E_FAIL.
        reader->PrepareStringTableParse(9);
        const HRESULT strings =
            document.empty() ? E_FAIL : reader->ParseXML(document.data(), static_cast<std::uint32_t>(document.size()));
        EXPECT_TRUE(strings == 0 || strings == E_FAIL) << document;
    }
}

} // namespace
