/*
 * Checks DecodeThunderAddress. The first ten bytes are dropped whatever they are, and the rest is
 * Base64-decoded. The address is what lies after two leading bytes, up to the first "ZZ". Any
 * failure gives the empty text: too short, bad Base64 or padding, a zero byte, or no "ZZ".
 */
#include <gtest/gtest.h>

#include "download/ThunderLink.h"

namespace {

// One decoding case; the name labels it through PrintTo and the name generator.
struct ThunderCase {
    const char* name;
    Text link;
    Text expected;
};

void PrintTo(const ThunderCase& c, std::ostream* os) { *os << c.name; }

class ThunderDecoding : public testing::TestWithParam<ThunderCase> {};

TEST_P(ThunderDecoding, GivesThePlainAddress) { EXPECT_EQ(DecodeThunderAddress(GetParam().link), GetParam().expected); }

// Encodings of "AAhttp://dl.example.com/a.mp4ZZ", "AAhttp://x/ZZtop.mp4ZZ",
// "AAhttp://a\0bZZ" and "AAhttp://aZ".
INSTANTIATE_TEST_SUITE_P(
    Cases, ThunderDecoding,
    testing::Values(
        ThunderCase{"Valid", "thunder://QUFodHRwOi8vZGwuZXhhbXBsZS5jb20vYS5tcDRaWg==", "http://dl.example.com/a.mp4"},
        ThunderCase{"PrefixIsAnyTenBytes",
                    "THUNDER://QUFodHRwOi8vZGwuZXhhbXBsZS5jb20vYS5tcDRaWg==", "http://dl.example.com/a.mp4"},
        ThunderCase{"AddressHoldingZZIsCutThere", "thunder://QUFodHRwOi8veC9aWnRvcC5tcDRaWg==", "http://x/"},
        ThunderCase{"ZeroByteEndsTheText", "thunder://QUFodHRwOi8vYQBiWlo=", ""},
        ThunderCase{"NoClosingZZ", "thunder://QUFodHRwOi8vYVo=", ""}, ThunderCase{"TenBytesOnly", "thunder://", ""},
        ThunderCase{"Shorter", "thunder", ""}, ThunderCase{"Empty", "", ""},
        ThunderCase{"NotBase64", "thunder://QUFo!!!!", ""},
        ThunderCase{"BrokenPadding", "thunder://QUFodHRwOi8vYVo", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Two hundred and fifty "QUFB" make exactly a thousand characters, so the closing "WlpB" falls
// past the part that is read.
TEST(ThunderDecoding, ReadsAtMostAThousandBytesOfBody) {
    // 1000 bytes of "QUFB" decode to 750 "A"s; anything after is ignored,
    // including a valid closing part, so no "ZZ" is ever seen.
    Text body;
    for (int i = 0; i < 250; ++i)
        body += "QUFB";
    EXPECT_EQ(DecodeThunderAddress("thunder://" + body + "WlpB"), "");
}

}  // namespace
