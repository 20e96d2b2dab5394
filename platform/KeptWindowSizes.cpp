/*
 * Keeps each named window's size and maximised state in windows.ini, in the program's folder under
 * the config home, with one section per window name. Reading needs both Width and Height to parse,
 * or it gives nothing. Writing first makes the folder and file private, then writes all three
 * entries in one rewrite.
 */
#include "platform/KeptWindowSizes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>
#include <vector>

#include "platform/DataHome.h"
#include "platform/IniStore.h"

namespace {

// Any side outside 1..kLargestSide reads as absent.
constexpr int kLargestSide = 100000;

std::optional<int> ReadSide(const std::string& path, const std::string& name, const char* key) {
    const Text value = ReadProfileString(path, name, key, 16);
    int side = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), side);
    // The whole text must be digits: "800px" stops at "p", and a missing key gives an empty text,
    // which from_chars rejects.
    if (error != std::errc() || end != value.data() + value.size() || side < 1 || side > kLargestSide)
        return std::nullopt;
    return side;
}

}  // namespace

std::string KeptWindowSizesPath() { return ProgramFolderIn(UserConfigHome()) + "/windows.ini"; }

std::optional<KeptWindowSize> ReadKeptWindowSize(const std::string& name) {
    const std::string path = KeptWindowSizesPath();
    const std::optional<int> width = ReadSide(path, name, "Width");
    const std::optional<int> height = ReadSide(path, name, "Height");
    if (!width || !height)
        return std::nullopt;
    // Any Maximised value but "1", a missing one included, reads as false.
    return KeptWindowSize{*width, *height, ReadProfileString(path, name, "Maximised", 4) == "1"};
}

bool KeepWindowSize(const std::string& name, const KeptWindowSize& size) {
    const std::string path = KeptWindowSizesPath();
    // ProgramFolderIn puts a "/" before the file name, so rfind always finds one here.
    const std::string folder = path.substr(0, path.rfind('/'));
    // The folder besides window sizes holds the download settings, which may
    // carry a secret; the store keeps a file's mode when it rewrites it.
    if (!CreatePrivateFolder(folder) || !MakePrivateFile(path))
        return false;
    const std::vector<std::pair<Text, Text>> entries = {{"Width", std::to_string(size.width)},
                                                        {"Height", std::to_string(size.height)},
                                                        {"Maximised", size.maximised ? "1" : "0"}};
    return WriteProfileStrings(path, name, entries);
}
