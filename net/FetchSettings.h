#pragma once
// What the program sets once about every fetch: the wait hook and the idle
// limit. Kept apart from the fetch itself so that each can be read safely
// from any fetching thread.

#include <chrono>

// Runs the hook set with SetFetchWaitHook, if any, on the calling thread.
void CallFetchWaitHook();
// How long a transfer may go without receiving or sending a byte.
std::chrono::milliseconds FetchIdleLimit();
