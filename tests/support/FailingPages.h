#pragma once
// Addresses whose fetch fails in each way a user must be told of: nobody
// listening, a server that never answers, an HTTP error status, an empty
// reply, and a page cut off in the middle (shorter than its length, or
// chunked without its last chunk). The silent server is cut off by a short idle limit, restored when
// the pages go.

#include <chrono>
#include <string>
#include <vector>

#include "net/FetchSettings.h"
#include "tests/support/LoopbackServer.h"

struct FailingFetch {
    const char* name;
    std::string address;
};

class FailingPages {
public:
    FailingPages() { SetFetchIdleLimitForTesting(std::chrono::milliseconds(300)); }
    ~FailingPages() { SetFetchIdleLimitForTesting(std::chrono::milliseconds(0)); }
    FailingPages(const FailingPages&) = delete;
    FailingPages& operator=(const FailingPages&) = delete;

    // Each way of failing, for a page at `path`.
    std::vector<FailingFetch> Cases(const std::string& path) const {
        return {
            {"refused", "http://127.0.0.1:" + std::to_string(UnusedPort()) + path},
            {"no answer", silent_.Address(path)},
            {"not found", notFound_.Address(path)},
            {"empty reply", empty_.Address(path)},
            {"cut body", cut_.Address(path)},
            {"cut chunks", cutChunks_.Address(path)},
        };
    }

private:
    LoopbackServer silent_{[](int fd, const ReceivedRequest&) { WaitForPeerClose(fd, std::chrono::seconds(10)); }};
    LoopbackServer notFound_{[](int fd, const ReceivedRequest&) {
        SendAll(fd, HttpResponse("HTTP/1.1 404 Not Found", "<html><body>404 Not Found</body></html>"));
    }};
    LoopbackServer empty_{[](int fd, const ReceivedRequest&) { SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "")); }};
    // Each closes the connection after what it sends.
    LoopbackServer cut_{[](int fd, const ReceivedRequest&) {
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<html><body>");
    }};
    LoopbackServer cutChunks_{[](int fd, const ReceivedRequest&) {
        SendAll(
            fd,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\nc\r\n<html><body>\r\n");
    }};
};
