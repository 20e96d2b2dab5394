/*
 * Tests reading whole and decimal numbers from text, including full-width GBK digits and signs,
 * clamping at the int limits, and independence from the process locale. Also tests writing
 * integers back as plain decimal.
 */
#include "text/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

namespace {

TEST(TextToInt, LeadingSpaceSignDigitsAndFullWidth) {
    struct Case {
        Text text;
        int expected;
    };
    // The sign must touch the digits, and parsing stops at the first non-digit. Values beyond the
    // int range clamp to INT_MAX or INT_MIN.
    const Case cases[] = {
        {"42", 42},
        {"  \t42abc", 42},
        {"-7", -7},
        {"+3", 3},
        {"- 3", 0},
        {"abc", 0},
        {"", 0},
        {"12.9", 12},
        {Ansi("１２３"), 123},
        {Ansi("　－４５页"), -45},
        {Ansi("第2页"), 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.expected) << c.text;
}

TEST(TextToNumber, LongestDecimalNumber) {
    struct Case {
        Text text;
        double expected;
    };
    const Case cases[] = {
        {"3.25", 3.25},
        {" -1.5e3x", -1500.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {".5", 0.5},
        {"5.", 5.0},
        {".", 0.0},
        {"-", 0.0},
        {"x1", 0.0},
        {"", 0.0},
        {"2E-2", 0.02},
        {"0x10", 0.0},
        {"inf", 0.0},
        {Ansi("３．５"), 3.5},
        {Ansi("　８．０分"), 8.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.expected) << c.text;
    // An exponent too large overflows to infinity and one too small underflows to zero; neither
    // clamps nor fails.
    EXPECT_TRUE(std::isinf(TextToNumber("1e999")));
    EXPECT_EQ(TextToNumber("1e-999"), 0.0);
}

TEST(TextToNumber, IgnoresTheProcessLocale) {
    // A locale with a decimal comma must not change how "8.5" reads.
    bool tried = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (!std::setlocale(LC_ALL, name))
            continue;
        tried = true;
        EXPECT_DOUBLE_EQ(TextToNumber("8.5"), 8.5) << name;
    }
    // Restores the C locale so that later tests in the process read numbers as before.
    std::setlocale(LC_ALL, "C");
    if (!tried)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
}

TEST(NumberToText, PlainDecimal) {
    EXPECT_EQ(NumberToText(0), "0");
    EXPECT_EQ(NumberToText(120), "120");
    EXPECT_EQ(NumberToText(-5), "-5");
    EXPECT_EQ(NumberToText(INT_MIN), "-2147483648");
}

}  // namespace
