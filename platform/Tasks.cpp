#include "platform/Tasks.h"
#include "platform/Trace.h"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

std::mutex& StarterMutex() {
    static std::mutex mutex;
    return mutex;
}

TaskStarter& Starter() {
    static TaskStarter starter;
    return starter;
}

bool RunDetached(std::function<void()> routine) {
    try {
        std::thread([routine = std::move(routine)] {
            // A task shows its outcome only through what it writes; an escaping
            // exception would end the whole program, so it ends the task alone.
            try {
                routine();
            } catch (...) {
                TraceCaughtException("task");
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        // No thread: the job does not happen and its controls stay as they are.
        return false;
    }
}

bool StartTask(std::function<void()> routine) {
    TaskStarter starter;
    {
        std::lock_guard lock(StarterMutex());
        starter = Starter();
    }
    if (!starter)
        return RunDetached(std::move(routine));
    starter(std::move(routine));
    return true;
}

struct TaskQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> routines;
    bool draining = false;
};

TaskQueue& TheTaskQueue() {
    static TaskQueue queue;
    return queue;
}

void DrainTaskQueue() {
    TaskQueue& queue = TheTaskQueue();
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.routines.empty()) {
                queue.draining = false;
                return;
            }
            next = std::move(queue.routines.front());
            queue.routines.pop_front();
        }
        try {
            next();
        } catch (...) {
            // As with a task of its own: the job ends, the queue goes on.
            TraceCaughtException("queued task");
        }
    }
}

}  // namespace

void StartBackgroundTask(std::function<void()> routine) {
    if (!routine)
        return;
    StartTask(std::move(routine));
}

void QueueBackgroundTask(std::function<void()> routine) {
    if (!routine)
        return;
    TaskQueue& queue = TheTaskQueue();
    {
        std::lock_guard lock(queue.mutex);
        queue.routines.push_back(std::move(routine));
        if (queue.draining)
            return;
        queue.draining = true;
    }
    if (!StartTask(DrainTaskQueue)) {
        // No thread: the queued jobs do not happen, as with a task that
        // could not start; the next job tries again.
        std::lock_guard lock(queue.mutex);
        queue.routines.clear();
        queue.draining = false;
    }
}

bool QueuedTasksPending() {
    TaskQueue& queue = TheTaskQueue();
    std::lock_guard lock(queue.mutex);
    return queue.draining || !queue.routines.empty();
}

void SetTaskStarterForTesting(TaskStarter starter) {
    std::lock_guard lock(StarterMutex());
    Starter() = std::move(starter);
}
