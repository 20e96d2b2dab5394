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

bool StartsWithNoCase(const Text& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

void OpenWithShell(const Text& address) {
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) return;
    {
        std::lock_guard lock(gSeamMutex);
        if (gRecording) {
            gOpened.push_back(address);
            return;
        }
    }
    const QUrl url(ToQString(address), QUrl::TolerantMode);
    if (!url.isValid()) return;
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
