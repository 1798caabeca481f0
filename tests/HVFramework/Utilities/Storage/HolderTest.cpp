/*
 * Checks that LHolder, a reference-counted box for one value, starts value-initialized, shares
 * that value among all pointers to it, and reports its type name through ToString.
 */
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/LHolder.h"
#include "Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

namespace {

TEST(LHolder, StartsAtZeroAndSharesItsValueBetweenHolders)
{
    const HV::RCPtr<HV::LHolder<int>> first(new HV::LHolder<int>);
    EXPECT_EQ(first->Get(), 0);
    // Copying the pointer shares one holder, so a write through second shows through first and the
    // count is 2.
    const HV::RCPtr<HV::LHolder<int>> second = first;
    second->Get() = 42;
    EXPECT_EQ(first->Get(), 42);
    EXPECT_EQ(first->GetReferenceCount(), 2);

    EXPECT_EQ(HV::LHolder<double>().Get(), 0.0);
    EXPECT_FALSE(HV::LHolder<bool>().Get());
    EXPECT_EQ(HV::LHolder<unsigned int>(7u).Get(), 7u);
}

TEST(LHolder, NamesItselfAsTheProductDoes)
{
    const HV::ConstRCPtr<HV::LHolder<unsigned int>> holder(new HV::LHolder<unsigned int>);
    EXPECT_TRUE(holder->ToString() == u"class HV::LHolder<unsigned int>");
}

} // namespace
