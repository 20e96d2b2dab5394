#include "downloadwindow/DownloadWindowServices.h"

#include <QMessageBox>
#include <QPushButton>

#include "downloadengine/DownloadFiles.h"

#include "platform/Tasks.h"

DownloadWindowServices RealDownloadWindowServices() {
    DownloadWindowServices services;
    services.startEngine = [] {
        EngineStart start = EnsureAria2Running(ReadDownloadSettings());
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
    services.confirm = [](QWidget* window, const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("下载任务"), text, QMessageBox::NoButton, window);
        QPushButton* yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == yes;
    };
    services.downloadFolder = [] { return ChosenDownloadFolder(ReadDownloadSettings()); };
    services.recordedFile = [](const std::string& gid) {
        return RecordedTaskFile(DefaultEngineFiles().taskFiles, gid);
    };
    services.retryTask = [](const Aria2Caller& call, const TaskRow& row) {
        return RetryRecordedTask(call, row, row.address);
    };
    services.forgetSavedNotes = [](const Aria2Endpoint& endpoint) { ForgetSavedDownloadNotes(endpoint.process); };
    return services;
}
