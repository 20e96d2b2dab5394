#pragma once
// Test seam: the idle limit (no bytes received or sent for that long ends a
// fetch) is 18 s; tests of a body that never ends shorten it. A limit of zero
// or less restores the 18 s.

#include <chrono>

void SetFetchIdleLimitForTesting(std::chrono::milliseconds limit);
