#pragma once
// How a private cache, as a browser keeps one, may reuse a response: whether
// it may be stored, how long it stays fresh, and how to ask the server
// whether a stale copy still holds. Plain functions over the header block of
// a response; no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The status code of the block's status line; 0 when it has none.
int ResponseStatus(const std::string& headerBlock);

// The value of the first header line of that name (compared without regard
// to case), without surrounding blanks.
std::optional<std::string> HeaderValue(const std::string& headerBlock, const std::string& name);

// What the response's headers allow. Times are seconds since 1970.
struct CacheRule {
    bool storable = false;
    std::int64_t freshUntil = 0;  // reused without asking before this
    std::string etag;
    std::string lastModified;
};

// A 200 response may be kept unless Cache-Control says no-store, or there is
// nothing that makes a copy useful (neither freshness nor a validator), or it
// varies on anything but Accept-Encoding (the one request header a fetch of
// the program changes on its own). Freshness comes from max-age, else Expires
// against Date, else a tenth of the time since Last-Modified, less the Age
// the answer already had, and never longer than ceiling seconds; no-cache
// makes every reuse ask first. The sums saturate, whatever the numbers say.
CacheRule ReadCacheRule(const std::string& headerBlock, std::int64_t now, std::int64_t ceiling);

// The lines that ask whether a stored copy still holds.
std::vector<std::string> ConditionalRequestLines(const CacheRule& stored);

// The stored header block with the header lines a 304 answer carries put in
// place of their stored namesakes, as a cache must update them.
std::string MergeNotModified(const std::string& storedBlock, const std::string& notModifiedBlock);
