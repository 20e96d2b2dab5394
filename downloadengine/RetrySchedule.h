#pragma once
// When a download that failed for a reason that may pass is tried again:
// after about 10 s, 30 s, 1 min, 2 min, 5 min, then every 10 min, for up to
// 24 h after its first failure in a row.

#include <cstdint>

inline constexpr std::int64_t kRetryForSeconds = 24 * 3600;

// The wait before attempt n + 1, after the n-th failure in a row (n >= 1).
std::int64_t RetryDelaySeconds(int failures);

// Divides every wait by `factor` (1: the shipped schedule),
// so a test sees an outage pass in seconds. Any thread.
void SetRetrySpeedupForTesting(int factor);
