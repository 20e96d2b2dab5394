#include "net/TransferThread.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "net/FetchSettings.h"
#include "platform/Trace.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long connectTimeoutMs = 18000;
constexpr long maxRedirects = 30;
// How often the limits of running transfers are looked at.
constexpr int checkSliceMs = 50;
// Idle connections kept for reuse: several hosts' worth of six.
constexpr long cachedConnections = 32;
// Never through a proxy, whatever the environment says.
constexpr char loopbackHosts[] = "127.0.0.0/8,localhost,::1";

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

struct BatchState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TransferResult> results;
    std::atomic<bool> abandoned{false};
};

namespace {

// One transfer on the transfer thread; only that thread touches it once it
// has been handed over.
struct Transfer {
    TransferRequest request;
    std::shared_ptr<BatchState> batch;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;

    Bytes body;
    bool bodyTooLarge = false;
    std::string headerBlock;  // of the latest response
    bool headerBlockEnded = false;
    curl_off_t uploaded = 0;
    bool connected = false;
    Clock::time_point lastActivity;
    Clock::time_point deadline;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    transfer.lastActivity = Clock::now();
    if (n > FetchBodyLimit(transfer.request.kind) - transfer.body.size()) {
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
    if (line == "\r\n" || line == "\n")
        transfer.headerBlockEnded = true;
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

// Whether the transfer has a connection, new or reused: the idle limit only
// counts from then on, since waiting to connect has its own limit.
bool HasConnection(CURL* easy) {
    curl_off_t connectTime = 0;
    curl_off_t pretransferTime = 0;
    long port = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransferTime);
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
    return connectTime > 0 || pretransferTime > 0 || port != 0;
}

bool AppendHeaderLine(std::unique_ptr<curl_slist, HeaderListDeleter>& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        return false;
    list.release();
    list.reset(grown);
    return true;
}

// The environment's own exceptions, if any, and loopback. Setting the list
// replaces libcurl's reading of no_proxy, so that reading is done here.
std::string NoProxyList() {
    const char* fromEnvironment = std::getenv("no_proxy");
    if (!fromEnvironment || !*fromEnvironment)
        fromEnvironment = std::getenv("NO_PROXY");
    const std::string own = fromEnvironment ? fromEnvironment : "";
    // libcurl reads "*" as "every host" only when it stands alone.
    if (own == "*")
        return own;
    return own.empty() ? loopbackHosts : own + "," + loopbackHosts;
}

bool ConfigureTransfer(Transfer& transfer, CURLSH* share) {
    transfer.easy.reset(curl_easy_init());
    if (!transfer.easy)
        return false;
    for (const std::string& line : transfer.request.headerLines)
        if (!AppendHeaderLine(transfer.headerList, line))
            return false;

    const TransferRequest& request = transfer.request;
    CURL* e = transfer.easy.get();
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // Sites move pictures and pages to https; nothing else may be reached,
    // however a server redirects.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_USERAGENT, FetchUserAgent().c_str());  // libcurl keeps a copy
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, transfer.headerList.get());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    const SpeedFloor floor = FetchSpeedFloor();
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, floor.bytesPerSecond);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(floor.window.count()));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FetchBodyLimit(transfer.request.kind)));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, CollectHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, WatchUpload);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (request.proxyUrl) {
        // A proxy given by the caller carries every request, loopback too.
        curl_easy_setopt(e, CURLOPT_PROXY, request.proxyUrl->c_str());
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    } else {
        curl_easy_setopt(e, CURLOPT_NOPROXY, NoProxyList().c_str());
    }
    if (const std::string caFile = FetchCaFile(); !caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    if (request.method != "GET") {
        // Exactly "POST" lets libcurl treat it as a form post (a 303 turns it
        // into a GET); any other spelling is sent as written.
        if (request.method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    }
    return true;
}

void Deliver(const std::shared_ptr<BatchState>& batch, TransferResult result) {
    if (batch->abandoned.load())
        return;
    {
        std::lock_guard lock(batch->mutex);
        batch->results.push_back(std::move(result));
    }
    batch->changed.notify_all();
}

class TransferThread {
public:
    // The one thread, started on first use; nullptr when libcurl cannot run.
    static TransferThread* Get() {
        static TransferThread* const instance = Start();
        return instance;
    }

    void Hand(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            handedOver_.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi_);
    }

    void Wake() { curl_multi_wakeup(multi_); }

private:
    TransferThread(CURLM* multi, CURLSH* share) : multi_(multi), share_(share) {}

    // The thread runs until the process ends and the object with it, so that
    // a fetch still running at exit never meets a destroyed one.
    static TransferThread* Start() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        CURLSH* share = curl_share_init();
        CURLM* multi = curl_multi_init();
        if (!share || !multi)
            return nullptr;
        // Cookies live for the run of the program; names are cached by the
        // multi handle itself.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, cachedConnections);
        auto* thread = new TransferThread(multi, share);
        try {
            std::thread([thread] { thread->Run(); }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        return thread;
    }

    void Run() {
        for (;;) {
            FollowHostLimit();
            AdmitHandedOver();
            DropAbandoned();
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            FinishCompleted();
            EndOverdue(Clock::now());
            const int wait = running_.empty() ? 60000 : checkSliceMs;
            curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
        }
    }

    void FollowHostLimit() {
        const long limit = FetchConnectionsPerHost();
        if (limit == hostLimit_)
            return;
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, limit);
        hostLimit_ = limit;
    }

    void AdmitHandedOver() {
        std::vector<std::unique_ptr<Transfer>> handedOver;
        {
            std::lock_guard lock(mutex_);
            handedOver.swap(handedOver_);
        }
        for (auto& transfer : handedOver) {
            if (transfer->batch->abandoned.load())
                continue;
            const auto now = Clock::now();
            transfer->lastActivity = now;
            transfer->deadline = now + FetchTransferLimit(transfer->request.kind);
            if (!ConfigureTransfer(*transfer, share_) ||
                curl_multi_add_handle(multi_, transfer->easy.get()) != CURLM_OK) {
                Deliver(transfer->batch, TransferResult{transfer->request.index, {}, {}});
                continue;
            }
            CURL* easy = transfer->easy.get();
            running_.emplace(easy, std::move(transfer));
        }
    }

    void DropAbandoned() {
        for (auto it = running_.begin(); it != running_.end();) {
            if (it->second->batch->abandoned.load()) {
                curl_multi_remove_handle(multi_, it->first);
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void FinishCompleted() {
        std::vector<CURL*> completed;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left))
            if (message->msg == CURLMSG_DONE) {
                if (message->data.result != CURLE_OK)
                    TraceEnd(message->easy_handle, curl_easy_strerror(message->data.result));
                completed.push_back(message->easy_handle);
            }
        for (CURL* easy : completed)
            Finish(easy);
    }

    // The idle limit counts from the moment the connection stands; the whole
    // limit from the moment the transfer was handed over.
    void EndOverdue(Clock::time_point now) {
        const auto idleLimit = FetchIdleLimit();
        std::vector<CURL*> overdue;
        for (auto& [easy, transfer] : running_) {
            if (!transfer->connected && HasConnection(easy)) {
                transfer->connected = true;
                transfer->lastActivity = now;
            }
            if ((transfer->connected && now - transfer->lastActivity >= idleLimit) || now >= transfer->deadline) {
                TraceEnd(easy, now >= transfer->deadline ? "over its time limit" : "idle too long");
                overdue.push_back(easy);
            }
        }
        for (CURL* easy : overdue)
            Finish(easy);
    }

    // Why a transfer gave less than a whole answer, for MOCHUAN_TRACE.
    void TraceEnd(CURL* easy, std::string_view reason, const Transfer* transfer = nullptr) const {
        if (!IsTraceOn())
            return;
        if (!transfer) {
            const auto found = running_.find(easy);
            if (found == running_.end())
                return;
            transfer = found->second.get();
        }
        Trace("fetch", transfer->request.url + ": " + std::string(reason));
    }

    // A transfer ended by a lost connection or a limit still gives the bytes
    // that arrived; only an oversized body is thrown away.
    void Finish(CURL* easy) {
        const auto found = running_.find(easy);
        if (found == running_.end())
            return;
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        running_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        if (transfer->bodyTooLarge)
            TraceEnd(easy, "body over its size limit", transfer.get());
        TransferResult result{transfer->request.index, transfer->bodyTooLarge ? Bytes() : std::move(transfer->body),
                              std::move(transfer->headerBlock)};
        Deliver(transfer->batch, std::move(result));
    }

    CURLM* const multi_;
    CURLSH* const share_;
    long hostLimit_ = 0;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> handedOver_;
    std::map<CURL*, std::unique_ptr<Transfer>> running_;
};

}  // namespace

TransferBatch::TransferBatch() : state_(std::make_shared<BatchState>()) {}

TransferBatch::~TransferBatch() { Abandon(); }

bool TransferBatch::Start(TransferRequest request) {
    TransferThread* thread = TransferThread::Get();
    if (!thread || state_->abandoned.load())
        return false;
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->batch = state_;
    thread->Hand(std::move(transfer));
    started_ = true;
    return true;
}

std::optional<TransferResult> TransferBatch::NextResult(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, wait, [&] { return !state_->results.empty(); }))
        return std::nullopt;
    TransferResult result = std::move(state_->results.front());
    state_->results.pop_front();
    return result;
}

void TransferBatch::Abandon() {
    if (state_->abandoned.exchange(true) || !started_)
        return;
    if (TransferThread* thread = TransferThread::Get())
        thread->Wake();
}
