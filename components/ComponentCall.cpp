#include "components/ComponentCall.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "download/DownloadAddress.h"
#include "download/ThunderLink.h"
#include "downloadengine/DownloadSettings.h"
#include "downloadengine/DownloadStore.h"
#include "downloadengine/WindowLink.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The hand-off is written to the store in one transaction; the download
// window's process, woken (or started) afterwards, gives it to aria2. A
// component never speaks to aria2 itself.
int QueueAddress(const std::string& address) {
    if (!IsDownloadAddress(address)) {
        std::fprintf(stderr, "not a download address\n");
        return 1;
    }
    const DownloadSettings settings = ReadDownloadSettings();
    HandOffAsk ask;
    ask.address = address;
    ask.title = Environment("MOCHUAN_TITLE");
    ask.item = Environment("MOCHUAN_ITEM_NAME");
    ask.referer = Environment("MOCHUAN_REFERER");
    ask.userAgent = Environment("MOCHUAN_USER_AGENT");
    ask.downloadFolder = ChosenDownloadFolder(settings);
    ask.connections = settings.connectionsPerServer;
    std::string error;
    HandOffResult result;
    if (const auto store = DownloadStore::Open(DownloadStorePath(), &error))
        result = store->HandOver(ask, std::time(nullptr));
    else
        result.error = error;
    // The window shows the download, or its row "已下载".
    NotifyDownloadWindow();
    if (result.outcome == HandOffOutcome::Refused) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunDownloadComponent(ComponentKind kind, const std::vector<std::string>& args) {
    const std::string method = args.empty() ? std::string{} : args[0];
    if (kind == ComponentKind::Thunder) {
        if (method == "CommitTasks")
            return 0;  // every AddTask is queued at once
        if (method == "AddTask" && args.size() >= 2)
            return QueueAddress(DecodeThunderAddress(args[1]));
    } else if (method == "AddUrl" && args.size() >= 2) {
        return QueueAddress(args[1]);
    }
    std::fprintf(stderr, "unknown method\n");
    return 2;
}
