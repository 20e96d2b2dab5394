#pragma once
// The download window "下载任务": aria2's tasks, one row per file, with
// pause, resume, remove, open folder and copy address. The class only holds
// and places the controls and what the window knows of aria2; the behaviour
// is in DownloadWindowEvents.h.

#include <QMainWindow>

#include <cstdint>
#include <optional>
#include <vector>

#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/TaskListing.h"
#include "downloadwindow/DownloadWindowServices.h"
#include "downloadwindow/TaskTableModel.h"
#include "platform/gui/GuiThread.h"

class QAction;
class QLabel;
class QTableView;
class QTimer;

class DownloadWindow : public QMainWindow {
public:
    explicit DownloadWindow(DownloadWindowServices services, QWidget* parent = nullptr);
    // Closes this opening before any control goes.
    ~DownloadWindow() override;

    TaskTableModel model;
    QTableView* table;
    QLabel* status;
    // Polls aria2 every 500 ms while the window is shown.
    QTimer* timer;

    // The row actions, on the selected rows: in the tool bar and the table's
    // context menu.
    QAction* pauseAction;
    QAction* resumeAction;
    QAction* retryAction;
    QAction* removeAction;
    QAction* removeWithFilesAction;
    QAction* openFolderAction;
    QAction* copyAddressAction;
    QAction* settingsAction;

    DownloadWindowServices services;
    // This opening of the window: open from its creation until it goes; its
    // jobs' updates end with it.
    const WindowToken token;
    Aria2Endpoint endpoint;
    bool connected = false;
    bool connecting = false;
    bool polling = false;  // a poll is under way
    bool problemShown = false;
    bool restartedOnce = false;
    // The waiting and stopped lists as last read. Every poll reads the
    // running tasks; the two lists are read again when aria2's numbers
    // change, after an action of the window's, and every few seconds.
    std::vector<TaskRow> waitingRows;
    std::vector<TaskRow> stoppedRows;
    std::optional<TaskCounts> knownCounts;
    int pollsSinceLists = 0;
    bool listsStale = true;
};
