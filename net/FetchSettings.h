#pragma once
// What the program sets once about every fetch: the wait hook, the limits and
// the connections per host. Kept apart from the fetch itself so that each can
// be read safely from any fetching thread.

#include <chrono>
#include <cstddef>
#include <string>

#include "net/Fetch.h"

// Runs the hook set with SetFetchWaitHook, if any, on the calling thread.
void CallFetchWaitHook();
// How long a transfer may go without receiving or sending a byte.
std::chrono::milliseconds FetchIdleLimit();
// How long a transfer of the kind may take from its request to its last byte.
std::chrono::milliseconds FetchTransferLimit(FetchKind kind);
// The largest body a fetch of that kind keeps; a larger one gives nothing.
size_t FetchBodyLimit(FetchKind kind);

// A transfer that stays below bytesPerSecond for `window` ends.
struct SpeedFloor {
    long bytesPerSecond;
    std::chrono::seconds window;
};
SpeedFloor FetchSpeedFloor();

// The certificate file that replaces the system's trusted authorities; empty
// for the system's own.
std::string FetchCaFile();
