#pragma once
// The download window "下载任务": aria2's tasks, one row per file, with
// pause, resume, remove, open folder and copy address. It polls aria2 every
// 500 ms while shown and not at all while hidden; every call to aria2 runs
// off the GUI thread.

#include <QAbstractTableModel>
#include <QMainWindow>

#include <functional>
#include <vector>

#include "download/engine/Aria2Engine.h"
#include "download/engine/TaskRows.h"
#include "platform/gui/GuiThread.h"

class QAction;
class QLabel;
class QTableView;
class QTimer;

// The window's reach into the engine, replaced in tests.
struct DownloadWindowServices {
    // Finds or starts aria2 (may block; runs as a job).
    std::function<EngineStart()> startEngine;
    std::function<Aria2Reply(const Aria2Endpoint&, const std::string& method, const nlohmann::json& params)> call;
    // Runs a job away from the GUI thread.
    std::function<void(std::function<void()>)> runJob;
    // Tells the user why downloads cannot go on.
    std::function<void(QWidget* window, const QString& text)> showProblem;
};

// aria2 over JSON-RPC, jobs on background tasks, a warning box.
DownloadWindowServices RealDownloadWindowServices();

class TaskTableModel : public QAbstractTableModel {
public:
    enum Column { Name, Size, Progress, Speed, TimeLeft, State, ColumnCount };

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Keeps the view's selection and scroll place when only values change.
    void SetRows(std::vector<TaskRow> rows);
    const std::vector<TaskRow>& Rows() const { return rows_; }

private:
    std::vector<TaskRow> rows_;
};

class DownloadWindow : public QMainWindow {
public:
    explicit DownloadWindow(DownloadWindowServices services, QWidget* parent = nullptr);

    // Tasks were added: show, raise, and look at aria2 now.
    void TasksAdded();
    // Asks aria2 for every task; the rows update when the answer arrives.
    void PollNow();

    TaskTableModel& Model() { return model_; }
    QTableView& Table() { return *table_; }
    QString StatusText() const;
    bool IsPolling() const;

    // The row actions, on the selected rows.
    void PauseSelected();
    void ResumeSelected();
    void RemoveSelected(bool withFiles);
    void OpenSelectedFolder();
    void CopySelectedAddress();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ConnectEngine();
    void ShowRows(std::vector<TaskRow> rows, std::int64_t bytesPerSecond);
    void PollFailed();
    void UpdateActions();
    void EditSettings();
    std::vector<TaskRow> SelectedRows() const;
    // Runs calls to aria2 for the selected rows, then polls.
    void CallForSelected(const std::function<void(const Aria2Endpoint&, const TaskRow&)>& perRow);

    DownloadWindowServices services_;
    WindowToken token_;
    TaskTableModel model_;
    QTableView* table_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* timer_ = nullptr;
    QAction* pause_ = nullptr;
    QAction* resume_ = nullptr;
    QAction* remove_ = nullptr;
    QAction* removeWithFiles_ = nullptr;
    QAction* openFolder_ = nullptr;
    QAction* copyAddress_ = nullptr;

    Aria2Endpoint endpoint_;
    bool connected_ = false;
    bool connecting_ = false;
    bool polling_ = false;  // a poll is under way
    bool problemShown_ = false;
    bool restartedOnce_ = false;
    std::int64_t bytesPerSecond_ = 0;
};
