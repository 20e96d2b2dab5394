/*
 * Gives the download window its behaviour: each tool bar and menu action becomes a change asked of
 * the watcher, and each change the watcher reports rebuilds the model, the status text and which
 * actions are enabled. Selections are read through the sorting proxy, mapped to model indexes,
 * turned into download ids and matched back to the watcher's records by id text, so a row that has
 * vanished since it was drawn is dropped rather than acted on. Show and hide events tell the
 * watcher whether the window is shown. Problems from aria2 always reach the status label but raise
 * a dialog only once, until a new hand-off or a settings change clears the flag.
 */
#include "downloadwindow/DownloadWindowEvents.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "downloadengine/TaskRows.h"
#include "downloadwindow/DownloadWindow.h"
#include "downloadwindow/ListedDownloads.h"
#include "downloadwindow/SettingsDialog.h"
#include "platform/NamedFiles.h"
#include "platform/gui/EventHook.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/Shell.h"

namespace {

// Takes the text as UTF-8.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// The records behind ids of the model, in the order given.
std::vector<DownloadRecord> RecordsOf(const DownloadWindow& window, const std::vector<std::string>& ids) {
    // Keyed by decimal id text because the model gives ids as strings; an id with no record is
    // skipped, so the result may be shorter than the ids given.
    std::unordered_map<std::string, const DownloadRecord*> byId;
    for (const DownloadRecord& record : window.watcher.Records())
        byId.emplace(std::to_string(record.id), &record);
    std::vector<DownloadRecord> rows;
    for (const std::string& id : ids)
        if (const auto found = byId.find(id); found != byId.end())
            rows.push_back(*found->second);
    return rows;
}

// The selected files, a selected title standing for all of its files.
std::vector<DownloadRecord> SelectedRows(const DownloadWindow& window) {
    // selectedRows gives one proxy index per selected row; each is mapped to the source because
    // DownloadIdsAt works on model indexes.
    QModelIndexList indexes;
    for (const QModelIndex& index : window.tree->selectionModel()->selectedRows())
        indexes.push_back(window.sorter->mapToSource(index));
    return RecordsOf(window, window.model.DownloadIdsAt(indexes));
}

// Where the view shows the download id; invalid when it is not listed.
QModelIndex ShownIndexOf(const DownloadWindow& window, const std::string& id) {
    // A full scan of titles and their files, comparing each file's id text; the found model index
    // is mapped back to the proxy for the view.
    for (int t = 0; t < window.model.rowCount(); ++t) {
        const QModelIndex title = window.model.index(t, 0);
        for (int f = 0; f < window.model.rowCount(title); ++f) {
            const QModelIndex file = window.model.index(f, 0, title);
            if (file.data(DownloadTreeModel::IdRole).toString().toStdString() == id)
                return window.sorter->mapFromSource(file);
        }
    }
    return {};
}

std::vector<std::int64_t> SelectedIds(const DownloadWindow& window) {
    std::vector<std::int64_t> ids;
    for (const DownloadRecord& row : SelectedRows(window))
        ids.push_back(row.id);
    return ids;
}

// Each action is enabled only when it applies to a selected row.
void UpdateTaskActions(DownloadWindow& window) {
    // Runs on every selection change and every model change, since a row's state can change while
    // the selection stays the same.
    const std::vector<DownloadRecord> rows = SelectedRows(window);
    const auto any = [&](auto test) { return std::any_of(rows.begin(), rows.end(), test); };
    window.pauseAction->setEnabled(any(WantsEngine));
    window.resumeAction->setEnabled(any([](const DownloadRecord& r) { return r.state == DownloadState::Paused; }));
    window.retryAction->setEnabled(any([](const DownloadRecord& r) {
        return r.state == DownloadState::Failed || r.state == DownloadState::RetryWaiting;
    }));
    window.removeAction->setEnabled(!rows.empty());
    window.removeWithFilesAction->setEnabled(!rows.empty());
    // Exactly one finished row, the same test OpenSelectedTaskFile makes before opening.
    window.openFileAction->setEnabled(rows.size() == 1 && rows[0].state == DownloadState::Complete);
    window.openFolderAction->setEnabled(!rows.empty());
    window.copyAddressAction->setEnabled(!rows.empty());
    // Retry all looks at every record, not the selection, and counts only Failed, whereas retry
    // also takes RetryWaiting.
    const std::vector<DownloadRecord>& all = window.watcher.Records();
    window.retryAllAction->setEnabled(
        std::any_of(all.begin(), all.end(), [](const DownloadRecord& r) { return r.state == DownloadState::Failed; }));
    window.clearFinishedAction->setEnabled(!CompletedDownloadIds(window.model.Rows()).empty());
}

// A finished download handed over again is shown, selected: nothing was
// fetched for it.
void SelectHandedAgain(DownloadWindow& window) {
    const std::vector<DownloadRecord>& rows = window.watcher.Records();
    // handedAgainShown is a mark: only completions handed again after it, and since the window's
    // process began, are selected. With mark 100, openedAt 50 and rows handed at 120 and 130, both
    // are selected and the mark becomes 130, so the next call selects neither. A row that is not
    // listed leaves the mark where it is.
    std::int64_t latest = window.handedAgainShown;
    for (const DownloadRecord& row : rows) {
        if (row.state != DownloadState::Complete || row.handedAgainAt <= window.handedAgainShown ||
            row.handedAgainAt < window.openedAt)
            continue;
        const QModelIndex index = ShownIndexOf(window, std::to_string(row.id));
        if (!index.isValid())
            continue;
        // The selection is cleared once, before the first newly handed row, so several handed over
        // together all end up selected.
        if (latest == window.handedAgainShown)
            window.tree->clearSelection();
        latest = std::max(latest, row.handedAgainAt);
        // Opens the title so the selected file row can be seen.
        window.tree->expand(index.parent());
        window.tree->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window.tree->scrollTo(index);
    }
    window.handedAgainShown = latest;
}

// showProblem is optional; without it only the status text changes.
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
    // Each connection uses the window as its context, so the lambdas' raw pointer is not called
    // after the window goes.
    DownloadWindow* w = &window;

    QObject::connect(w->pauseAction, &QAction::triggered, w, [w] { PauseSelectedTasks(*w); });
    QObject::connect(w->resumeAction, &QAction::triggered, w, [w] { ResumeSelectedTasks(*w); });
    QObject::connect(w->retryAction, &QAction::triggered, w, [w] { RetrySelectedTasks(*w); });
    QObject::connect(w->retryAllAction, &QAction::triggered, w, [w] { RetryAllFailedTasks(*w); });
    QObject::connect(w->removeAction, &QAction::triggered, w, [w] { RemoveSelectedTasks(*w, false); });
    QObject::connect(w->removeWithFilesAction, &QAction::triggered, w, [w] { RemoveSelectedTasks(*w, true); });
    QObject::connect(w->openFileAction, &QAction::triggered, w, [w] { OpenSelectedTaskFile(*w); });
    QObject::connect(w->openFolderAction, &QAction::triggered, w, [w] { OpenSelectedTaskFolder(*w); });
    QObject::connect(w->clearFinishedAction, &QAction::triggered, w, [w] { ClearFinishedTasks(*w); });
    QObject::connect(w->copyAddressAction, &QAction::triggered, w, [w] { CopySelectedTaskAddresses(*w); });
    QObject::connect(w->settingsAction, &QAction::triggered, w, [w] { EditDownloadSettings(*w); });

    // The tree's selection model exists only after setModel, done in the constructor, so this must
    // run after construction.
    QObject::connect(w->tree->selectionModel(), &QItemSelectionModel::selectionChanged, w,
                     [w] { UpdateTaskActions(*w); });
    // A double click on a finished file plays it.
    QObject::connect(w->tree, &QAbstractItemView::doubleClicked, w,
                     [w](const QModelIndex& index) { OpenTaskFileAt(*w, w->sorter->mapToSource(index)); });
    // Model changes re-evaluate the actions because states change without the selection changing.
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
    // Fills the rows from whatever records the watcher already holds when the window is made.
    ShowDownloadRows(window);
    UpdateTaskActions(window);
}

void ShowAddedTasks(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    // A minimized window needs showNormal; show alone would leave it minimized.
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
    // A new hand-off may raise the problem dialog again, and LookNow makes the watcher take up the
    // new store entries at once.
    window.problemShown = false;
    window.watcher.LookNow();
}

void ShowDownloadRows(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    // Without a clock, now is 0.
    const std::int64_t now = window.services.watcher.now ? window.services.watcher.now() : 0;
    std::vector<ListedDownload> listed;
    listed.reserve(window.watcher.Records().size());
    for (const DownloadRecord& record : window.watcher.Records())
        listed.push_back(
            ListDownload(record, now, record.handedAgainAt > 0 && record.handedAgainAt >= window.openedAt));
    // The model must hold the new rows before SelectHandedAgain searches it.
    window.model.SetRows(std::move(listed));
    SelectHandedAgain(window);
    window.status->setText(Q(DownloadSummaryText(window.model.Rows())));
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
    std::vector<std::string> files;
    for (const DownloadRecord& row : rows)
        if (withFiles || row.state != DownloadState::Complete)
            files.push_back(row.Path());
    if (!files.empty()) {
        // However many files were chosen, the question fits on the screen.
        const QString named = Q(ListNamedFiles(files));
        const QString question = withFiles ? QStringLiteral("删除所选任务和下列文件？\n%1").arg(named)
                                           : QStringLiteral("删除所选任务？未完成的下列文件也将删除：\n%1").arg(named);
        // A missing confirm counts as a refusal: nothing is removed.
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
    // A title's files share its folder: one opens.
    if (!rows.empty())
        OpenFolderWithShell(rows[0].folder);
}

void OpenSelectedTaskFile(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    const std::vector<DownloadRecord> rows = SelectedRows(window);
    if (rows.size() == 1 && rows[0].state == DownloadState::Complete)
        OpenVideoWithShell(rows[0].Path());
}

void OpenTaskFileAt(DownloadWindow& window, const QModelIndex& index) {
    MOCHUAN_CHECK_GUI_THREAD();
    // A title row opens and folds as a tree's row does.
    const QString id = index.data(DownloadTreeModel::IdRole).toString();
    // An empty id is a title row.
    if (id.isEmpty())
        return;
    const std::vector<DownloadRecord> rows = RecordsOf(window, {id.toStdString()});
    if (rows.size() == 1 && rows[0].state == DownloadState::Complete)
        OpenVideoWithShell(rows[0].Path());
}

void ClearFinishedTasks(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    std::vector<std::int64_t> ids;
    // Completed ids come from the model's rows and are matched back to the watcher's records, so
    // ids no longer in the store are dropped.
    for (const DownloadRecord& row : RecordsOf(window, CompletedDownloadIds(window.model.Rows())))
        ids.push_back(row.id);
    // A finished download's file stays where it is.
    if (!ids.empty())
        window.watcher.Remove(ids, false);
}

void CopySelectedTaskAddresses(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    QStringList addresses;
    for (const DownloadRecord& row : SelectedRows(window))
        addresses << Q(row.address);
    // One address per line, in the order the selected rows were read.
    if (!addresses.isEmpty())
        QGuiApplication::clipboard()->setText(addresses.join('\n'));
}

void EditDownloadSettings(DownloadWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    // Settings are read fresh and the old address kept, so only a change of rpcAddress makes the
    // watcher connect anew.
    DownloadSettings settings = ReadDownloadSettings();
    const std::string oldAddress = settings.rpcAddress;
    if (!EditSettingsInDialog(&window, settings))
        return;
    // A failed write is reported but the settings are still applied below, for this run.
    if (!WriteDownloadSettings(settings))
        window.services.showProblem(&window, QStringLiteral("设置无法保存到 %1").arg(Q(DownloadSettingsPath())));
    window.problemShown = false;
    window.watcher.ApplySettings(settings, settings.rpcAddress != oldAddress);
}
