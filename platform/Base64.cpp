#include "platform/Base64.h"

#include <array>
#include <cstdint>

// Written by hand: the decoders on the machine are lenient (OpenSSL's
// EVP_DecodeBlock accepts white space and stray padding, Boost's is an
// internal detail), and strictness is the whole point here.

namespace {

constexpr int kInvalid = -1;

constexpr std::array<int, 256> MakeDecodeTable() {
    std::array<int, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return table;
}

constexpr std::array<int, 256> kDecodeTable = MakeDecodeTable();

int SextetOf(char c) { return kDecodeTable[static_cast<unsigned char>(c)]; }

}  // namespace

Bytes DecodeBase64Strict(std::string_view encoded) {
    if (encoded.size() % 4 != 0)
        return {};

    std::size_t padding = 0;
    if (!encoded.empty() && encoded.back() == '=') {
        padding = 1;
        if (encoded[encoded.size() - 2] == '=')
            padding = 2;
    }
    const std::size_t dataChars = encoded.size() - padding;

    Bytes out;
    out.reserve(encoded.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < dataChars; ++i) {
        const int sextet = SextetOf(encoded[i]);
        if (sextet == kInvalid)
            return {};
        buffer = (buffer << 6) | static_cast<std::uint32_t>(sextet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Bits left over from the last group are padding bits and carry no byte;
    // like most decoders we do not insist that they are zero.
    return out;
}
