// The site's made-up files, the ranges it answers and the sizes it reads.

#include <gtest/gtest.h>

#include "site/SiteFiles.h"

TEST(SiteFiles, AnyPartOfAFileIsTheSameBytesAsTheWholeAndFilesDiffer) {
    const std::string path = "/file/12/mp4/3.mp4";
    const std::string whole = FileBytes(path, 0, 1000);
    for (std::uint64_t first : {0, 1, 7, 8, 13, 999})
        for (std::size_t count : {0, 1, 5, 8, 9, 64})
            if (first + count <= whole.size()) {
                EXPECT_EQ(FileBytes(path, first, count), whole.substr(first, count)) << first << "+" << count;
            }
    EXPECT_NE(FileBytes("/file/12/mp4/4.mp4", 0, 1000), whole);
    EXPECT_EQ(FileBytes(path, 0, 1000), whole);
}

TEST(SiteFiles, ReadsByteCounts) {
    const struct {
        const char* text;
        std::uint64_t bytes;
    } cases[] = {
        {"4096", 4096},
        {"32k", 32768},
        {"2M", 2097152},
        {"1g", 1073741824},
        {"", 0},
        {"k", 0},
        {"-5", 0},
        {"1.5m", 0},
        {"12x", 0},
        {"99999999999999999999", 0},
        {"17179869184g", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseByteCount(c.text), c.bytes) << c.text;
}

TEST(SiteFiles, ChoosesTheRangeAsHttpAnswersIt) {
    const struct {
        const char* header;
        std::uint64_t size;
        RangeAnswer answer;
        std::uint64_t first, length;
    } cases[] = {
        {"", 100, RangeAnswer::Whole, 0, 0},
        {"bytes=0-99", 1000, RangeAnswer::Part, 0, 100},
        {"bytes=500-", 1000, RangeAnswer::Part, 500, 500},
        {"bytes=990-5000", 1000, RangeAnswer::Part, 990, 10},
        {"bytes=-10", 1000, RangeAnswer::Part, 990, 10},
        {"bytes=-5000", 1000, RangeAnswer::Part, 0, 1000},
        {"bytes=999-999", 1000, RangeAnswer::Part, 999, 1},
        {"bytes=1000-", 1000, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=2000-3000", 1000, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=0-1,5-9", 1000, RangeAnswer::Whole, 0, 0},
        {"bytes=9-5", 1000, RangeAnswer::Whole, 0, 0},
        {"items=0-5", 1000, RangeAnswer::Whole, 0, 0},
        {"bytes=a-5", 1000, RangeAnswer::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        ByteRange part;
        EXPECT_EQ(ChooseRange(c.header, c.size, &part), c.answer) << c.header;
        if (c.answer == RangeAnswer::Part) {
            EXPECT_EQ(part.first, c.first) << c.header;
            EXPECT_EQ(part.length, c.length) << c.header;
        }
    }
}
