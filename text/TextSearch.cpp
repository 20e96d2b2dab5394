// Searching, replacing, splitting and cutting between markers. All of them
// walk the text one character at a time, so that the second byte of a
// double-byte character never starts a match.

#include "text/TextSearch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

unsigned char LowerAscii(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

bool MatchesAt(const Text& text, std::size_t at, const Text& sought, bool ignoreCase) {
    if (sought.size() > text.size() - at)
        return false;
    if (!ignoreCase)
        return std::memcmp(text.data() + at, sought.data(), sought.size()) == 0;
    // Only ASCII letters fold: a double-byte character compares as a unit,
    // even where its second byte happens to be a letter.
    for (std::size_t k = 0; k < sought.size();) {
        const auto soughtByte = static_cast<unsigned char>(sought[k]);
        if (soughtByte >= 0x80) {
            const std::size_t width = k + 1 < sought.size() ? 2 : 1;
            if (std::memcmp(text.data() + at + k, sought.data() + k, width) != 0)
                return false;
            k += width;
            continue;
        }
        if (LowerAscii(static_cast<unsigned char>(text[at + k])) != LowerAscii(soughtByte))
            return false;
        ++k;
    }
    return true;
}

// Offset of the character after the one at `at`, or npos when a double-byte
// character has lost its second byte at the end of the text.
std::size_t NextCharacter(const Text& text, std::size_t at) {
    if (static_cast<unsigned char>(text[at]) < 0x80)
        return at + 1;
    return at + 1 < text.size() ? at + 2 : Text::npos;
}

// Walks character by character from `at` until reaching or passing
// `target`; gives npos when a lone lead byte ends the text first. Eight bytes
// below 0x80 are eight one-byte characters and are passed in one step.
std::size_t WalkTo(const Text& text, std::size_t at, std::size_t target) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    while (at < target) {
        if (target - at >= 8) {
            std::uint64_t block;
            std::memcpy(&block, text.data() + at, sizeof block);
            if ((block & kHighBits) == 0) {
                at += 8;
                continue;
            }
        }
        at = NextCharacter(text, at);
        if (at == Text::npos)
            return Text::npos;
    }
    return at;
}

// First offset at or after `from` where `sought` (non-empty) begins a
// character, or npos. The first byte is looked for with memchr and the
// character steps are only taken over the stretch it skips, which keeps
// searches over whole pages fast.
std::size_t FindFrom(const Text& text, const Text& sought, std::size_t from, bool ignoreCase) {
    const auto first = static_cast<unsigned char>(sought[0]);
    const bool firstIsLetter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    const bool quickFirst = !ignoreCase || !firstIsLetter;
    std::size_t i = from;
    while (i < text.size()) {
        if (quickFirst && static_cast<unsigned char>(text[i]) != first) {
            const void* hit = std::memchr(text.data() + i, first, text.size() - i);
            if (!hit)
                return Text::npos;
            std::size_t candidate = static_cast<const char*>(hit) - text.data();
            // Step character by character up to the candidate; if the candidate is
            // a second byte the walk lands just past it and the search goes on.
            i = WalkTo(text, i, candidate);
            if (i == Text::npos)
                return Text::npos;
            if (i != candidate)
                continue;
        }
        if (MatchesAt(text, i, sought, ignoreCase))
            return i;
        i = NextCharacter(text, i);
        if (i == Text::npos)
            return Text::npos;
    }
    return Text::npos;
}

}  // namespace

int FindText(const Text& text, const Text& sought, int start, bool ignoreCase) {
    if (start < 1)
        start = 1;
    if (start > TextLength(text))
        return -1;
    if (sought.empty())
        return 1;
    std::size_t at = FindFrom(text, sought, static_cast<std::size_t>(start - 1), ignoreCase);
    return at == Text::npos ? -1 : static_cast<int>(at) + 1;
}

int FindTextReverse(const Text& text, const Text& sought, std::optional<int> start, bool ignoreCase) {
    if (start && *start <= 1)
        return -1;
    std::size_t window = text.size();
    if (start && static_cast<std::size_t>(*start - 1) < window)
        window = static_cast<std::size_t>(*start - 1);
    if (window == 0)
        return -1;
    // Nothing sought is found at the first position, as with FindText.
    if (sought.empty())
        return 1;
    if (sought.size() > window)
        return -1;
    int last = -1;
    std::size_t i = 0;
    while (i != Text::npos && i + sought.size() <= window) {
        i = FindFrom(text, sought, i, ignoreCase);
        if (i == Text::npos || i + sought.size() > window)
            break;
        last = static_cast<int>(i) + 1;
        i = NextCharacter(text, i);
    }
    return last;
}

Text ReplaceSubtext(const Text& text, const Text& sought, const Text& replacement, int start, int count,
                    bool caseSensitive) {
    if (sought.empty() || count == 0)
        return text;
    if (start < 1)
        start = 1;
    if (start > TextLength(text))
        return text;
    Text out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t i = static_cast<std::size_t>(start - 1);
    int replaced = 0;
    while (count < 0 || replaced < count) {
        std::size_t at = FindFrom(text, sought, i, !caseSensitive);
        if (at == Text::npos)
            break;
        out.append(text, copied, at - copied).append(replacement);
        copied = i = at + sought.size();
        ++replaced;
    }
    out.append(text, copied, Text::npos);
    return out;
}

std::vector<Text> SplitText(const Text& text, const Text& separator, int maxCount) {
    std::vector<Text> pieces;
    if (text.empty() || maxCount == 0)
        return pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    auto full = [&] { return maxCount >= 0 && pieces.size() >= static_cast<std::size_t>(maxCount); };
    std::size_t pieceStart = 0;
    while (!full()) {
        std::size_t at = FindFrom(text, separator, pieceStart, false);
        if (at == Text::npos)
            break;
        pieces.push_back(text.substr(pieceStart, at - pieceStart));
        pieceStart = at + separator.size();
    }
    if (!full() && pieceStart < text.size())
        pieces.push_back(text.substr(pieceStart));
    return pieces;
}

Text TextBetween(const Text& text, const Text& startMarker, const Text& endMarker) {
    // A start marker that does not occur gives a = -1, so the rest begins at
    // position TextLength(startMarker) - 1; page readers rely on the result.
    int a = FindText(text, startMarker);
    Text rest = TextMid(text, a + TextLength(startMarker), TextLength(text));
    int b = FindText(rest, endMarker);
    return TextMid(rest, 1, b - 1);
}
