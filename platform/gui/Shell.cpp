/*
 * Hands web addresses, folders and video files to the desktop's opener as a child process, after
 * checking each target: an http(s) address, an absolute path, or an absolute path with a known
 * video extension. A refused target, a missing opener or a failed start brings a warning box
 * naming the target. Otherwise a detached thread watches the child and warns only when it ends
 * with an error within the verdict time. One mutex guards the test seams: recording diverts
 * OpenWithShell's addresses into a list, and an override replaces xdg-open.
 */
#include "platform/gui/Shell.h"

#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Processes.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/TextEdge.h"

namespace {

// Guards the three globals below; the watcher threads touch none of them.
std::mutex gSeamMutex;
bool gRecording = false;
std::vector<Text> gOpened;
std::string gOpenerForTesting;

// An opener that hands the address to a running desktop service ends at
// once; one that runs the browser itself (xdg-open on a desktop it does not
// know) stays as long as the browser does. Only an end within this time
// tells of a failure.
constexpr std::chrono::seconds kOpenerVerdictTime{10};

// The test override wins. Otherwise this is xdg-open's path from PATH, or empty when it is not
// found, which RunDesktopOpener treats as a failure.
std::string DesktopOpener() {
    {
        std::lock_guard lock(gSeamMutex);
        if (!gOpenerForTesting.empty())
            return gOpenerForTesting;
    }
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open")).toStdString();
}

void TellOpenFailed(const Text& text) {
    ShowMessageBox(text, Ansi("墨川手机视频下载"), MessageIcon::Warning, MessageButtons::Ok);
}

// Runs the opener on target; failureText is shown when it cannot open it.
void RunDesktopOpener(const std::string& target, Text failureText) {
    const std::string opener = DesktopOpener();
    // An empty opener and a child of 0 both mean no process was started.
    const pid_t child = opener.empty() ? 0 : StartProcess({opener, target}, "/dev/null", "/dev/null");
    if (child == 0) {
        TellOpenFailed(failureText);
        return;
    }
    // The text is moved into the thread because the thread outlives this call.
    std::thread([child, failureText = std::move(failureText)] {
        const auto verdictBy = std::chrono::steady_clock::now() + kOpenerVerdictTime;
        int status = 0;
        for (;;) {
            // Polled every 50 ms without blocking; a waitpid error ends the watch without a
            // message.
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended < 0)
                return;
            if (ended == child) {
                // An end by a signal, or with a non-zero exit, counts as a failure.
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    TellOpenFailed(failureText);
                return;
            }
            if (std::chrono::steady_clock::now() >= verdictBy) {
                // Still running: it opened. Reaped whenever it ends.
                ::waitpid(child, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }).detach();
}

}  // namespace

void OpenWithShell(const Text& address) {
    // A refused address is dropped without a message and before the recording check, so tests
    // record only addresses that pass.
    if (!IsWebAddress(address))
        return;
    {
        std::lock_guard lock(gSeamMutex);
        if (gRecording) {
            gOpened.push_back(address);
            return;
        }
    }
    const Text failureText = Concat({Ansi("无法打开网址，请手动打开：\r\n"), address});
    // FullyEncoded percent-encodes the address, so the opener gets one ASCII argument: a space
    // becomes %20.
    const QUrl url(ToQString(address), QUrl::TolerantMode);
    if (!url.isValid()) {
        TellOpenFailed(failureText);
        return;
    }
    RunDesktopOpener(url.toString(QUrl::FullyEncoded).toStdString(), failureText);
}

void OpenFolderWithShell(const std::string& folder) {
    const Text failureText = Concat({Ansi("无法打开文件夹，请手动打开：\r\n"), Utf8ToAnsi(folder)});
    // Only a whole path: nothing the opener could read as an option.
    if (folder.empty() || folder[0] != '/') {
        TellOpenFailed(failureText);
        return;
    }
    RunDesktopOpener(folder, failureText);
}

void OpenVideoWithShell(const std::string& file) {
    const Text failureText = Concat({Ansi("无法打开文件，请手动打开：\r\n"), Utf8ToAnsi(file)});
    static const char* const kVideoExtensions[] = {".mp4", ".3gp", ".flv",  ".mkv", ".avi", ".rmvb", ".rm",
                                                   ".wmv", ".mov", ".webm", ".m4v", ".ts",  ".mpg",  ".mpeg"};
    // An extension only counts after the last slash. "/a.b/clip" has its dot before the slash and
    // gets none. "/x/Clip.MP4" gives ".MP4", lowered to ".mp4" and accepted.
    const std::size_t dot = file.rfind('.');
    const std::size_t slash = file.rfind('/');
    std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? ""
                                                                                                    : file.substr(dot);
    // Only ASCII capitals change, so the bytes of UTF-8 names pass as they are.
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool video = std::any_of(std::begin(kVideoExtensions), std::end(kVideoExtensions),
                                   [&](const char* known) { return extension == known; });
    if (file.empty() || file[0] != '/' || !video) {
        TellOpenFailed(failureText);
        return;
    }
    RunDesktopOpener(file, failureText);
}

void SetShellOpensRecordedForTesting(bool record) {
    std::lock_guard lock(gSeamMutex);
    gRecording = record;
}

std::vector<Text> TakeShellOpens() {
    std::lock_guard lock(gSeamMutex);
    // Hands back the list and leaves it empty for the next take.
    return std::exchange(gOpened, {});
}

void SetDesktopOpenerForTesting(std::string program) {
    std::lock_guard lock(gSeamMutex);
    gOpenerForTesting = std::move(program);
}
