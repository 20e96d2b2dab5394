/*
 * Checks that a failing MOCHUAN_CHECK prints its rule text with a file and line and stops the
 * process, while a holding check simply passes.
 */
#include <gtest/gtest.h>

#include "platform/Check.h"

namespace {

TEST(CheckDeathTest, ABrokenRuleSaysWhichAndWhereAndStopsTheProgram) {
    if (!BrokenRulesAbort())
        GTEST_SKIP() << "built with MOCHUAN_CHECKS off: broken rules only reach the trace";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(MOCHUAN_CHECK(1 + 1 == 3, "sums add up"),
                 "^mochuan: broken rule: sums add up \\(.*, .*CheckTest\\.cpp:[0-9]+\\)");
    MOCHUAN_CHECK(1 + 1 == 2, "sums add up");
}

}  // namespace
