#pragma once
// A small HTTP server on 127.0.0.1 for tests that answer byte by byte (the
// fetcher's). It records every request exactly as the bytes arrived and lets
// each test answer however it needs to, down to a half-sent body or a reset
// connection. It counts the connections it accepts, so a test can see them
// reused.

#include <chrono>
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
    int connection = 0;  // which accepted connection carried it, from 1
};

class LoopbackServer {
public:
    // Runs once per request, on its connection's own thread; writes the
    // answer to fd.
    using Handler = std::function<void(int fd, const ReceivedRequest& request)>;

    // CloseAfterOne answers one request per connection; KeepAlive reads the
    // next request on the same connection until the client closes it.
    enum class Connections { CloseAfterOne, KeepAlive };

    explicit LoopbackServer(Handler handler, Connections connections = Connections::CloseAfterOne);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" + path
    std::string Address(const std::string& path) const;
    std::vector<ReceivedRequest> Requests() const;
    int ConnectionsAccepted() const;
    // The most connections that were open at the same time.
    int MostConnectionsAtOnce() const;

private:
    void AcceptConnections();
    void Serve(int fd, int connection);

    Handler handler_;
    const Connections connections_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<ReceivedRequest> requests_;
    std::vector<int> openFds_;
    int accepted_ = 0;
    int mostAtOnce_ = 0;
};

// Writes all of data; false once the peer is gone.
bool SendAll(int fd, const std::string& data);
// A complete answer with Content-Length and "Connection: close".
std::string HttpResponse(const std::string& statusLine, const std::string& body, const std::string& extraHeaders = {});
// A complete answer with Content-Length that leaves the connection open.
std::string KeptAliveResponse(const std::string& statusLine, const std::string& body);
// Blocks until the peer closes the connection (or 30 s pass); false when it
// did not.
bool WaitForPeerClose(int fd, std::chrono::milliseconds atMost = std::chrono::seconds(30));
// Ends the connection with a reset instead of an orderly close.
void ResetConnection(int fd);
// A loopback port with nothing listening on it.
int UnusedPort();
