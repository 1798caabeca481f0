/*
 * Two trivial assertions that only show the test runner starts and reports.
 */
#include <gtest/gtest.h>
TEST(Placeholder, Runs) { EXPECT_EQ(1, 1); }
TEST(Placeholder, Runs2) { EXPECT_EQ(2, 2); }
