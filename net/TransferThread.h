#pragma once
// Every transfer of the program runs on one thread of its own, through one
// libcurl multi handle, so that all of them draw on one cache of kept-alive
// connections. libcurl cannot share a connection cache between threads
// safely, and a cache per thread would be lost with each short-lived task
// thread; with one thread a connection a list load opened serves the next
// page, the detail window and the update check alike.
//
// Callers hand transfers over in a TransferBatch and wait for their results
// on their own thread, which is free to run the wait hook meanwhile.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/FetchSettings.h"
#include "text/Text.h"

// One request, as FetchPage has built it.
struct TransferRequest {
    size_t index = 0;  // the caller's own number for it
    FetchKind kind = FetchKind::Page;
    std::string url;                       // always http://
    std::vector<std::string> headerLines;  // sent as they are
    Text method;                           // "GET", or a POST as written
    Text body;                             // sent with a POST
    std::optional<std::string> proxyUrl;   // none: the environment's
    // A picture of a list: it waits for room on its host, yields to the
    // fetches a user asked for and shares the link as its speed allows.
    // Anything else starts at once.
    bool background = false;
    // Asks for a gzip body (decoded here) where the server compresses.
    bool acceptGzip = false;
};

struct TransferResult {
    size_t index = 0;
    Bytes body;               // empty when it grew past the limit
    std::string headerBlock;  // of the final response, as received
    bool complete = false;    // the body ended as the server meant it to
    bool redirected = false;  // the body is another address's
};

struct BatchState;

// Transfers handed over together; destroying the batch abandons those still
// running.
class TransferBatch {
public:
    TransferBatch();
    ~TransferBatch();
    TransferBatch(const TransferBatch&) = delete;
    TransferBatch& operator=(const TransferBatch&) = delete;

    // Starts the transfer; false when no transfer can run at all.
    bool Start(TransferRequest request);
    // The next finished transfer, waiting at most `wait` for one.
    std::optional<TransferResult> NextResult(std::chrono::milliseconds wait);
    // Ends every transfer of the batch still running; no result of them
    // follows.
    void Abandon();

private:
    std::shared_ptr<BatchState> state_;
    bool started_ = false;
};
