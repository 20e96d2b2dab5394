#pragma once
// What the download window does: finding aria2, polling it every 500 ms
// while the window is shown and not at all while hidden, and the row
// actions. Every call to aria2 runs off the GUI thread; its answers come
// back through the window's token. The handlers run on the GUI thread.

#include <functional>
#include <optional>

#include "downloadengine/TaskListing.h"

#include "downloadwindow/DownloadWindowServices.h"
#include "platform/gui/GuiThread.h"

class DownloadWindow;

// Connects the timer, the table and the actions to their handlers, and polls
// while the window is shown.
void ConnectDownloadWindowEvents(DownloadWindow& window);
// The window's creation: the actions and rows as for no task, then the first
// look for aria2.
void HandleDownloadWindowCreated(DownloadWindow& window);
// Every 500 ms while shown: asks aria2 again.
void TickDownloadWindowTimer(DownloadWindow& window);

// Tasks were added: show, raise, and look at aria2 now.
void ShowAddedTasks(DownloadWindow& window);
// Finds or starts aria2 as a job, then polls; when there is none, the user is
// told once.
void ConnectDownloadEngine(DownloadWindow& window);
// Asks aria2 for its running tasks, and for the waiting and stopped lists
// when they may have changed; the rows update when the answer arrives.
void PollDownloadTasks(DownloadWindow& window);

// The jobs behind the two above. They run away from the GUI thread and touch
// `window` only through updates posted for `token`.
void LoadDownloadEngine(DownloadWindow* window, const WindowToken& token,
                        const std::function<EngineStart()>& startEngine);
// `known`: aria2's numbers when the lists were last read (none: read them).
void LoadTaskRows(DownloadWindow* window, const WindowToken& token, const Aria2Call& call,
                  const Aria2Endpoint& endpoint, const std::optional<TaskCounts>& known);

// The row actions, on the selected rows.
void PauseSelectedTasks(DownloadWindow& window);
void ResumeSelectedTasks(DownloadWindow& window);
// 重试: failed tasks start again with their own files.
void RetrySelectedTasks(DownloadWindow& window);
void RemoveSelectedTasks(DownloadWindow& window, bool withFiles);
void OpenSelectedTaskFolder(DownloadWindow& window);
void CopySelectedTaskAddresses(DownloadWindow& window);
// The settings dialog; a new aria2 address connects anew.
void EditDownloadSettings(DownloadWindow& window);
