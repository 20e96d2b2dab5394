/*
 * Tests the Text cutting, single-byte code, conversion, joining, comparison and case helpers, each
 * against a table or list of expected results. Most cases sit at the edges: positions outside the
 * text, zero or negative lengths, zero bytes and double-byte characters.
 */
#include "text/Text.h"

#include <gtest/gtest.h>

namespace {

struct MidCase {
    int pos, n;
    const char* expected;
};

// Positions count from 1, so {1, 3} starts at 'a'. A position of 0 or below, a position past the
// length, or a length of zero or less all give an empty text.
TEST(TextMid, ClampsAtBothEnds) {
    const Text text = "abcdef";
    const MidCase cases[] = {
        {1, 3, "abc"}, {4, 100, "def"}, {6, 1, "f"}, {0, 3, ""}, {-1, 3, ""}, {7, 1, ""}, {2, 0, ""}, {2, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextMid(text, c.pos, c.n), c.expected) << c.pos << "," << c.n;
}

TEST(TextLeftRight, ClampToLength) {
    EXPECT_EQ(TextLeft("abc", 2), "ab");
    EXPECT_EQ(TextLeft("abc", 9), "abc");
    EXPECT_EQ(TextLeft("abc", 0), "");
    EXPECT_EQ(TextLeft("abc", -2), "");
    EXPECT_EQ(TextRight("abc", 2), "bc");
    EXPECT_EQ(TextRight("abc", 9), "abc");
    EXPECT_EQ(TextRight("abc", -1), "");
}

// Positions count from 1 as in TextMid: ("abcdef", 2, 3) drops "bcd" and puts "XY" in its place. A
// position past the end appends, and a length of 0 inserts.
TEST(ReplaceAt, ClampsPositionAndLength) {
    EXPECT_EQ(ReplaceAt("abcdef", 2, 3, "XY"), "aXYef");
    EXPECT_EQ(ReplaceAt("abcdef", 0, 1, "X"), "Xbcdef");
    EXPECT_EQ(ReplaceAt("abcdef", 5, 10), "abcd");
    EXPECT_EQ(ReplaceAt("abc", 9, 2, "X"), "abcX");
    EXPECT_EQ(ReplaceAt("abc", 2, 0, "X"), "aXbc");
}

TEST(CharCode, IsSignedAndZeroOutside) {
    const Text text = "A\xB0";
    EXPECT_EQ(CharCode(text), 65);
    // The byte B0 reads as a signed char: 0xB0 = 176, and 176 - 256 gives -80.
    EXPECT_EQ(CharCode(text, 2), -80);
    EXPECT_EQ(CharCode(text, 3), 0);
    EXPECT_EQ(CharCode(text, 0), 0);
    EXPECT_EQ(CharCode(""), 0);
}

TEST(CharFromCode, KeepsLowByteAndDropsZero) {
    EXPECT_EQ(CharFromCode(0x41), "A");
    // Only the low byte counts: 0x141 keeps 0x41, while 0x100 keeps 0, which gives an empty text.
    EXPECT_EQ(CharFromCode(0x141), "A");
    EXPECT_EQ(CharFromCode(-80), "\xB0");
    EXPECT_EQ(CharFromCode(0), "");
    EXPECT_EQ(CharFromCode(0x100), "");
}

TEST(BytesToText, StopsAtFirstZero) {
    EXPECT_EQ(BytesToText(Bytes("ab\0cd", 5)), "ab");
    EXPECT_EQ(BytesToText("abc"), "abc");
    EXPECT_EQ(BytesToText(Bytes("\0x", 2)), "");
    EXPECT_EQ(TextToBytes("abc"), "abc");
}

TEST(Concat, JoinsInOrder) {
    EXPECT_EQ(Concat({"ab", "", "c", Ansi("中")}), "abc" + Ansi("中"));
    EXPECT_EQ(Concat({}), "");
}

TEST(CompareText, CaseRulesAndDoubleByteUnits) {
    struct Case {
        Text a, b;
        bool caseSensitive;
        int sign;
    };
    const Case cases[] = {
        {"abc", "abc", true, 0},
        {"abc", "ABC", true, 1},
        {"abc", "ABC", false, 0},
        {"", "", true, 0},
        {"ab", "abc", false, -1},
        {"b", "A", false, 1},
        {"a", "\xB0\xA1", false, -1},
        // The second bytes "A" and "a" belong to double-byte characters, which
        // only compare equal when their bytes are.
        {"\x81\x41", "\x81\x61", false, -1},
    };
    for (const auto& c : cases) {
        int result = CompareText(c.a, c.b, c.caseSensitive);
        // Only the sign of the result is compared, so any positive or negative magnitude passes.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(ToUpperLower, LeaveDoubleByteCharactersAlone) {
    EXPECT_EQ(ToUpper("a\x81\x61z1"), "A\x81\x61Z1");
    EXPECT_EQ(ToLower("A\x81\x41Z1"), "a\x81\x41z1");
    EXPECT_EQ(ToLower(Ansi("中文ABC")), Ansi("中文abc"));
}

}  // namespace
