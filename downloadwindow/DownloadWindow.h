#pragma once
// The download window "下载任务": the store's downloads, one row per file,
// with pause, resume, retry, remove, open folder and copy address. The class
// only holds and places the controls and the watcher that keeps the
// conversation with aria2; the behaviour is in DownloadWindowEvents.h.

#include <QMainWindow>

#include <cstdint>

#include "downloadwindow/DownloadWatcher.h"
#include "downloadwindow/DownloadWindowServices.h"
#include "downloadwindow/TaskTableModel.h"
#include "platform/gui/GuiThread.h"

class QAction;
class QLabel;
class QTableView;

class DownloadWindow : public QMainWindow {
public:
    explicit DownloadWindow(DownloadWindowServices services, QWidget* parent = nullptr);
    // Closes this opening before any control goes.
    ~DownloadWindow() override;

    TaskTableModel model;
    QTableView* table;
    QLabel* status;

    // The row actions, on the selected rows: in the tool bar and the table's
    // context menu.
    QAction* pauseAction;
    QAction* resumeAction;
    QAction* retryAction;
    QAction* removeAction;
    QAction* removeWithFilesAction;
    QAction* openFolderAction;
    QAction* copyAddressAction;
    QAction* retryAllAction;
    QAction* settingsAction;

    DownloadWindowServices services;
    // This opening of the window: open from its creation until it goes.
    const WindowToken token;
    DownloadWatcher watcher;
    // When the window's process began: a finished download handed over
    // again since reads "已下载".
    const std::int64_t openedAt;
    // The last hand-off of a finished download whose row was selected.
    std::int64_t handedAgainShown = 0;
    bool problemShown = false;
};
