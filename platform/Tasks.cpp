#include "platform/Tasks.h"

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

void RunDetached(std::function<void()> routine) {
    try {
        std::thread([routine = std::move(routine)] {
            // A task shows its outcome only through what it writes; an escaping
            // exception would end the whole program, so it ends the task alone.
            try {
                routine();
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the job does not happen and its controls stay as they are.
    }
}

}  // namespace

void StartBackgroundTask(std::function<void()> routine) {
    if (!routine) return;
    TaskStarter starter;
    {
        std::lock_guard lock(StarterMutex());
        starter = Starter();
    }
    if (starter) {
        starter(std::move(routine));
    } else {
        RunDetached(std::move(routine));
    }
}

void SetTaskStarterForTesting(TaskStarter starter) {
    std::lock_guard lock(StarterMutex());
    Starter() = std::move(starter);
}
