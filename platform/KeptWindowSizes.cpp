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

constexpr int kLargestSide = 100000;

std::optional<int> ReadSide(const std::string& path, const std::string& name, const char* key) {
    const Text value = ReadProfileString(path, name, key, 16);
    int side = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), side);
    if (error != std::errc() || end != value.data() + value.size() || side < 1 || side > kLargestSide)
        return std::nullopt;
    return side;
}

// The program's folder in the config home, private to the user: besides
// window sizes it holds the download settings, which may carry a secret.
bool MakePrivateFolder(const std::string& folder) {
    if (!CreateDirectoryPath(UserConfigHome()))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid == ::getuid() && (info.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
    return true;
}

// The store keeps a file's mode when it rewrites it: made private here, the
// file stays private.
bool MakePrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        return ::close(fd) == 0;
    return errno == EEXIST;
}

}  // namespace

std::string KeptWindowSizesPath() { return ProgramFolderIn(UserConfigHome()) + "/windows.ini"; }

std::optional<KeptWindowSize> ReadKeptWindowSize(const std::string& name) {
    const std::string path = KeptWindowSizesPath();
    const std::optional<int> width = ReadSide(path, name, "Width");
    const std::optional<int> height = ReadSide(path, name, "Height");
    if (!width || !height)
        return std::nullopt;
    return KeptWindowSize{*width, *height, ReadProfileString(path, name, "Maximised", 4) == "1"};
}

bool KeepWindowSize(const std::string& name, const KeptWindowSize& size) {
    const std::string path = KeptWindowSizesPath();
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!MakePrivateFolder(folder) || !MakePrivateFile(path))
        return false;
    const std::vector<std::pair<Text, Text>> entries = {{"Width", std::to_string(size.width)},
                                                        {"Height", std::to_string(size.height)},
                                                        {"Maximised", size.maximised ? "1" : "0"}};
    return WriteProfileStrings(path, name, entries);
}
