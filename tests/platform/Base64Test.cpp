/*
 * Runs one strict-decoding check per named case. Each case pairs an encoded string with the bytes
 * it must give, and an empty result stands for rejection as well as for empty input. The rejected
 * cases cover wrong length, misplaced or excess padding, whitespace, the URL-safe alphabet and a
 * byte above 0x7F.
 */
#include <gtest/gtest.h>

#include "platform/Base64.h"

namespace {

struct Base64Case {
    const char* name;
    std::string encoded;
    Bytes expected;
};

// Makes gtest report a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.name; }

class Base64Strictness : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Strictness, DecodesValidInputAndRejectsEverythingElse) {
    EXPECT_EQ(DecodeBase64Strict(GetParam().encoded), GetParam().expected);
}

// The generator uses each case name as the test name, so names must stay unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Strictness,
    testing::Values(Base64Case{"Empty", "", ""}, Base64Case{"NoPadding", "TWFu", "Man"},
                    Base64Case{"OnePad", "TWE=", "Ma"}, Base64Case{"TwoPads", "TQ==", "M"},
                    Base64Case{"PlusAndSlash", "+/+/", "\xFB\xFF\xBF"},
                    Base64Case{"ZeroBytesKept", "AAEC", std::string("\0\1\2", 3)},
                    Base64Case{"LengthNotMultipleOfFour", "TWF", ""}, Base64Case{"ThreePads", "T===", ""},
                    Base64Case{"OnlyPadding", "====", ""}, Base64Case{"PadInsideGroup", "TW=u", ""},
                    Base64Case{"PadBeforeMoreData", "TQ==TWFu", ""}, Base64Case{"TrailingLineBreak", "TWFu\n", ""},
                    Base64Case{"SpaceInside", "TW u", ""}, Base64Case{"UrlSafeAlphabet", "TWE-", ""},
                    Base64Case{"HighByte", "TWF\xB0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
