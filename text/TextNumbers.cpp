// Reading numbers out of texts and writing them back. Numbers are read the
// same way whatever the process locale is: the decimal point is always ".".

#include "text/TextNumbers.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace {

// Users type numbers with the input method's full-width forms; GBK keeps
// them at A3A1..A3FE in the order of ASCII 0x21..0x7E, and A1A1 is the
// ideographic space.
std::string NarrowFullWidth(const Text& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80 || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        auto trail = static_cast<unsigned char>(text[i + 1]);
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)
            out.push_back(static_cast<char>(trail - 0x80));
        else if (lead == 0xA1 && trail == 0xA1)
            out.push_back(' ');
        else
            out.append(text, i, 2);
        ++i;
    }
    return out;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipSpace(const std::string& s, std::size_t i) {
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    return i;
}

std::size_t SkipDigits(const std::string& s, std::size_t i) {
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i;
}

// Value of a decimal number too large or too small for a double: its
// magnitude only depends on where the first significant digit sits.
double OutOfRangeValue(const std::string& s, std::size_t begin, std::size_t end) {
    long long magnitude = 0;
    bool seenPoint = false, seenSignificant = false;
    std::size_t i = begin;
    for (; i < end && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            seenPoint = true;
        } else if (!seenSignificant) {
            if (s[i] != '0')
                seenSignificant = true;
            if (seenSignificant && !seenPoint)
                ++magnitude;
            if (!seenSignificant && seenPoint)
                --magnitude;
        } else if (!seenPoint) {
            ++magnitude;
        }
    }
    if (i < end) {
        long long exponent = 0;
        bool negative = false;
        ++i;
        if (i < end && (s[i] == '+' || s[i] == '-'))
            negative = s[i++] == '-';
        for (; i < end && exponent < 1'000'000'000; ++i)
            exponent = exponent * 10 + (s[i] - '0');
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

int TextToInt(const Text& text) {
    std::string s = NarrowFullWidth(text);
    std::size_t i = SkipSpace(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // A run of digits too long for an int gives the nearest int instead of
    // wrapping into a number of the wrong sign.
    long long value = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

double TextToNumber(const Text& text) {
    std::string s = NarrowFullWidth(text);
    std::size_t i = SkipSpace(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    std::size_t begin = i;
    std::size_t end = SkipDigits(s, i);
    bool anyDigit = end > begin;
    if (end < s.size() && s[end] == '.') {
        std::size_t fractionEnd = SkipDigits(s, end + 1);
        anyDigit = anyDigit || fractionEnd > end + 1;
        end = fractionEnd;
    }
    if (!anyDigit)
        return 0.0;
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        std::size_t j = end + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        std::size_t exponentEnd = SkipDigits(s, j);
        if (exponentEnd > j)
            end = exponentEnd;
    }
    double value = 0.0;
    auto [ptr, error] = std::from_chars(s.data() + begin, s.data() + end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
        value = OutOfRangeValue(s, begin, end);
    else if (error != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

Text NumberToText(int number) { return std::to_string(number); }
