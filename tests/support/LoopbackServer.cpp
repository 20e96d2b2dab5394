/*
 * Runs a loopback HTTP test server where one thread accepts connections and each connection gets a
 * worker that reads requests, records them under the mutex and passes the socket to the test's
 * handler. The destructor stops accepting first, then shuts down open connections and joins the
 * workers. Free helpers build responses, wait for a peer to close, force a reset and find a port
 * with nothing listening.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace {

// Port 0 lets the kernel pick a free port, which getsockname reads back; only the listening
// variant calls listen, with a backlog of 64.
int OpenLoopbackSocket(bool listening, int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("bind");
    if (listening && listen(fd, 64) != 0)
        throw std::runtime_error("listen");
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Matches a lowercased copy so any header case is found, but parses the original at the same
// offset; 17 is the CRLF plus "content-length:", and strtoul skips the space. With no header the
// result is 0, so the request ends at its blank line.
size_t DeclaredLength(const std::string& head) {
    const std::string lower = Lower(head);
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

// Reads one request: the head up to its blank line, then the declared body.
// Bytes after it stay in `data` for the next request.
bool ReadRequest(int fd, std::string& data, ReceivedRequest& request) {
    char buffer[4096];
    size_t headEnd = std::string::npos;
    for (;;) {
        if (headEnd == std::string::npos)
            headEnd = data.find("\r\n\r\n");
        // Complete once head and declared body are buffered, e.g. a head whose blank line starts
        // at 96 with Content-Length 10 needs 96 + 4 + 10 = 110 bytes.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + DeclaredLength(data.substr(0, headEnd + 4)))
            break;
        // A kept-alive connection may wait long for its next request; the
        // server's end shuts it down.
        pollfd p{fd, POLLIN, 0};
        // Thirty seconds with no bytes, a close or an error all end the connection's worker.
        if (poll(&p, 1, 30000) <= 0)
            return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<size_t>(n));
    }
    const size_t end = headEnd + 4 + DeclaredLength(data.substr(0, headEnd + 4));
    request.raw = data.substr(0, end);
    request.head = data.substr(0, headEnd + 4);
    request.body = data.substr(headEnd + 4, end - headEnd - 4);
    data.erase(0, end);
    request.requestLine = request.head.substr(0, request.head.find("\r\n"));
    const auto firstSpace = request.requestLine.find(' ');
    const auto secondSpace = request.requestLine.find(' ', firstSpace + 1);
    request.method = request.requestLine.substr(0, firstSpace);
    request.target = request.requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    return true;
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler, Connections connections)
    : handler_(std::move(handler)), connections_(connections) {
    listenFd_ = OpenLoopbackSocket(true, port_);
    acceptThread_ = std::thread([this] { AcceptConnections(); });
}

LoopbackServer::~LoopbackServer() {
    // Shutting down the listening socket makes the blocked accept4 fail and the accept thread
    // return; joining it before taking workers_ means no worker is added afterwards.
    shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    close(listenFd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Connections kept alive by the client would otherwise hold their
        // workers until the client lets go.
        for (int fd : openFds_)
            shutdown(fd, SHUT_RDWR);
        // Workers are joined outside the lock because each Serve takes mutex_ to drop its fd
        // before ending.
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        worker.join();
}

std::string LoopbackServer::Address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackServer::ConnectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

int LoopbackServer::MostConnectionsAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
}

void LoopbackServer::AcceptConnections() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;  // shut down
        std::lock_guard lock(mutex_);
        // The fd is recorded before its worker starts, so Serve's erase finds it, and the peak
        // counts it.
        openFds_.push_back(fd);
        mostAtOnce_ = std::max(mostAtOnce_, static_cast<int>(openFds_.size()));
        const int connection = ++accepted_;
        workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

void LoopbackServer::Serve(int fd, int connection) {
    std::string data;
    ReceivedRequest request;
    while (ReadRequest(fd, data, request)) {
        request.connection = connection;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so a test sees the request even while a handler
            // still blocks.
            requests_.push_back(request);
        }
        handler_(fd, request);
        if (connections_ == Connections::CloseAfterOne)
            break;
    }
    {
        std::lock_guard lock(mutex_);
        openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
    }
    close(fd);
}

bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a closed peer an error instead of SIGPIPE.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// extraHeaders sits before the blank line, so each of its lines must end in CRLF; body "abc" gives
// Content-Length: 3.
std::string HttpResponse(const std::string& statusLine, const std::string& body, const std::string& extraHeaders) {
    return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           extraHeaders + "\r\n" + body;
}

std::string KeptAliveResponse(const std::string& statusLine, const std::string& body) {
    return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool WaitForPeerClose(int fd, std::chrono::milliseconds atMost) {
    const auto deadline = std::chrono::steady_clock::now() + atMost;
    char buffer[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // The time left is recomputed each pass, so a peer that keeps sending cannot stretch the
        // limit; received bytes are discarded.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        if (recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

void ResetConnection(int fd) {
    // Only once the peer holds every byte sent so far, so that the reset
    // cannot swallow data still on its way.
    for (int i = 0; i < 2000; ++i) {
        int unacknowledged = 0;
        // At most 2000 checks 5 ms apart, about 10 s; a failing ioctl stops the wait.
        if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Linger on with zero seconds makes the close that Serve does after the handler send a reset.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

int UnusedPort() {
    int port = 0;
    // Binds without listening and closes at once, so connecting to that port is refused while
    // nothing else takes it.
    const int fd = OpenLoopbackSocket(false, port);
    close(fd);
    return port;
}
