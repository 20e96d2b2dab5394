/*
 * Checks, normalises and splits plain download addresses with byte-level rules on string_view,
 * allocating only when the scheme is lowered.
 */
#include "download/DownloadAddress.h"

#include <algorithm>
#include <cstddef>

#include "text/TextBasics.h"

namespace {

constexpr std::size_t kMaxAddressBytes = 4096;

bool IsPlainAddressByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so non-ASCII addresses are allowed; space, control bytes and DEL
    // are not.
    return byte > 0x20 && byte != 0x7F;
}

}  // namespace

bool IsDownloadAddress(std::string_view address) {
    if (address.size() > kMaxAddressBytes)
        return false;
    for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (StartsWithNoCase(address, scheme))
            return address.size() > scheme.size() && std::all_of(address.begin(), address.end(), IsPlainAddressByte);
    }
    return false;
}

std::string LowerCaseScheme(std::string_view address) {
    std::string lowered(address);
    const std::size_t end = lowered.find("://");
    if (end == std::string::npos)
        return lowered;
    // Only ASCII capitals before the first "://" change; an address without it comes back as
    // given.
    for (std::size_t i = 0; i < end; ++i)
        if (lowered[i] >= 'A' && lowered[i] <= 'Z')
            lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
    return lowered;
}

std::string_view AddressLastPathPart(std::string_view address) {
    const std::size_t schemeEnd = address.find("://");
    std::string_view rest = schemeEnd == std::string_view::npos ? address : address.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
}
