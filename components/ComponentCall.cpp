#include "components/ComponentCall.h"

#include <cstdio>
#include <cstdlib>

#include "download/DownloadAddress.h"
#include "download/ThunderLink.h"
#include "downloadengine/Aria2Engine.h"
#include "downloadengine/WindowLink.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int QueueAddress(const std::string& address) {
    if (!IsDownloadAddress(address)) {
        std::fprintf(stderr, "not a download address\n");
        return 1;
    }
    const DownloadSettings settings = ReadDownloadSettings();
    DownloadRequest request;
    request.address = LowerCaseScheme(address);
    request.place = PlanDownloadPlace(ChosenDownloadFolder(settings), Environment("MOCHUAN_TITLE"),
                                      Environment("MOCHUAN_ITEM_NAME"), address);
    request.referer = Environment("MOCHUAN_REFERER");
    request.userAgent = Environment("MOCHUAN_USER_AGENT");
    request.connectionsPerServer = settings.connectionsPerServer;

    EngineStart engine;
    try {
        engine = EnsureAria2Running(settings);
    } catch (const std::exception& problem) {
        engine = {};
        engine.error = problem.what();
    }
    int status = 1;
    if (!engine.ok) {
        // Kept for when aria2 answers again (after it is installed, say).
        std::fprintf(stderr, "%s\n", engine.error.c_str());
        KeepPendingDownload(request);
    } else if (const QueueResult queued = QueueDownload(engine.endpoint, request); !queued.ok) {
        std::fprintf(stderr, "%s\n", queued.error.c_str());
        KeepPendingDownload(request);
    } else {
        QueuePendingDownloads(engine.endpoint);
        status = 0;
    }
    // The window shows the task, or says why the engine could not be reached.
    NotifyDownloadWindow();
    return status;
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
