/*
 * A call runs through AskAria2: the address must be plain http on this computer, Aria2RequestBody
 * writes the JSON-RPC request with the token in front of the parameters, PostJson sends it over
 * libcurl after checking who owns the port, and ReadAria2Answer turns the body into an Aria2Reply.
 * The only state shared between calls is the atomic request id counter. CallAria2 wraps this and
 * traces each failure.
 */
#include "downloadengine/Aria2Rpc.h"

#include <curl/curl.h>

#include <atomic>
#include <optional>

#include "downloadengine/Aria2Replies.h"
#include "net/UrlParts.h"
#include "platform/PortOwner.h"
#include "platform/Trace.h"

// Blocking calls over libcurl, one connection each: the engine's start (is
// the recorded aria2 ours and alive?), the tests and the benchmarks. The
// download window's own calls go through Qt's network module, without
// blocking its thread; the components no longer speak to aria2 at all.

namespace {

constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;
// aria2's deepest answer (multicall of tell* with files and uris) is six deep.
constexpr int maxAnswerDepth = 32;

std::string MessageOf(const nlohmann::json& error) {
    if (!error.is_object())
        return {};
    const auto message = error.find("message");
    return message != error.end() && message->is_string() ? message->get<std::string>() : std::string{};
}

// The port of an http:// address; 0 for any other address.
int PortOf(const std::string& address) {
    const std::optional<AddressParts> parts = ReadAddressParts(address);
    return parts && parts->scheme == "http" ? parts->port : 0;
}

// libcurl write callback: appends each chunk to the string in target, and returns 0 instead of the
// chunk size once the total would pass maxReplyBytes, which makes libcurl stop with
// CURLE_WRITE_ERROR.
std::size_t KeepAnswer(char* data, std::size_t size, std::size_t count, void* target) {
    auto* answer = static_cast<std::string*>(target);
    if (answer->size() + size * count > maxReplyBytes)
        return 0;
    answer->append(data, size * count);
    return size * count;
}

// The body of the answer, or an error text in `error`. Goes only to a port
// whose listener is the endpoint's process.
std::string PostJson(const Aria2Endpoint& endpoint, const std::string& body, std::chrono::milliseconds timeout,
                     std::string& error) {
    // When endpoint.process is set, the port's listener is checked before connecting, so the body
    // and its token reach no other process that has taken the port.
    if (endpoint.process > 0 && !ProcessOwnsListeningPort(endpoint.process, PortOf(endpoint.address))) {
        error = "aria2 no longer listens on its port";
        return {};
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        error = "no HTTP client";
        return {};
    }
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, endpoint.address.c_str());
    // libcurl may speak only http and use no proxy, whatever the environment sets, so the request
    // and its token go straight to the loopback port.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for its timeout, which matters when calls run on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode result = curl_easy_perform(curl);
    // The header list must outlive the transfer, so it is freed only after curl_easy_perform
    // returns.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        // A write error can only come from KeepAnswer's size limit here.
        error = result == CURLE_WRITE_ERROR ? "aria2's answer is too long" : curl_easy_strerror(result);
        return {};
    }
    return answer;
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
    // libcurl reads the address as the client will: a plain http:// address
    // without user info, to a server on this computer.
    const std::optional<AddressParts> parts = ReadAddressParts(address);
    return parts && parts->scheme == "http" && !parts->userInfo && IsAddressOnThisComputer(address);
}

namespace {

Aria2Reply AskAria2(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params,
                    std::chrono::milliseconds timeout) {
    Aria2Reply reply;
    // Checked before any body is written, so a remote address never receives the secret.
    if (!IsLoopbackRpcAddress(endpoint.address)) {
        reply.error = "aria2 RPC address is not on this computer: " + endpoint.address;
        return reply;
    }
    const std::string body = Aria2RequestBody(endpoint, method, std::move(params));
    if (body.empty()) {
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

std::string Aria2RequestBody(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params) {
    try {
        // Each inner call gets its own token through WithToken by its methodName, and a call
        // without params gets an empty array first; the outer system.multicall gets none, since
        // WithToken leaves methods outside aria2. alone.
        if (method == "system.multicall" && !endpoint.secret.empty() && params.is_array() && !params.empty() &&
            params[0].is_array()) {
            for (auto& call : params[0])
                if (call.is_object())
                    call["params"] = WithToken(endpoint, call.value("methodName", std::string{}),
                                               call.value("params", nlohmann::json::array()));
        }
        // Shared by every call in the process; atomic so concurrent callers never send the same
        // id.
        static std::atomic<long> nextId{1};
        const nlohmann::json request = {{"jsonrpc", "2.0"},
                                        {"id", std::to_string(nextId++)},
                                        {"method", method},
                                        {"params", WithToken(endpoint, method, std::move(params))}};
        // The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing, so text taken
        // from a site cannot make the dump fail.
        return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return {};
    }
}

int Aria2Port(const std::string& address) { return IsLoopbackRpcAddress(address) ? PortOf(address) : 0; }

Aria2Reply ReadAria2Answer(std::string_view body) {
    Aria2Reply reply;
    try {
        if (!JsonNestingWithin(body, maxAnswerDepth)) {
            reply.error = "aria2's answer nests too deep";
            return reply;
        }
        // With exceptions off, bad JSON comes back marked discarded instead of throwing.
        nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            reply.error = "aria2 sent no JSON-RPC answer";
            return reply;
        }
        // A non-null error wins even when a result is present too.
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
        // Reset so no half-filled result or ok flag survives the exception.
        reply = {};
        reply.error = "aria2 sent no JSON-RPC answer";
    }
    return reply;
}

Aria2Reply CallAria2(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params,
                     std::chrono::milliseconds timeout) {
    Aria2Reply reply = AskAria2(endpoint, method, std::move(params), timeout);
    // Only failures are traced, under the method's name.
    if (!reply.ok)
        Trace("aria2", method + ": " + reply.error);
    return reply;
}

bool Aria2Answers(const Aria2Endpoint& endpoint, std::chrono::milliseconds timeout) {
    // listMethods needs no token, so ask a token method: a wrong secret must
    // not count as answering.
    return CallAria2(endpoint, "aria2.getGlobalStat", nlohmann::json::array(), timeout).ok;
}
