#pragma once
// The responses kept for reuse: the most recently used in memory for the run
// of the program, and all of them on disk in
// $XDG_CACHE_HOME/墨川手机视频/http-cache.sqlite, each store bounded in bytes,
// the least recently used leaving first. Safe from any thread. The disk
// store is SQLite's; when it cannot be opened the memory store works alone.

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

std::optional<StoredResponse> FindStoredResponse(const std::string& url);
// Replaces whatever was kept for the address.
void KeepStoredResponse(const std::string& url, const StoredResponse& response);
void ForgetStoredResponse(const std::string& url);

struct ResponseCacheSizes {
    std::int64_t memoryBytes = 0;
    std::int64_t diskBytes = 0;
};
// What the two stores may hold (16 MiB in memory, 64 MiB on disk unless set).
ResponseCacheSizes ResponseCacheLimits();
// What they hold now.
ResponseCacheSizes ResponseCacheUse();
// Zero or less restores the program's own.
void SetResponseCacheLimitsForTesting(ResponseCacheSizes limits);
// Empties both stores; the next fetch makes the disk store anew under the
// cache home of that moment.
void ResetResponseCacheForTesting();
