#pragma once
// The GUI thread's side of waiting: events keep being processed, so that
// updates posted from other threads arrive while a test waits for them.

#include <chrono>
#include <functional>

// WaitUntil, processing GUI events (for up to 10 ms at a time) between
// checks.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Processes the events already posted, and those they post in turn, `rounds`
// times over.
void DrainEvents(int rounds = 5);
