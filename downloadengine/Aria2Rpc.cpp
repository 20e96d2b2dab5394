#include "downloadengine/Aria2Rpc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "downloadengine/Aria2Replies.h"
#include "platform/PortOwner.h"
#include "platform/Trace.h"

// The client speaks just enough HTTP/1.1 for aria2 on loopback: a POST with
// Content-Length, the answer read to its stated length, the connection kept
// for the process's next call. Every
// component call is a process of its own, and loading libcurl with its TLS
// and Kerberos libraries took longer than the call itself. cpp-httplib is no
// lighter here: Debian ships it compiled, linked to OpenSSL, zlib and brotli,
// and loading those cost 15 to 60 ms a process against 80 to 100 ms for a
// whole component call.

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;
// aria2's deepest answer (multicall of tell* with files and uris) is six deep.
constexpr int maxAnswerDepth = 32;

std::string MessageOf(const nlohmann::json& error) {
    if (!error.is_object())
        return {};
    const auto message = error.find("message");
    return message != error.end() && message->is_string() ? message->get<std::string>() : std::string{};
}

struct RpcAddress {
    bool ipv6 = false;
    int port = 0;
    std::string path;
};

std::string HostOf(const std::string& address) {
    const std::string scheme = "http://";
    if (address.compare(0, scheme.size(), scheme) != 0)
        return {};
    const std::size_t begin = scheme.size();
    if (begin < address.size() && address[begin] == '[') {
        const std::size_t close = address.find(']', begin);
        return close == std::string::npos ? std::string{} : address.substr(begin, close - begin + 1);
    }
    const std::size_t end = address.find_first_of(":/?#", begin);
    return address.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool ParseRpcAddress(const std::string& address, RpcAddress& parsed) {
    const std::string host = HostOf(address);
    std::size_t at = std::strlen("http://") + host.size();
    parsed.ipv6 = host == "[::1]";
    parsed.port = 80;
    if (at < address.size() && address[at] == ':') {
        std::size_t digits = 0;
        parsed.port = 0;
        while (at + 1 + digits < address.size() && std::isdigit(static_cast<unsigned char>(address[at + 1 + digits])) &&
               digits < 5)
            parsed.port = parsed.port * 10 + (address[at + 1 + digits++] - '0');
        if (digits == 0 || parsed.port > 65535)
            return false;
        at += 1 + digits;
    }
    parsed.path = at < address.size() ? address.substr(at) : "/";
    if (parsed.path[0] != '/')
        return false;
    return parsed.path.find_first_of("\r\n ") == std::string::npos;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// A connection to one aria2 (its address and recorded process) that may
// carry further calls.
struct Connection {
    std::string key;
    int fd = -1;
};

std::string ConnectionKey(const Aria2Endpoint& endpoint) {
    return endpoint.address + '\n' + std::to_string(endpoint.process);
}

// Connections kept open between calls. A component makes several calls in
// one run and the window one every half second: a connection each left
// thousands of sockets waiting out TIME_WAIT, and checking the listener's
// owner before each made every call slower than the last.
class IdleConnections {
public:
    // An idle connection to key that is still open, or fd -1.
    Connection Take(const std::string& key) {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = idle_.size(); i-- > 0;) {
            if (idle_[i].key != key)
                continue;
            Connection connection = std::move(idle_[i]);
            idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
            // Between answers aria2 sends nothing: anything to read is its
            // end of the connection (closed, or it ended).
            pollfd entry{connection.fd, POLLIN, 0};
            if (::poll(&entry, 1, 0) == 0)
                return connection;
            ::close(connection.fd);
        }
        return {};
    }

    void Keep(Connection connection) {
        const std::lock_guard lock(mutex_);
        if (idle_.size() >= kMaxIdle) {
            ::close(idle_.front().fd);
            idle_.erase(idle_.begin());
        }
        idle_.push_back(std::move(connection));
    }

private:
    static constexpr std::size_t kMaxIdle = 8;
    std::mutex mutex_;
    std::vector<Connection> idle_;
};

// Never destroyed: a window's background call may still run while the
// program ends.
IdleConnections& KeptConnections() {
    static auto* connections = new IdleConnections;
    return *connections;
}

// A new connection to target's port on loopback, or -1 with `error` set.
int Connect(const RpcAddress& target, Clock::time_point deadline, std::string& error) {
    const int fd = ::socket(target.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    int connected = -1;
    if (target.ipv6) {
        sockaddr_in6 peer{};
        peer.sin6_family = AF_INET6;
        peer.sin6_addr = in6addr_loopback;
        peer.sin6_port = htons(static_cast<uint16_t>(target.port));
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    } else {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer.sin_port = htons(static_cast<uint16_t>(target.port));
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    }
    if (connected != 0 && errno != EINPROGRESS) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (connected != 0) {
        int problem = 0;
        socklen_t length = sizeof problem;
        if (!WaitFor(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &length) != 0 ||
            problem != 0) {
            error = problem != 0 ? std::strerror(problem) : "aria2 did not answer in time";
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

struct Exchange {
    std::string body;     // of the answer
    std::string error;    // why there is none
    bool silent = false;  // the connection ended before a byte of an answer came
    bool reusable = false;
};

// One request and its answer over fd.
Exchange PostOver(int fd, const RpcAddress& target, const std::string& body, Clock::time_point deadline) {
    Exchange exchange;
    const std::string request = "POST " + target.path +
                                " HTTP/1.1\r\nHost: localhost\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, deadline)) {
                exchange.error = "aria2 did not take the request in time";
                return exchange;
            }
        } else {
            exchange.silent = sent == 0 && (errno == EPIPE || errno == ECONNRESET);
            exchange.error = std::strerror(errno);
            return exchange;
        }
    }

    std::string answer;
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = std::string::npos;  // whole answer size once known
    bool closes = false;
    char buffer[65536];
    while (answer.size() < wanted) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if ((errno == EAGAIN || errno == EINTR) && WaitFor(fd, POLLIN, deadline))
                continue;
            exchange.silent = answer.empty() && errno == ECONNRESET;
            exchange.error = errno == EAGAIN ? "aria2 did not answer in time" : std::strerror(errno);
            return exchange;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.size() > maxReplyBytes) {
            exchange.error = "aria2's answer is too long";
            return exchange;
        }
        if (headerEnd == std::string::npos && (headerEnd = answer.find("\r\n\r\n")) != std::string::npos) {
            std::string header = answer.substr(0, headerEnd);
            for (char& c : header)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (const auto at = header.find("\r\ncontent-length:"); at != std::string::npos)
                wanted = headerEnd + 4 +
                         std::min<std::size_t>(std::strtoull(header.c_str() + at + 17, nullptr, 10), maxReplyBytes);
            closes = header.find("\r\nconnection: close") != std::string::npos;
        }
    }
    if (headerEnd == std::string::npos) {
        exchange.silent = answer.empty();
        exchange.error = "aria2 sent no HTTP answer";
        return exchange;
    }
    // Only an answer read to its stated length leaves the connection ready
    // for the next request.
    exchange.reusable = wanted != std::string::npos && answer.size() == wanted && !closes;
    exchange.body = answer.substr(headerEnd + 4,
                                  wanted == std::string::npos ? std::string::npos : wanted - headerEnd - 4);
    return exchange;
}

// The body of the answer, or an error text in `error`. A new connection goes
// only to a port whose listener is the endpoint's process; a kept one was
// checked when it was made.
std::string PostJson(const Aria2Endpoint& endpoint, const std::string& body, std::chrono::milliseconds timeout,
                     std::string& error) {
    RpcAddress target;
    if (!ParseRpcAddress(endpoint.address, target)) {
        error = "bad aria2 RPC address";
        return {};
    }
    const auto deadline = Clock::now() + timeout;
    const std::string key = ConnectionKey(endpoint);
    for (;;) {
        Connection connection = KeptConnections().Take(key);
        const bool kept = connection.fd >= 0;
        if (!kept) {
            if (endpoint.process > 0 && !ProcessOwnsListeningPort(endpoint.process, target.port)) {
                error = "aria2 no longer listens on its port";
                return {};
            }
            connection = {key, Connect(target, deadline, error)};
            if (connection.fd < 0)
                return {};
        }
        Exchange exchange = PostOver(connection.fd, target, body, deadline);
        if (exchange.error.empty() && exchange.reusable) {
            KeptConnections().Keep(std::move(connection));
            return std::move(exchange.body);
        }
        ::close(connection.fd);
        // aria2 closes a connection left idle; one it closed before reading
        // the request is tried afresh.
        if (kept && exchange.silent)
            continue;
        error = std::move(exchange.error);
        return std::move(exchange.body);
    }
}

nlohmann::json WithToken(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params) {
    if (endpoint.secret.empty() || method.rfind("aria2.", 0) != 0)
        return params;
    nlohmann::json withToken = nlohmann::json::array({"token:" + endpoint.secret});
    for (auto& param : params)
        withToken.push_back(std::move(param));
    return withToken;
}

}  // namespace

bool IsLoopbackRpcAddress(const std::string& address) {
    const std::string host = HostOf(address);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

namespace {

Aria2Reply AskAria2(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params,
                    std::chrono::milliseconds timeout) {
    Aria2Reply reply;
    if (!IsLoopbackRpcAddress(endpoint.address)) {
        reply.error = "aria2 RPC address is not on this computer: " + endpoint.address;
        return reply;
    }
    std::string body;
    try {
        if (method == "system.multicall" && !endpoint.secret.empty() && params.is_array() && !params.empty() &&
            params[0].is_array()) {
            for (auto& call : params[0])
                if (call.is_object())
                    call["params"] = WithToken(endpoint, call.value("methodName", std::string{}),
                                               call.value("params", nlohmann::json::array()));
        }
        static std::atomic<long> nextId{1};
        const nlohmann::json request = {{"jsonrpc", "2.0"},
                                        {"id", std::to_string(nextId++)},
                                        {"method", method},
                                        {"params", WithToken(endpoint, method, std::move(params))}};
        body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        reply.error = "bad aria2 call";
        return reply;
    }

    std::string error;
    const std::string answer = PostJson(endpoint, body, timeout, error);
    if (!error.empty()) {
        reply.error = error;
        return reply;
    }
    return ReadAria2Answer(answer);
}

}  // namespace

Aria2Reply ReadAria2Answer(std::string_view body) {
    Aria2Reply reply;
    try {
        if (!JsonNestingWithin(body, maxAnswerDepth)) {
            reply.error = "aria2's answer nests too deep";
            return reply;
        }
        nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            reply.error = "aria2 sent no JSON-RPC answer";
            return reply;
        }
        if (const auto error = parsed.find("error"); error != parsed.end() && !error->is_null()) {
            reply.error = MessageOf(*error);
            if (reply.error.empty())
                reply.error = "aria2 error";
            return reply;
        }
        if (const auto result = parsed.find("result"); result != parsed.end()) {
            reply.ok = true;
            reply.result = std::move(*result);
            return reply;
        }
        reply.error = "aria2 sent no result";
    } catch (const std::exception&) {
        reply = {};
        reply.error = "aria2 sent no JSON-RPC answer";
    }
    return reply;
}

Aria2Reply CallAria2(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params,
                     std::chrono::milliseconds timeout) {
    Aria2Reply reply = AskAria2(endpoint, method, std::move(params), timeout);
    if (!reply.ok)
        Trace("aria2", method + ": " + reply.error);
    return reply;
}

bool Aria2Answers(const Aria2Endpoint& endpoint, std::chrono::milliseconds timeout) {
    // listMethods needs no token, so ask a token method: a wrong secret must
    // not count as answering.
    return CallAria2(endpoint, "aria2.getGlobalStat", nlohmann::json::array(), timeout).ok;
}
