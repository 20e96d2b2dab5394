#pragma once
// Background tasks: each job runs on a detached thread of its own. Nothing
// waits for, counts, cancels or joins a task; a task that is still running
// when the program ends is simply abandoned.

#include <functional>

void StartBackgroundTask(std::function<void()> routine);

// Runs routines one after another, in the order they were queued, on a
// background task that lives while the queue has work. For jobs that must
// not overlap or overtake each other, such as handing files to a download
// manager. Nothing waits for the queue either.
void QueueBackgroundTask(std::function<void()> routine);
// Whether routines of QueueBackgroundTask are waiting or running: the end of
// the program waits for them (FinishQueuedTasks).
bool QueuedTasksPending();

// Tests replace how tasks start (to observe which routine would run, or to
// run it inline); an empty starter restores detached threads.
using TaskStarter = std::function<void(std::function<void()>)>;
void SetTaskStarterForTesting(TaskStarter starter);
