#include "net/FetchSettings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::mutex hookMutex;
std::shared_ptr<const std::function<void()>> waitHook;

constexpr milliseconds defaultIdleLimit{18000};
std::atomic<long long> idleLimitMs{defaultIdleLimit.count()};

// Often enough that a limit is met within a twentieth of a second of its
// time, seldom enough that an idle wait costs nothing.
constexpr milliseconds defaultCheckInterval{50};
std::atomic<long long> checkIntervalMs{defaultCheckInterval.count()};

// Generous for a slow mobile link: a list page of a few hundred kilobytes, a
// poster of a hundred or two, and the few lines of the update page each get
// several times what they take at a few kilobytes a second, while a body
// trickling a byte at a time still cannot hold a load for ever.
constexpr std::array<milliseconds, 3> defaultTransferLimits{seconds(120), seconds(60), seconds(30)};
std::array<std::atomic<long long>, 3> transferLimitMs{
    defaultTransferLimits[0].count(), defaultTransferLimits[1].count(), defaultTransferLimits[2].count()};

// The window is longer than the idle limit, so a server that merely thinks
// before it answers meets the idle limit, never the floor.
constexpr SpeedFloor defaultSpeedFloor{128, seconds(30)};
std::atomic<long> speedFloorBytes{defaultSpeedFloor.bytesPerSecond};
std::atomic<long long> speedFloorWindowSeconds{defaultSpeedFloor.window.count()};

constexpr int defaultConnectionsPerHost = 6;
std::atomic<int> connectionsPerHost{defaultConnectionsPerHost};

std::mutex caFileMutex;
std::string caFile;

size_t KindSlot(FetchKind kind) {
    switch (kind) {
        case FetchKind::Picture: return 1;
        case FetchKind::UpdatePage: return 2;
        case FetchKind::Page: break;
        case FetchKind::SitePage: break;
    }
    return 0;
}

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
    if (hook)
        (*hook)();
}

void SetFetchIdleLimitForTesting(milliseconds limit) {
    idleLimitMs.store(limit.count() > 0 ? limit.count() : defaultIdleLimit.count());
}

milliseconds FetchIdleLimit() { return milliseconds(idleLimitMs.load()); }

void SetFetchCheckIntervalForTesting(milliseconds interval) {
    checkIntervalMs.store(interval.count() > 0 ? interval.count() : defaultCheckInterval.count());
}

milliseconds FetchCheckInterval() { return milliseconds(checkIntervalMs.load()); }

void SetFetchTransferLimitForTesting(FetchKind kind, milliseconds limit) {
    const size_t slot = KindSlot(kind);
    transferLimitMs[slot].store(limit.count() > 0 ? limit.count() : defaultTransferLimits[slot].count());
}

milliseconds FetchTransferLimit(FetchKind kind) { return milliseconds(transferLimitMs[KindSlot(kind)].load()); }

size_t FetchBodyLimit(FetchKind kind) {
    constexpr size_t mib = size_t{1} << 20;
    return kind == FetchKind::SitePage || kind == FetchKind::Picture ? 8 * mib : 64 * mib;
}

void SetFetchSpeedFloorForTesting(long bytesPerSecond, seconds window) {
    const bool restore = bytesPerSecond <= 0;
    speedFloorBytes.store(restore ? defaultSpeedFloor.bytesPerSecond : bytesPerSecond);
    speedFloorWindowSeconds.store(restore ? defaultSpeedFloor.window.count() : std::max<long long>(1, window.count()));
}

SpeedFloor FetchSpeedFloor() { return {speedFloorBytes.load(), seconds(speedFloorWindowSeconds.load())}; }

Text FetchUserAgent() { return "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"; }

int FetchConnectionsPerHost() { return connectionsPerHost.load(); }

void SetFetchConnectionsPerHost(int n) { connectionsPerHost.store(std::max(1, n)); }

void SetFetchCaFileForTesting(const std::string& path) {
    std::lock_guard lock(caFileMutex);
    caFile = path;
}

std::string FetchCaFile() {
    std::lock_guard lock(caFileMutex);
    return caFile;
}
