// Thunder links as an address page might carry them, and the strict Base64
// underneath. A link made the way the site makes one always gives back the
// plain address inside it.

#include "download/ThunderLink.h"
#include "fuzz/FuzzInput.h"
#include "platform/Base64.h"

namespace {

std::string Encode(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += alphabet[(v >> shift) & 63];
    }
    if (bytes.size() - i == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Text link = BytesToText(Bytes(input));
    const Text plain = DecodeThunderAddress(link);
    FUZZ_CHECK(plain.find('\0') == Text::npos);

    const Bytes decoded = DecodeBase64Strict(input);
    if (!decoded.empty())
        FUZZ_CHECK(Encode(decoded).size() == input.size());
    FUZZ_CHECK(DecodeBase64Strict(Encode(input)) == Bytes(input));

    // The round trip, for addresses a page can carry: printable ASCII without
    // the closing "ZZ", short enough for the link's 1000-byte body.
    bool printable = true;
    for (const char c : input)
        printable = printable && c >= 0x20 && c < 0x7f;
    if (printable && input.find("ZZ") == std::string_view::npos && !input.empty() && input.back() != 'Z' &&
        Encode(Concat({"AA", input, "ZZ"})).size() <= 1000)
        FUZZ_CHECK(DecodeThunderAddress("thunder://" + Encode(Concat({"AA", input, "ZZ"}))) == Text(input));
    return 0;
}
