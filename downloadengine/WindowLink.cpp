#include "downloadengine/WindowLink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "downloadengine/DownloadStore.h"
#include "platform/DataHome.h"
#include "platform/Processes.h"

bool TellDownloadWindow(const char* message) {
    const std::string path = DownloadWindowSocketPath();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (sent)
        sent = ::send(fd, message, std::strlen(message), MSG_NOSIGNAL) == static_cast<ssize_t>(std::strlen(message));
    ::close(fd);
    return sent;
}

namespace {

bool WindowLockHeld() {
    const int fd = TakeDownloadWindowLock();
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

std::string WindowStartPath() { return DownloadWindowLockPath() + ".starting"; }

// A window started by an earlier call that has not taken its lock yet. One
// that never comes up is started again after a few seconds.
bool WindowStarting() {
    struct stat info {};
    if (::stat(WindowStartPath().c_str(), &info) != 0)
        return false;
    return std::time(nullptr) - info.st_mtime < 5;
}

// Notes the start; false when another call noted one a moment ago.
bool NoteWindowStart() {
    if (WindowStarting())
        return false;
    const int fd = ::open(WindowStartPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    return true;
}

}  // namespace

std::string DownloadWindowSocketPath() { return ProgramFolderIn(UserDataHome()) + "/downloads.socket"; }

std::string DownloadWindowLockPath() { return ProgramFolderIn(UserDataHome()) + "/downloads.lock"; }

int TakeDownloadWindowLock() {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(DownloadWindowLockPath()).parent_path(), error);
    const int fd = ::open(DownloadWindowLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string DownloadWindowProgram() {
    if (const char* configured = std::getenv("MOCHUAN_DOWNLOAD_WINDOW"))
        return configured;
    // Built: bin/components/ beside bin/mochuan-downloads. Installed:
    // PREFIX/libexec/mochuan-video/components/ and PREFIX/bin/mochuan-downloads.
    const std::filesystem::path folder = RunningProgramFolder();
    const std::filesystem::path prefix = folder.parent_path().parent_path().parent_path();
    for (const auto& candidate : {folder.parent_path() / "mochuan-downloads", folder / "mochuan-downloads",
                                  prefix / "bin" / "mochuan-downloads"})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    return {};
}

namespace {

// Starts the window's process unless one runs or is starting.
void StartDownloadWindow(const std::vector<std::string>& arguments) {
    // A window that holds its lock but is not listening yet is starting; it
    // shows every task once it is up. So is one started by the call before,
    // in the moment before it takes its lock: a run of hand-offs at the
    // program's end started a window per file there, each loading Qt.
    if (WindowLockHeld())
        return;
    const std::string program = DownloadWindowProgram();
    if (program.empty() || !NoteWindowStart())
        return;
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    StartDetachedProcess(command);
}

}  // namespace

void NotifyDownloadWindow() {
    if (!TellDownloadWindow("added\n"))
        StartDownloadWindow({});
}

void ResumeDownloadsInBackground() {
    // No store yet: nothing was ever handed over, and none is made here.
    const std::string path = DownloadStorePath();
    if (::access(path.c_str(), F_OK) != 0 || WindowLockHeld())
        return;
    const std::unique_ptr<DownloadStore> store = DownloadStore::Open(path);
    if (!store)
        return;
    const std::vector<DownloadRecord> records = store->Records();
    if (std::any_of(records.begin(), records.end(), WantsEngine))
        StartDownloadWindow({"--background"});
}

void ForgetDownloadWindowStart() { ::unlink(WindowStartPath().c_str()); }
