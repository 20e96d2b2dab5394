#include "text/Text.h"

#include <gtest/gtest.h>

namespace {

struct FindCase {
    Text text, sought;
    int start;
    bool ignoreCase;
    int expected;
};

TEST(FindText, PositionsStartsAndEmptyTexts) {
    const FindCase cases[] = {
        {"abcabc", "bc", 1, false, 2},  {"abcabc", "bc", 3, false, 5}, {"abcabc", "bc", 0, false, 2},
        {"abcabc", "BC", 1, false, -1}, {"abcabc", "BC", 1, true, 2},  {"abcabc", "x", 1, false, -1},
        {"abc", "abcd", 1, false, -1},  {"abc", "c", 3, false, 3},     {"abc", "c", 4, false, -1},
        {"abc", "", 1, false, 1},       {"abc", "", 2, false, 1},      {"", "", 1, false, -1},
        {"abc", "", 4, false, -1},      {"", "a", 1, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected)
            << "'" << c.text << "' / '" << c.sought << "' from " << c.start;
}

TEST(FindText, MatchesOnlyWhereACharacterBegins) {
    // 中 D6D0 + 大 B4F3: the bytes D0 B4 across the boundary spell 写.
    const Text text = Ansi("中大");
    const Text across = Ansi("写");
    ASSERT_EQ(text.find(across), 1u);
    EXPECT_EQ(FindText(text, across), -1);
    EXPECT_EQ(FindText(text + across, across), 5);

    // A second byte in the ASCII range is no letter of its own.
    const Text withAsciiTrail =
        "\x81\x41"
        "A";
    EXPECT_EQ(FindText(withAsciiTrail, "A"), 3);
    EXPECT_EQ(FindText(withAsciiTrail, "a", 1, true), 3);
    // Nor does it fold when case is ignored: B041 and B061 are two characters.
    EXPECT_EQ(FindText("x\xB0\x41", "\xB0\x61", 1, true), -1);
    EXPECT_EQ(FindText("x\xB0\x41"
                       "Ab",
                       "\xB0\x41"
                       "aB",
                       1, true),
              2);
    EXPECT_EQ(FindTextReverse("\xB0\x41", "\xB0\x61", std::nullopt, true), -1);

    // Characters are counted from the start position, so a start on a second
    // byte reads that byte as the beginning of a character.
    EXPECT_EQ(FindText(withAsciiTrail, "A", 2), 2);

    // A lead byte without its second byte ends the search.
    EXPECT_EQ(FindText("a\xB0", "b"), -1);
    EXPECT_EQ(FindText("a\xB0", "\xB0"), 2);
}

TEST(FindText, CharacterBoundariesAfterLongAsciiRuns) {
    // Long pages are walked in blocks of ASCII bytes; whatever the length of the
    // run before them, double-byte characters must be read from their lead byte.
    const Text across = Ansi("写");
    for (int run = 0; run <= 20; ++run) {
        const Text ascii(static_cast<std::size_t>(run), 'x');
        EXPECT_EQ(FindText(ascii + Ansi("中大") + "y", across), -1) << run;
        EXPECT_EQ(FindText(ascii + Ansi("中大") + across, across), run + 5) << run;
        EXPECT_EQ(FindText(ascii + "\x81\x41" + ascii + "A", "A"), 2 * run + 3) << run;
        EXPECT_EQ(ReplaceSubtext(ascii + Ansi("中大"), across, "!"), ascii + Ansi("中大")) << run;
    }
}

TEST(FindTextReverse, LastOccurrenceWithinWindow) {
    const Text text = "abcabcab";
    EXPECT_EQ(FindTextReverse(text, "ab"), 7);
    EXPECT_EQ(FindTextReverse(text, "ab", 8), 4);  // 7..8 does not end within the first 7 bytes
    EXPECT_EQ(FindTextReverse(text, "ab", 9), 7);
    EXPECT_EQ(FindTextReverse(text, "ab", 100), 7);
    EXPECT_EQ(FindTextReverse(text, "ab", 3), 1);
    EXPECT_EQ(FindTextReverse(text, "ab", 2), -1);
    EXPECT_EQ(FindTextReverse(text, "ab", 1), -1);
    EXPECT_EQ(FindTextReverse(text, "ab", 0), -1);
    EXPECT_EQ(FindTextReverse(text, "AB", std::nullopt, true), 7);
    EXPECT_EQ(FindTextReverse(text, "x"), -1);
    EXPECT_EQ(FindTextReverse("aaa", "aa"), 2);
    const Text gbk = Ansi("中大");
    EXPECT_EQ(FindTextReverse(gbk + "x", Ansi("写")), -1);
}

TEST(ReplaceSubtext, LeftToRightWithoutOverlap) {
    struct Case {
        Text text, sought, replacement;
        int start, count;
        bool caseSensitive;
        Text expected;
    };
    const Case cases[] = {
        {"a,b,c", ",", ";", 1, -1, true, "a;b;c"},
        {"a,b,c", ",", "", 1, -1, true, "abc"},
        {"a,b,c", ",", ";", 3, -1, true, "a,b;c"},
        {"a,b,c", ",", ";", 1, 1, true, "a;b,c"},
        {"a,b,c", ",", ";", 1, 0, true, "a,b,c"},
        {"aaaa", "aa", "b", 1, -1, true, "bb"},
        {"aAa", "a", "x", 1, -1, false, "xxx"},
        {"aAa", "a", "x", 1, -1, true, "xAx"},
        {"abc", "", "x", 1, -1, true, "abc"},
        {"ab", "b", "bb", 1, -1, true, "abb"},
        {Ansi("中大"), Ansi("写"), "x", 1, -1, true, Ansi("中大")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceSubtext(c.text, c.sought, c.replacement, c.start, c.count, c.caseSensitive), c.expected)
            << c.text << " / " << c.sought;
}

TEST(SplitText, PiecesAndTheirEdges) {
    using Pieces = std::vector<Text>;
    EXPECT_EQ(SplitText("a,,b,"), (Pieces{"a", "", "b"}));
    EXPECT_EQ(SplitText(",a"), (Pieces{"", "a"}));
    EXPECT_EQ(SplitText("a,b"), (Pieces{"a", "b"}));
    EXPECT_EQ(SplitText(","), (Pieces{""}));
    EXPECT_EQ(SplitText(""), Pieces{});
    EXPECT_EQ(SplitText("a,b", ""), (Pieces{"a,b"}));
    EXPECT_EQ(SplitText("a\r\nb\r\n", "\r\n"), (Pieces{"a", "b"}));
    EXPECT_EQ(SplitText("a,b,c,d", ",", 2), (Pieces{"a", "b"}));
    EXPECT_EQ(SplitText("a,b", ",", 5), (Pieces{"a", "b"}));
    EXPECT_EQ(SplitText("a,b", ",", 0), Pieces{});
    // The second byte of 丂 (8140) is "@" and must not split the character.
    const Text odd = Ansi("丂");
    ASSERT_EQ(odd, "\x81\x40");
    EXPECT_EQ(SplitText(odd + "@x", "@"), (Pieces{odd, "x"}));
}

TEST(TextBetween, CutsAndMissingMarkers) {
    struct Case {
        Text text, start, end, expected;
    };
    const Case cases[] = {
        {"<a>x</a>", "<a>", "</a>", "x"},
        {"<a>x</a><a>y</a>", "<a>", "</a>", "x"},
        {"<a>x", "<a>", "</a>", ""},        // no end marker after the start
        {"ab\"cd\"", "", "\"", "ab"},       // empty start marker: before the first quote
        {"abcd", "", "\"", ""},             // ... and empty without a quote
        {"<a>x</a>", "<a>", "", ""},        // empty end marker
        {"abcdefgh", "xyz", "g", "bcdef"},  // missing marker of 3 bytes: rest from byte 2
        {"abcdefgh", "wxyz", "g", "cdef"},  // ... of 4 bytes: rest from byte 3
        {"abcdefgh", "x", "g", ""},         // ... of 1 byte: empty
        {"", "<a>", "</a>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextBetween(c.text, c.start, c.end), c.expected) << c.text << " / " << c.start << " / " << c.end;
}

}  // namespace
