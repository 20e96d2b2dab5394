/*
 * Runs FilterCharacters over local-encoded inputs, one case per class flag, to pin down how bytes
 * are sorted: a two-byte character is a lead byte of 0x7F or above with whatever byte follows,
 * letters and digits are ASCII only, and symbols are every other byte below 0x7F, space and
 * controls included.
 */
#include <gtest/gtest.h>

#include "detail/DetailPageReader.h"

namespace {

// The four flags choose which classes survive; expected holds the kept bytes in their input order.
struct FilterCase {
    const char* name;
    Text input;
    bool twoByte, letters, digits, symbols;
    Text expected;
};

class FilterCharactersTest : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterCharactersTest, KeepsOnlyTheSelectedClasses) {
    const FilterCase& c = GetParam();
    // A trail byte goes with its lead even when it is an ASCII letter, and a lead byte left at the
    // end is kept alone when two-byte characters are selected.
    EXPECT_EQ(FilterCharacters(c.input, c.twoByte, c.letters, c.digits, c.symbols), c.expected);
}

// "\xD5\xC5" and "\xC8\xFD" are GBK characters; "\xB0\x41" has an ASCII
// trail byte, which must stay with its lead byte.
INSTANTIATE_TEST_SUITE_P(
    Classes, FilterCharactersTest,
    testing::Values(FilterCase{"Empty", "", true, true, true, true, ""},
                    FilterCase{"NothingKept", "ab12 !\xD5\xC5", false, false, false, false, ""},
                    FilterCase{"TwoByteOnly", "a\xD5\xC5 1\xC8\xFD.", true, false, false, false, "\xD5\xC5\xC8\xFD"},
                    FilterCase{"LettersOnly", "aZ\xD5\xC5 9_", false, true, false, false, "aZ"},
                    FilterCase{"DigitsOnly", "a0\xD5\xC5 9", false, false, true, false, "09"},
                    FilterCase{"SymbolsIncludeSpaceAndControls", "a \t.\x01\xD5\xC5~", false, false, false, true,
                               " \t.\x01~"},
                    FilterCase{"TrailByteStaysWithLead", "\xB0\x41x", true, false, false, false, "\xB0\x41"},
                    FilterCase{"TrailByteNotALetter", "\xB0\x41x", false, true, false, false, "x"},
                    FilterCase{"Byte127IsALead",
                               "\x7F"
                               "a1",
                               true, false, false, false,
                               "\x7F"
                               "a"},
                    FilterCase{"Byte127NotASymbol",
                               "\x7F"
                               "a!",
                               false, false, false, true, "!"},
                    FilterCase{"TrailingLeadByteAlone", "a\xD5", true, false, false, false, "\xD5"},
                    FilterCase{"TrailingByte127Alone", "1\x7F", true, true, false, false, "\x7F"}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

}  // namespace
