// One HTTP request per call over libcurl. The transfer is driven through a
// multi handle so that the calling thread wakes at least every 50 ms to run
// the wait hook (the GUI keeps repainting while a page loads on its thread).

#include "net/Fetch.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

#include "net/FetchSettings.h"
#include "net/RequestForm.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long connectTimeoutMs = 18000;
constexpr int waitSliceMs = 50;
constexpr long maxRedirects = 30;
// A hostile or broken server must not be able to exhaust memory.
constexpr std::size_t maxBodyBytes = std::size_t{64} << 20;
// Room the response header block had in the original design, its closing zero included.
constexpr std::size_t responseHeaderRoom = 1024;
constexpr char userAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// ---- Process-wide libcurl state -------------------------------------------

std::once_flag sessionOnce;
CURLSH* sessionShare = nullptr;
std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { shareLocks[data].lock(); }
void UnlockShare(CURL*, curl_lock_data data, void*) { shareLocks[data].unlock(); }

// Cookies (and resolved names) live for the run of the program, shared by the
// fetches of every thread.
CURLSH* SharedSession() {
    std::call_once(sessionOnce, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
        CURLSH* share = curl_share_init();
        if (!share) return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        sessionShare = share;
    });
    return sessionShare;
}

// ---- One transfer -----------------------------------------------------------

struct Transfer {
    Bytes body;
    bool bodyTooLarge = false;
    std::string headerBlock;  // of the latest response
    bool headerBlockEnded = false;
    curl_off_t uploaded = 0;
    Clock::time_point lastActivity = Clock::now();
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    transfer.lastActivity = Clock::now();
    if (n > maxBodyBytes - transfer.body.size()) {
        transfer.bodyTooLarge = true;
        return 0;  // anything but n aborts the transfer
    }
    transfer.body.append(data, n);
    return n;
}

size_t CollectHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    transfer.lastActivity = Clock::now();
    // Each response of a redirect chain (and any interim 1xx) starts with its
    // status line; only the last one is kept. Trailers after the blank line
    // that ends a block are not part of it.
    if (line.starts_with("HTTP/")) {
        transfer.headerBlock.clear();
        transfer.headerBlockEnded = false;
    } else if (transfer.headerBlockEnded) {
        return n;
    }
    transfer.headerBlock.append(line);
    if (line == "\r\n" || line == "\n") transfer.headerBlockEnded = true;
    return n;
}

int WatchUpload(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadedNow) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (uploadedNow != transfer.uploaded) {
        transfer.uploaded = uploadedNow;
        transfer.lastActivity = Clock::now();
    }
    return 0;
}

// Whole lines of the header block, as many as fit the room the caller of the
// original design had; a block that does not fit is cut after its last whole
// line that does.
Text FitResponseHeaders(const std::string& block) {
    const size_t room = responseHeaderRoom - 1;
    if (block.size() <= room) return BytesToText(block);
    const size_t lastBreak = block.rfind('\n', room - 1);
    return lastBreak == std::string::npos ? Text() : BytesToText(block.substr(0, lastBreak + 1));
}

// Host names go into the URL as they are, so nothing that would change how
// libcurl reads the URL (user info, query, fragment, brackets) may pass.
bool IsUsableHostName(const Text& host) {
    if (host.empty()) return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool IsConnected(CURL* easy) {
    curl_off_t connectTime = 0;
    long port = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
    return connectTime > 0 || port != 0;
}

// Drives the transfer to its end, waking at least every waitSliceMs to run the
// wait hook. The receive and send time-outs are idle limits: the clock starts
// once the connection stands and every byte in or out resets it.
void RunTransfer(CURL* easy, Transfer& transfer) {
    CURLM* multi = curl_multi_init();
    if (!multi) return;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return;
    }
    const auto idleLimit = FetchIdleLimit();
    bool connected = false;
    for (;;) {
        CallFetchWaitHook();
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
        const auto now = Clock::now();
        if (!connected && IsConnected(easy)) {
            connected = true;
            transfer.lastActivity = now;
        }
        if (connected && now - transfer.lastActivity >= idleLimit) break;
        if (curl_multi_poll(multi, nullptr, 0, waitSliceMs, nullptr) != CURLM_OK) break;
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool AppendHeaderLine(std::unique_ptr<curl_slist, HeaderListDeleter>& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

}  // namespace

Bytes FetchPage(const Text& address, Text* method, const Text* proxy, Text* headers, const Text& body,
                Text* responseHeaders) {
    Text sentMethod = NormaliseRequestMethod(method ? *method : Text());
    if (method) *method = sentMethod;
    const bool isPost = sentMethod != "GET";
    const Text headerText = CompleteRequestHeaders(headers ? *headers : Text(), address, sentMethod, body);
    if (headers) *headers = headerText;

    CURLSH* share = SharedSession();
    std::unique_ptr<CURL, EasyDeleter> easy(share ? curl_easy_init() : nullptr);
    if (!easy) return {};
    const Text host = UrlHostName(address);
    if (!IsUsableHostName(host)) return {};
    const std::string url = BuildRequestUrl(host, UrlPort(address), UrlObjectName(address));

    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;
    for (const std::string& line : SplitRequestHeaderLines(headerText))
        if (!AppendHeaderLine(headerList, line)) return {};
    // libcurl would add lines of its own that the request form does not have.
    if (!AppendHeaderLine(headerList, "Expect:")) return {};
    if (isPost && body.empty())
        for (const char* suppressed : {"Content-Type:", "Content-Length:"})
            if (!AppendHeaderLine(headerList, suppressed)) return {};

    Transfer transfer;
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, CollectHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, WatchUpload);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // A direct connection stays direct whatever the environment says.
    const std::string proxyUrl = proxy ? "http://" + *proxy : std::string();
    curl_easy_setopt(e, CURLOPT_PROXY, proxyUrl.c_str());
    if (proxy) curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    if (isPost) {
        // Exactly "POST" lets libcurl treat it as a form post (a 303 turns it
        // into a GET); any other spelling is sent as written.
        if (sentMethod != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, sentMethod.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    }

    RunTransfer(e, transfer);

    if (responseHeaders) *responseHeaders = FitResponseHeaders(transfer.headerBlock);
    // A connection lost mid-body still gives the bytes that arrived; only an
    // oversized body is thrown away.
    if (transfer.bodyTooLarge) return {};
    return std::move(transfer.body);
}

Text FetchPageText(const Text& address, Text* method, const Text* proxy, Text* headers, const Text& body,
                   Text* responseHeaders) {
    return BytesToText(FetchPage(address, method, proxy, headers, body, responseHeaders));
}

Text FetchUserAgent()
{
    return userAgent;
}
