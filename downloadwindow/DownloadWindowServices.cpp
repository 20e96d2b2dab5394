/*
 * Builds the live services the download window uses. Every watcher hook that needs the download
 * settings reads them afresh on each call, so a changed folder, aria2 address or notice choice
 * takes effect on the next call without rebuilding the services. Opening the store, the warning
 * box, the yes/no question and the path where the list's sort is kept are filled in beside the
 * watcher's hooks.
 */
#include "downloadwindow/DownloadWindowServices.h"

#include <QMessageBox>
#include <QPushButton>

#include <ctime>
#include <memory>

#include "downloadengine/SideFiles.h"
#include "downloadengine/SiteUse.h"
#include "platform/DataHome.h"
#include "platform/Tasks.h"
#include "platform/gui/Shell.h"

DownloadWindowServices RealDownloadWindowServices() {
    DownloadWindowServices services;
    services.watcher.startEngine = [] { return EnsureAria2Running(ReadDownloadSettings()); };
    services.watcher.runJob = [](std::function<void()> job) { StartBackgroundTask(std::move(job)); };
    services.watcher.downloadFolder = [] { return ChosenDownloadFolder(ReadDownloadSettings()); };
    services.watcher.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    services.watcher.notices = SessionBusNotices({QStringLiteral("墨川手机视频下载"),
                                                  QStringLiteral("cn.mochuan.video"),
                                                  QStringLiteral("cn.mochuan.video.downloads")});
    services.watcher.noticesWanted = [] { return ReadDownloadSettings().notices; };
    services.watcher.openFolder = [](const std::string& folder) { OpenFolderWithShell(folder); };
    // The marks sit in a shared_ptr captured by the lambda, so every copy of this hook follows
    // ports on one and the same SiteUseMarks, which lives as long as any copy does.
    services.watcher.useSites = [marks = std::make_shared<SiteUseMarks>()](const std::set<int>& ports) {
        marks->Follow(ports);
    };
    services.openStore = [] {
        std::unique_ptr<DownloadStore> store = DownloadStore::Open(DownloadStorePath());
        // Side files are taken over only when the store opened; a null store is handed back
        // unchanged for the caller to deal with.
        if (store)
            TakeOverSideFiles(*store, DefaultEngineFiles().folder, ChosenDownloadFolder(ReadDownloadSettings()),
                              std::time(nullptr));
        return store;
    };
    services.showProblem = [](QWidget* window, const QString& text) {
        QMessageBox::warning(window, QStringLiteral("下载任务"), text);
    };
    services.confirm = [](QWidget* window, const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("下载任务"), text, QMessageBox::NoButton, window);
        QPushButton* yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        // 取消 is the default button, so pressing Enter without choosing answers no.
        box.setDefaultButton(box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole));
        box.exec();
        // Any way of closing the box other than 确定 leaves clickedButton different from yes, so the
        // answer is false.
        return box.clickedButton() == yes;
    };
    services.treeSettingsPath = QString::fromStdString(UserConfigHome() + "/墨川手机视频/download-window.ini");
    return services;
}
