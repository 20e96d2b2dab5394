// The requests as the program forms them, handed to the transfer thread; the
// calling thread waits for the results and wakes at least every 50 ms to run
// the wait hook (the GUI keeps repainting while a page loads on its thread).

#include "net/Fetch.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "net/FetchSettings.h"
#include "net/HttpCaching.h"
#include "net/RequestForm.h"
#include "net/ResponseCache.h"
#include "net/SiteAddresses.h"
#include "net/TransferThread.h"
#include "net/UrlParts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds waitSlice{50};
// The caller's response header buffer holds this much, its closing zero
// included, so that a caller sized for it never gets more.
constexpr std::size_t responseHeaderRoom = 1024;

// Whole lines of the header block, as many as fit the room; a block that
// does not fit is cut after its last whole line that does.
Text FitResponseHeaders(const std::string& block) {
    const size_t room = responseHeaderRoom - 1;
    if (block.size() <= room)
        return BytesToText(block);
    const size_t lastBreak = block.rfind('\n', room - 1);
    return lastBreak == std::string::npos ? Text() : BytesToText(block.substr(0, lastBreak + 1));
}

// Host names go into the URL as they are, so nothing that would change how
// libcurl reads the URL (user info, query, fragment, brackets) may pass.
bool IsUsableHostName(const Text& host) {
    if (host.empty())
        return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The request for the address, or none when the address cannot be fetched.
// sentMethod is already normalised and headerText complete.
std::optional<TransferRequest> FormRequest(const Text& address, FetchKind kind, const Text& sentMethod,
                                           const Text* proxy, const Text& headerText, const Text& body) {
    const Text host = UrlHostName(address);
    if (!IsUsableHostName(host) || (IsSitePortTaken() && IsOnSiteAddress(address)))
        return std::nullopt;
    TransferRequest request;
    request.kind = kind;
    request.url = BuildRequestUrl(host, UrlPort(address), UrlObjectName(address));
    request.headerLines = SplitRequestHeaderLines(headerText);
    // libcurl would add lines of its own that the request form does not have.
    request.headerLines.emplace_back("Expect:");
    request.method = sentMethod;
    if (sentMethod != "GET") {
        request.body = body;
        if (body.empty())
            for (const char* suppressed : {"Content-Type:", "Content-Length:"})
                request.headerLines.emplace_back(suppressed);
    }
    if (proxy)
        request.proxyUrl = "http://" + *proxy;
    return request;
}

// The plain GET the program's own fetches make. Unlike a caller of the
// general form, which gets exactly the header lines it asked for, it takes a
// compressed body: a site page shrinks to a fifth, which on a slow link is
// time the user waits.
std::optional<TransferRequest> FormPlainRequest(const Text& address, FetchKind kind) {
    const Text method = NormaliseRequestMethod({});
    std::optional<TransferRequest> request = FormRequest(address, kind, method, nullptr,
                                                         CompleteRequestHeaders({}, address, method, {}), {});
    if (request)
        request->acceptGzip = true;
    return request;
}

// Runs the one transfer to its end.
std::optional<TransferResult> RunTransfer(TransferRequest request) {
    TransferBatch batch;
    if (!batch.Start(std::move(request)))
        return std::nullopt;
    for (;;) {
        CallFetchWaitHook();
        if (auto result = batch.NextResult(waitSlice))
            return result;
    }
}

Bytes FetchOne(const Text& address, FetchKind kind, Text* method, const Text* proxy, Text* headers, const Text& body,
               Text* responseHeaders) {
    const Text sentMethod = NormaliseRequestMethod(method ? *method : Text());
    if (method)
        *method = sentMethod;
    const Text headerText = CompleteRequestHeaders(headers ? *headers : Text(), address, sentMethod, body);
    if (headers)
        *headers = headerText;
    if (responseHeaders)
        responseHeaders->clear();

    std::optional<TransferRequest> request = FormRequest(address, kind, sentMethod, proxy, headerText, body);
    if (!request)
        return {};
    std::optional<TransferResult> result = RunTransfer(std::move(*request));
    if (!result)
        return {};
    if (responseHeaders)
        *responseHeaders = FitResponseHeaders(result->headerBlock);
    return std::move(result->body);
}

// A response whose header block is larger is never kept: the block is kept
// whole with the body.
constexpr size_t largestKeptHeaderBlock = 16 * 1024;

// What the cache holds for a request, looked up before it goes out.
struct CacheLookup {
    std::string url;
    std::optional<StoredResponse> stored;
};

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// How long a response may be reused unasked, whatever it says: a picture
// seldom changes, so up to a day; a page only for a few minutes, long enough
// for paging back and forth as a browser's back button does. One answer
// must not pin a page for years.
std::int64_t LifetimeCeiling(FetchKind kind) {
    switch (kind) {
        case FetchKind::Picture: return 24 * 60 * 60;
        case FetchKind::UpdatePage: return 0;
        case FetchKind::Page: break;
        case FetchKind::SitePage: break;
    }
    return 5 * 60;
}

// The update page is never kept, so that every check asks for the page as
// it is now.
bool MayKeep(FetchKind kind) { return kind != FetchKind::UpdatePage; }

// A copy fresh enough to use without asking, or the request made to ask
// whether the stale copy still holds.
CacheLookup LookUpCache(TransferRequest& request) {
    if (!MayKeep(request.kind))
        return {request.url, std::nullopt};
    CacheLookup lookup{request.url, FindStoredResponse(request.url, FetchBodyLimit(request.kind))};
    if (lookup.stored && lookup.stored->rule.freshUntil <= NowSeconds())
        for (std::string& line : ConditionalRequestLines(lookup.stored->rule))
            request.headerLines.insert(request.headerLines.end() - 1, std::move(line));
    return lookup;
}

bool IsFresh(const CacheLookup& lookup) { return lookup.stored && lookup.stored->rule.freshUntil > NowSeconds(); }

// The body the fetch gives, after the cache has learnt from the response.
Bytes TakeResponse(const CacheLookup& lookup, FetchKind kind, TransferResult result) {
    const int status = ResponseStatus(result.headerBlock);
    if (status == 304 && lookup.stored) {
        StoredResponse renewed = *lookup.stored;
        renewed.headerBlock = MergeNotModified(renewed.headerBlock, result.headerBlock);
        renewed.rule = ReadCacheRule(renewed.headerBlock, NowSeconds(), LifetimeCeiling(kind));
        if (renewed.rule.storable)
            KeepStoredResponse(lookup.url, renewed);
        else
            ForgetStoredResponse(lookup.url);
        return std::move(renewed.body);
    }
    if (!result.complete)
        return std::move(result.body);
    const CacheRule rule = ReadCacheRule(result.headerBlock, NowSeconds(), LifetimeCeiling(kind));
    if (status == 200 && rule.storable && MayKeep(kind) && !result.redirected &&
        result.headerBlock.size() <= largestKeptHeaderBlock)
        KeepStoredResponse(lookup.url, StoredResponse{result.body, result.headerBlock, rule});
    else if (lookup.stored)
        ForgetStoredResponse(lookup.url);
    return std::move(result.body);
}

// A plain GET of the kind, through the cache. Gives the status the body
// came with (that of the stored copy's first answer when the cache gave
// it), or nothing when no answer came at all.
struct CachedFetch {
    int status = 0;
    Bytes body;
    bool complete = true;  // the body ended as the server meant it to
};

std::optional<CachedFetch> FetchThroughCache(const Text& address, FetchKind kind) {
    std::optional<TransferRequest> request = FormPlainRequest(address, kind);
    if (!request)
        return std::nullopt;
    CacheLookup lookup = LookUpCache(*request);
    if (IsFresh(lookup))
        return CachedFetch{200, std::move(lookup.stored->body)};
    std::optional<TransferResult> result = RunTransfer(std::move(*request));
    if (!result)
        return std::nullopt;
    int status = ResponseStatus(result->headerBlock);
    if (status == 304 && lookup.stored)
        status = 200;  // only a copy of a 200 answer is ever kept
    const bool complete = result->complete;
    return CachedFetch{status, TakeResponse(lookup, kind, std::move(*result)), complete};
}

}  // namespace

Bytes FetchPage(const Text& address, Text* method, const Text* proxy, Text* headers, const Text& body,
                Text* responseHeaders) {
    return FetchOne(address, FetchKind::Page, method, proxy, headers, body, responseHeaders);
}

Bytes FetchPage(const Text& address, FetchKind kind) {
    std::optional<CachedFetch> fetched = FetchThroughCache(address, kind);
    return fetched ? std::move(fetched->body) : Bytes();
}

Text FetchPageText(const Text& address, Text* method, const Text* proxy, Text* headers, const Text& body,
                   Text* responseHeaders) {
    return BytesToText(FetchPage(address, method, proxy, headers, body, responseHeaders));
}

Text FetchPageText(const Text& address, FetchKind kind) { return BytesToText(FetchPage(address, kind)); }

std::optional<Bytes> FetchAnsweredPage(const Text& address, FetchKind kind) {
    std::optional<CachedFetch> fetched = FetchThroughCache(address, kind);
    // Half a page is no page: its reader would take what it has for all.
    if (!fetched || !fetched->complete || fetched->body.empty() || fetched->status < 200 || fetched->status >= 400)
        return std::nullopt;
    return std::move(fetched->body);
}

void FetchPictures(const std::vector<Text>& addresses, const std::function<bool(size_t index, Bytes body)>& onFetched,
                   Clock::time_point giveUpAt) {
    TransferBatch batch;  // abandons whatever still runs when this returns
    std::vector<CacheLookup> lookups(addresses.size());
    std::vector<bool> reported(addresses.size(), false);
    size_t left = addresses.size();
    const auto report = [&](size_t index, Bytes body) {
        reported[index] = true;
        --left;
        return onFetched(index, std::move(body));
    };

    // The transfer thread runs them in page order as the link has room.
    std::vector<size_t> answered;
    for (size_t i = 0; i < addresses.size(); ++i) {
        std::optional<TransferRequest> request = FormPlainRequest(addresses[i], FetchKind::Picture);
        if (request)
            lookups[i] = LookUpCache(*request);
        if (request && !IsFresh(lookups[i])) {
            request->index = i;
            request->background = true;
            if (batch.Start(std::move(*request)))
                continue;
        }
        answered.push_back(i);
    }
    for (size_t index : answered) {
        Bytes body = IsFresh(lookups[index]) ? std::move(lookups[index].stored->body) : Bytes();
        if (!report(index, std::move(body)))
            return;
    }

    const auto take = [&](TransferResult result) {
        const size_t index = result.index;
        return report(index, TakeResponse(lookups[index], FetchKind::Picture, std::move(result)));
    };
    while (left > 0) {
        CallFetchWaitHook();
        const auto now = Clock::now();
        if (now >= giveUpAt) {
            // Pictures already in keep their bodies.
            while (std::optional<TransferResult> result = batch.NextResult(std::chrono::milliseconds(0)))
                if (!take(std::move(*result)))
                    return;
            batch.Abandon();
            for (size_t i = 0; i < reported.size(); ++i)
                if (!reported[i] && !report(i, {}))
                    return;
            return;
        }
        const auto wait = std::min<Clock::duration>(waitSlice, giveUpAt - now);
        std::optional<TransferResult> result = batch.NextResult(std::chrono::ceil<std::chrono::milliseconds>(wait));
        if (result && !take(std::move(*result)))
            return;
    }
}
