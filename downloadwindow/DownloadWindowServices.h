#pragma once
// The download window's reach outside itself: the watcher's (aria2, jobs,
// the clock), the store, and the boxes that tell and ask the user. Tests
// replace every part.

#include <QString>

#include <functional>
#include <memory>

#include "downloadengine/DownloadStore.h"
#include "downloadwindow/DownloadWatcher.h"

class QWidget;

struct DownloadWindowServices {
    WatcherServices watcher;
    // The store of record; none when it cannot be opened.
    std::function<std::unique_ptr<DownloadStore>()> openStore;
    // Tells the user why downloads cannot go on.
    std::function<void(QWidget* window, const QString& text)> showProblem;
    // Asks the user, with "确定" and "取消"; true for 确定.
    std::function<bool(QWidget* window, const QString& text)> confirm;
    // Where the list's sort is kept across runs; empty: not kept.
    QString treeSettingsPath;
};

// aria2 over JSON-RPC, jobs on background tasks, the store in the data
// folder (the side files of the previous release taken over first), boxes.
DownloadWindowServices RealDownloadWindowServices();
