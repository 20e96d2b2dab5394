#include "platform/gui/Shell.h"

#include <QDesktopServices>
#include <QUrl>

#include <mutex>
#include <utility>

#include "platform/gui/TextEdge.h"

namespace {

std::mutex gSeamMutex;
bool gRecording = false;
std::vector<Text> gOpened;

}  // namespace

void OpenWithShell(const Text& address) {
    if (!IsWebAddress(address))
        return;
    {
        std::lock_guard lock(gSeamMutex);
        if (gRecording) {
            gOpened.push_back(address);
            return;
        }
    }
    const QUrl url(ToQString(address), QUrl::TolerantMode);
    if (!url.isValid())
        return;
    QDesktopServices::openUrl(url);
}

void SetShellOpensRecordedForTesting(bool record) {
    std::lock_guard lock(gSeamMutex);
    gRecording = record;
}

std::vector<Text> TakeShellOpens() {
    std::lock_guard lock(gSeamMutex);
    return std::exchange(gOpened, {});
}
