#include "text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(UrlDecodeToAnsi, EscapesAndRawBytes) {
    struct Case {
        Text input, expected;
    };
    const Case cases[] = {
        {"中文", Ansi("中文")},  // raw UTF-8 passes through the conversion
        {"%E4%B8%AD", Ansi("中")},
        {"%e4%b8%ad", Ansi("中")},
        {"%E4%b8%Ad文", Ansi("中文")},
        {"%41", "A"},
        {"a%00b", "ab"},
        {"ab%", "ab"},
        {"a%4", "a@"},  // a missing last digit counts as 0
        {"a+b", "a+b"},
        {"%20x", " x"},
        // A non-hex digit counts as -2: 16 * -2 + 1 gives the byte E1, which
        // alone is no UTF-8 and arrives as "?".
        {"%G1", "?"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlDecodeToAnsi(c.input), c.expected) << c.input;
}

TEST(Utf8ToAnsi, ZeroTruncationAndUnmappable) {
    struct Case {
        Bytes input;
        Text expected;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"影视", Ansi("影视")},
        {Bytes("ab\0cd", 5), "ab"},
        {Bytes("\0ab", 3), ""},
        {"a\xE4\xB8", "a?"},  // ends inside a three-byte sequence
        {"\xFF"
         "b",
         "?b"},                     // not UTF-8 at all
        {"\xE0\xB8\x81", "?"},      // Thai, not in GBK
        {"\xF0\x9F\x98\x80", "?"},  // outside the BMP
        // Invisible characters GBK lacks leave a "?" like any other.
        {"a\xE2\x80\x8B"
         "b",
         "a?b"},  // zero-width space
        {"\xEF\xBB\xBF"
         "a",
         "?a"},  // byte order mark
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.input), c.expected) << c.input;
}

TEST(WideToAnsi, StopsAtFirstZeroUnit) {
    EXPECT_EQ(WideToAnsi(u""), "");
    EXPECT_EQ(WideToAnsi(u"影视"), Ansi("影视"));
    EXPECT_EQ(WideToAnsi(std::u16string(u"中\0x", 3)), Ansi("中"));
    EXPECT_EQ(WideToAnsi(std::u16string(1, u'\xD800')), "?");  // a lone surrogate
    EXPECT_EQ(WideToAnsi(u"a\u200Db"), "a?b");                 // zero-width joiner
}

TEST(Ansi, ConvertsOnceAndKeepsTheReference) {
    const Text& first = Ansi("电影");
    EXPECT_EQ(first, "\xB5\xE7\xD3\xB0");
    for (int i = 0; i < 100; ++i)
        Ansi(std::to_string(i));
    EXPECT_EQ(&Ansi("电影"), &first);
    EXPECT_EQ(first, "\xB5\xE7\xD3\xB0");
}

TEST(AnsiToUtf8, RoundTripsGbk) {
    EXPECT_EQ(AnsiToUtf8(Ansi("墨川手机视频下载")), "墨川手机视频下载");
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(AnsiToUtf8("plain"), "plain");
}

TEST(Conversions, ManyThreadsAtOnce) {
    // Each thread converts through its own converter; run under ThreadSanitizer
    // this also shows the cache of Ansi() is shared safely.
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string utf8 = "第" + std::to_string(t) + "集 电视剧";
            for (int i = 0; i < 300; ++i) {
                Text gbk = Utf8ToAnsi(utf8);
                if (AnsiToUtf8(gbk) != utf8)
                    ++failures[t];
                if (UrlDecodeToAnsi("%E7%94%B5%E5%BD%B1") != Ansi("电影"))
                    ++failures[t];
                if (Ansi(std::to_string(i % 20)) != std::to_string(i % 20))
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
