#include "downloadwindow/DownloadWindowEvents.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "downloadengine/DownloadFiles.h"
#include "downloadengine/TaskRetry.h"
#include "downloadwindow/DownloadWindow.h"
#include "downloadwindow/SettingsDialog.h"
#include "platform/Trace.h"
#include "platform/gui/EventHook.h"
#include "platform/gui/Shell.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Polls between two readings of the waiting and stopped lists when aria2's
// numbers stay the same: a paused task set going elsewhere shows within 5 s.
constexpr int kPollsPerListReading = 10;

Aria2Caller CallerFor(const Aria2Call& call, const Aria2Endpoint& endpoint) {
    return [call, endpoint](const std::string& method, const nlohmann::json& params) {
        return call(endpoint, method, params);
    };
}

// The answer of a look for aria2: poll it, or tell why there is none.
void UseStartedEngine(DownloadWindow& window, const EngineStart& start) {
    window.connecting = false;
    window.connected = start.ok;
    if (start.ok) {
        window.endpoint = start.endpoint;
        window.listsStale = true;
        window.problemShown = false;
        PollDownloadTasks(window);
        return;
    }
    window.status->setText(Q(start.error));
    // One message for the user, not one per added file.
    if (!window.problemShown) {
        window.problemShown = true;
        window.services.showProblem(&window, Q(start.error));
    }
}

// The rows of a poll and the line that sums them up.
void ShowTaskRows(DownloadWindow& window, std::vector<TaskRow> rows, std::int64_t bytesPerSecond) {
    window.restartedOnce = false;
    window.model.SetRows(std::move(rows));
    int active = 0, waiting = 0, paused = 0, complete = 0, failed = 0;
    for (const TaskRow& row : window.model.Rows()) {
        active += row.state == TaskState::Active;
        waiting += row.state == TaskState::Waiting;
        paused += row.state == TaskState::Paused;
        complete += row.state == TaskState::Complete;
        failed += row.state == TaskState::Error;
    }
    // aria2's own speed lingers for seconds after the last task stops.
    window.status->setText(QStringLiteral("共 %1 个任务：下载中 %2，等待 %3，暂停 %4，完成 %5，出错 %6；速度 %7/s")
                               .arg(window.model.Rows().size())
                               .arg(active)
                               .arg(waiting)
                               .arg(paused)
                               .arg(complete)
                               .arg(failed)
                               .arg(Q(FormatByteCount(active > 0 ? bytesPerSecond : 0))));
}

// aria2 went away: start it again once, then tell the user.
void RestartSilentEngine(DownloadWindow& window) {
    window.connected = false;
    if (window.restartedOnce) {
        if (!window.problemShown) {
            window.problemShown = true;
            window.services.showProblem(&window, Q(kAria2SilentMessage));
        }
        window.status->setText(Q(kAria2SilentMessage));
        return;
    }
    window.restartedOnce = true;
    ConnectDownloadEngine(window);
}

std::vector<TaskRow> SelectedTaskRows(const DownloadWindow& window) {
    std::vector<TaskRow> rows;
    std::set<int> seen;
    const std::vector<TaskRow>& all = window.model.Rows();
    for (const QModelIndex& index : window.table->selectionModel()->selectedRows())
        if (seen.insert(index.row()).second && index.row() < static_cast<int>(all.size()))
            rows.push_back(all[static_cast<std::size_t>(index.row())]);
    return rows;
}

// Each action is enabled only when it applies to a selected row.
void UpdateTaskActions(DownloadWindow& window) {
    const std::vector<TaskRow> rows = SelectedTaskRows(window);
    const auto any = [&](auto test) { return std::any_of(rows.begin(), rows.end(), test); };
    window.pauseAction->setEnabled(
        any([](const TaskRow& r) { return r.state == TaskState::Active || r.state == TaskState::Waiting; }));
    window.resumeAction->setEnabled(any([](const TaskRow& r) { return r.state == TaskState::Paused; }));
    window.retryAction->setEnabled(any([](const TaskRow& r) { return r.state == TaskState::Error; }));
    window.removeAction->setEnabled(!rows.empty());
    window.removeWithFilesAction->setEnabled(!rows.empty());
    window.openFolderAction->setEnabled(rows.size() == 1 && !rows[0].path.empty());
    window.copyAddressAction->setEnabled(!rows.empty());
}

// Runs calls to aria2 for the selected rows as a job, then polls.
// perRow gives the task's new id where the call replaced the task (重试),
// so its row keeps its place under the new id.
void CallForSelectedTasks(DownloadWindow& window,
                          const std::function<std::string(const Aria2Endpoint&, const TaskRow&)>& perRow) {
    if (!window.connected)
        return;
    window.services.runJob([w = &window, token = window.token, endpoint = window.endpoint,
                            rows = SelectedTaskRows(window), perRow, call = window.services.call] {
        std::vector<std::pair<std::string, std::string>> replaced;
        try {
            for (const TaskRow& row : rows)
                if (std::string gid = perRow(endpoint, row); !gid.empty())
                    replaced.emplace_back(row.gid, std::move(gid));
            call(endpoint, "aria2.saveSession", nlohmann::json::array());
        } catch (const std::exception&) {
            // The poll below shows what became of the tasks.
        }
        RunOnWindow(token, [w, replaced = std::move(replaced)] {
            for (const auto& [from, to] : replaced)
                w->model.RenameTask(from, to);
            w->listsStale = true;
            PollDownloadTasks(*w);
        });
    });
}

}  // namespace

void ConnectDownloadWindowEvents(DownloadWindow& window) {
    DownloadWindow* w = &window;

    QObject::connect(w->pauseAction, &QAction::triggered, w, [w] { PauseSelectedTasks(*w); });
    QObject::connect(w->resumeAction, &QAction::triggered, w, [w] { ResumeSelectedTasks(*w); });
    QObject::connect(w->retryAction, &QAction::triggered, w, [w] { RetrySelectedTasks(*w); });
    QObject::connect(w->removeAction, &QAction::triggered, w, [w] { RemoveSelectedTasks(*w, false); });
    QObject::connect(w->removeWithFilesAction, &QAction::triggered, w, [w] { RemoveSelectedTasks(*w, true); });
    QObject::connect(w->openFolderAction, &QAction::triggered, w, [w] { OpenSelectedTaskFolder(*w); });
    QObject::connect(w->copyAddressAction, &QAction::triggered, w, [w] { CopySelectedTaskAddresses(*w); });
    QObject::connect(w->settingsAction, &QAction::triggered, w, [w] { EditDownloadSettings(*w); });

    QObject::connect(w->timer, &QTimer::timeout, w, [w] { TickDownloadWindowTimer(*w); });
    QObject::connect(w->table->selectionModel(), &QItemSelectionModel::selectionChanged, w,
                     [w] { UpdateTaskActions(*w); });
    QObject::connect(&w->model, &QAbstractItemModel::modelReset, w, [w] { UpdateTaskActions(*w); });
    QObject::connect(&w->model, &QAbstractItemModel::dataChanged, w, [w] { UpdateTaskActions(*w); });
    QObject::connect(&w->model, &QAbstractItemModel::rowsInserted, w, [w] { UpdateTaskActions(*w); });
    QObject::connect(&w->model, &QAbstractItemModel::rowsRemoved, w, [w] { UpdateTaskActions(*w); });

    // Polls every 500 ms while shown and not at all while hidden.
    InstallEventHook(w, [w](QEvent* event) {
        if (event->type() == QEvent::Show) {
            w->timer->start();
            PollDownloadTasks(*w);
        }
        if (event->type() == QEvent::Hide)
            w->timer->stop();
        return false;
    });
}

void HandleDownloadWindowCreated(DownloadWindow& window) {
    UpdateTaskActions(window);
    ShowTaskRows(window, {}, 0);
    ConnectDownloadEngine(window);
}

void TickDownloadWindowTimer(DownloadWindow& window) { PollDownloadTasks(window); }

void ShowAddedTasks(DownloadWindow& window) {
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
    if (window.connected)
        PollDownloadTasks(window);
    else
        ConnectDownloadEngine(window);
}

void ConnectDownloadEngine(DownloadWindow& window) {
    if (window.connecting)
        return;
    window.connecting = true;
    window.services.runJob([w = &window, token = window.token, startEngine = window.services.startEngine] {
        LoadDownloadEngine(w, token, startEngine);
    });
}

void LoadDownloadEngine(DownloadWindow* window, const WindowToken& token,
                        const std::function<EngineStart()>& startEngine) {
    EngineStart start;
    try {
        start = startEngine();
    } catch (const std::exception& problem) {
        start = {};
        start.error = problem.what();
    }
    RunOnWindow(token, [window, start = std::move(start)] { UseStartedEngine(*window, start); });
}

void PollDownloadTasks(DownloadWindow& window) {
    if (!window.connected || window.polling)
        return;
    window.polling = true;
    const bool withLists = window.listsStale || window.pollsSinceLists >= kPollsPerListReading;
    window.services.runJob([w = &window, token = window.token, call = window.services.call, endpoint = window.endpoint,
                            known = withLists ? std::nullopt : window.knownCounts,
                            forget = withLists ? window.services.forgetSavedNotes : nullptr] {
        if (forget)
            forget(endpoint);
        LoadTaskRows(w, token, call, endpoint, known);
    });
}

void LoadTaskRows(DownloadWindow* window, const WindowToken& token, const Aria2Call& call,
                  const Aria2Endpoint& endpoint, const std::optional<TaskCounts>& known) {
    // The flag set for this poll is cleared whatever the answer was.
    const Aria2Caller caller = CallerFor(call, endpoint);
    const nlohmann::json keys = TaskRowKeys();
    TaskListing listing;
    try {
        listing = ReadTaskListing(caller, keys, false);
        if (listing.ok && (!known || listing.counts != *known)) {
            listing.listsRead = ReadTaskList(caller, "aria2.tellWaiting", keys, listing.waiting) &&
                                ReadTaskList(caller, "aria2.tellStopped", keys, listing.stopped);
            listing.ok = listing.listsRead;
        }
    } catch (const std::exception&) {
        listing = TaskListing{};
    }
    RunOnWindow(token, [window, listing = std::move(listing)]() mutable {
        window->polling = false;
        if (!listing.ok) {
            RestartSilentEngine(*window);
            return;
        }
        if (listing.listsRead) {
            window->waitingRows = std::move(listing.waiting);
            window->stoppedRows = std::move(listing.stopped);
            window->knownCounts = listing.counts;
            window->pollsSinceLists = 0;
            window->listsStale = false;
        } else {
            ++window->pollsSinceLists;
        }
        std::vector<TaskRow> rows = std::move(listing.active);
        rows.insert(rows.end(), window->waitingRows.begin(), window->waitingRows.end());
        rows.insert(rows.end(), window->stoppedRows.begin(), window->stoppedRows.end());
        ShowTaskRows(*window, std::move(rows), listing.bytesPerSecond);
    });
}

void PauseSelectedTasks(DownloadWindow& window) {
    CallForSelectedTasks(
        window, [call = window.services.call](const Aria2Endpoint& endpoint, const TaskRow& row) -> std::string {
            if (row.state == TaskState::Active || row.state == TaskState::Waiting)
                call(endpoint, "aria2.forcePause", {row.gid});
            return {};
        });
}

void ResumeSelectedTasks(DownloadWindow& window) {
    CallForSelectedTasks(
        window, [call = window.services.call](const Aria2Endpoint& endpoint, const TaskRow& row) -> std::string {
            if (row.state == TaskState::Paused)
                ResumeTask(CallerFor(call, endpoint), row);
            return {};
        });
}

void RetrySelectedTasks(DownloadWindow& window) {
    CallForSelectedTasks(window,
                         [call = window.services.call, retry = window.services.retryTask](
                             const Aria2Endpoint& endpoint, const TaskRow& row) -> std::string {
                             if (row.state != TaskState::Error)
                                 return {};
                             return retry ? retry(CallerFor(call, endpoint), row)
                                          : RetryTask(CallerFor(call, endpoint), row);
                         });
}

void RemoveSelectedTasks(DownloadWindow& window, bool withFiles) {
    if (!window.connected)
        return;
    // Which file each task may take along is settled before asking, so the
    // question names exactly what goes.
    std::map<std::string, std::string> files;
    std::string folder;
    if (withFiles) {
        folder = window.services.downloadFolder ? window.services.downloadFolder() : std::string{};
        QStringList named;
        for (const TaskRow& row : SelectedTaskRows(window)) {
            const std::string recorded = window.services.recordedFile ? window.services.recordedFile(row.gid) : "";
            if (std::string file = FileToDelete(row, window.model.Rows(), recorded, folder); !file.empty()) {
                named << Q(file);
                files[row.gid] = std::move(file);
            }
        }
        const QString question = named.isEmpty() ? QStringLiteral("删除所选任务？没有可以删除的文件。")
                                                 : QStringLiteral("删除所选任务和下列文件？\n%1").arg(named.join('\n'));
        if (!window.services.confirm || !window.services.confirm(&window, question))
            return;
    }
    CallForSelectedTasks(
        window,
        [call = window.services.call, files, folder](const Aria2Endpoint& endpoint, const TaskRow& row) -> std::string {
            const bool stopped = row.state == TaskState::Complete || row.state == TaskState::Error;
            if (!stopped)
                call(endpoint, "aria2.forceRemove", {row.gid});
            call(endpoint, "aria2.removeDownloadResult", {row.gid});
            if (const auto file = files.find(row.gid); file != files.end())
                DeleteTaskFile(file->second, folder);
            return {};
        });
    // A task still stopping shows up once more as removed; it is left out.
}

void OpenSelectedTaskFolder(DownloadWindow& window) {
    const std::vector<TaskRow> rows = SelectedTaskRows(window);
    if (rows.size() != 1 || rows[0].path.empty())
        return;
    const std::filesystem::path folder = std::filesystem::path(rows[0].path).parent_path();
    OpenFolderWithShell(folder.string());
}

void CopySelectedTaskAddresses(DownloadWindow& window) {
    QStringList addresses;
    for (const TaskRow& row : SelectedTaskRows(window))
        addresses << Q(row.address);
    if (!addresses.isEmpty())
        QGuiApplication::clipboard()->setText(addresses.join('\n'));
}

void EditDownloadSettings(DownloadWindow& window) {
    DownloadSettings settings = ReadDownloadSettings();
    const std::string oldAddress = settings.rpcAddress;
    if (!EditSettingsInDialog(&window, settings))
        return;
    if (!WriteDownloadSettings(settings))
        window.services.showProblem(&window, QStringLiteral("设置无法保存到 %1").arg(Q(DownloadSettingsPath())));
    if (settings.rpcAddress != oldAddress || !window.connected) {
        window.connected = false;
        window.problemShown = false;
        ConnectDownloadEngine(window);
        return;
    }
    window.services.runJob([call = window.services.call, endpoint = window.endpoint, settings] {
        call(endpoint, "aria2.changeGlobalOption",
             {{{"max-concurrent-downloads", std::to_string(settings.maxConcurrent)},
               {"dir", ChosenDownloadFolder(settings)}}});
    });
}
