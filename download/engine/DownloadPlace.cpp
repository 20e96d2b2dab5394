/*
 * Plans where a download lands: a fixed subfolder of the download folder, an optional title
 * subfolder, and a file name made from the item name plus the address's extension. SafePathPart
 * turns each piece into a single path component, and AddressExtension takes a short alphanumeric
 * extension from the address's last path part.
 */
#include "download/engine/DownloadPlace.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t maxPartBytes = 180;

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::string_view LastPathPart(std::string_view address) {
    const std::size_t schemeEnd = address.find("://");
    std::string_view rest = schemeEnd == std::string_view::npos ? address : address.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
}

}  // namespace

std::string SafePathPart(std::string_view text) {
    std::string part;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Separators and control bytes become "_", so a part can never split into several folders.
        part += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    const std::size_t first = part.find_first_not_of(". \t");
    // A part made only of dots, blanks and tabs comes back empty; leading dots go in every case,
    // so "../x" ends up as "_x".
    if (first == std::string::npos)
        return {};
    part.erase(0, first);
    if (part.size() > maxPartBytes) {
        std::size_t cut = maxPartBytes;
        // Moving back over continuation bytes makes the cut land just before a lead byte, so if
        // byte 180 is a continuation, the part ends before the whole character it belongs to.
        while (cut > 0 && IsUtf8Continuation(static_cast<unsigned char>(part[cut])))
            --cut;
        part.resize(cut);
    }
    // Trailing blanks are trimmed after the cut because the cut may expose new ones.
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
        part.pop_back();
    return part;
}

std::string AddressExtension(std::string_view address) {
    const std::string_view last = LastPathPart(address);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string_view extension = last.substr(dot + 1);
    if (extension.empty() || extension.size() > 8 || !std::all_of(extension.begin(), extension.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        }))
        return {};
    return "." + std::string(extension);
}

DownloadPlace PlanDownloadPlace(const std::string& downloadFolder, std::string_view title, std::string_view itemName,
                                std::string_view address) {
    DownloadPlace place;
    place.folder = downloadFolder + "/墨川手机视频";
    // An empty title part leaves the files directly in the fixed subfolder.
    if (const std::string titlePart = SafePathPart(title); !titlePart.empty())
        place.folder += "/" + titlePart;
    // With an empty name part the name stays empty, and no bare extension is used.
    if (const std::string namePart = SafePathPart(itemName); !namePart.empty())
        place.name = namePart + AddressExtension(address);
    return place;
}
