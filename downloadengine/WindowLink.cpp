#include "downloadengine/WindowLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "downloadengine/DownloadStore.h"
#include "platform/DataHome.h"
#include "platform/Processes.h"
#include "platform/SingleInstance.h"

namespace {

bool WindowLockHeld() {
    const InstanceClaim claim = LockInstance(DownloadWindowInstanceName());
    if (claim.fd >= 0)
        ::close(claim.fd);
    return claim.state == InstanceLock::TakenByAnother;
}

std::string WindowStartPath() { return InstancePath(DownloadWindowInstanceName(), ".starting"); }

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
    // Without a private folder nothing is shared: no start can be noted,
    // and the hand-off still reaches a window.
    if (WindowStartPath().empty())
        return true;
    const int fd = ::open(WindowStartPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    return true;
}

}  // namespace

std::string DownloadWindowInstanceName() { return InstanceName("mochuan-downloads", UserDataHome()); }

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
    if (!SendInstanceLine(DownloadWindowInstanceName(), "added\n", false))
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
