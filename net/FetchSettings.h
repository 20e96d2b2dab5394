#pragma once
// What every fetch shares, set once by the program or by a test: what a fetch
// is for, the wait hook, the limits, the connections per host, the identity
// it sends and the certificates it trusts. Kept apart from the fetch itself
// so that each can be read safely from any fetching thread.
//
// Test seams (Set...ForTesting) stand beside what they replace: tests of a
// body that never ends, or trickles, shorten the limits; a test of what the
// fetcher does as replies come lengthens the check interval; a test of an
// https server trusts only its own certificate. A limit or interval of zero
// or less, a floor of 0 bytes a second and an empty file each restore what
// the program uses.
// Every setting is safe to change while fetches run.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "text/Text.h"

// What a fetch is for; decides its whole-transfer limit and its body limit.
// SitePage: a list, detail or address page of the video site. A real one is
// tens of kilobytes, so its body limit is 8 MiB instead of 64 MiB, which
// keeps a hostile page from filling memory with the copies its reader makes;
// its time limits are a page's. A Picture (a poster or thumbnail, copied on
// the GUI thread to be shown) has the same 8 MiB body limit.
enum class FetchKind { Page, SitePage, Picture, UpdatePage };

// Called on the fetching thread at least every 50 ms while a fetch waits; the
// program sets it to process pending GUI events when that thread is the GUI
// thread. Set once at start-up, before any fetch.
void SetFetchWaitHook(std::function<void()> hook);
// Runs the hook set with SetFetchWaitHook, if any, on the calling thread.
void CallFetchWaitHook();

// How long a transfer may go without receiving or sending a byte: 18 s.
std::chrono::milliseconds FetchIdleLimit();
void SetFetchIdleLimitForTesting(std::chrono::milliseconds limit);

// How long a transfer of the kind may take from its request to its last byte.
std::chrono::milliseconds FetchTransferLimit(FetchKind kind);
void SetFetchTransferLimitForTesting(FetchKind kind, std::chrono::milliseconds limit);

// How long the transfer thread waits at most between two looks at the
// limits of the running transfers when nothing comes over their connections:
// 50 ms. A test that must see the fetcher act on what its connections bring
// alone sets it long, so that no look in between can make up for a step the
// fetcher left to the next one.
std::chrono::milliseconds FetchCheckInterval();
void SetFetchCheckIntervalForTesting(std::chrono::milliseconds interval);

// The largest body a fetch of that kind keeps; a larger one gives nothing.
size_t FetchBodyLimit(FetchKind kind);

// A transfer that stays below bytesPerSecond for `window` ends.
struct SpeedFloor {
    long bytesPerSecond;
    std::chrono::seconds window;
};
SpeedFloor FetchSpeedFloor();
void SetFetchSpeedFloorForTesting(long bytesPerSecond, std::chrono::seconds window);

// How many fetches FetchPictures runs at once to one host (at least 1).
int FetchConnectionsPerHost();
void SetFetchConnectionsPerHost(int n);

// The browser identity every fetch sends as User-Agent.
Text FetchUserAgent();

// The certificate file that replaces the system's trusted authorities; empty
// for the system's own.
std::string FetchCaFile();
// A PEM file of the only certificates https servers are checked against.
void SetFetchCaFileForTesting(const std::string& path);
