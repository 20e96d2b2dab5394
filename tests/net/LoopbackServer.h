#pragma once
// A small HTTP server on 127.0.0.1 for the fetcher's tests. It records every
// request exactly as the bytes arrived and lets each test answer however it
// needs to, down to a half-sent body or a reset connection.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ReceivedRequest {
    std::string raw;   // request line, header lines and body, as received
    std::string head;  // up to and including the blank line
    std::string body;
    std::string requestLine;
    std::string method;
    std::string target;
};

class LoopbackServer {
public:
    // Runs once per connection on a thread of its own; writes the answer to fd.
    using Handler = std::function<void(int fd, const ReceivedRequest& request)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" + path
    std::string Address(const std::string& path) const;
    std::vector<ReceivedRequest> Requests() const;

private:
    void AcceptConnections();
    void Serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<ReceivedRequest> requests_;
};

// Writes all of data; false once the peer is gone.
bool SendAll(int fd, const std::string& data);
// A complete answer with Content-Length and "Connection: close".
std::string HttpResponse(const std::string& statusLine, const std::string& body,
                         const std::string& extraHeaders = {});
// Blocks until the peer closes the connection (or 30 s pass).
void WaitForPeerClose(int fd);
// Ends the connection with a reset instead of an orderly close.
void ResetConnection(int fd);
// A loopback port with nothing listening on it.
int UnusedPort();
