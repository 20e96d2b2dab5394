#include "net/TransferThread.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "net/FetchSettings.h"
#include "platform/Trace.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long connectTimeoutMs = 18000;
constexpr long maxRedirects = 30;
// Idle connections kept for reuse: several hosts' worth of six.
constexpr long cachedConnections = 32;
// Pictures side by side on one link each should still arrive within this.
constexpr std::chrono::seconds pictureTarget{4};
constexpr double defaultPictureBytes = 16 * 1024;
// A fetch the user asked for waits at most about this long for the bytes of
// pictures already on their way; more, and the pictures start again later.
constexpr std::chrono::duration<double> yieldWithin{0.1};
// A picture more than half in that would be in within this is kept rather
// than begun again.
constexpr std::chrono::duration<double> nearlyInWithin{1.0};
// The next picture is asked for when the running ones will be in within
// about this, a server's usual time to answer.
constexpr std::chrono::duration<double> askAheadWithin{0.3};
// Busy time over which a link's speed is judged.
constexpr std::chrono::seconds rateWindow{2};
// Until that much has passed, a first judgement from the busy time so far,
// so that on a slow link the pictures beyond the first few go back to the
// queue before they have taken much of it.
constexpr std::chrono::milliseconds firstJudgement{500};
// A transfer past its whole limit goes on only while it received at least
// its share of the speed floor over this long, and never past overrunFactor
// times the limit.
constexpr std::chrono::seconds progressWindow{2};
constexpr int overrunFactor = 4;
// Without a length, a picture with fewer bytes than this can start again
// later at little loss.
constexpr size_t hardlyBegunBytes = 4096;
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

    std::string host;     // host:port the request first goes to
    size_t sequence = 0;  // order handed over, which pictures keep
    size_t headerBytes = 0;
    std::int64_t countedBytes = 0;  // already added to the link's count
    bool paused = false;
    bool sizeLearnt = false;  // its length went into the host's typical picture
    bool answering = false;   // its response had begun at the last look
    Clock::time_point started;
    Clock::time_point lastProgressLook;
    Clock::duration charged{};                                        // its share of the link's time
    std::deque<std::pair<Clock::time_point, std::int64_t>> progress;  // body size over the last progressWindow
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
    transfer.headerBytes += n;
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
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    if (request.acceptGzip)
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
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

// The part of the link to one host the transfers share: how many run, and
// how fast bytes have come over it lately. Time counts only while a response
// is coming in, so a server that thinks before it answers does not pass for
// a slow link.
struct HostLink {
    int interactive = 0;
    int background = 0;
    std::int64_t received = 0;  // bytes, since the program started
    Clock::duration busy{};     // time with a response coming in
    // (busy, received) at each look, as far back as the longest window.
    std::deque<std::pair<Clock::duration, std::int64_t>> samples;
    double typicalPicture = defaultPictureBytes;
    std::optional<double> bytesPerSecond;  // over the last rateWindow of busy time

    int Running() const { return interactive + background; }

    // Bytes received over the last `window` of busy time, or none before
    // that much has passed.
    std::optional<std::int64_t> ReceivedWithin(Clock::duration window) const {
        if (busy < window || samples.empty())
            return std::nullopt;
        for (auto it = samples.rbegin(); it != samples.rend(); ++it)
            if (busy - it->first >= window)
                return received - it->second;
        return std::nullopt;
    }

    // How many pictures may share the link: as many as each still arrives
    // within pictureTarget, at least one, at most the per-host limit.
    int BackgroundRoom() const {
        const int most = FetchConnectionsPerHost();
        if (!bytesPerSecond)
            return most;
        const double fits = *bytesPerSecond * pictureTarget.count() / std::max(1.0, typicalPicture);
        return std::clamp(static_cast<int>(fits), 1, most);
    }
};

std::string HostOf(const std::string& url) {
    const size_t begin = url.find("://");
    const size_t from = begin == std::string::npos ? 0 : begin + 3;
    return url.substr(from, url.find('/', from) - from);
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
        auto lastLook = Clock::now();
        for (;;) {
            AdmitHandedOver();
            DropAbandoned();
            StartWaitingPictures();
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            FinishCompleted();
            const auto now = Clock::now();
            MeasureLinks(now - lastLook);
            lastLook = now;
            EndOverdue(now);
            ShareLinks();
            // The room a picture left in this turn, ended or put back in the
            // queue, is taken now. Left to the next turn it would stand empty
            // until some other reply or the next look came, as long as a whole
            // reply on a link that keeps up, and a page's later pictures would
            // go out one or two at a time.
            const bool launched = StartWaitingPictures();
            const int wait = launched                               ? 0
                             : running_.empty() && waiting_.empty() ? 60000
                                                                    : static_cast<int>(FetchCheckInterval().count());
            curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
        }
    }

    // A fetch the user asked for starts at once, on a connection of its own
    // if every kept one is busy, so it never waits behind a page's pictures;
    // its limits count from here. Pictures queue up in the order handed over.
    void AdmitHandedOver() {
        std::vector<std::unique_ptr<Transfer>> handedOver;
        {
            std::lock_guard lock(mutex_);
            handedOver.swap(handedOver_);
        }
        for (auto& transfer : handedOver) {
            if (transfer->batch->abandoned.load())
                continue;
            transfer->host = HostOf(transfer->request.url);
            if (transfer->request.background)
                waiting_.push_back(std::move(transfer));
            else
                Launch(std::move(transfer));
        }
    }

    void Launch(std::unique_ptr<Transfer> transfer) {
        const auto now = Clock::now();
        transfer->lastActivity = now;
        transfer->started = now;
        transfer->lastProgressLook = now;
        if (!ConfigureTransfer(*transfer, share_) || curl_multi_add_handle(multi_, transfer->easy.get()) != CURLM_OK) {
            Deliver(transfer->batch, TransferResult{transfer->request.index, {}, {}, false, false});
            return;
        }
        HostLink& link = links_[transfer->host];
        ++(transfer->request.background ? link.background : link.interactive);
        CURL* easy = transfer->easy.get();
        running_.emplace(easy, std::move(transfer));
    }

    // Pictures start while their host has room for them and nothing the
    // user asked for is coming over it. True when any started.
    bool StartWaitingPictures() {
        bool launched = false;
        std::map<std::string, int> finishing;
        if (!waiting_.empty())
            for (auto& [easy, transfer] : running_)
                if (transfer->request.background && Finishing(*transfer, links_[transfer->host]))
                    ++finishing[transfer->host];
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            HostLink& link = links_[(*it)->host];
            if ((*it)->batch->abandoned.load()) {
                it = waiting_.erase(it);
            } else if (link.interactive == 0 && link.background < FetchConnectionsPerHost() &&
                       link.background - finishing[(*it)->host] < link.BackgroundRoom()) {
                std::unique_ptr<Transfer> transfer = std::move(*it);
                it = waiting_.erase(it);
                Launch(std::move(transfer));
                launched = true;
            } else {
                ++it;
            }
        }
        return launched;
    }

    void DropAbandoned() {
        std::vector<CURL*> abandoned;
        for (auto& [easy, transfer] : running_)
            if (transfer->batch->abandoned.load())
                abandoned.push_back(easy);
        for (CURL* easy : abandoned)
            Remove(easy);
    }

    void FinishCompleted() {
        std::vector<std::pair<CURL*, CURLcode>> completed;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left))
            if (message->msg == CURLMSG_DONE) {
                if (message->data.result != CURLE_OK)
                    TraceEnd(message->easy_handle, curl_easy_strerror(message->data.result));
                completed.emplace_back(message->easy_handle, message->data.result);
            }
        for (auto [easy, code] : completed)
            Finish(easy, code == CURLE_OK);
    }

    void MeasureLinks(Clock::duration elapsed) {
        std::map<std::string, std::int64_t> arrived;
        std::set<std::string> receiving;
        for (auto& [easy, transfer] : running_) {
            // A picture's announced length tells the size of the page's
            // pictures long before the first of them is in.
            if (transfer->request.background && !transfer->sizeLearnt && transfer->headerBlockEnded) {
                if (const curl_off_t length = ContentLength(*transfer); length > 0)
                    LearnPictureSize(links_[transfer->host], static_cast<double>(length));
                transfer->sizeLearnt = true;
            }
            const std::int64_t now = static_cast<std::int64_t>(transfer->body.size() + transfer->headerBytes);
            arrived[transfer->host] += now - transfer->countedBytes;
            transfer->countedBytes = now;
            // The slice in which the first bytes came was mostly the server
            // thinking: a link counts as busy only while a response already
            // under way goes on coming, so a server that answers late never
            // passes for a slow link.
            if (transfer->headerBytes > 0 && !transfer->paused) {
                if (transfer->answering)
                    receiving.insert(transfer->host);
                transfer->answering = true;
            }
        }
        for (auto& [host, link] : links_) {
            link.received += arrived[host];
            if (!receiving.count(host))
                continue;
            link.busy += elapsed;
            link.samples.emplace_back(link.busy, link.received);
            const auto keep = std::max<Clock::duration>(FetchSpeedFloor().window, rateWindow);
            while (link.samples.size() > 2 && link.busy - link.samples[1].first >= keep)
                link.samples.pop_front();
            if (const auto bytes = link.ReceivedWithin(rateWindow))
                link.bytesPerSecond = *bytes / std::chrono::duration<double>(rateWindow).count();
            else if (!link.bytesPerSecond && link.busy >= firstJudgement)
                link.bytesPerSecond = (link.received - link.samples.front().second) /
                                      std::chrono::duration<double>(link.busy - link.samples.front().first).count();
        }
    }

    // Limits judge the link rather than one share of it:
    // - idle: the transfer itself received and sent nothing for the idle
    //   limit, counted once its connection stands;
    // - speed floor: the whole link to its host stayed below the floor for
    //   the floor's window, and the transfer ran that long;
    // - whole transfer: its time is charged as its share of the link, so six
    //   pictures side by side each get six times the wall time; past the
    //   limit a transfer still receiving at its share of the floor goes on,
    //   up to a hard end at overrunFactor times the limit.
    void EndOverdue(Clock::time_point now) {
        const auto idleLimit = FetchIdleLimit();
        const SpeedFloor floor = FetchSpeedFloor();
        std::vector<CURL*> overdue;
        for (auto& [easy, transfer] : running_) {
            const HostLink& link = links_[transfer->host];
            if (!transfer->connected && HasConnection(easy)) {
                transfer->connected = true;
                transfer->lastActivity = now;
            }
            const auto sliceLength = now - transfer->lastProgressLook;
            transfer->lastProgressLook = now;
            if (transfer->paused) {
                transfer->lastActivity = now;
                continue;
            }
            transfer->charged += sliceLength / std::max(1, link.Running());
            const auto received = static_cast<std::int64_t>(transfer->body.size());
            transfer->progress.emplace_back(now, received);
            while (transfer->progress.size() > 2 && now - transfer->progress[1].first >= progressWindow)
                transfer->progress.pop_front();

            const auto limit = FetchTransferLimit(transfer->request.kind);
            const char* cut = transfer->connected && now - transfer->lastActivity >= idleLimit ? "idle too long"
                                                                                               : nullptr;
            if (!cut && now - transfer->started >= floor.window) {
                const auto linkBytes = link.ReceivedWithin(floor.window);
                if (linkBytes && *linkBytes < floor.bytesPerSecond * floor.window.count())
                    cut = "below the speed floor";
            }
            if (!cut && transfer->charged >= limit) {
                const auto& [since, before] = transfer->progress.front();
                const double seconds = std::chrono::duration<double>(now - since).count();
                const double share = static_cast<double>(floor.bytesPerSecond) / std::max(1, link.Running());
                const bool progressing = seconds > 0 && (received - before) / seconds >= share;
                if (!progressing || now - transfer->started >= limit * overrunFactor)
                    cut = "over its time limit";
            }
            if (cut) {
                TraceEnd(easy, cut);
                overdue.push_back(easy);
            }
        }
        for (CURL* easy : overdue)
            Finish(easy, false);
    }

    // While a fetch the user asked for comes over a host, the pictures on it
    // stop reading, so the bytes of the link go to that fetch; when the link
    // has grown too slow for the pictures running, the ones that have hardly
    // begun go back to the queue in page order.
    void ShareLinks() {
        std::vector<CURL*> requeue;
        std::map<std::string, int> keptPictures;
        // Oldest first, so the pictures earliest in the page keep their place.
        std::vector<Transfer*> pictures;
        for (auto& [easy, transfer] : running_)
            if (transfer->request.background)
                pictures.push_back(transfer.get());
        std::sort(pictures.begin(), pictures.end(),
                  [](const Transfer* a, const Transfer* b) { return a->sequence < b->sequence; });
        // Bytes the running pictures of each host still wait for.
        std::map<std::string, double> owed;
        for (Transfer* transfer : pictures)
            owed[transfer->host] += BytesOwed(*transfer, links_[transfer->host]);
        // What the pictures kept on a link may still bring before the fetch
        // the user asked for.
        std::map<std::string, double> allowance;
        for (Transfer* transfer : pictures) {
            const HostLink& link = links_[transfer->host];
            const bool pause = link.interactive > 0;
            // A server goes on sending what it has begun, paused or not, and
            // those bytes come first; so on a link too slow to bring all the
            // pictures' owed bytes quickly, only the oldest that fit within
            // yieldWithin stay, and the rest start again after the fetch the
            // user asked for. A picture almost in stays whatever it owes.
            if (pause && !transfer->paused && link.bytesPerSecond &&
                owed[transfer->host] / std::max(1.0, *link.bytesPerSecond) > yieldWithin.count()) {
                const auto left =
                    allowance.try_emplace(transfer->host, *link.bytesPerSecond * yieldWithin.count()).first;
                const double owes = BytesOwed(*transfer, link);
                if (owes <= left->second) {
                    left->second -= owes;
                } else if (LessThanHalfIn(*transfer) || owes > *link.bytesPerSecond * nearlyInWithin.count()) {
                    requeue.push_back(transfer->easy.get());
                    continue;
                }
            }
            if (pause != transfer->paused) {
                curl_easy_pause(transfer->easy.get(), pause ? CURLPAUSE_RECV : CURLPAUSE_CONT);
                transfer->paused = pause;
            }
            int& kept = keptPictures[transfer->host];
            if (kept >= link.BackgroundRoom() && HardlyBegun(*transfer))
                requeue.push_back(transfer->easy.get());
            else if (!Finishing(*transfer, link))
                ++kept;
        }
        for (CURL* easy : requeue) {
            std::unique_ptr<Transfer> transfer = Remove(easy);
            auto again = std::make_unique<Transfer>();
            again->request = std::move(transfer->request);
            again->batch = std::move(transfer->batch);
            again->host = std::move(transfer->host);
            again->sequence = transfer->sequence;
            const auto place = std::find_if(waiting_.begin(), waiting_.end(),
                                            [&](const auto& w) { return w->sequence > again->sequence; });
            waiting_.insert(place, std::move(again));
        }
    }

    // A picture whose last bytes are about to come no longer holds its
    // place: the next one is asked for now, so that on a link with room for
    // one picture at a time the link does not stand idle while the server
    // thinks about the next request.
    static bool Finishing(const Transfer& transfer, const HostLink& link) {
        return link.bytesPerSecond && ContentLength(transfer) > 0 &&
               BytesOwed(transfer, link) < *link.bytesPerSecond * askAheadWithin.count();
    }

    static void LearnPictureSize(HostLink& link, double bytes) {
        link.typicalPicture = 0.75 * link.typicalPicture + 0.25 * bytes;
    }

    static curl_off_t ContentLength(const Transfer& transfer) {
        curl_off_t length = -1;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return length;
    }

    // Body bytes as they came over the link, before any gzip was undone:
    // what the announced length counts.
    static curl_off_t BytesIn(const Transfer& transfer) {
        curl_off_t in = 0;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &in);
        return in;
    }

    static double BytesOwed(const Transfer& transfer, const HostLink& link) {
        const curl_off_t length = ContentLength(transfer);
        const double whole = length > 0 ? static_cast<double>(length) : link.typicalPicture;
        return std::max(0.0, whole - static_cast<double>(BytesIn(transfer)));
    }

    static bool LessThanHalfIn(const Transfer& transfer) {
        const curl_off_t length = ContentLength(transfer);
        return length > 0 ? BytesIn(transfer) * 2 < length
                          : BytesIn(transfer) < static_cast<curl_off_t>(hardlyBegunBytes);
    }

    static bool HardlyBegun(const Transfer& transfer) {
        const curl_off_t length = ContentLength(transfer);
        return length > 0 ? BytesIn(transfer) * 4 < length
                          : BytesIn(transfer) < static_cast<curl_off_t>(hardlyBegunBytes);
    }

    // Takes the transfer off the link; its connection, if whole, stays for
    // reuse.
    std::unique_ptr<Transfer> Remove(CURL* easy) {
        const auto found = running_.find(easy);
        if (found == running_.end())
            return nullptr;
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        running_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        HostLink& link = links_[transfer->host];
        --(transfer->request.background ? link.background : link.interactive);
        link.received += static_cast<std::int64_t>(transfer->body.size() + transfer->headerBytes) -
                         transfer->countedBytes;
        return transfer;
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
    void Finish(CURL* easy, bool complete) {
        std::unique_ptr<Transfer> transfer = Remove(easy);
        if (!transfer)
            return;
        if (transfer->bodyTooLarge)
            TraceEnd(easy, "body over its size limit", transfer.get());
        if (complete && transfer->request.background && !transfer->body.empty() &&
            !(transfer->sizeLearnt && ContentLength(*transfer) > 0))
            LearnPictureSize(links_[transfer->host], static_cast<double>(transfer->body.size()));
        long redirects = 0;
        curl_easy_getinfo(transfer->easy.get(), CURLINFO_REDIRECT_COUNT, &redirects);
        TransferResult result{transfer->request.index, transfer->bodyTooLarge ? Bytes() : std::move(transfer->body),
                              std::move(transfer->headerBlock), complete && !transfer->bodyTooLarge, redirects > 0};
        Deliver(transfer->batch, std::move(result));
    }

    CURLM* const multi_;
    CURLSH* const share_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> handedOver_;
    std::deque<std::unique_ptr<Transfer>> waiting_;
    std::map<CURL*, std::unique_ptr<Transfer>> running_;
    std::map<std::string, HostLink> links_;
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
    static std::atomic<size_t> handedOverCount{0};
    transfer->sequence = handedOverCount.fetch_add(1);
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
