#pragma once
// Waiting for something another thread (or the event loop) brings about,
// with a limit, so that a broken path fails its test instead of hanging it.

#include <chrono>
#include <functional>

// Checks done() until it holds or `limit` has passed; false if it never held.
// Between checks it runs `between`, by default a millisecond's sleep.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
               const std::function<void()>& between = {});
