/*
 * Checks percent-escape decoding against a table of inputs and expected bytes, and checks the
 * hex-digit helper against every byte value.
 */
#include "text/PercentEscapes.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEscapes, DecodesWholeEscapesAndKeepsEverythingElse) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"%E7%AC%AC1.mp4", "第1.mp4"},
        {"%e7%ac%ac", "第"},
        {"a%2Fb", "a/b"},
        {"%00x", std::string("\0x", 2)},  // kept: whoever uses the bytes decides about a zero
        {"100%", "100%"},
        {"%4", "%4"},
        {"%4G%G4", "%4G%G4"},
        {"%%41", "%A"},
        {"%2541", "%41"},  // decoded once, never twice
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodePercentEscapes(c.input), c.expected) << c.input;
}

TEST(PercentEscapes, HexDigitsInEitherCaseOnly) {
    const std::string digits = "0123456789abcdefABCDEF";
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const auto at = digits.find(c);
        // The index in digits gives the value: 'a' at index 10 stays 10, and 'A' at index 16
        // becomes 16 - 6 = 10. Bytes absent from the list expect -1.
        const int expected = at == std::string::npos ? -1 : static_cast<int>(at < 16 ? at : at - 6);
        EXPECT_EQ(HexDigitValue(c), expected) << byte;
    }
}

}  // namespace
