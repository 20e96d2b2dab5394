#include "platform/DataHome.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

// An absolute path without empty or "." parts and without a trailing "/":
// "/home//u/./" is a valid home, but the folder creation below refuses such
// parts, which would leave the program without a data folder. ".." stays,
// since a symbolic link before it makes it mean something else than its text.
std::string TidyPath(const std::string& path) {
    std::string tidy;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t slash = path.find('/', begin);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string_view part(path.data() + begin, slash - begin);
        if (!part.empty() && part != ".") {
            tidy += '/';
            tidy += part;
        }
        begin = slash + 1;
    }
    return tidy;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    // getpwuid_r keeps this safe when another thread looks up users too.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

std::vector<std::string> SplitAtSlashes(const std::string& path) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t slash = path.find('/', begin);
        parts.push_back(path.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
        if (slash == std::string::npos)
            return parts;
        begin = slash + 1;
    }
}

// An XDG base folder: the variable's value when it is an absolute path (a
// relative one is invalid under the XDG rules), else the fallback under the
// home folder.
std::string XdgBaseFolder(const char* variable, const char* underHome) {
    const char* configured = std::getenv(variable);
    if (configured != nullptr && configured[0] == '/')
        return TidyPath(configured);
    return TidyPath(HomeFolder()) + underHome;
}

}  // namespace

std::string UserDataHome() { return XdgBaseFolder("XDG_DATA_HOME", "/.local/share"); }

std::string UserConfigHome() { return XdgBaseFolder("XDG_CONFIG_HOME", "/.config"); }

std::string UserCacheHome() { return XdgBaseFolder("XDG_CACHE_HOME", "/.cache"); }

std::string ProgramFolderIn(const std::string& folder) { return folder + "/" + kProgramFolderName; }

std::string UserDownloadFolder() {
    // The user-dirs file names the folder as "$HOME/..." or an absolute path;
    // a folder equal to the home itself means the user turned it off.
    const std::string home = TidyPath(HomeFolder());
    if (FILE* file = std::fopen((UserConfigHome() + "/user-dirs.dirs").c_str(), "r")) {
        std::string found;
        char line[4096];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::string_view text(line);
            const std::string_view key = "XDG_DOWNLOAD_DIR=\"";
            if (text.substr(0, key.size()) != key)
                continue;
            text.remove_prefix(key.size());
            const size_t close = text.find('"');
            if (close == std::string_view::npos)
                continue;
            std::string value(text.substr(0, close));
            if (value.rfind("$HOME", 0) == 0)
                value = home + value.substr(5);
            if (!value.empty() && value[0] == '/')
                found = TidyPath(value);
        }
        std::fclose(file);
        if (!found.empty() && found != home)
            return found;
    }
    return home + "/Downloads";
}

bool DirectoryExists(const std::string& path) {
    std::string trimmed = path;
    if (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    std::string parent = slash == std::string::npos ? std::string(".") : trimmed.substr(0, slash + 1);
    if (name.empty())
        return false;

    std::error_code error;
    std::filesystem::directory_iterator entries(parent, error);
    if (error)
        return false;
    // Stepped with an error code: a folder that changes while it is listed
    // must not throw.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (entries->path().filename().native() == name) {
            std::error_code kindError;
            if (entries->is_directory(kindError))
                return true;
        }
    }
    return false;
}

namespace {

bool CreateDirectoryPathWithMode(const std::string& path, mode_t mode) {
    std::string trimmed = path;
    if (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::vector<std::string> parts = SplitAtSlashes(trimmed);
    if (parts.size() < 2 || !parts.front().empty())
        return false;

    std::string built;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty() || part == "." || part == "..")
            return false;
        built += "/" + part;
        if (DirectoryExists(built))
            continue;
        if (::mkdir(built.c_str(), mode) != 0) {
            // Someone else may have made it in the meantime; a file in the
            // way is still a failure.
            struct stat info {};
            if (!(errno == EEXIST && ::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
                return false;
        }
    }
    return true;
}

}  // namespace

bool CreateDirectoryPath(const std::string& path) { return CreateDirectoryPathWithMode(path, 0777); }

bool CreatePrivateFolder(const std::string& path) {
    if (!CreateDirectoryPathWithMode(path, 0700))
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

bool MakePrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                    ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
    ::close(fd);
    return ok;
}

namespace {

bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && path.front() == '/' && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string PrivateRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && IsPrivateFolder(runtime))
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/mochuan-video-" +
                               std::to_string(::geteuid());
    ::mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder) ? folder : std::string();
}
