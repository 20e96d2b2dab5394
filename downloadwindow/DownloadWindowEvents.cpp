#include "downloadwindow/DownloadWindowEvents.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

#include <algorithm>
#include <set>

#include "downloadengine/TaskRows.h"
#include "downloadwindow/DownloadWindow.h"
#include "downloadwindow/SettingsDialog.h"
#include "platform/gui/EventHook.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/Shell.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

std::vector<DownloadRecord> SelectedRows(const DownloadWindow& window) {
    std::vector<DownloadRecord> rows;
    std::set<int> seen;
    const std::vector<DownloadRecord>& all = window.model.Rows();
    for (const QModelIndex& index : window.table->selectionModel()->selectedRows())
        if (seen.insert(index.row()).second && index.row() < static_cast<int>(all.size()))
            rows.push_back(all[static_cast<std::size_t>(index.row())]);
    return rows;
}

std::vector<std::int64_t> SelectedIds(const DownloadWindow& window) {
    std::vector<std::int64_t> ids;
    for (const DownloadRecord& row : SelectedRows(window))
        ids.push_back(row.id);
    return ids;
}

// Each action is enabled only when it applies to a selected row.
void UpdateTaskActions(DownloadWindow& window) {
    const std::vector<DownloadRecord> rows = SelectedRows(window);
    const auto any = [&](auto test) { return std::any_of(rows.begin(), rows.end(), test); };
    window.pauseAction->setEnabled(any(WantsEngine));
    window.resumeAction->setEnabled(any([](const DownloadRecord& r) { return r.state == DownloadState::Paused; }));
    window.retryAction->setEnabled(any([](const DownloadRecord& r) {
        return r.state == DownloadState::Failed || r.state == DownloadState::RetryWaiting;
    }));
    window.removeAction->setEnabled(!rows.empty());
    window.removeWithFilesAction->setEnabled(!rows.empty());
    window.openFolderAction->setEnabled(rows.size() == 1);
    window.copyAddressAction->setEnabled(!rows.empty());
    const std::vector<DownloadRecord>& all = window.model.Rows();
    window.retryAllAction->setEnabled(
        std::any_of(all.begin(), all.end(), [](const DownloadRecord& r) { return r.state == DownloadState::Failed; }));
}

// A finished download handed over again is shown, selected: nothing was
// fetched for it.
void SelectHandedAgain(DownloadWindow& window) {
    const std::vector<DownloadRecord>& rows = window.model.Rows();
    std::int64_t latest = window.handedAgainShown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].state != DownloadState::Complete || rows[i].handedAgainAt <= window.handedAgainShown ||
            rows[i].handedAgainAt < window.openedAt)
            continue;
        if (latest == window.handedAgainShown)
            window.table->clearSelection();
        latest = std::max(latest, rows[i].handedAgainAt);
        const QModelIndex index = window.model.index(static_cast<int>(i), 0);
        window.table->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window.table->scrollTo(index);
    }
    window.handedAgainShown = latest;
}

void ShowEngineProblem(DownloadWindow& window, const std::string& problem) {
    MOCHUAN_CHECK_GUI_THREAD();
    window.status->setText(Q(problem));
    // One message for the user, not one per added file.
    if (!window.problemShown && window.services.showProblem) {
        window.problemShown = true;
        window.services.showProblem(&window, Q(problem));
    }
}

}  // namespace

void ConnectDownloadWindowEvents(DownloadWindow& window) {
    DownloadWindow* w = &window;

    QObject::connect(w->pauseAction, &QAction::triggered, w, [w] { PauseSelectedTasks(*w); });
    QObject::connect(w->resumeAction, &QAction::triggered, w, [w] { ResumeSelectedTasks(*w); });
    QObject::connect(w->retryAction, &QAction::triggered, w, [w] { RetrySelectedTasks(*w); });
    QObject::connect(w->retryAllAction, &QAction::triggered, w, [w] { RetryAllFailedTasks(*w); });
    QObject::connect(w->removeAction, &QAction::triggered, w, [w] { RemoveSelectedTasks(*w, false); });
    QObject::connect(w->removeWithFilesAction, &QAction::triggered, w, [w] { RemoveSelectedTasks(*w, true); });
    QObject::connect(w->openFolderAction, &QAction::triggered, w, [w] { OpenSelectedTaskFolder(*w); });
    QObject::connect(w->copyAddressAction, &QAction::triggered, w, [w] { CopySelectedTaskAddresses(*w); });
    QObject::connect(w->settingsAction, &QAction::triggered, w, [w] { EditDownloadSettings(*w); });

    QObject::connect(w->table->selectionModel(), &QItemSelectionModel::selectionChanged, w,
                     [w] { UpdateTaskActions(*w); });
    QObject::connect(&w->model, &QAbstractItemModel::dataChanged, w, [w] { UpdateTaskActions(*w); });
    QObject::connect(&w->model, &QAbstractItemModel::rowsInserted, w, [w] { UpdateTaskActions(*w); });
    QObject::connect(&w->model, &QAbstractItemModel::rowsRemoved, w, [w] { UpdateTaskActions(*w); });

    w->watcher.onChanged = [w] { ShowDownloadRows(*w); };
    w->watcher.onProblem = [w](const std::string& problem) { ShowEngineProblem(*w, problem); };
    // The watcher keeps aria2 running while the window is shown.
    InstallEventHook(w, [w](QEvent* event) {
        if (event->type() == QEvent::Show)
            w->watcher.SetWindowShown(true);
        if (event->type() == QEvent::Hide)
            w->watcher.SetWindowShown(false);
        return false;
    });
}

void HandleDownloadWindowCreated(DownloadWindow& window) {
    ShowDownloadRows(window);
    UpdateTaskActions(window);
}

void ShowAddedTasks(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
    window.problemShown = false;
    window.watcher.LookNow();
}

void ShowDownloadRows(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    const std::int64_t now = window.services.watcher.now ? window.services.watcher.now() : 0;
    window.model.SetRows(window.watcher.Records(), now, window.openedAt);
    SelectHandedAgain(window);
    int active = 0, waiting = 0, paused = 0, complete = 0, failed = 0, retrying = 0;
    std::int64_t speed = 0;
    for (const DownloadRecord& row : window.model.Rows()) {
        active += row.state == DownloadState::Active;
        waiting += row.state == DownloadState::Waiting;
        paused += row.state == DownloadState::Paused;
        complete += row.state == DownloadState::Complete;
        failed += row.state == DownloadState::Failed;
        retrying += row.state == DownloadState::RetryWaiting;
        speed += row.bytesPerSecond;
    }
    QString line = QStringLiteral("共 %1 个任务：下载中 %2，等待 %3，暂停 %4，完成 %5，出错 %6")
                       .arg(window.model.Rows().size())
                       .arg(active)
                       .arg(waiting)
                       .arg(paused)
                       .arg(complete)
                       .arg(failed);
    if (retrying > 0)
        line += QStringLiteral("，等待重试 %1").arg(retrying);
    window.status->setText(line + QStringLiteral("；速度 %1/s").arg(Q(FormatByteCount(speed))));
    UpdateTaskActions(window);
}

void PauseSelectedTasks(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    window.watcher.Pause(SelectedIds(window));
}

void ResumeSelectedTasks(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    window.watcher.Resume(SelectedIds(window));
}

void RetrySelectedTasks(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    window.watcher.Retry(SelectedIds(window));
}

void RetryAllFailedTasks(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    window.watcher.RetryAllFailed();
}

void RemoveSelectedTasks(DownloadWindow& window, bool withFiles) {
    MOCHUAN_CHECK_GUI_THREAD();
    const std::vector<DownloadRecord> rows = SelectedRows(window);
    if (rows.empty())
        return;
    // Only the file the store recorded for each download goes: a finished
    // one's when asked, an unfinished one's always (it could not go on).
    QStringList files;
    for (const DownloadRecord& row : rows)
        if (withFiles || row.state != DownloadState::Complete)
            files << Q(row.Path());
    if (!files.isEmpty()) {
        const QString question =
            withFiles ? QStringLiteral("删除所选任务和下列文件？\n%1").arg(files.join('\n'))
                      : QStringLiteral("删除所选任务？未完成的下列文件也将删除：\n%1").arg(files.join('\n'));
        if (!window.services.confirm || !window.services.confirm(&window, question))
            return;
    }
    std::vector<std::int64_t> ids;
    for (const DownloadRecord& row : rows)
        ids.push_back(row.id);
    window.watcher.Remove(ids, withFiles);
}

void OpenSelectedTaskFolder(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    const std::vector<DownloadRecord> rows = SelectedRows(window);
    if (rows.size() == 1)
        OpenFolderWithShell(rows[0].folder);
}

void CopySelectedTaskAddresses(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    QStringList addresses;
    for (const DownloadRecord& row : SelectedRows(window))
        addresses << Q(row.address);
    if (!addresses.isEmpty())
        QGuiApplication::clipboard()->setText(addresses.join('\n'));
}

void EditDownloadSettings(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    DownloadSettings settings = ReadDownloadSettings();
    const std::string oldAddress = settings.rpcAddress;
    if (!EditSettingsInDialog(&window, settings))
        return;
    if (!WriteDownloadSettings(settings))
        window.services.showProblem(&window, QStringLiteral("设置无法保存到 %1").arg(Q(DownloadSettingsPath())));
    window.problemShown = false;
    window.watcher.ApplySettings(settings, settings.rpcAddress != oldAddress);
}
