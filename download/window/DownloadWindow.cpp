/*
 * Shows aria2's download tasks in a table that refreshes itself while the window is visible, and
 * lets the user pause, resume, remove, open or copy the selected tasks. The constructor builds the
 * table, toolbar and timer, then calls ConnectEngine, which starts or reaches aria2 in a job run
 * through services_.runJob. Each job hands its result back through RunOnWindow with the window's
 * token. PollNow asks for every task in one system.multicall, and ShowRows passes the rows to
 * TaskTableModel::SetRows and rewrites the status bar. The flags connecting_, polling_,
 * connected_, restartedOnce_ and problemShown_ keep jobs from overlapping and stop the same
 * problem being shown twice.
 */
#include "download/window/DownloadWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <filesystem>
#include <set>

#include "platform/Tasks.h"

namespace {

// The timer only runs between showEvent and hideEvent, so a hidden window does not poll.
constexpr int pollIntervalMs = 500;

// QString::fromStdString reads the bytes as UTF-8, which the Chinese texts and aria2's names need.
QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// The progress column as a bar with its percentage.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Reads the bar's value from Qt::UserRole, which TaskTableModel::data fills with Permille on
    // the progress column. The text comes from the display role, for example "25.0%".
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 3, -2, -3);
        bar.minimum = 0;
        bar.maximum = 1000;
        bar.progress = index.data(Qt::UserRole).toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        // Without State_Horizontal a bar is drawn standing up.
        bar.state = option.state | QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.palette = option.palette;
        // Falls back to the application style when the option carries no widget.
        QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

// A complete task counts as 1000 whatever its byte counts say. An unknown or zero total gives 0.
// Otherwise the result is capped at 1000; for example, 300 of 1200 bytes gives 300*1000/1200 =
// 250.
int Permille(const TaskRow& row)
{
    if (row.state == TaskState::Complete)
        return 1000;
    if (row.totalBytes <= 0)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(1000, row.doneBytes * 1000 / row.totalBytes));
}

// SetRows uses this to skip rows at the same place that show nothing new, so only changed rows are
// repainted.
bool SameRow(const TaskRow& a, const TaskRow& b)
{
    return a.gid == b.gid && a.name == b.name && a.totalBytes == b.totalBytes && a.doneBytes == b.doneBytes &&
           a.bytesPerSecond == b.bytesPerSecond && a.state == b.state && a.error == b.error && a.path == b.path;
}

// system.multicall takes its list of calls as one parameter, hence the outer array. The results
// come back in call order: active, waiting, stopped, then the global stat at index 3, which
// GlobalSpeed relies on. Each list asks for up to 100000 entries from offset 0.
nlohmann::json PollCalls()
{
    const nlohmann::json keys = TaskRowKeys();
    return nlohmann::json::array({nlohmann::json::array({
        {{"methodName", "aria2.tellActive"}, {"params", {keys}}},
        {{"methodName", "aria2.tellWaiting"}, {"params", {0, 100000, keys}}},
        {{"methodName", "aria2.tellStopped"}, {"params", {0, 100000, keys}}},
        {{"methodName", "aria2.getGlobalStat"}, {"params", nlohmann::json::array()}},
    })});
}

// Each multicall result is wrapped in a one-element array, hence result[3][0]. aria2 reports
// downloadSpeed as a decimal string, so {"downloadSpeed":"2048"} gives 2048. Any other shape, or
// text stoll cannot read, gives 0.
std::int64_t GlobalSpeed(const nlohmann::json& result)
{
    if (!result.is_array() || result.size() < 4 || !result[3].is_array() || result[3].empty() ||
        !result[3][0].is_object())
        return 0;
    const nlohmann::json& global = result[3][0];
    const auto speed = global.find("downloadSpeed");
    if (speed == global.end() || !speed->is_string())
        return 0;
    try {
        return std::stoll(speed->get<std::string>());
    } catch (...) {
        return 0;
    }
}

}  // namespace

// Wires the window to the real engine and dialogs; tests can pass other services to the
// constructor instead. After aria2 starts, startEngine queues the pending downloads to the same
// endpoint before it returns.
DownloadWindowServices RealDownloadWindowServices()
{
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
    return services;
}

// --- the table -----------------------------------------------------------

int TaskTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Qt::UserRole carries the progress column's per mille for ProgressDelegate. The name's tooltip
// shows the file path, or the address while aria2 has not named a file yet. The state column's
// tooltip repeats its text, which may be cut off in the cell.
QVariant TaskTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const TaskRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::UserRole && index.column() == Progress)
        return Permille(row);
    if (role == Qt::ToolTipRole && index.column() == Name)
        return Q(row.path.empty() ? row.address : row.path);
    if (role == Qt::ToolTipRole && index.column() == State)
        return Q(TaskStateText(row));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Name:
        return Q(row.name);
    case Size:
        // The size cell stays blank while the total is unknown.
        return row.totalBytes > 0 ? Q(FormatByteCount(row.totalBytes)) : QString();
    case Progress:
        // Per mille 250 is shown as "25.0%".
        return QStringLiteral("%1%").arg(Permille(row) / 10.0, 0, 'f', 1);
    case Speed:
        // Speed is shown only for active tasks, so a paused task's stale speed stays hidden.
        return row.state == TaskState::Active ? Q(FormatByteCount(row.bytesPerSecond) + "/s") : QString();
    case TimeLeft:
        return Q(FormatTimeLeft(row));
    case State:
        return Q(TaskStateText(row));
    default:
        return {};
    }
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"名称", "大小", "进度", "速度", "剩余时间", "状态"};
    // The header titles follow the order of the Column enum, and any other section gets no title.
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

// When the same tasks come back in the same order, rows change in place and the view keeps its
// selection. A new, gone or reordered task resets the model, which clears the selection. For
// example, a fourth task appearing beside three changes the size, so the model resets.
void TaskTableModel::SetRows(std::vector<TaskRow> rows)
{
    const bool sameTasks = rows.size() == rows_.size() &&
                           std::equal(rows.begin(), rows.end(), rows_.begin(),
                                      [](const TaskRow& a, const TaskRow& b) { return a.gid == b.gid; });
    if (!sameTasks) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // Only the rows whose values changed are repainted.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (SameRow(rows[i], rows_[i]))
            continue;
        rows_[i] = std::move(rows[i]);
        emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), ColumnCount - 1));
    }
}

// --- the window ----------------------------------------------------------

DownloadWindow::DownloadWindow(DownloadWindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services))
{
    setWindowTitle(QStringLiteral("下载任务"));
    resize(760, 420);
    // Made before any job is started, because every job captures it to get back to this window.
    token_ = WindowToken::ForWindow(this);

    table_ = new QTableView(this);
    table_->setModel(&model_);
    // The delegate is parented to the table, so it is deleted with it.
    table_->setItemDelegateForColumn(TaskTableModel::Progress, new ProgressDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(TaskTableModel::Name, 200);
    table_->setColumnWidth(TaskTableModel::Progress, 130);
    table_->setColumnWidth(TaskTableModel::State, 220);
    // The same actions added at the end of the toolbar setup make up the table's right-click menu.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    setCentralWidget(table_);

    QToolBar* tools = addToolBar(QStringLiteral("任务"));
    tools->setMovable(false);
    pause_ = tools->addAction(QStringLiteral("暂停"), this, &DownloadWindow::PauseSelected);
    resume_ = tools->addAction(QStringLiteral("继续"), this, &DownloadWindow::ResumeSelected);
    remove_ = tools->addAction(QStringLiteral("删除任务"), this, [this] { RemoveSelected(false); });
    removeWithFiles_ = tools->addAction(QStringLiteral("删除任务和文件"), this, [this] { RemoveSelected(true); });
    openFolder_ = tools->addAction(QStringLiteral("打开文件夹"), this, &DownloadWindow::OpenSelectedFolder);
    copyAddress_ = tools->addAction(QStringLiteral("复制地址"), this, &DownloadWindow::CopySelectedAddress);
    tools->addSeparator();
    tools->addAction(QStringLiteral("设置"), this, &DownloadWindow::EditSettings);
    table_->addActions({pause_, resume_, remove_, removeWithFiles_, openFolder_, copyAddress_});

    status_ = new QLabel(this);
    statusBar()->addWidget(status_, 1);

    timer_ = new QTimer(this);
    timer_->setInterval(pollIntervalMs);
    connect(timer_, &QTimer::timeout, this, &DownloadWindow::PollNow);
    // A change of state, for example from active to paused, changes which actions apply, so model
    // changes refresh them too.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DownloadWindow::UpdateActions);
    connect(&model_, &QAbstractItemModel::modelReset, this, &DownloadWindow::UpdateActions);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &DownloadWindow::UpdateActions);
    UpdateActions();
    // Fills the status bar with zero counts before the first poll answers.
    ShowRows({}, 0);
    ConnectEngine();
}

// connecting_ keeps a second start from running while one is in flight. On success, problemShown_
// is cleared and a poll follows at once. On failure, the error goes to the status bar every time,
// but to a dialog only once.
void DownloadWindow::ConnectEngine()
{
    if (connecting_)
        return;
    connecting_ = true;
    services_.runJob([token = token_, startEngine = services_.startEngine, self = this] {
        EngineStart start = startEngine();
        RunOnWindow(token, [self, start = std::move(start)] {
            self->connecting_ = false;
            self->connected_ = start.ok;
            if (start.ok) {
                self->endpoint_ = start.endpoint;
                self->problemShown_ = false;
                self->PollNow();
                return;
            }
            self->status_->setText(Q(start.error));
            // One message for the user, not one per added file.
            if (!self->problemShown_) {
                self->problemShown_ = true;
                self->services_.showProblem(self, Q(start.error));
            }
        });
    });
}

// Brings the window forward. A connected window polls at once so the new tasks show up; otherwise
// it tries to connect first.
void DownloadWindow::TasksAdded()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (connected_)
        PollNow();
    else
        ConnectEngine();
}

bool DownloadWindow::IsPolling() const
{
    return timer_->isActive();
}

void DownloadWindow::showEvent(QShowEvent* event)
{
    // Polls at once on showing, so the table is not a whole interval stale.
    QMainWindow::showEvent(event);
    timer_->start();
    PollNow();
}

void DownloadWindow::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QMainWindow::hideEvent(event);
}

// polling_ allows one poll in flight; timer ticks that come during a slow reply are dropped. The
// endpoint is copied into the job, so a later reconnect does not change a running call. A failed
// reply leaves rows empty and goes to PollFailed.
void DownloadWindow::PollNow()
{
    if (!connected_ || polling_)
        return;
    polling_ = true;
    services_.runJob([token = token_, call = services_.call, endpoint = endpoint_, self = this] {
        const Aria2Reply reply = call(endpoint, "system.multicall", PollCalls());
        std::vector<TaskRow> rows;
        std::int64_t speed = 0;
        if (reply.ok) {
            rows = ReadTaskRows(reply.result);
            speed = GlobalSpeed(reply.result);
        }
        RunOnWindow(token, [self, ok = reply.ok, rows = std::move(rows), speed]() mutable {
            self->polling_ = false;
            if (ok)
                self->ShowRows(std::move(rows), speed);
            else
                self->PollFailed();
        });
    });
}

void DownloadWindow::PollFailed()
{
    // aria2 went away: start it again once, then tell the user.
    connected_ = false;
    // restartedOnce_ is cleared by every ShowRows, so each outage gets one restart. If the
    // restarted aria2 fails a poll again, the user is told. connected_ stays false, and PollNow
    // does nothing until a later ConnectEngine succeeds.
    if (restartedOnce_) {
        if (!problemShown_) {
            problemShown_ = true;
            services_.showProblem(this, Q(kAria2SilentMessage));
        }
        status_->setText(Q(kAria2SilentMessage));
        return;
    }
    restartedOnce_ = true;
    ConnectEngine();
}

void DownloadWindow::ShowRows(std::vector<TaskRow> rows, std::int64_t bytesPerSecond)
{
    // A successful poll means aria2 is answering, so the next failure may restart it again.
    restartedOnce_ = false;
    bytesPerSecond_ = bytesPerSecond;
    model_.SetRows(std::move(rows));
    int active = 0, waiting = 0, complete = 0, failed = 0;
    for (const TaskRow& row : model_.Rows()) {
        active += row.state == TaskState::Active;
        // Paused tasks are counted as waiting in the status bar.
        waiting += row.state == TaskState::Waiting || row.state == TaskState::Paused;
        complete += row.state == TaskState::Complete;
        failed += row.state == TaskState::Error;
    }
    status_->setText(QStringLiteral("共 %1 个任务：下载中 %2，等待 %3，完成 %4，出错 %5；速度 %6/s")
                         .arg(model_.Rows().size())
                         .arg(active)
                         .arg(waiting)
                         .arg(complete)
                         .arg(failed)
                         .arg(Q(FormatByteCount(bytesPerSecond))));
}

QString DownloadWindow::StatusText() const
{
    return status_->text();
}

// Copies the selected rows, so a job keeps them while later polls replace the model's rows. The
// set drops repeated rows. The bounds check skips selection indexes past the current rows.
std::vector<TaskRow> DownloadWindow::SelectedRows() const
{
    std::vector<TaskRow> rows;
    std::set<int> seen;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        if (seen.insert(index.row()).second && index.row() < static_cast<int>(model_.Rows().size()))
            rows.push_back(model_.Rows()[static_cast<std::size_t>(index.row())]);
    return rows;
}

void DownloadWindow::UpdateActions()
{
    const std::vector<TaskRow> rows = SelectedRows();
    const auto any = [&](auto test) { return std::any_of(rows.begin(), rows.end(), test); };
    pause_->setEnabled(
        any([](const TaskRow& r) { return r.state == TaskState::Active || r.state == TaskState::Waiting; }));
    resume_->setEnabled(any([](const TaskRow& r) { return r.state == TaskState::Paused; }));
    remove_->setEnabled(!rows.empty());
    removeWithFiles_->setEnabled(!rows.empty());
    // Opening a folder needs exactly one selected task that already has a file path.
    openFolder_->setEnabled(rows.size() == 1 && !rows[0].path.empty());
    copyAddress_->setEnabled(!rows.empty());
}

// Works on the selection as it is at the click. It does nothing while aria2 is not connected.
// After the per-task calls it saves aria2's session, so the change lasts across restarts, then
// polls to show the result.
void DownloadWindow::CallForSelected(const std::function<void(const Aria2Endpoint&, const TaskRow&)>& perRow)
{
    if (!connected_)
        return;
    services_.runJob([token = token_, endpoint = endpoint_, rows = SelectedRows(), perRow, call = services_.call,
                      self = this] {
        for (const TaskRow& row : rows)
            perRow(endpoint, row);
        call(endpoint, "aria2.saveSession", nlohmann::json::array());
        RunOnWindow(token, [self] { self->PollNow(); });
    });
}

void DownloadWindow::PauseSelected()
{
    CallForSelected([call = services_.call](const Aria2Endpoint& endpoint, const TaskRow& row) {
        // Only tasks that can still be paused are sent, so a mixed selection makes no call for the
        // others.
        if (row.state == TaskState::Active || row.state == TaskState::Waiting)
            call(endpoint, "aria2.forcePause", {row.gid});
    });
}

void DownloadWindow::ResumeSelected()
{
    CallForSelected([call = services_.call](const Aria2Endpoint& endpoint, const TaskRow& row) {
        if (row.state == TaskState::Paused)
            call(endpoint, "aria2.unpause", {row.gid});
    });
}

void DownloadWindow::RemoveSelected(bool withFiles)
{
    CallForSelected([call = services_.call, withFiles](const Aria2Endpoint& endpoint, const TaskRow& row) {
        // Tasks still running are stopped with forceRemove first. removeDownloadResult then takes
        // every task off aria2's list of finished results.
        const bool stopped = row.state == TaskState::Complete || row.state == TaskState::Error;
        if (!stopped)
            call(endpoint, "aria2.forceRemove", {row.gid});
        call(endpoint, "aria2.removeDownloadResult", {row.gid});
        // Only the file aria2 named for this task, and its control file.
        if (withFiles && !row.path.empty() && row.path[0] == '/') {
            std::error_code ignored;
            std::filesystem::remove(row.path, ignored);
            std::filesystem::remove(row.path + ".aria2", ignored);
        }
    });
    // A task still stopping shows up once more as removed; it is left out.
}

void DownloadWindow::OpenSelectedFolder()
{
    const std::vector<TaskRow> rows = SelectedRows();
    if (rows.size() != 1 || rows[0].path.empty())
        return;
    // Opens the folder that holds the file, not the file itself.
    const std::filesystem::path folder = std::filesystem::path(rows[0].path).parent_path();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void DownloadWindow::CopySelectedAddress()
{
    QStringList addresses;
    for (const TaskRow& row : SelectedRows())
        addresses << Q(row.address);
    // Several addresses are joined one per line; with nothing selected the clipboard is left
    // alone.
    if (!addresses.isEmpty())
        QGuiApplication::clipboard()->setText(addresses.join('\n'));
}

// exec blocks until the dialog closes, so the browse lambda's by-reference captures of dialog and
// folder stay valid. Both spin boxes take values from 1 to 16.
void DownloadWindow::EditSettings()
{
    DownloadSettings settings = ReadDownloadSettings();
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("下载设置"));
    auto* form = new QFormLayout(&dialog);
    auto* folder = new QLineEdit(Q(ChosenDownloadFolder(settings)), &dialog);
    auto* browse = new QPushButton(QStringLiteral("浏览…"), &dialog);
    connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = QFileDialog::getExistingDirectory(&dialog, QStringLiteral("下载文件夹"), folder->text());
        if (!chosen.isEmpty())
            folder->setText(chosen);
    });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    form->addRow(QStringLiteral("下载文件夹"), folderRow);
    auto* concurrent = new QSpinBox(&dialog);
    concurrent->setRange(1, 16);
    concurrent->setValue(settings.maxConcurrent);
    form->addRow(QStringLiteral("同时下载数"), concurrent);
    auto* connections = new QSpinBox(&dialog);
    connections->setRange(1, 16);
    connections->setValue(settings.connectionsPerServer);
    form->addRow(QStringLiteral("每个服务器的连接数"), connections);
    auto* rpcAddress = new QLineEdit(Q(settings.rpcAddress), &dialog);
    rpcAddress->setPlaceholderText(QStringLiteral("留空：使用自带的 aria2；例如 http://127.0.0.1:6800/jsonrpc"));
    form->addRow(QStringLiteral("已有 aria2 的 RPC 地址"), rpcAddress);
    auto* rpcSecret = new QLineEdit(Q(settings.rpcSecret), &dialog);
    rpcSecret->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("RPC 密钥"), rpcSecret);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // Kept to tell afterwards whether the user pointed the window at a different aria2.
    const std::string oldAddress = settings.rpcAddress;
    settings.folder = folder->text().trimmed().toStdString();
    settings.maxConcurrent = concurrent->value();
    settings.connectionsPerServer = connections->value();
    settings.rpcAddress = rpcAddress->text().trimmed().toStdString();
    settings.rpcSecret = rpcSecret->text().toStdString();
    if (!WriteDownloadSettings(settings))
        services_.showProblem(this, QStringLiteral("设置无法保存到 %1").arg(Q(DownloadSettingsPath())));
    // A new address, or no connection yet, makes ConnectEngine start again. startEngine reads the
    // settings just written. problemShown_ is cleared so a failure with the new settings is shown
    // again.
    if (settings.rpcAddress != oldAddress || !connected_) {
        connected_ = false;
        problemShown_ = false;
        ConnectEngine();
        return;
    }
    // An already running aria2 gets the new concurrency and folder at once. The values are sent as
    // strings, the form aria2 takes options in.
    services_.runJob([call = services_.call, endpoint = endpoint_, settings] {
        call(endpoint, "aria2.changeGlobalOption",
             {{{"max-concurrent-downloads", std::to_string(settings.maxConcurrent)},
               {"dir", ChosenDownloadFolder(settings)}}});
    });
}
