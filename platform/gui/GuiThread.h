#pragma once
// Handing control updates from background tasks to the GUI thread.
//
// Qt lets only the GUI thread touch widgets. A task therefore wraps each
// control update in a function and posts it; the updates of one task arrive
// in the order it made them. Updates aimed at one opening of a window carry
// that opening's WindowToken and are dropped once it has closed, so a later
// opening of the same window never receives an earlier opening's updates.

#include <functional>
#include <memory>

#include "platform/Check.h"

class QWidget;

// Records the GUI thread. Runs by itself when the QApplication is made; safe
// to call again.
void InitGuiThread();
bool IsGuiThread();

// The first line of what only the GUI thread may run (a handler, a window's
// opening): widgets, and the windows' state, belong to that thread.
#define MOCHUAN_CHECK_GUI_THREAD() MOCHUAN_CHECK(IsGuiThread(), "GUI-only code runs on the GUI thread")

// On the GUI thread: runs update at once. Elsewhere: queues it for the GUI
// thread. Once the application object is gone, updates are dropped.
void RunOnGui(std::function<void()> update);

// RunOnGui, and the calling task waits until the update has run (or has been
// dropped because the application is going). For a task whose next step must
// follow what the user saw, such as a message box being closed. On the GUI
// thread it runs at once. Never under the session lock (checked): the GUI
// thread may be waiting for it.
void RunOnGuiAndWait(std::function<void()> update);

// One opening of a window. Made on the GUI thread when the window is created
// or opened; copies are handed to tasks. It closes when the window is
// destroyed, when a QDialog window finishes (accept, reject, close box), or
// when Close() is called; it never opens again.
class WindowToken {
public:
    WindowToken() = default;  // never open
    static WindowToken ForWindow(QWidget* window);

    bool IsOpen() const;  // any thread
    void Close() const;   // any thread

private:
    struct State;
    std::shared_ptr<State> state_;
};

// RunOnGui, but the update is dropped if the token's window has closed by
// the time it would run.
void RunOnWindow(const WindowToken& token, std::function<void()> update);

// Processes pending GUI events when called on the GUI thread, and does nothing
// on a task's thread: the wait hook of a fetch, so a fetch that runs on the
// GUI thread keeps the windows painting and responding. Any thread holding
// the session lock fails a check here: nothing fetches under it.
void ProcessGuiEventsOnGuiThread();

// On the GUI thread: runs its events until no routine of QueueBackgroundTask
// waits or runs, so that one that waits for the GUI thread (a message box)
// still goes on. Without a time limit: each routine keeps its own. Never
// under the session lock (checked), which a routine may need.
void FinishQueuedTasks();
