/*
 * Replaces a file whole by writing a hidden sibling made with mkostemp, syncing it, renaming it
 * over the target and syncing the folder. RemoveLeftReplacements finds siblings that match the
 * same hidden-name pattern and deletes the regular files among them. Both split the path into
 * folder and name with the same helpers, so the name made by one is the name the other looks for.
 */
#include "platform/ReplaceFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// write may take fewer bytes than offered, so the loop runs until all are written. EINTR is
// retried; a zero or failed write gives false.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The new file of a write to `name`: "." + name + "." + six letters or
// digits, as mkostemp makes them.
bool IsReplacementOf(const std::string& candidate, const std::string& name) {
    // For example, a name of "windows.ini" matches ".windows.ini." plus six characters: 11 + 2 + 6
    // = 19 characters in all.
    constexpr size_t kRandomLength = 6;
    if (candidate.size() != name.size() + 2 + kRandomLength || candidate[0] != '.' ||
        candidate.compare(1, name.size(), name) != 0 || candidate[name.size() + 1] != '.')
        return false;
    return std::all_of(candidate.end() - kRandomLength, candidate.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Makes sure a completed rename reaches the disk with the folder entry, not
// only the file's content.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view content, mode_t mode) {
    const std::string folder = FolderOf(path);
    // The temporary sits in the target's own folder, so the rename stays within one filesystem.
    std::string temporary = folder + "/." + NameOf(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    // Permissions are set before any byte is written. Each step runs only if the one before it
    // succeeded.
    bool ok = ::fchmod(fd, mode & 07777) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    // The file is closed even after a failure, and a failing close (which can report deferred
    // write errors) also counts as failure.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        SyncFolder(folder);
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

void RemoveLeftReplacements(const std::string& path) {
    const std::string folder = FolderOf(path);
    const std::string name = NameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    // Names are gathered first and unlinked only after the listing is closed, so the folder does
    // not change while it is being read.
    while (const dirent* entry = ::readdir(dir)) {
        if (IsReplacementOf(entry->d_name, name))
            stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& leftover : stale) {
        struct stat info {};
        const std::string full = folder + "/" + leftover;
        // lstat does not follow links, so only a regular file with a matching name is removed,
        // never a link or folder.
        if (::lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(full.c_str());
    }
}
