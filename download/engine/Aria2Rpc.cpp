/*
 * Sends one JSON-RPC 2.0 request to aria2 as an HTTP POST through libcurl and turns every outcome
 * into an Aria2Reply. CallAria2 first refuses non-loopback addresses, inserts the secret token
 * where aria2 expects it, numbers the request, posts it with proxies bypassed and a size-limited
 * reply buffer, then reads either the error or the result from the parsed answer. Transport, parse
 * and aria2 errors all end up as text in Aria2Reply::error.
 */
#include "download/engine/Aria2Rpc.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace {

constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;

std::size_t CollectReply(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* reply = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    // Returning fewer bytes than given makes libcurl abort the transfer with a write error, so an
    // answer over 16 MiB fails instead of growing without bound.
    if (reply->size() + bytes > maxReplyBytes)
        return 0;  // refuse an endless answer
    reply->append(data, bytes);
    return bytes;
}

std::string HostOf(const std::string& address)
{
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

nlohmann::json WithToken(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params)
{
    // system.* methods take no token, and an empty secret adds none.
    if (endpoint.secret.empty() || method.rfind("aria2.", 0) != 0)
        return params;
    // Example: secret "s" with params ["a"] gives ["token:s","a"].
    nlohmann::json withToken = nlohmann::json::array({"token:" + endpoint.secret});
    for (auto& param : params)
        withToken.push_back(std::move(param));
    return withToken;
}

void InitCurlOnce()
{
    // A function-local static is initialised once even under concurrent calls, so curl_global_init
    // runs a single time.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

}  // namespace

bool IsLoopbackRpcAddress(const std::string& address)
{
    const std::string host = HostOf(address);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

Aria2Reply CallAria2(const Aria2Endpoint& endpoint, const std::string& method, nlohmann::json params,
                     std::chrono::milliseconds timeout)
{
    Aria2Reply reply;
    if (!IsLoopbackRpcAddress(endpoint.address)) {
        reply.error = "aria2 RPC address is not on this computer: " + endpoint.address;
        return reply;
    }
    // Each inner call gets its own token, while the outer system.multicall stays without one
    // because WithToken adds it only for aria2.* names.
    if (method == "system.multicall" && !endpoint.secret.empty()) {
        for (auto& call : params.at(0))
            call["params"] = WithToken(endpoint, call.value("methodName", std::string{}),
                                       call.value("params", nlohmann::json::array()));
    }
    // Shared by all calls and threads; each request takes the next id and sends it as a string.
    static std::atomic<long> nextId{1};
    const nlohmann::json request = {{"jsonrpc", "2.0"},
                                    {"id", std::to_string(nextId++)},
                                    {"method", method},
                                    {"params", WithToken(endpoint, method, std::move(params))}};
    const std::string body = request.dump();

    InitCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        reply.error = "curl_easy_init failed";
        return reply;
    }
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl.get(), CURLOPT_URL, endpoint.address.c_str());
    // Proxies are bypassed for every host so the loopback call goes straight to aria2; NOSIGNAL
    // keeps libcurl from using signals for its timeouts when called off the main thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    // body must outlive curl_easy_perform, since POSTFIELDS keeps only the pointer.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // The same limit bounds both the connect step and the whole transfer.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, CollectReply);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl.get());
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        reply.error = curl_easy_strerror(code);
        return reply;
    }
    // The non-throwing parse marks bad JSON as discarded instead of raising.
    const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        reply.error = "aria2 sent no JSON-RPC answer";
        return reply;
    }
    // An "error" object wins over any result; its "message" is kept, or a fixed text when it has
    // none.
    if (const auto error = parsed.find("error"); error != parsed.end() && error->is_object()) {
        reply.error = error->value("message", std::string("aria2 error"));
        return reply;
    }
    if (const auto result = parsed.find("result"); result != parsed.end()) {
        reply.ok = true;
        reply.result = *result;
        return reply;
    }
    reply.error = "aria2 sent no result";
    return reply;
}

bool Aria2Answers(const Aria2Endpoint& endpoint, std::chrono::milliseconds timeout)
{
    // listMethods needs no token, so ask a token method: a wrong secret must
    // not count as answering.
    return CallAria2(endpoint, "aria2.getGlobalStat", nlohmann::json::array(), timeout).ok;
}
