/*
 * Turns untrusted titles, item names and addresses into a DownloadPlace. SafePathPart makes any
 * text one harmless path part, and AddressExtension takes a short alphanumeric extension from the
 * address. PlanDownloadPlace joins them under ProgramFolderIn(downloadFolder) as a title folder
 * and a name plus extension.
 */
#include "downloadengine/DownloadPlace.h"

#include <algorithm>
#include <cctype>

#include "download/DownloadAddress.h"
#include "platform/DataHome.h"

namespace {

constexpr std::size_t maxPartBytes = 180;

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The UTF-8 length of a direction mark or override, or an invisible joiner or
// space, at the start of text; 0 for anything else. They would let a name
// show another extension than the one it has.
std::size_t HiddenMarkBytes(std::string_view text) {
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xD8 && static_cast<unsigned char>(text[1]) == 0x9C)
        return 2;  // U+061C
    if (text.size() < 3)
        return 0;
    const auto a = static_cast<unsigned char>(text[0]);
    const auto b = static_cast<unsigned char>(text[1]);
    const auto c = static_cast<unsigned char>(text[2]);
    if (a == 0xE2 && b == 0x80 && ((c >= 0x8B && c <= 0x8F) || (c >= 0xAA && c <= 0xAE)))
        return 3;  // U+200B..U+200F, U+202A..U+202E
    if (a == 0xE2 && b == 0x81 && (c == 0xA0 || (c >= 0xA6 && c <= 0xA9)))
        return 3;  // U+2060, U+2066..U+2069
    if (a == 0xEF && b == 0xBB && c == 0xBF)
        return 3;  // U+FEFF
    return 0;
}

// Lowers only the candidate before comparing, so ARIA2 and Aria2 both match.
bool IsControlFileExtension(std::string_view extension) {
    static constexpr std::string_view control = "aria2";
    return extension.size() == control.size() &&
           std::equal(extension.begin(), extension.end(), control.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::string SafePathPart(std::string_view text) {
    std::string part;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t hidden = HiddenMarkBytes(text.substr(i)); hidden > 0) {
            // The loop's own increment steps over the mark's last byte.
            i += hidden - 1;
            continue;
        }
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Slashes and backslashes become _, so a/b gives a_b and no part can split into folders;
        // control bytes and 0x7F become _ too.
        part += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    // Leading dots, spaces and tabs go, so ..evil gives evil and neither . nor .. can come out;
    // text made only of these gives empty.
    const std::size_t first = part.find_first_not_of(". \t");
    if (first == std::string::npos)
        return {};
    part.erase(0, first);
    if (part.size() > maxPartBytes) {
        std::size_t cut = maxPartBytes;
        // When the byte at the cut is a continuation byte, the cut moves back to the start of its
        // character, dropping that character whole.
        while (cut > 0 && IsUtf8Continuation(static_cast<unsigned char>(part[cut])))
            --cut;
        part.resize(cut);
    }
    // Trailing blanks are stripped after the cut, since a cut can leave them at the end.
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
        part.pop_back();
    return part;
}

std::string AddressExtension(std::string_view address) {
    const std::string_view last = AddressLastPathPart(address);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string_view extension = last.substr(dot + 1);
    if (IsControlFileExtension(extension))
        return {};
    // One to eight letters or digits: video.MP4 gives .MP4, while a. or x.tar-gz give empty.
    if (extension.empty() || extension.size() > 8 || !std::all_of(extension.begin(), extension.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        }))
        return {};
    return "." + std::string(extension);
}

DownloadPlace PlanDownloadPlace(const std::string& downloadFolder, std::string_view title, std::string_view itemName,
                                std::string_view address) {
    DownloadPlace place;
    place.folder = ProgramFolderIn(downloadFolder);
    if (const std::string titlePart = SafePathPart(title); !titlePart.empty())
        place.folder += "/" + titlePart;
    // An empty item name leaves place.name empty.
    if (const std::string namePart = SafePathPart(itemName); !namePart.empty()) {
        place.name = namePart + AddressExtension(address);
        // Never a name aria2 would take for its own control file.
        const std::size_t dot = place.name.rfind('.');
        // Needed because the extension can be empty: an item named x.aria2 with an address giving
        // no extension would stay x.aria2, so it becomes x.aria2_.
        if (dot != std::string::npos && IsControlFileExtension(std::string_view(place.name).substr(dot + 1)))
            place.name += "_";
    }
    return place;
}
