/*
 * Chooses free file names and deletes a download's files, judging the disk with lstat so a
 * symbolic link counts as present and is never followed. DeleteTaskFile removes a file and its
 * aria2 control file only after IsPathInside and HasNoLinkBelow accept the path.
 */
#include "downloadengine/DownloadFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "download/DownloadAddress.h"
#include "downloadengine/Aria2Options.h"
#include "text/PercentEscapes.h"

namespace {

constexpr int mostTries = 10000;

bool SomethingAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The folder holding path: /a/b gives /a, while /b and a path with no slash give /.
std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string FreeFileName(const std::string& folder, const std::string& name,
                         const std::vector<std::string>& claimedPaths) {
    const auto taken = [&](const std::string& candidate) {
        const std::string path = folder + "/" + candidate;
        return SomethingAt(path) || SomethingAt(path + ".aria2") ||
               std::find(claimedPaths.begin(), claimedPaths.end(), path) != claimedPaths.end();
    };
    if (!taken(name))
        return name;
    // The extension starts at the last dot unless that dot is first: a.tar.gz tries a.tar.1.gz,
    // and .bashrc tries .bashrc.1.
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string{};
    for (int n = 1; n <= mostTries; ++n) {
        const std::string candidate = stem + "." + std::to_string(n) + extension;
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

std::string AddressFileName(std::string_view address) {
    std::string name = SafePathPart(DecodePercentEscapes(AddressLastPathPart(address)));
    // A name ending in .aria2 gets an underscore, so x.aria2 becomes x.aria2_; the final check
    // gives empty for any name still not plain.
    if (!name.empty() && !IsPlainFileName(name))
        name += "_";
    return IsPlainFileName(name) ? name : std::string{};
}

bool DeleteTaskFile(const std::string& path, const std::string& downloadFolder) {
    if (!IsPathInside(path, downloadFolder))
        return false;
    // Every folder between the download folder and the file must be real.
    if (!HasNoLinkBelow(ParentOf(path), downloadFolder))
        return false;
    bool gone = true;
    // A file lstat cannot find counts as gone. Only a failure on path itself makes the result
    // false; a control file that is not regular or cannot be unlinked is left without changing it.
    for (const std::string& file : {path, path + ".aria2"}) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0)
            continue;
        if (!S_ISREG(info.st_mode) || ::unlink(file.c_str()) != 0)
            gone = gone && file != path;
    }
    return gone;
}
