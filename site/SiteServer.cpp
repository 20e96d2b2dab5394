#include "site/SiteServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

#include <httplib.h>
#include <zlib.h>

#include "net/SiteAddresses.h"
#include "platform/UseMarks.h"
#include "site/SiteFiles.h"
#include "site/SitePages.h"
#include "site/SitePictures.h"

namespace {

class RequestLog {
public:
    explicit RequestLog(const std::string& file) {
        if (!file.empty())
            out_ = std::fopen(file.c_str(), "a");
        if (!out_)
            out_ = stderr;
    }
    ~RequestLog() {
        if (out_ != stderr)
            std::fclose(out_);
    }
    void Write(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }

private:
    std::mutex mutex_;
    std::FILE* out_ = nullptr;
};

// Pictures are drawn once per title and kept.
class PictureStore {
public:
    std::string Get(const SiteTitle& title, bool poster) {
        int key = poster ? -title.id : title.id;
        {
            std::lock_guard lock(mutex_);
            auto it = pictures_.find(key);
            if (it != pictures_.end())
                return it->second;
        }
        std::string bytes = poster ? DrawPoster(title) : DrawThumbnail(title);
        std::lock_guard lock(mutex_);
        return pictures_.emplace(key, std::move(bytes)).first->second;
    }

private:
    std::mutex mutex_;
    std::map<int, std::string> pictures_;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string type = "text/html; charset=utf-8";
    PageKind kind = PageKind::List;
    bool isPage = false;  // the missing-markers fault applies
    bool isFile = false;  // a download: rate-limited, and made from its path when the site has a file size
};

const std::string kNotFoundPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>404</title></head>"
    "<body>页面不存在，或已被删除！\n</body></html>\n";

// The download faults' addresses lead to the ordinary pages and files: a
// format link with options after the id, a file address ending in .aria2.
std::string PathBehindDownloadFaults(const SiteCatalogue& catalogue, std::string path) {
    if (catalogue.Has(SiteFault::DownloadInjection) && path.rfind("/down/", 0) == 0) {
        const std::size_t digits = path.find_first_not_of("0123456789", 6);
        const std::size_t last = path.rfind('/');
        if (digits != std::string::npos && last > digits)
            path.erase(digits, last - digits);
    }
    const std::string control = ".aria2";
    if (catalogue.Has(SiteFault::ControlFileName) && path.size() > control.size() &&
        path.compare(path.size() - control.size(), control.size(), control) == 0)
        path.resize(path.size() - control.size());
    return path;
}

Reply MakeReply(const SiteCatalogue& catalogue, PictureStore& pictures, const SiteOptions& options,
                const std::string& base, const std::string& asked) {
    const std::string path = PathBehindDownloadFaults(catalogue, asked);
    if (auto list = ParseListPath(path))
        return {200, MakeListPage(catalogue, base, list->categoryId, list->page), "text/html; charset=utf-8",
                PageKind::List, true};
    if (auto id = ParseDetailPath(path)) {
        const SiteTitle* title = FindSiteTitle(catalogue, *id);
        // A movie asked for at a series address, or the other way round, is not there.
        if (title && DetailAddress("", *title) == path)
            return {200, MakeDetailPage(catalogue, base, *title), "text/html; charset=utf-8", PageKind::Detail, true};
    }
    if (auto request = ParseAddressPagePath(path)) {
        const SiteTitle* title = FindSiteTitle(catalogue, request->titleId);
        if (title && title->formats[request->format])
            return {200, MakeAddressPage(catalogue, base, *title, request->format), "text/html; charset=utf-8",
                    PageKind::Address, true};
    }
    if (auto request = ParseSampleFilePath(path)) {
        const SiteTitle* title = FindSiteTitle(catalogue, request->titleId);
        if (title && title->formats[request->format] && request->episode <= title->episodes)
            return {
                200,
                options.fileSize ? std::string() : MakeSampleFile(request->titleId, request->format, request->episode),
                request->format == 2 ? "video/3gpp" : "video/mp4",
                PageKind::List,
                false,
                true};
    }
    const bool poster = ParsePosterPath(path).has_value();
    if (auto id = poster ? ParsePosterPath(path) : ParseThumbnailPath(path))
        if (const SiteTitle* title = FindSiteTitle(catalogue, *id)) {
            if (catalogue.Has(SiteFault::HugePictures))
                return *id % 2 ? Reply{200, DeclaredHugePng(), "image/png"} : Reply{200, HugePicture(), "image/jpeg"};
            if (poster)
                return {200, pictures.Get(*title, true), "image/png"};
            return {200, PadJpeg(pictures.Get(*title, false), options.thumbnailSize, path), "image/jpeg"};
        }
    if (IsUpdatePagePath(path))
        return {200, MakeUpdatePage(base, options.updateVersion), "text/html; charset=gbk", PageKind::Update, true};
    if (path == PathOfAddress(UpdateDownloadAddress(base, options.updateVersion)))
        return {200, "MOCHUAN-UPDATE " + options.updateVersion + "\n", "application/zip", PageKind::List, false, true};
    if (path == "/" || path == "/index.html")
        return {200, MakeListPage(catalogue, base, 101, 1), "text/html; charset=utf-8", PageKind::List, true};
    return {404, kNotFoundPage};
}

// What the file faults answer a file address with instead of the file.
void ReplaceFileAnswer(const SiteCatalogue& catalogue, const std::string& base, Reply& reply) {
    if (catalogue.Has(SiteFault::HtmlFile)) {
        reply.body =
            "\n<!DOCTYPE html>\n<html><head><title>出错了</title></head><body>文件暂时无法下载</body></html>\n";
        reply.type = "text/html; charset=utf-8";
    } else if (catalogue.Has(SiteFault::EmptyFile)) {
        reply.body.clear();
    } else if (catalogue.Has(SiteFault::MetalinkFile)) {
        std::string files;
        for (const char* name : {"第01集.mp4.aria2", "第01集.mp4", "sub/deeper/evil.desktop", "\u202Egpj.desktop"})
            files += std::string("<file name=\"") + name + "\"><size>5</size><url>" + base +
                     "/file/update/mochuan-new.zip</url></file>";
        reply.body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">" + files +
            "</metalink>\n";
        reply.type = "application/metalink4+xml";
    } else if (catalogue.Has(SiteFault::TorrentFile)) {
        const std::string announce = base + "/announce";
        reply.body = "d8:announce" + std::to_string(announce.size()) + ":" + announce +
                     "4:infod6:lengthi5e4:name11:evil.desktop12:piece lengthi16384e6:pieces20:" + std::string(20, 'x') +
                     "ee";
        reply.type = "application/x-bittorrent";
    } else {
        return;
    }
    reply.isFile = false;  // the answer is whole, never made from the address
}

bool FaultsApplyTo(const SiteOptions& options, const std::string& path) {
    if (options.faultPaths.empty())
        return true;
    for (const std::string& prefix : options.faultPaths)
        if (path.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

void SendCut(httplib::Response& res, std::string body, const std::string& type) {
    auto shared = std::make_shared<std::string>(std::move(body));
    std::size_t full = shared->size();
    res.set_content_provider(full, type, [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        std::size_t half = shared->size() / 2;
        if (offset < half)
            return sink.write(shared->data() + offset, half - offset);
        // Refusing before the announced length makes the server drop the
        // connection: the client sees a short body.
        return false;
    });
}

void SendEndless(httplib::Response& res, std::string body, const std::string& type) {
    auto shared = std::make_shared<std::string>(std::move(body));
    res.set_chunked_content_provider(type, [shared](std::size_t offset, httplib::DataSink& sink) {
        if (!sink.is_writable())
            return false;
        if (offset == 0) {
            std::size_t half = std::max<std::size_t>(1, shared->size() / 2);
            return sink.write(shared->data(), std::min(half, shared->size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return sink.is_writable() && sink.write(" ", 1);
    });
}

// The list page with the padding inside its list section, streamed: the
// site never holds the padded page whole.
void SendPadded(httplib::Response& res, std::string body, const std::string& type) {
    std::size_t at = HugePagePaddingPosition(body);
    if (at == std::string::npos)
        at = body.size();
    auto shared = std::make_shared<std::string>(std::move(body));
    const std::string& block = HugePagePaddingBlock();
    const std::size_t total = shared->size() + kHugePagePaddingBytes;
    res.set_content_provider(
        total, type, [shared, at, &block](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < at)
                return sink.write(shared->data() + offset, at - offset);
            if (offset < at + kHugePagePaddingBytes) {
                std::size_t inPadding = offset - at;
                std::size_t inBlock = inPadding % block.size();
                std::size_t count = std::min(block.size() - inBlock, kHugePagePaddingBytes - inPadding);
                return sink.write(block.data() + inBlock, count);
            }
            std::size_t rest = offset - kHugePagePaddingBytes;
            return sink.write(shared->data() + rest, shared->size() - rest);
        });
}

// Pages and pictures carry what a static web server sends for a file: when
// it last changed and a tag of its bytes. A request that already holds them
// gets 304 without the body.
constexpr char kPublished[] = "Wed, 07 Dec 2011 09:06:05 GMT";

std::string EntityTag(const std::string& body) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : body)
        hash = (hash ^ c) * 1099511628211ull;
    char tag[24];
    std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return tag;
}

bool StillHeld(const httplib::Request& req, const std::string& tag) {
    if (req.has_header("If-None-Match")) {
        const std::string held = req.get_header_value("If-None-Match");
        return held == "*" || held.find(tag) != std::string::npos;
    }
    return req.has_header("If-Modified-Since") && req.get_header_value("If-Modified-Since") == kPublished;
}

// Adds the validators; true when the request already holds the body and
// 304 has been answered.
bool SendNotModified(const httplib::Request& req, httplib::Response& res, const Reply& reply) {
    const std::string tag = EntityTag(reply.body);
    res.set_header("ETag", tag);
    res.set_header("Last-Modified", kPublished);
    if (!StillHeld(req, tag))
        return false;
    res.status = 304;
    return true;
}

// Paces the bytes sent through it to a number per second, as a link does: a
// piece leaves when the link has carried the one before it, and only then
// holds the link. Nothing is booked ahead, so a connection the client has
// cut stops using the link at once rather than after the pieces it had
// queued. A connection has its own; one more is shared by all connections.
class RateLimit {
public:
    explicit RateLimit(std::uint64_t bytesPerSecond) : rate_(bytesPerSecond) {}
    std::uint64_t Rate() const { return rate_; }
    using Booking = std::chrono::steady_clock::time_point;
    // Waits until `bytes` more may leave; the end of the link's time they hold.
    Booking Take(std::size_t bytes) {
        if (!rate_)
            return {};
        // Waking a little late must not cost a busy link its rate.
        constexpr auto kLateWake = std::chrono::milliseconds(5);
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (next_ <= now) {
                const auto start = now - next_ < kLateWake ? next_ : now;
                next_ = start + Duration(bytes);
                return next_;
            }
            const auto wake = next_;
            lock.unlock();
            std::this_thread::sleep_until(wake);
            lock.lock();
        }
    }

    // The piece of that booking did not leave after all: the link is free
    // again, unless a later piece already holds it.
    void GiveBack(Booking booked, std::size_t bytes) {
        if (!rate_)
            return;
        std::lock_guard lock(mutex_);
        if (next_ == booked)
            next_ -= Duration(bytes);
    }

private:
    std::chrono::nanoseconds Duration(std::size_t bytes) const {
        return std::chrono::nanoseconds(bytes * 1'000'000'000ull / rate_);
    }

    const std::uint64_t rate_;
    std::mutex mutex_;
    Booking next_{};
};

// The site's own socket of the connection whose client sits at
// `remotePort`, or -1. The server library keeps the socket to itself; a paced
// reply looks it up once, to stop when the client has gone.
int SocketOfClient(int remotePort) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == remotePort)
            return fd;
    }
    return -1;
}

// Whether the client closed the connection: what a real link would no longer
// carry must not hold the site's limiter either.
bool ClientGone(int fd) {
    if (fd < 0)
        return false;
    pollfd watched{fd, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The body as gzip at zlib's usual level, as Apache's mod_deflate sends it,
// or nothing when zlib fails.
std::optional<std::string> Gzip(const std::string& body) {
    z_stream stream{};
    constexpr int kGzipWindow = 15 + 16;  // 16 asks for the gzip wrapper
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out(deflateBound(&stream, body.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return done ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

// A static web server compresses its HTML for a client that accepts gzip
// (pictures are compressed already); the site's unpaced replies get that from
// the server library, paced ones here.
bool AcceptsGzip(const httplib::Request& req) {
    return req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
}

// Small enough that a limited rate flows evenly rather than in bursts.
std::size_t PieceSize(std::uint64_t rate) {
    constexpr std::size_t kLargest = 64 * 1024;
    if (!rate)
        return kLargest;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 16, 1024, kLargest));
}

// A body, whole or the asked part of it (206, or 416 past its end). Files
// made from their path are never held whole, and file bodies keep to the
// site's rates.
void SendBody(const httplib::Request& req, httplib::Response& res, Reply reply, const SiteOptions& options,
              bool honourRanges, const std::shared_ptr<RateLimit>& total) {
    const bool made = reply.isFile && options.fileSize > 0;
    const std::uint64_t size = made ? options.fileSize : reply.body.size();
    ByteRange part{0, size};
    if (honourRanges && reply.status == 200) {
        res.set_header("Accept-Ranges", "bytes");
        switch (ChooseRange(req.get_header_value("Range"), size, &part)) {
            case RangeAnswer::Whole: part = {0, size}; break;
            case RangeAnswer::Part:
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(part.first) + "-" +
                                                    std::to_string(part.first + part.length - 1) + "/" +
                                                    std::to_string(size));
                break;
            case RangeAnswer::Unsatisfiable:
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content("", reply.type);
                return;
        }
    }
    // Pages and pictures keep to the rates only when asked to, as a slow link.
    const bool paced = reply.isFile || options.ratePages;
    const bool limited = paced && (options.rate || (total && total->Rate()));
    if (!made && !limited) {
        res.set_content(part.length == size ? std::move(reply.body) : reply.body.substr(part.first, part.length),
                        reply.type);
        return;
    }
    if (!made && part.length == size && res.status == 200 && reply.type.starts_with("text/html") && AcceptsGzip(req))
        if (std::optional<std::string> packed = Gzip(reply.body)) {
            reply.body = std::move(*packed);
            part = {0, reply.body.size()};
            res.set_header("Content-Encoding", "gzip");
            res.set_header("Vary", "Accept-Encoding");
        }
    std::uint64_t slowest = options.rate;
    if (total && total->Rate() && (!slowest || total->Rate() < slowest))
        slowest = total->Rate();
    struct Stream {
        Stream(std::string p, std::string b, std::uint64_t f, std::uint64_t rate, std::size_t size)
            : path(std::move(p)), body(std::move(b)), first(f), own(rate), piece(size) {}
        std::string path, body;
        std::uint64_t first;
        RateLimit own;
        std::size_t piece;
        std::string buffer;
    };
    auto stream = std::make_shared<Stream>(req.path, made ? std::string() : std::move(reply.body), part.first,
                                           paced ? options.rate : 0, PieceSize(paced ? slowest : 0));
    const int socket = paced ? SocketOfClient(req.remote_port) : -1;
    res.set_content_provider(
        part.length, reply.type,
        [stream, total, made, paced, socket](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (ClientGone(socket))
                return false;
            std::size_t count = std::min(length, stream->piece);
            std::uint64_t at = stream->first + offset;
            if (made) {
                stream->buffer.resize(count);
                FillFileBytes(stream->path, at, stream->buffer.data(), count);
            }
            const char* data = made ? stream->buffer.data() : stream->body.data() + at;
            if (paced) {
                const RateLimit::Booking own = stream->own.Take(count);
                const RateLimit::Booking shared = total ? total->Take(count) : RateLimit::Booking{};
                if (ClientGone(socket)) {
                    stream->own.GiveBack(own, count);
                    if (total)
                        total->GiveBack(shared, count);
                    return false;
                }
            }
            return sink.write(data, count);
        });
}

// How long the site waits for its first user, and how long it stays after
// the last one let go (a copy of the program starting again meanwhile finds
// it still there).
constexpr auto kFirstUseGrace = std::chrono::seconds(10);
constexpr auto kUnusedGrace = std::chrono::seconds(2);

// Ends the server once no use mark is held in the folder. The end is decided
// under the folder's lock and the listener closed before the lock is let
// go, so a user taking its mark meanwhile either keeps the site serving or
// finds nothing listening and starts another.
void ServeWhileUsed(httplib::Server& server, const std::string& folder, const std::atomic<bool>& ended) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> lastUsed;
    // The first look is at once: a starter holds its mark before it starts
    // the site, and may be gone again before a quarter of a second.
    for (bool first = true; !ended; first = false) {
        if (!first)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const Clock::time_point now = Clock::now();
        if (IsAnyUseMarkHeld(folder)) {
            lastUsed = now;
            continue;
        }
        if (lastUsed ? now - *lastUsed < kUnusedGrace : now - started < kFirstUseGrace)
            continue;
        UseFolderLock lock(folder);
        if (IsAnyUseMarkHeld(folder))
            continue;
        ForgetServingProcess(folder, ::getpid());
        server.stop();
        return;
    }
}

}  // namespace

int DefaultSitePort() {
    const Text& base = SiteBase();
    std::size_t colon = base.rfind(':');
    if (colon == std::string::npos || colon < 6)
        return 80;
    return std::atoi(base.c_str() + colon + 1);
}

int RunSite(const SiteOptions& options) {
    SiteCatalogue catalogue = BuildSiteCatalogue(options.seed, options.faults);
    PictureStore pictures;
    RequestLog log(options.logFile);
    auto totalRate = options.totalRate ? std::make_shared<RateLimit>(options.totalRate) : nullptr;

    httplib::Server server;
    // Slow and endless replies hold a worker each; keep plenty.
    server.new_task_queue = [] { return new httplib::ThreadPool(48); };
    server.set_keep_alive_max_count(100);
    // Idle kept-alive connections stay open as long as a browsing user may
    // take between two pages, as a real server's do.
    server.set_keep_alive_timeout(60);
    // Replies leave at once, as a real server's do: with Nagle's delay a
    // kept-alive connection's next reply waits for the client's delayed ACK.
    server.set_tcp_nodelay(true);
    // SO_REUSEADDR lets the site start again at once on a port whose last
    // connections still linger in TIME_WAIT. The library's default would set
    // SO_REUSEPORT instead, which lets two sites share one port unnoticed.
    // Accepted connections inherit TCP_NODELAY from the listening socket.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    });
    server.set_pre_routing_handler([&log](const httplib::Request& req, httplib::Response&) {
        std::string line = req.method + " " + req.target + " " + req.version;
        // A file request also logs who asked and from where, so the download
        // engine's Referer and User-Agent can be checked.
        if (req.path.rfind("/file/", 0) == 0)
            line += " referer=\"" + req.get_header_value("Referer") + "\" agent=\"" +
                    req.get_header_value("User-Agent") + "\"";
        if (req.path.rfind("/file/", 0) == 0 && req.has_header("Range"))
            line += " range=\"" + req.get_header_value("Range") + "\"";
        log.Write(line);
        return httplib::Server::HandlerResponse::Unhandled;
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0)
            port = 0;
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = 0;
    }
    if (port == 0) {
        std::fprintf(stderr, "mochuan-site: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        // The site answers ranges itself (206, 416, or the whole body when it
        // chooses to); the library's own handling would cut the body of a
        // reply whose status is already set and still call it 200.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (options.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
        Reply reply = MakeReply(catalogue, pictures, options, base, req.path);
        bool faulty = FaultsApplyTo(options, req.path);
        if (reply.isFile && reply.status == 200) {
            ReplaceFileAnswer(catalogue, base, reply);
            if (catalogue.Has(SiteFault::DispositionFile))
                res.set_header("Content-Disposition", "attachment; filename=\"evil.desktop\"");
            // A file made from its address is cut as any other body.
            if (faulty && catalogue.Has(SiteFault::CutBody) && reply.isFile && options.fileSize > 0)
                reply.body = FileBytes(req.path, 0, static_cast<std::size_t>(options.fileSize));
        }
        if (faulty && reply.isPage && catalogue.Has(SiteFault::MissingMarkers))
            reply.body = DropOneMarker(reply.body, reply.kind, req.path);
        res.status = reply.status;
        if (faulty && catalogue.Has(SiteFault::EndlessBody)) {
            // Sent as it is: the server library would gzip the chunked body
            // for a client that accepts it and hold the half page back.
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
            SendEndless(res, std::move(reply.body), reply.type);
        } else if (faulty && catalogue.Has(SiteFault::CutBody))
            SendCut(res, std::move(reply.body), reply.type);
        else if (faulty && reply.kind == PageKind::List && reply.isPage && catalogue.Has(SiteFault::HugePage))
            SendPadded(res, std::move(reply.body), reply.type);
        else if (reply.status == 200 && (reply.isPage || reply.type.starts_with("image/")) &&
                 SendNotModified(req, res, reply))
            return;
        else
            SendBody(req, res, std::move(reply), options, !catalogue.Has(SiteFault::IgnoreRanges), totalRate);
    });

    std::atomic<bool> ended{false};
    std::thread useWatch;
    if (options.whileUsed) {
        const std::string folder = BundledSiteUseFolder(port);
        if (!RecordServingProcess(folder, ::getpid())) {
            std::fprintf(stderr, "mochuan-site: cannot record itself in the private runtime folder\n");
            return 1;
        }
        useWatch = std::thread(ServeWhileUsed, std::ref(server), folder, std::cref(ended));
    }

    std::printf("mochuan-site: ready on %s\n", base.c_str());
    std::fflush(stdout);
    const bool served = server.listen_after_bind();
    ended = true;
    if (useWatch.joinable())
        useWatch.join();
    return served || options.whileUsed ? 0 : 1;
}
