/*
 * Picks the wait before a retry from a fixed table, divided by a test factor shared across
 * threads.
 */
#include "downloadengine/RetrySchedule.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> speedup{1};

}  // namespace

std::int64_t RetryDelaySeconds(int failures) {
    static constexpr std::int64_t kWaits[] = {10, 30, 60, 120, 300, 600};
    constexpr int kLast = static_cast<int>(std::size(kWaits)) - 1;
    // Clamped: 0 failures reads 10 s, 7 or more reads 600 s.
    const std::int64_t wait = kWaits[std::clamp(failures - 1, 0, kLast)];
    return std::max<std::int64_t>(1, wait / speedup.load());
}

void SetRetrySpeedupForTesting(int factor) { speedup.store(std::max(1, factor)); }
