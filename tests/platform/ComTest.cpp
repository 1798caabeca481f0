// GUIDs: comparison and the braced text form both ways.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// No overview here; the checks below avoid relying on what this sample's fields mean and use it
// only as a value with every field nonzero, so each field's digits and position show in its text.
constexpr GUID kSample = {0xDE34D962, 0x35A4, 0x4FDA, {0xBD, 0x01, 0x3C, 0x7F, 0xDB, 0x93, 0xD7, 0x21}};

TEST(ComTest, GuidTextRoundTripsAndReadsEitherCase)
{
    OLECHAR text[39];
    // The count includes the terminator: 38 characters of braced text plus one make 39, so a
    // 38-unit buffer gets 0 back.
    ASSERT_EQ(StringFromGUID2(kSample, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}");
    EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0) << "no room for the terminator";

    // Data1 of 1 comes out as eight digits, so leading zeros are kept in every field.
    StringFromGUID2(IID_IClassFactory, text, 39);
    EXPECT_EQ(std::u16string(text), u"{00000001-0000-0000-C000-000000000046}");

    for (const char16_t* form : {u"{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}", u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}"}) {
        CLSID read;
        ASSERT_EQ(CLSIDFromString(form, &read), NOERROR);
        EXPECT_TRUE(IsEqualCLSID(read, kSample));
    }
}

TEST(ComTest, MalformedGuidTextIsRefusedWithAZeroGuid)
{
    const char16_t* cases[] = {
        u"",
        u"DE34D962-35A4-4FDA-BD01-3C7FDB93D721",     // no braces
        u"{DE34D962-35A4-4FDA-BD01-3C7FDB93D72}",    // a digit short
        u"{DE34D962-35A4-4FDA-BD01-3C7FDB93D7211}",  // a digit over
        u"{DE34D962-35A4-4FDA-BD01-3C7FDB93D721",    // no closing brace
        u"{DE34D962-35A4-4FDA-BD01-3C7FDB93D721}x",  // trailing text
        u"{DE34D962+35A4-4FDA-BD01-3C7FDB93D721}",   // wrong separator
        u"{DE34D96G-35A4-4FDA-BD01-3C7FDB93D721}",   // not a digit
    };
    for (const char16_t* text : cases) {
        // Starting from kSample lets the GUID_NULL check prove that a refused parse writes zeros
        // and does not leave the old value.
        CLSID read = kSample;
        // The streamed length tells which case failed.
        EXPECT_EQ(CLSIDFromString(text, &read), CO_E_CLASSSTRING) << std::u16string(text).size();
        EXPECT_TRUE(IsEqualGUID(read, GUID_NULL));
    }
}

TEST(ComTest, GuidsCompareByAllSixteenBytes)
{
    GUID other = kSample;
    EXPECT_TRUE(other == kSample);
    // Flipping the last byte's lowest bit shows the comparison reaches the final byte.
    other.Data4[7] ^= 1;
    EXPECT_FALSE(IsEqualIID(other, kSample));
    EXPECT_FALSE(IsEqualIID(IID_IUnknown, IID_IClassFactory));
}

} // namespace
