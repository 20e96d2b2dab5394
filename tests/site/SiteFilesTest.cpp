// The site's made-up files, the ranges it answers and the sizes it reads.

#include <gtest/gtest.h>

#include "site/SiteFiles.h"

TEST(SiteFiles, AnyPartOfAFileIsTheSameBytesAsTheWholeAndFilesDiffer) {
    const std::string path = "/file/12/mp4/3.mp4";
    // The first 1000 bytes read in one call are the reference every slice is compared with.
    const std::string whole = FileBytes(path, 0, 1000);
    for (std::uint64_t first : {0, 1, 7, 8, 13, 999})
        for (std::size_t count : {0, 1, 5, 8, 9, 64})
            if (first + count <= whole.size()) {
                EXPECT_EQ(FileBytes(path, first, count), whole.substr(first, count)) << first << "+" << count;
            }
    // Another path gives other bytes, and reading the same range again gives the same bytes.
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
    // Suffixes k, m and g, in either case, multiply by 1024, 1024² and 1024³; a bare suffix, a
    // sign, a fraction, a stray letter or overflow reads as 0. For example 17179869184 is 2^34,
    // and times 2^30 for g it would need 2^64, one past the 64-bit range.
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
    // Tracing the cases on a 1000-byte file: "bytes=990-5000" clamps the end to 999, giving length
    // 10; "bytes=-10" is the last ten bytes from 990; a suffix longer than the file gives all of
    // it as a part. A start at or past the size, a zero suffix or an empty file is unsatisfiable;
    // several ranges, reversed bounds, another unit or non-digits fall back to the whole file.
    for (const auto& c : cases) {
        ByteRange part;
        EXPECT_EQ(ChooseRange(c.header, c.size, &part), c.answer) << c.header;
        // first and length are only defined for a Part answer, so only then are they compared.
        if (c.answer == RangeAnswer::Part) {
            EXPECT_EQ(part.first, c.first) << c.header;
            EXPECT_EQ(part.length, c.length) << c.header;
        }
    }
}

// Walks the segments from the start marker to the first one that is not a
// comment; the bytes from there on are the picture's own.
TEST(SiteFiles, PadsAJpegWithCommentSegmentsMadeFromItsPath) {
    // Giving the length 8 keeps the embedded zero byte; without it the string would end at that
    // byte.
    const std::string jpeg = std::string(
                                 "\xFF\xD8\xFF\xE0\x00\x04"
                                 "ab",
                                 8) +
                             "picture data\xFF\xD9";
    const struct {
        std::uint64_t size;
        std::size_t segments;
    } cases[] = {{30 * 1024, 1}, {200000, 4}, {jpeg.size() + 5, 1}};
    for (const auto& c : cases) {
        const std::string padded = PadJpeg(jpeg, c.size, "/pic/small/7.jpg");
        EXPECT_EQ(padded.size(), c.size);
        ASSERT_EQ(padded.substr(0, 2), "\xFF\xD8");
        std::size_t at = 2, segments = 0;
        // Each comment segment starts with FF FE and a big-endian length that counts its own two
        // length bytes but not the marker, hence the extra 2 when stepping.
        while (at + 4 <= padded.size() && padded.compare(at, 2, "\xFF\xFE") == 0) {
            at += 2 + (static_cast<unsigned char>(padded[at + 2]) << 8 | static_cast<unsigned char>(padded[at + 3]));
            ++segments;
        }
        EXPECT_EQ(segments, c.segments) << c.size;
        // The bytes after the added segments are the original ones that followed its start marker,
        // unchanged.
        EXPECT_EQ(padded.substr(at), jpeg.substr(2)) << c.size;
        EXPECT_EQ(PadJpeg(jpeg, c.size, "/pic/small/7.jpg"), padded);
        // Path dependence is checked only for the two larger targets.
        if (c.size > 1000) {
            EXPECT_NE(PadJpeg(jpeg, c.size, "/pic/small/8.jpg"), padded);
        }
    }
    // Nothing to add, or nothing that is a JPEG: as it was.
    EXPECT_EQ(PadJpeg(jpeg, jpeg.size(), "/p"), jpeg);
    // A target smaller than the picture also leaves it as it was.
    EXPECT_EQ(PadJpeg(jpeg, 10, "/p"), jpeg);
    EXPECT_EQ(PadJpeg("\x89PNG....", 4096, "/p"), "\x89PNG....");
}
