/*
 * Makes file contents that follow only from a path and a byte offset, pads JPEG pictures with
 * comment segments drawn from those contents, and reads byte counts and HTTP Range header values.
 * The path is hashed to a seed, and each 8-byte block is mixed from that seed and the block's
 * index, so FillFileBytes can start at any offset; FileBytes and PadJpeg build on it.
 * ParseByteCount and ChooseRange share ReadDecimal, which takes plain digits only.
 */
#include "site/SiteFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// 64-bit FNV-1a over the path's bytes: the same path always yields the same seed, so every request
// for one file sees the same bytes.
std::uint64_t SeedOfPath(const std::string& path) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// SplitMix64: every 8-byte block of a file is its own number, so any part of
// the file can be made without making what comes before it.
std::uint64_t BlockOfFile(std::uint64_t seed, std::uint64_t block) {
    // Each block index gets its own state, the seed plus (block + 1) times the SplitMix64
    // increment, which the two multiply-xorshift rounds below then mix.
    std::uint64_t z = seed + (block + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Signs, spaces and other characters are refused, while leading zeros are accepted; 19 digits at
// most keeps every accepted value below 2^64, so from_chars cannot overflow.
std::optional<std::uint64_t> ReadDecimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

void FillFileBytes(const std::string& path, std::uint64_t offset, char* out, std::size_t count) {
    const std::uint64_t seed = SeedOfPath(path);
    std::size_t done = 0;
    while (done < count) {
        std::uint64_t at = offset + done;
        std::uint64_t block = BlockOfFile(seed, at / 8);
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(block >> (8 * i));
        // A block's bytes are taken low byte first; offset 13 with count 5 takes bytes 5 to 7 of
        // block 1, then bytes 0 and 1 of block 2.
        std::size_t from = static_cast<std::size_t>(at % 8);
        std::size_t take = std::min<std::size_t>(8 - from, count - done);
        std::memcpy(out + done, bytes + from, take);
        done += take;
    }
}

std::string FileBytes(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    FillFileBytes(path, offset, bytes.data(), count);
    return bytes;
}

std::string PadJpeg(const std::string& jpeg, std::uint64_t size, const std::string& path) {
    constexpr std::size_t kSegmentHead = 4;      // FF FE and a two-byte length
    constexpr std::size_t kLargestData = 65533;  // the length counts itself
    // Text not starting with the JPEG start marker FF D8 comes back unchanged, as does a picture
    // already at or above size.
    if (jpeg.size() < 2 || jpeg.compare(0, 2, "\xFF\xD8") != 0 || size <= jpeg.size())
        return jpeg;
    std::string out = jpeg.substr(0, 2);
    std::uint64_t missing = size - jpeg.size();
    std::uint64_t made = 0;
    // Each pass adds one comment segment: 4 header bytes and up to 65533 data bytes. A 1000-byte
    // picture asked to be 1010 gets one segment with 6 data bytes, but asked to be 1004 it stays
    // 1000, since 1 to 4 missing bytes cannot hold a segment.
    while (missing > kSegmentHead) {
        const std::size_t data = static_cast<std::size_t>(
            std::min<std::uint64_t>(missing - kSegmentHead, kLargestData));
        const std::size_t length = data + 2;
        out += "\xFF\xFE";
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        const std::size_t at = out.size();
        out.resize(at + data);
        // made carries on across segments, so the padding as a whole is the path's byte stream
        // from offset 0.
        FillFileBytes(path, made, out.data() + at, data);
        made += data;
        missing -= kSegmentHead + data;
    }
    out.append(jpeg, 2, std::string::npos);
    return out;
}

std::uint64_t ParseByteCount(const std::string& text) {
    std::string_view digits = text;
    std::uint64_t unit = 1;
    if (!digits.empty()) {
        switch (std::tolower(static_cast<unsigned char>(digits.back()))) {
            case 'k': unit = 1ull << 10; break;
            case 'm': unit = 1ull << 20; break;
            case 'g': unit = 1ull << 30; break;
            default: break;
        }
        if (unit != 1)
            digits.remove_suffix(1);
    }
    std::optional<std::uint64_t> value = ReadDecimal(digits);
    // The check before multiplying turns an overflowing count into 0, as for any text that is no
    // count; "32k" gives 32768, while "k" alone leaves no digits and gives 0.
    if (!value || *value > std::numeric_limits<std::uint64_t>::max() / unit)
        return 0;
    return *value * unit;
}

RangeAnswer ChooseRange(const std::string& rangeHeader, std::uint64_t size, ByteRange* part) {
    std::string_view value = Trimmed(rangeHeader);
    constexpr std::string_view kUnit = "bytes=";
    if (value.size() < kUnit.size() || value.substr(0, kUnit.size()) != kUnit)
        return RangeAnswer::Whole;
    value = Trimmed(value.substr(kUnit.size()));
    std::size_t dash = value.find('-');
    // Several ranges may be answered with the whole body, which keeps the
    // site free of multipart replies.
    if (dash == std::string_view::npos || value.find(',') != std::string_view::npos)
        return RangeAnswer::Whole;
    std::string_view firstText = Trimmed(value.substr(0, dash));
    std::string_view lastText = Trimmed(value.substr(dash + 1));
    if (firstText.empty()) {
        // "-N": the last N bytes.
        std::optional<std::uint64_t> suffix = ReadDecimal(lastText);
        if (!suffix)
            return RangeAnswer::Whole;
        // A suffix longer than the body is cut to the body, so "-500" on 300 bytes gives {0, 300};
        // "-0" or an empty body cannot be met.
        if (*suffix == 0 || size == 0)
            return RangeAnswer::Unsatisfiable;
        std::uint64_t length = std::min(*suffix, size);
        *part = {size - length, length};
        return RangeAnswer::Part;
    }
    std::optional<std::uint64_t> first = ReadDecimal(firstText);
    // An open end reuses first so that the order check passes; it becomes the last byte once first
    // is known to lie inside the body.
    std::optional<std::uint64_t> last = lastText.empty() ? first : ReadDecimal(lastText);
    if (!first || !last || *last < *first)
        return RangeAnswer::Whole;
    if (*first >= size)
        return RangeAnswer::Unsatisfiable;
    if (lastText.empty())
        last = size - 1;
    // size is at least 1 here because first < size; "bytes=100-5000" and "bytes=100-" on 1000
    // bytes both give {100, 900}.
    std::uint64_t end = std::min(*last, size - 1);
    *part = {*first, end - *first + 1};
    return RangeAnswer::Part;
}
