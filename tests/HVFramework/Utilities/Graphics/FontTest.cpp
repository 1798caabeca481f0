/*
 * Tests LFont's registry and its lazy metrics. GetOrCreate gives back one shared font for each
 * face, size and style, matching the face without regard to case and the size exactly.
 * ReleaseInternalReferences takes a font out of the registry. Height, ascent and descent stay
 * unmeasured (height -1) until an application's measurement renderer supplies them, and after that
 * they are kept.
 */
#include "Utilities/Graphics/Font.h"

#include "Renderer/D3D9Renderer.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

namespace {

using HV::ConstRCPtr;
using HV::LFont;

// sameFont says whether this face, size and style must give back the very font made for Verdana at
// 15.75 with style 1.
struct LookupCase
{
    const char* name;
    const char16_t* face;
    float size;
    int style;
    bool sameFont;
};

class FontLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(FontLookup, SharesOneFontPerFaceSizeAndStyle)
{
    const ConstRCPtr<LFont> base = LFont::GetOrCreate(u"Verdana", 15.75f, 1);
    const ConstRCPtr<LFont> other = LFont::GetOrCreate(GetParam().face, GetParam().size, GetParam().style);
    // Identity and value comparison must agree: the same object when shared, and unequal fonts
    // otherwise.
    EXPECT_EQ(other == base, GetParam().sameFont);
    EXPECT_EQ(*other != *base, !GetParam().sameFont);
}

// NearlyTheSameSize uses a float one step away from 15.75, so sizes are matched exactly rather
// than within a tolerance.
INSTANTIATE_TEST_SUITE_P(Cases, FontLookup,
                         testing::Values(LookupCase{"SameTriple", u"Verdana", 15.75f, 1, true},
                                         LookupCase{"FaceInOtherCase", u"vERDANA", 15.75f, 1, true},
                                         LookupCase{"OtherStyle", u"Verdana", 15.75f, 0, false},
                                         LookupCase{"NearlyTheSameSize", u"Verdana", 15.7500019f, 1, false},
                                         LookupCase{"OtherFace", u"Tahoma", 15.75f, 1, false}),
                         [](const testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

TEST(Font, NewFontsTakeConsecutiveUniqueIDsAndStayRegistered)
{
    const ConstRCPtr<LFont> a = LFont::GetOrCreate(u"Consecutive", 9, 1);
    const ConstRCPtr<LFont> b = LFont::GetOrCreate(u"Consecutive", 9, 0);
    // Each new font takes the next ID, so b, made right after a, is one higher.
    EXPECT_EQ(LFont::GetUniqueID(b), LFont::GetUniqueID(a) + 1);
    EXPECT_GE(LFont::GetUniqueID(a), 1);
    EXPECT_EQ(a->GetHeight(), -1);  // no application: not measured
    EXPECT_EQ(LFont::Find(u"CONSECUTIVE", 9, 1), LFont::Find(u"Consecutive", 9, 1));
    EXPECT_GE(LFont::Find(u"Consecutive", 9, 1), 0);
    // The registry holds a reference of its own for as long as the font is registered.
    EXPECT_EQ(a->GetReferenceCount(), 2);  // ours and the registry's
}

TEST(Font, RemovalFromTheRegistryAnswersWhetherItWasThere)
{
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"Leaving", 12, 0);
    LFont& removable = const_cast<LFont&>(*font);
    // The first removal returns 0 and the font can no longer be found; a second returns E_FAIL
    // because it is already gone.
    EXPECT_EQ(removable.ReleaseInternalReferences(), 0);
    EXPECT_EQ(LFont::Find(u"Leaving", 12, 0), -1);
    EXPECT_EQ(removable.ReleaseInternalReferences(), E_FAIL);
    // A later GetOrCreate builds a new font instead of returning the removed one, which our
    // pointer still keeps alive.
    EXPECT_NE(LFont::GetOrCreate(u"Leaving", 12, 0), font);
}

TEST(Font, MetricsAreMeasuredOnceThroughTheApplication)
{
    const ConstRCPtr<LFont> font = LFont::GetOrCreate(u"Measured", 18, 0);
    EXPECT_EQ(font->GetHeight(), -1);

    velmora::test::TestApplication application;
    velmora::test::RecordingRenderer& renderer = application.Renderer();

    // Without a measurement renderer the font stays unmeasured and asks
    // again next time.
    application.SetMeasurementRenderer(HV::LRenderer::Create(2, nullptr));
    EXPECT_EQ(font->GetAscent(), 0);
    EXPECT_EQ(font->GetHeight(), -1);
    // From here the recording renderer answers, so the next query measures.
    application.SetMeasurementRenderer(&renderer);

    // Ascent, height and descent all come from a single metrics call to the renderer.
    EXPECT_EQ(font->GetAscent(), -11);
    EXPECT_EQ(font->GetHeight(), 14);
    EXPECT_EQ(font->GetDescent(), 3);
    EXPECT_EQ(renderer.fontMetricsCalls, 1);

    // Changing what the renderer would report has no effect afterwards: the stored height is kept,
    // and the renderer is not asked again.
    renderer.fontHeight = 99;
    EXPECT_EQ(font->GetHeight(), 14);
    EXPECT_EQ(renderer.fontMetricsCalls, 1);
}

} // namespace
