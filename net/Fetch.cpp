// The requests as the program forms them, handed to the transfer thread; the
// calling thread waits for the results and wakes at least every 50 ms to run
// the wait hook (the GUI keeps repainting while a page loads on its thread).

#include "net/Fetch.h"

#include <algorithm>
#include <map>
#include <optional>

#include "net/FetchSettings.h"
#include "net/RequestForm.h"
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
    if (!IsUsableHostName(host))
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

std::optional<TransferRequest> FormPictureRequest(const Text& address) {
    const Text method = NormaliseRequestMethod({});
    return FormRequest(address, FetchKind::Picture, method, nullptr, CompleteRequestHeaders({}, address, method, {}),
                       {});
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

// The status code of a header block's status line ("HTTP/1.1 404 Not
// Found"), or 0 when there is none.
int ResponseStatus(const std::string& headerBlock) {
    const size_t space = headerBlock.find(' ');
    if (headerBlock.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || space + 4 > headerBlock.size())
        return 0;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        const char c = headerBlock[i];
        if (c < '0' || c > '9')
            return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// Connections are limited per host and port, as libcurl pools them.
std::string HostKey(const Text& address) { return UrlHostName(address) + ":" + std::to_string(UrlPort(address)); }

// Hands over the pictures still waiting, in page order, as far as their
// hosts have room.
class PictureQueue {
public:
    PictureQueue(TransferBatch& batch, int perHost) : batch_(batch), perHost_(perHost) {}

    void Add(size_t index, std::string host, TransferRequest request) {
        request.index = index;
        waiting_.push_back({index, std::move(host), std::move(request)});
    }
    // The pictures that could not start at all.
    std::vector<size_t> StartWhatFits() {
        std::vector<size_t> failed;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            int& running = runningByHost_[it->host];
            if (running >= perHost_) {
                ++it;
                continue;
            }
            hostOf_[it->index] = it->host;
            if (batch_.Start(std::move(it->request)))
                ++running;
            else
                failed.push_back(it->index);
            it = waiting_.erase(it);
        }
        return failed;
    }
    void Ended(size_t index) {
        const auto host = hostOf_.find(index);
        if (host != hostOf_.end())
            --runningByHost_[host->second];
    }

private:
    struct Waiting {
        size_t index;
        std::string host;
        TransferRequest request;
    };
    TransferBatch& batch_;
    const int perHost_;
    std::vector<Waiting> waiting_;
    std::map<std::string, int> runningByHost_;
    std::map<size_t, std::string> hostOf_;
};

}  // namespace

Bytes FetchPage(const Text& address, Text* method, const Text* proxy, Text* headers, const Text& body,
                Text* responseHeaders) {
    return FetchOne(address, FetchKind::Page, method, proxy, headers, body, responseHeaders);
}

Bytes FetchPage(const Text& address, FetchKind kind) {
    return FetchOne(address, kind, nullptr, nullptr, nullptr, {}, nullptr);
}

Text FetchPageText(const Text& address, Text* method, const Text* proxy, Text* headers, const Text& body,
                   Text* responseHeaders) {
    return BytesToText(FetchPage(address, method, proxy, headers, body, responseHeaders));
}

Text FetchPageText(const Text& address, FetchKind kind) { return BytesToText(FetchPage(address, kind)); }

std::optional<Bytes> FetchAnsweredPage(const Text& address, FetchKind kind) {
    const Text method = NormaliseRequestMethod({});
    std::optional<TransferRequest> request = FormRequest(address, kind, method, nullptr,
                                                         CompleteRequestHeaders({}, address, method, {}), {});
    if (!request)
        return std::nullopt;
    std::optional<TransferResult> result = RunTransfer(std::move(*request));
    if (!result || result->body.empty())
        return std::nullopt;
    const int status = ResponseStatus(result->headerBlock);
    if (status < 200 || status >= 400)
        return std::nullopt;
    return std::move(result->body);
}

void FetchPictures(const std::vector<Text>& addresses, const std::function<bool(size_t index, Bytes body)>& onFetched,
                   Clock::time_point giveUpAt) {
    TransferBatch batch;  // abandons whatever still runs when this returns
    PictureQueue queue(batch, FetchConnectionsPerHost());
    std::vector<bool> reported(addresses.size(), false);
    size_t left = addresses.size();
    const auto report = [&](size_t index, Bytes body) {
        reported[index] = true;
        --left;
        return onFetched(index, std::move(body));
    };

    std::vector<size_t> failed;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (std::optional<TransferRequest> request = FormPictureRequest(addresses[i]))
            queue.Add(i, HostKey(addresses[i]), std::move(*request));
        else
            failed.push_back(i);
    }
    const std::vector<size_t> notStarted = queue.StartWhatFits();
    failed.insert(failed.end(), notStarted.begin(), notStarted.end());
    std::sort(failed.begin(), failed.end());
    for (size_t index : failed)
        if (!report(index, {}))
            return;

    while (left > 0) {
        CallFetchWaitHook();
        const auto now = Clock::now();
        if (now >= giveUpAt) {
            // Pictures already in keep their bodies.
            while (std::optional<TransferResult> result = batch.NextResult(std::chrono::milliseconds(0))) {
                queue.Ended(result->index);
                if (!report(result->index, std::move(result->body)))
                    return;
            }
            batch.Abandon();
            for (size_t i = 0; i < reported.size(); ++i)
                if (!reported[i] && !report(i, {}))
                    return;
            return;
        }
        const auto wait = std::min<Clock::duration>(waitSlice, giveUpAt - now);
        std::optional<TransferResult> result = batch.NextResult(std::chrono::ceil<std::chrono::milliseconds>(wait));
        if (!result)
            continue;
        queue.Ended(result->index);
        if (!report(result->index, std::move(result->body)))
            return;
        for (size_t index : queue.StartWhatFits())
            if (!report(index, {}))
                return;
    }
}
