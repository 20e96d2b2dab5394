// Lengths, cuts, comparison, letter case, bytes and single characters.

#include "text/TextBasics.h"

#include <algorithm>
#include <cstddef>

namespace {

// Every byte of 0x80 or more counts as a lead byte; a lone one at the end of a text is still
// treated as a lead byte.
bool IsLeadByte(unsigned char byte) { return byte >= 0x80; }

unsigned char LowerAscii(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

unsigned char UpperAscii(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// Changes the ASCII letters that begin a character; the second byte of a
// double-byte character may look like a letter and must stay as it is.
template <typename Change>
Text ChangeLetters(const Text& text, Change change) {
    Text out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto byte = static_cast<unsigned char>(out[i]);
        // The byte after a lead byte is skipped without change; a lead byte in the last position
        // moves i past the end, which ends the loop.
        if (IsLeadByte(byte))
            ++i;
        else
            out[i] = static_cast<char>(change(byte));
    }
    return out;
}

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

int TextLength(const Text& text) { return static_cast<int>(text.size()); }

// The cut never splits a pair: for 'a' followed by two double-byte characters and maxBytes 4, the
// end goes 1, then 3, and the next step would reach 5, so 3 bytes are kept.
Text CapText(const Text& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = 0;
    while (end < maxBytes) {
        const std::size_t step = IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        if (end + step > maxBytes)
            break;
        end += step;
    }
    return text.substr(0, end);
}

Text TextLeft(const Text& text, int n) {
    if (n <= 0)
        return {};
    // substr clamps n, so asking for more bytes than the text has returns the whole text.
    return text.substr(0, static_cast<std::size_t>(n));
}

Text TextRight(const Text& text, int n) {
    if (n <= 0)
        return {};
    auto count = std::min(static_cast<std::size_t>(n), text.size());
    return text.substr(text.size() - count);
}

Text TextMid(const Text& text, int pos, int n) {
    // Positions are 1-based; an n running past the end is clamped by substr.
    if (pos < 1 || pos > TextLength(text) || n <= 0)
        return {};
    return text.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(n));
}

int CompareText(const Text& a, const Text& b, bool caseSensitive) {
    if (caseSensitive)
        return Sign(a.compare(b));
    std::size_t i = 0;
    while (i < a.size() && i < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are compared without case; double-byte characters must match byte for
        // byte.
        if (IsLeadByte(ca) || IsLeadByte(cb)) {
            if (ca != cb)
                return ca < cb ? -1 : 1;
            // Same lead byte: the character's second byte is compared as it is.
            ++i;
            // If either text ends right after a shared lead byte, the loop exits and the lengths
            // decide.
            if (i < a.size() && i < b.size()) {
                ca = static_cast<unsigned char>(a[i]);
                cb = static_cast<unsigned char>(b[i]);
                if (ca != cb)
                    return ca < cb ? -1 : 1;
                ++i;
            }
            continue;
        }
        ca = LowerAscii(ca);
        cb = LowerAscii(cb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
    }
    if (a.size() == b.size())
        return 0;
    // The common part is equal here, so the longer text is the greater: "ab" against "ABc" gives
    // -1.
    return a.size() - i > b.size() - i ? 1 : -1;
}

Text ToUpper(const Text& text) { return ChangeLetters(text, UpperAscii); }
Text ToLower(const Text& text) { return ChangeLetters(text, LowerAscii); }

Text ReplaceAt(const Text& text, int pos, int n, const Text& replacement) {
    // pos and n are clamped to the text, so a pos past the end appends: ReplaceAt("abc", 2, 1,
    // "XY") gives "aXYc".
    std::size_t at = pos < 1 ? 0 : std::min(static_cast<std::size_t>(pos - 1), text.size());
    std::size_t removed = n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), text.size() - at);
    Text out;
    out.reserve(text.size() - removed + replacement.size());
    out.append(text, 0, at).append(replacement).append(text, at + removed, Text::npos);
    return out;
}

Text BytesToText(const Bytes& bytes) {
    // Cutting at the first zero byte keeps the rule that a text holds no zero byte.
    auto zero = bytes.find('\0');
    return zero == Bytes::npos ? bytes : bytes.substr(0, zero);
}

Bytes TextToBytes(const Text& text) { return text; }

Text CharFromCode(int code) {
    // Only the low byte counts: code 0x141 gives "A", and a low byte of 0 gives the empty text.
    auto byte = static_cast<unsigned char>(code & 0xFF);
    if (byte == 0)
        return {};
    return Text(1, static_cast<char>(byte));
}

int CharCode(const Text& text, int pos) {
    if (pos < 1 || pos > TextLength(text))
        return 0;
    // Reading through signed char makes bytes of 0x80 or more negative (0xB0 gives -80); a
    // position out of range gives 0.
    return static_cast<signed char>(text[static_cast<std::size_t>(pos - 1)]);
}

Text Concat(std::initializer_list<std::string_view> pieces) {
    std::size_t total = 0;
    for (auto piece : pieces)
        total += piece.size();
    Text out;
    out.reserve(total);
    for (auto piece : pieces)
        out.append(piece);
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
            return false;
    return true;
}

bool IsWebAddress(std::string_view address) {
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}
