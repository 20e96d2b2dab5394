#include "net/FetchSettings.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "net/Fetch.h"
#include "net/FetchTesting.h"

namespace {

std::mutex hookMutex;
std::shared_ptr<const std::function<void()>> waitHook;

constexpr std::chrono::milliseconds defaultIdleLimit{18000};
std::atomic<long long> idleLimitMs{defaultIdleLimit.count()};

}  // namespace

void SetFetchWaitHook(std::function<void()> hook) {
    auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    std::lock_guard lock(hookMutex);
    waitHook = std::move(shared);
}

void CallFetchWaitHook() {
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = waitHook;
    }
    // Called outside the lock: the hook may run GUI events that fetch again.
    if (hook) (*hook)();
}

void SetFetchIdleLimitForTesting(std::chrono::milliseconds limit) {
    idleLimitMs.store(limit.count() > 0 ? limit.count() : defaultIdleLimit.count());
}

std::chrono::milliseconds FetchIdleLimit() { return std::chrono::milliseconds(idleLimitMs.load()); }
