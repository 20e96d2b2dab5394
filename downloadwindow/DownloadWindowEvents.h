#pragma once
// What the download window does: shows the store's downloads as the watcher
// follows them, tells the user once when aria2 cannot be had, and the row
// actions. The handlers run on the GUI thread.

class DownloadWindow;
class QModelIndex;

// Connects the actions, the table and the watcher to their handlers; the
// watcher follows aria2 closely while the window is shown.
void ConnectDownloadWindowEvents(DownloadWindow& window);
// The window's creation: the actions and rows as the store has them.
void HandleDownloadWindowCreated(DownloadWindow& window);

// Files were handed over (or the tray asked for the window): show, raise,
// and look at the store and aria2 now.
void ShowAddedTasks(DownloadWindow& window);
// The rows and the line that sums them up, as the watcher has them; a
// finished download handed over again is selected ("已下载").
void ShowDownloadRows(DownloadWindow& window);

// The row actions, on the selected rows.
void PauseSelectedTasks(DownloadWindow& window);
void ResumeSelectedTasks(DownloadWindow& window);
// 重试: failed downloads start again with their own files.
void RetrySelectedTasks(DownloadWindow& window);
// 重试全部出错: every failed download.
void RetryAllFailedTasks(DownloadWindow& window);
// 删除任务 / 删除任务和文件, after a question naming the files that go.
void RemoveSelectedTasks(DownloadWindow& window, bool withFiles);
void OpenSelectedTaskFolder(DownloadWindow& window);
// 打开文件: the selected finished file, with the desktop's default program.
void OpenSelectedTaskFile(DownloadWindow& window);
// A double click: the file of a finished row, as 打开文件 opens it.
void OpenTaskFileAt(DownloadWindow& window, const QModelIndex& modelIndex);
// 清除已完成: the finished downloads leave the list; their files stay.
void ClearFinishedTasks(DownloadWindow& window);
void CopySelectedTaskAddresses(DownloadWindow& window);
// The settings dialog; a new aria2 address connects anew.
void EditDownloadSettings(DownloadWindow& window);
