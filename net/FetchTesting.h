#pragma once
// Test seams. Tests of a body that never ends, or trickles, shorten the
// limits; a test of an https server trusts only its own certificate. A limit
// of zero or less, a floor of 0 bytes a second and an empty file each restore
// what the program uses.

#include <chrono>
#include <string>

#include "net/Fetch.h"

// The idle limit (no bytes received or sent for that long ends a fetch): 18 s.
void SetFetchIdleLimitForTesting(std::chrono::milliseconds limit);
// The whole-transfer limit of one kind.
void SetFetchTransferLimitForTesting(FetchKind kind, std::chrono::milliseconds limit);
// The speed floor.
void SetFetchSpeedFloorForTesting(long bytesPerSecond, std::chrono::seconds window);
// A PEM file of the only certificates https servers are checked against.
void SetFetchCaFileForTesting(const std::string& path);
