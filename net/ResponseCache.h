#pragma once
// The responses kept for reuse: the most recently used in memory for the run
// of the program, and all of them on disk in
// $XDG_CACHE_HOME/墨川手机视频/http-cache.sqlite (folder 0700, files 0600),
// each store bounded in bytes, the least recently used leaving first. Safe
// from any thread. The disk store is SQLite's; when it cannot be opened the
// memory store works alone.
//
// Writing to disk never holds up a lookup or the fetch that stores: stores
// are queued to a writer thread of their own, with its own connection, and
// each costs the same whatever the store holds (a running total of sizes,
// counted from the bodies when the store is first opened, and eviction by
// the index on last use). A lookup sees what is queued as if it were written,
// and never makes the disk store nor waits while the writer makes it: a store
// not made yet holds nothing, and the first response kept makes it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "net/HttpCaching.h"
#include "text/Text.h"

struct StoredResponse {
    Bytes body;
    std::string headerBlock;
    CacheRule rule;
};

// Nothing when no copy is kept, or when the kept body is longer than
// largestBody (such a row is never read, and is dropped).
std::optional<StoredResponse> FindStoredResponse(const std::string& url, size_t largestBody);
// Replaces whatever was kept for the address.
void KeepStoredResponse(const std::string& url, const StoredResponse& response);
void ForgetStoredResponse(const std::string& url);

// Waits at most `within` for the queued disk writes to be done; false when
// some were still left. The program calls it on its way out.
bool FinishResponseCacheWrites(std::chrono::milliseconds within);

struct ResponseCacheSizes {
    std::int64_t memoryBytes = 0;
    std::int64_t diskBytes = 0;
};
// What the two stores may hold (16 MiB in memory, 64 MiB on disk unless set).
ResponseCacheSizes ResponseCacheLimits();
// What they hold now, once the queued writes are done.
ResponseCacheSizes ResponseCacheUse();
// Zero or less restores the program's own.
void SetResponseCacheLimitsForTesting(ResponseCacheSizes limits);
// Empties both stores; the next fetch makes the disk store anew under the
// cache home of that moment.
void ResetResponseCacheForTesting();
// Empties the memory store and closes the disk store, keeping its file: the
// cache as a new start of the program finds it.
void CloseResponseCacheForTesting();
// SQLite's count of steps done by the disk writes so far: a measure of their
// work that does not depend on the speed of the machine.
std::int64_t ResponseCacheWriteStepsForTesting();
