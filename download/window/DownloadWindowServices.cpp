/*
 * Builds the services the download window uses in real runs: starting aria2 and queuing pending
 * downloads, JSON-RPC calls, background jobs and a warning box titled like the window.
 */
#include "download/window/DownloadWindowServices.h"

#include <QMessageBox>

#include "platform/Tasks.h"

DownloadWindowServices RealDownloadWindowServices() {
    DownloadWindowServices services;
    services.startEngine = [] {
        EngineStart start = EnsureAria2Running(ReadDownloadSettings());
        // Pending downloads are queued only after a successful start; a failed start goes back to
        // the window unchanged, with its error.
        if (start.ok)
            QueuePendingDownloads(start.endpoint);
        return start;
    };
    services.call = [](const Aria2Endpoint& endpoint, const std::string& method, const nlohmann::json& params) {
        return CallAria2(endpoint, method, params);
    };
    services.runJob = [](std::function<void()> job) { StartBackgroundTask(std::move(job)); };
    services.showProblem = [](QWidget* window, const QString& text) {
        QMessageBox::warning(window, QStringLiteral("下载任务"), text);
    };
    return services;
}
