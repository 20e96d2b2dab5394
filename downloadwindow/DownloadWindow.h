#pragma once
// The download window "下载任务": the store's downloads as a tree, a row per
// title with its files beneath, with pause, resume, retry, remove, open
// file and folder, copy address and clear the finished ones. The class
// only holds and places the controls and the watcher that keeps the
// conversation with aria2; the behaviour is in DownloadWindowEvents.h.

#include <QMainWindow>

#include <cstdint>

#include "downloadwindow/DownloadTreeModel.h"
#include "downloadwindow/DownloadWatcher.h"
#include "downloadwindow/DownloadWindowServices.h"
#include "platform/gui/GuiThread.h"

class QAction;
class QLabel;
class QSortFilterProxyModel;
class QTreeView;

class DownloadWindow : public QMainWindow {
public:
    explicit DownloadWindow(DownloadWindowServices services, QWidget* parent = nullptr);
    // Closes this opening before any control goes.
    ~DownloadWindow() override;

    DownloadTreeModel model;
    // The model as the view shows it, sorted by the header clicked.
    QSortFilterProxyModel* sorter;
    QTreeView* tree;
    QLabel* status;

    // The row actions, on the selected files (a selected title stands for
    // its files): in the tool bar and the tree's context menu.
    QAction* pauseAction;
    QAction* resumeAction;
    QAction* retryAction;
    QAction* removeAction;
    QAction* removeWithFilesAction;
    QAction* openFileAction;
    QAction* openFolderAction;
    QAction* copyAddressAction;
    QAction* retryAllAction;
    QAction* clearFinishedAction;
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
