/*
 * Checks how framework exceptions build their text: the kind, any details, the function, the file
 * and "Line n", joined by " : ". Objects thrown by HV_THROW must be catchable both as their
 * standard class and as HV::ExceptionBase, with What() and what() giving the same text. Result
 * codes are formatted as upper-case hex, and a copy of a failed-result exception must keep its
 * message after the original is gone.
 */
#include "ObjectBase/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using ::testing::StartsWith;

TEST(ExceptionTest, ComposesKindDetailsFunctionFileAndLine)
{
    struct Case
    {
        std::initializer_list<std::string_view> details;
        const char* expected;
    };
    // With no details the kind is followed directly by the function. Each detail adds one more " :
    // "-separated field, in the order given.
    const Case cases[] = {
        {{}, "Out of Range : HV::ArrayUtils::Sort : utilities\\Storage/ArrayUtils : Line 254"},
        {{"invalid pathname"}, "Out of Range : invalid pathname : HV::ArrayUtils::Sort : utilities\\Storage/ArrayUtils : Line 254"},
        {{"Null Pointer", "Control descriptor is null"},
         "Out of Range : Null Pointer : Control descriptor is null : HV::ArrayUtils::Sort : utilities\\Storage/ArrayUtils : Line 254"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HV::ComposeErrorMessage("Out of Range", c.details, "HV::ArrayUtils::Sort",
                                          "utilities\\Storage/ArrayUtils", 254),
                  c.expected);
    }
}

template <class T>
void ExpectKind(const std::string& kind)
{
    int line = 0;
    try {
        // __LINE__ is taken on the same line as HV_THROW, so the expected "Line n" matches the
        // line the macro records. The file appears as the path the build passes for this source.
        line = __LINE__; HV_THROW(T, "HV::Test::Throw", "detail");
    } catch (const T& e) {
        EXPECT_EQ(e.what(), kind + " : detail : HV::Test::Throw : tests/HVFramework/ObjectBase/ExceptionTest.cpp : Line " +
                                std::to_string(line));
        // A cross-cast from the standard class must reach the framework base, whose What() gives
        // the very text of what().
        const auto* base = dynamic_cast<const HV::ExceptionBase*>(&e);
        ASSERT_NE(base, nullptr) << kind;
        EXPECT_STREQ(base->What(), e.what());
        return;
    }
    // Reached only if HV_THROW returned without throwing. An exception of another type would leave
    // the function instead.
    ADD_FAILURE() << kind << " was not thrown as its standard class";
}

TEST(ExceptionTest, EachKindIsThrownAsItsClassWithItsText)
{
    ExpectKind<std::logic_error>("Logic Error");
    ExpectKind<std::runtime_error>("Runtime Error");
    ExpectKind<std::out_of_range>("Out of Range");
    ExpectKind<std::domain_error>("Domain Error");
    ExpectKind<std::invalid_argument>("Invalid Argument");
    ExpectKind<HV::FailedResultException>("Failed Result");
}

TEST(ExceptionTest, OutOfRangeIsCaughtAsStandardAndFrameworkException)
{
    try {
        // Without a detail argument the message has no detail field, so the function name follows
        // the kind directly.
        HV_THROW(std::out_of_range, "HV::ArrayUtils::Sort");
    } catch (const HV::ExceptionBase& e) {
        EXPECT_THAT(e.What(), StartsWith("Out of Range : HV::ArrayUtils::Sort : tests/HVFramework/ObjectBase/ExceptionTest.cpp : Line "));
        EXPECT_STREQ(e.What(), dynamic_cast<const std::out_of_range&>(e).what());
        EXPECT_NE(dynamic_cast<const std::logic_error*>(&e), nullptr);   // out_of_range is a logic_error
    }
}

TEST(ExceptionTest, FailedResultDetailIsUpperCaseHexWithoutLeadingZeros)
{
    // Results are prefixed "HVRESULT = " and written in upper-case hex with no padding, so 0xABC
    // gives "ABC" and 1 gives "1".
    EXPECT_EQ(HV::FormatResultCode(E_OUTOFMEMORY), "HVRESULT = 8007000E");
    EXPECT_EQ(HV::FormatResultCode(E_FAIL), "HVRESULT = 80004005");
    EXPECT_EQ(HV::FormatResultCode(0xABC), "HVRESULT = ABC");
    EXPECT_EQ(HV::FormatResultCode(1), "HVRESULT = 1");

    try {
        HV_THROW_FAILED_RESULT("HV::LRegistryKey::Open", E_OUTOFMEMORY);
    } catch (const HV::Exception<HV::FailedResultException>& e) {
        EXPECT_THAT(e.what(), StartsWith("Failed Result : HVRESULT = 8007000E : HV::LRegistryKey::Open : "));
    }
}

TEST(ExceptionTest, CopyOfFailedResultKeepsItsOwnMessage)
{
    // The copy is taken from a heap object that is then destroyed, so both what() and What() must
    // come from text the copy holds itself.
    auto original = std::make_unique<HV::Exception<HV::FailedResultException>>(std::string("Failed Result : x"));
    const HV::Exception<HV::FailedResultException> copy(*original);
    original.reset();
    EXPECT_STREQ(copy.what(), "Failed Result : x");
    EXPECT_STREQ(copy.What(), "Failed Result : x");
}

TEST(ExceptionTest, BadAllocIsCaughtBothWays)
{
    try {
        // HV::Exception<std::bad_alloc> must be catchable as std::bad_alloc and still cross-cast
        // to HV::ExceptionBase.
        throw HV::Exception<std::bad_alloc>();
    } catch (const std::bad_alloc& e) {
        EXPECT_NE(dynamic_cast<const HV::ExceptionBase*>(&e), nullptr);
    }
}

} // namespace
