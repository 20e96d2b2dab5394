#pragma once
// What the disk fault tests share: a scratch folder that can sit on a small
// memory file system of its own, file snapshots, and running a piece of code
// in a child process (for limits and lowered rights that must not stick to
// the test process).

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

namespace reliability {

namespace fs = std::filesystem;

inline std::string ReadBytes(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return out;
}

// Every file of a folder (not recursive): name -> bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

// Mounts are made in a mount namespace of this process alone, so nothing is
// left mounted on the machine whatever becomes of the test. False where
// mounting is not allowed (not root, or inside a stricter container).
inline bool PrivateMountsAvailable() {
    static const bool available = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return available;
}

// A fresh folder under the temporary folder, optionally a tmpfs of `bytes`.
class ScratchFolder {
public:
    ScratchFolder() {
        path_ = MakeTempFolder("mochuan-reliability");
        if (path_.empty())
            std::abort();
        ::chmod(path_.c_str(), 0755);
    }
    ~ScratchFolder() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool MountTmpfs(size_t bytes) {
        if (!PrivateMountsAvailable())
            return false;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        return mounted_;
    }
    bool RemountReadOnly() {
        return mounted_ && ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Runs `body` in a forked child and gives back what it returned: the empty
// text when all held, else a description of what did not.
inline std::string RunInChild(const std::function<std::string()>& body) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::string result = body();
        const ssize_t ignored = ::write(pipeEnds[1], result.data(), result.size());
        (void)ignored;
        std::_Exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += " (child ended abnormally, status " + std::to_string(status) + ")";
    return result;
}

}  // namespace reliability
