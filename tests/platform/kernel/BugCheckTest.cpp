/*
 * Checks that KeBugCheckEx ends the process and prints its stop code and all four parameters in
 * hex.
 */
#include <wdm.h>

#include <gtest/gtest.h>

namespace {

TEST(BugCheckDeathTest, EndsTheProcessWithItsCodeAndParameters)
{
    EXPECT_DEATH(KeBugCheckEx(0xDEADDEAD, 0x80000000, 0x1, 0xABCDEF, 0),
                 "KeBugCheckEx: \\*\\*\\* STOP: 0xDEADDEAD \\(0x80000000, 0x1, 0xABCDEF, 0x0\\)");
}

} // namespace
