// How fast a list page fills the title list, against the bundled site with a
// delay before every reply (a stand-in for the round trip of a mobile link),
// and, where the machine has Chromium, the same page in headless Chromium in
// the same run.
//
// For each delay it starts build/bin/mochuan-site on a free port, loads the
// start-up list of 电影 (one page, 20 thumbnails) once to warm up, then --runs
// more times, and reports per run: the time from the page request to the last
// row, the TCP connections opened, and the program's CPU per title (all its
// threads, the cache rewrite included). Then the
// GUI's answer time during a paging load at a 200 ms delay: a probe posts a
// key event to the title list every 10 ms and times it until the window has
// handled it and repainted.
//
// Each first visit starts with an empty response cache. A revisit pages
// forward and back (下一页, then 上一页) and times the press of 上一页 to the
// last row, beside Chromium paging an iframe back to a page it has seen.
// A detail page asked for while a list load runs is timed against the same
// page on an idle link. With --rate (the site's bandwidth limit, bytes a
// second) the slow-link figures follow: rows within the list's budget with
// the adaptive sharing and with one picture at a time, --runs times each, at
// --slow-rate (default: --rate) with thumbnails of --thumbnail-size bytes
// (default: as the site draws them, about 3 KB). A first visit as a new
// start finds the disk cache, empty against full (64 MiB of thumbnails), at
// --full-cache-delay (default 30 ms; negative: not measured). Last, the
// resident memory and its peak after --pagings pagings, every page new, that
// start with both response caches full (16 MiB in memory, 64 MiB on disk).
//
//   mochuan-bench-list [--runs N] [--delays 0,10,30] [--site PATH] [--no-chromium]
//                      [--rate BYTES] [--rate-delay MS] [--pagings N]
//                      [--slow-rate BYTES] [--thumbnail-size SIZE] [--full-cache-delay MS]

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/RunFigures.h"
#include "catalogue/CacheWriter.h"
#include "catalogue/ListPageReader.h"
#include "catalogue/gui/ListLoader.h"
#include "catalogue/gui/MainWindow.h"
#include "catalogue/gui/MainWindowEvents.h"
#include "catalogue/gui/ThumbnailPlaceholder.h"
#include "net/Fetch.h"
#include "net/FetchSettings.h"
#include "net/ResponseCache.h"
#include "platform/Processes.h"
#include "platform/Tasks.h"
#include "platform/gui/ImageList.h"
#include "session/SessionState.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Format(const Summary& s, const char* unit) {
    char line[128];
    std::snprintf(line, sizeof line, "%8.2f %8.2f %8.2f %s", s.min, s.median, s.max, unit);
    return line;
}

bool Answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The bundled site with a delay before every reply, for one block of runs.
class Site {
public:
    Site(const std::string& binary, int delayMs, std::vector<std::string> extra = {}) : port_(FindFreeLoopbackPort()) {
        std::vector<std::string> arguments{binary, "--port", std::to_string(port_), "--delay-ms",
                                           std::to_string(delayMs)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        pid_ = StartProcess(arguments, "/dev/null", "/dev/null");
        for (int i = 0; i < 100 && pid_ > 0 && !Answers(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Site() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0 && Answers(port_); }
    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int port_;
    pid_t pid_ = -1;
};

// Client ports of the loopback connections to `port` that the kernel knows
// of, open or lingering in TIME_WAIT on either side.
std::set<int> ConnectionsTo(int port) {
    std::set<int> clients;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote;
        fields >> slot >> local >> remote;
        const auto portOf = [](const std::string& endpoint) {
            return static_cast<int>(std::stoul(endpoint.substr(endpoint.find(':') + 1), nullptr, 16));
        };
        if (local.find(':') == std::string::npos || remote.find(':') == std::string::npos)
            continue;
        const int localPort = portOf(local), remotePort = portOf(remote);
        if (remotePort == port)
            clients.insert(localPort);
        if (localPort == port && remotePort != 0)
            clients.insert(remotePort);
    }
    return clients;
}

double CpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

bool Browsing(MainWindow& window) {
    return window.树型框1->isEnabled() && window.按钮1->isEnabled() && window.按钮2->isEnabled();
}

// Sleeps between events (a busy loop would be counted as the program's CPU);
// the 20 ms tick only bounds how late a missed wake-up can be.
bool PumpUntil(const std::function<bool()>& done, int limitMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct LoadFigures {
    double ms = 0;
    int rows = 0;
    int pictures = 0;  // rows with their own thumbnail
    int connections = 0;
    double cpuMsPerTitle = 0;
};

// What a load finds in the response cache.
enum class CacheAtStart {
    Empty,     // a first visit
    NewStart,  // the disk cache as a new start of the program finds it
    Kept,      // whatever the loads before left, in memory and on disk
};

// One category load of `address`, as a task, timed to its last row.
LoadFigures LoadOnce(MainWindow& window, const Site& site, const std::string& address,
                     CacheAtStart cache = CacheAtStart::Empty) {
    WithSession([&](SessionState& s) {
        s.CategoryId = 101;
        s.CategoryLabel = Ansi("电影");
        s.ListAddress = address;
        s.CurrentPage = 1;
        s.PendingPageAddress.clear();
    });
    window.树型框1->setEnabled(false);
    if (cache == CacheAtStart::Empty)
        ResetResponseCacheForTesting();
    else if (cache == CacheAtStart::NewStart)
        CloseResponseCacheForTesting();
    const std::set<int> before = ConnectionsTo(site.Port());
    Clock::time_point lastRow{};
    auto* model = window.超级列表框1->model();
    const auto connection = QObject::connect(model, &QAbstractItemModel::rowsInserted,
                                             [&lastRow] { lastRow = Clock::now(); });
    const double cpuBefore = CpuMs();
    const auto start = Clock::now();
    std::thread task(LoadListPage);
    PumpUntil([&] { return Browsing(window); }, 600000);
    task.join();
    QObject::disconnect(connection);
    LoadFigures f;
    f.rows = window.超级列表框1->count();
    if (const auto thumbnails = ReadSession(&SessionState::ThumbnailList)) {
        ImageList placeholder(QSize(103, 137));
        placeholder.AddImage(ThumbnailPlaceholderImage());
        for (int i = 0; i < thumbnails->Count(); ++i)
            if (thumbnails->Image(i) != placeholder.Image(0))
                ++f.pictures;
    }
    f.ms = Ms((lastRow == Clock::time_point{} ? Clock::now() : lastRow) - start);
    // The cache rewrite the load queued is part of its cost.
    FlushQueuedProfileWrites();
    f.cpuMsPerTitle = f.rows > 0 ? (CpuMs() - cpuBefore) / f.rows : 0;
    const std::set<int> after = ConnectionsTo(site.Port());
    for (int port : after)
        if (!before.count(port))
            ++f.connections;
    return f;
}

// A paging press (下一页 or 上一页) timed to the last row it shows.
double PageOnce(MainWindow& window, void (*press)()) {
    Clock::time_point lastRow{};
    auto* model = window.超级列表框1->model();
    const auto connection = QObject::connect(model, &QAbstractItemModel::rowsInserted,
                                             [&lastRow] { lastRow = Clock::now(); });
    const auto start = Clock::now();
    press();
    PumpUntil([&] { return Browsing(window); });
    QObject::disconnect(connection);
    return Ms((lastRow == Clock::time_point{} ? Clock::now() : lastRow) - start);
}

// A field of /proc/self/status given in kB ("VmRSS", "VmHWM"), in MiB.
double StatusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    const std::string key = field + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + key.size()) / 1024.0;
    return 0;
}

// Starts VmHWM anew from the resident memory of now; false where the kernel
// does not let it be reset.
bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// Fills both response caches to their limits with thumbnails of 3.3 KB under
// `base`, as months of browsing leave them: the disk cache to its 64 MiB and
// the memory cache, which keeps the most recent of them, to its 16 MiB.
// Returns the time it took, in ms.
double FillResponseCaches(const std::string& base) {
    const StoredResponse thumbnail{std::string(3300, 'j'),
                                   "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 3300\r\n"
                                   "Last-Modified: Wed, 07 Dec 2011 09:06:05 GMT\r\n\r\n",
                                   CacheRule{true, 0, "", "Wed, 07 Dec 2011 09:06:05 GMT"}};
    // Each store evicts down to its limit, so once full it stays within one
    // thumbnail of it.
    const auto full = [] {
        const ResponseCacheSizes use = ResponseCacheUse(), limits = ResponseCacheLimits();
        return use.diskBytes >= limits.diskBytes - (64 << 10) && use.memoryBytes >= limits.memoryBytes - (64 << 10);
    };
    const auto start = Clock::now();
    for (int i = 0; !full(); ++i)
        for (int j = 0; j < 1000; ++j)
            KeepStoredResponse(base + "/pic/old/" + std::to_string(i * 1000 + j) + ".jpg", thumbnail);
    return Ms(Clock::now() - start);
}

// The time Chromium takes from a frame's creation to its load event (the
// page and all its pictures), in ms, with the profile given (kept between
// calls, so a later call may use what an earlier one cached); negative when
// it could not run.
double ChromiumFrame(const std::string& address, const fs::path& profile, const fs::path& work) {
    const fs::path page = work / "frame.html";
    std::ofstream(page) << "<html><head><title>-1</title></head><body><script>var t0 = performance.now();"
                           "</script><iframe src=\""
                        << address
                        << "\" onload=\"document.title = String(performance.now() - t0)\"></iframe></body></html>";
    const fs::path out = work / "dom.txt";
    const std::string command =
        "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --user-data-dir='" +
        profile.string() + "' --dump-dom 'file://" + page.string() + "' > '" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return -1;
    std::ifstream in(out);
    std::stringstream dom;
    dom << in.rdbuf();
    const std::string text = dom.str();
    const size_t open = text.find("<title>"), close = text.find("</title>");
    if (open == std::string::npos || close == std::string::npos)
        return -1;
    return std::atof(text.substr(open + 7, close - open - 7).c_str());
}

// Chromium visits `first`, then `other`, then `first` again with one
// profile, and times the last visit: a revisit served from its own cache.
double ChromiumRevisit(const std::string& first, const std::string& other, const fs::path& work) {
    const fs::path profile = work / ("revisit-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
    ChromiumFrame(first, profile, work);
    ChromiumFrame(other, profile, work);
    const double ms = ChromiumFrame(first, profile, work);
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    return ms;
}

// The page in headless Chromium: from the frame's creation to its load event
// (the page and all its pictures), in ms; negative when it could not run.
double ChromiumOnce(const std::string& address, const fs::path& work) {
    const fs::path profile = work / ("profile-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
    const double ms = ChromiumFrame(address, profile, work);
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    return ms;
}

// A paging load at a slow site while a probe asks the window to answer a key.
Summary ProbeAnswerTimes(MainWindow& window, const std::string& binary) {
    Site site(binary, 200);
    if (!site.Running())
        return {};
    LoadOnce(window, site, site.Base() + "/list/1/");
    WithSession([](SessionState& s) { s.PageCount = std::max(s.PageCount, 2); });

    std::vector<double> answers;
    struct Probe : QObject {
        std::vector<double>* answers;
        QWidget* window;
        Clock::time_point sent;
        bool waiting = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress && waiting) {
                window->repaint();
                answers->push_back(Ms(Clock::now() - sent));
                waiting = false;
            }
            return false;
        }
    } probe;
    probe.answers = &answers;
    probe.window = &window;
    window.超级列表框1->installEventFilter(&probe);
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (probe.waiting)
            return;
        probe.waiting = true;
        probe.sent = Clock::now();
        QCoreApplication::postEvent(window.超级列表框1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier));
    });
    timer.start();
    NextPage();
    PumpUntil([&] { return Browsing(window); });
    timer.stop();
    window.超级列表框1->removeEventFilter(&probe);
    return Summarise(answers);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
    int runs = 7;
    std::vector<int> delays{0, 10, 30};
    std::string siteBinary = (fs::path(argv[0]).parent_path() / "mochuan-site").string();
    bool chromium = true;
    long rate = 0;
    int rateDelay = 100;
    int pagings = 200;
    long slowRate = 0;
    std::string thumbnailSize;
    int fullCacheDelay = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (option == "--delays" && i + 1 < argc) {
            delays.clear();
            std::stringstream list(argv[++i]);
            for (std::string d; std::getline(list, d, ',');)
                delays.push_back(std::atoi(d.c_str()));
        } else if (option == "--site" && i + 1 < argc) {
            siteBinary = argv[++i];
        } else if (option == "--rate" && i + 1 < argc) {
            rate = std::atol(argv[++i]);
        } else if (option == "--rate-delay" && i + 1 < argc) {
            rateDelay = std::atoi(argv[++i]);
        } else if (option == "--pagings" && i + 1 < argc) {
            pagings = std::atoi(argv[++i]);
        } else if (option == "--slow-rate" && i + 1 < argc) {
            slowRate = std::atol(argv[++i]);
        } else if (option == "--thumbnail-size" && i + 1 < argc) {
            thumbnailSize = argv[++i];
        } else if (option == "--full-cache-delay" && i + 1 < argc) {
            fullCacheDelay = std::atoi(argv[++i]);
        } else if (option == "--no-chromium") {
            chromium = false;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--delays 0,10,30] [--site PATH] [--no-chromium] [--rate BYTES]"
                         " [--rate-delay MS] [--pagings N] [--slow-rate BYTES] [--thumbnail-size SIZE]"
                         " [--full-cache-delay MS]\n",
                         argv[0]);
            return 2;
        }
    }
    chromium = chromium && std::system("command -v chromium >/dev/null 2>&1") == 0;

    const fs::path work = fs::temp_directory_path() / ("mochuan-bench-list-" + std::to_string(::getpid()));
    fs::create_directories(work / "data");
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication application(argc, argv);
    InitSessionState();
    auto* window = new MainWindow;
    ConnectMainWindowEvents(*window);
    // Tasks run on threads of their own, as in the program.
    SetTaskStarterForTesting(nullptr);

    std::printf("list load of /movie/ (20 thumbnails), %d runs after one warm-up; min median max\n", runs);
    std::vector<std::string> rateArguments;
    if (rate > 0)
        rateArguments = {"--total-rate", std::to_string(rate), "--rate-pages"};
    for (int delay : delays) {
        Site site(siteBinary, delay, rateArguments);
        if (!site.Running()) {
            std::fprintf(stderr, "the site did not start: %s\n", siteBinary.c_str());
            return 1;
        }
        const std::string address = site.Base() + "/movie/";
        const LoadFigures warm = LoadOnce(*window, site, address);
        std::vector<double> times, connections, cpu, browser;
        for (int run = 0; run < runs; ++run) {
            const LoadFigures f = LoadOnce(*window, site, address);
            times.push_back(f.ms);
            connections.push_back(f.connections);
            cpu.push_back(f.cpuMsPerTitle);
            if (chromium) {
                const double ms = ChromiumOnce(address, work);
                if (ms >= 0)
                    browser.push_back(ms);
            }
        }
        const Summary program = Summarise(times);
        if (rate > 0)
            std::printf("rate %ld B/s in total, pages and pictures alike\n", rate);
        std::printf("D = %3d ms  rows %d, first load %.1f ms with %d connections\n", delay, warm.rows, warm.ms,
                    warm.connections);
        std::printf("  program, page request to last row   %s\n", Format(program, "ms").c_str());
        std::printf("  connections opened per page         %s\n", Format(Summarise(connections), "").c_str());
        std::printf("  program CPU per title               %s\n", Format(Summarise(cpu), "ms").c_str());
        if (!browser.empty()) {
            const Summary b = Summarise(browser);
            std::printf("  chromium, frame start to load event %s\n", Format(b, "ms").c_str());
            std::printf("  program / chromium (medians)        %8.2f\n", program.median / b.median);
        }

        // Revisits: page 2 then back to page 1, timed from the press of 上一页.
        std::vector<double> revisits, browserRevisits;
        LoadOnce(*window, site, site.Base() + "/list/1/");
        WithSession([](SessionState& s) { s.PageCount = std::max(s.PageCount, 2); });
        PageOnce(*window, NextPage);
        PageOnce(*window, PreviousPage);
        for (int run = 0; run < runs; ++run) {
            PageOnce(*window, NextPage);
            revisits.push_back(PageOnce(*window, PreviousPage));
            if (chromium) {
                const double ms = ChromiumRevisit(site.Base() + "/list/1/", site.Base() + "/list/1/p.2", work);
                if (ms >= 0)
                    browserRevisits.push_back(ms);
            }
        }
        const Summary revisit = Summarise(revisits);
        std::printf("  revisit, 上一页 to last row          %s\n", Format(revisit, "ms").c_str());
        if (!browserRevisits.empty()) {
            const Summary b = Summarise(browserRevisits);
            std::printf("  chromium revisit, start to load     %s\n", Format(b, "ms").c_str());
            std::printf("  revisit program / chromium (medians)%8.2f\n", revisit.median / b.median);
        }
    }

    // A first visit with the disk cache empty against one with it full of
    // thumbnails (3.3 KB each) to its 64 MiB, as months of browsing leave it,
    // each a new start of the program; runs of the two alternate, each on a
    // page of its own that neither cache holds.
    if (fullCacheDelay >= 0) {
        Site site(siteBinary, fullCacheDelay);
        const std::string emptyHome = (work / "cache-empty").string(), fullHome = (work / "cache-full").string();
        ::setenv("XDG_CACHE_HOME", fullHome.c_str(), 1);
        ResetResponseCacheForTesting();
        const double fillMs = FillResponseCaches(site.Base());
        std::printf("full cache: %.1f MiB on disk, filled in %.0f ms\n", ResponseCacheUse().diskBytes / 1048576.0,
                    fillMs);
        std::vector<double> empty, full;
        // Pages 2 to 13 of each category's list are whole pages of 20.
        int load = 0;
        const auto nextPage = [&] {
            const int k = load++;
            return site.Base() + "/list/" + std::to_string(1 + k / 12) + "/p." + std::to_string(2 + k % 12);
        };
        for (int run = 0; run < runs; ++run)
            for (const bool emptyCache : {true, false}) {
                ::setenv("XDG_CACHE_HOME", (emptyCache ? emptyHome : fullHome).c_str(), 1);
                const LoadFigures f = LoadOnce(*window, site, nextPage(),
                                               emptyCache ? CacheAtStart::Empty : CacheAtStart::NewStart);
                if (f.rows != 20)
                    std::printf("  (a page of %d rows)\n", f.rows);
                (emptyCache ? empty : full).push_back(f.ms);
            }
        FinishResponseCacheWrites(std::chrono::seconds(60));
        const Summary e = Summarise(empty), f = Summarise(full);
        std::printf("first visit at D = %d ms, new start, page request to last row:\n", fullCacheDelay);
        std::printf("  empty disk cache                    %s\n", Format(e, "ms").c_str());
        std::printf("  full disk cache (64 MiB)            %s\n", Format(f, "ms").c_str());
        std::printf("  full / empty (medians)              %8.2f\n", f.median / std::max(0.001, e.median));
        ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
        ResetResponseCacheForTesting();
    }

    // A detail page asked for during a list load, against the same on an
    // idle link: from the request to its last byte, the cache emptied first.
    {
        Site site(siteBinary, rate > 0 ? rateDelay : 100, rateArguments);
        std::string detail =
            ReadListPage(FetchPage(site.Base() + "/movie/", FetchKind::SitePage)).items.at(0).detailAddress;
        if (detail.rfind("http", 0) != 0)
            detail = site.Base() + detail;
        std::vector<double> idle, busy;
        for (int run = 0; run < runs; ++run) {
            ResetResponseCacheForTesting();
            auto start = Clock::now();
            FetchPage(detail, FetchKind::SitePage);
            idle.push_back(Ms(Clock::now() - start));

            WithSession([&](SessionState& s) {
                s.ListAddress = site.Base() + "/list/1/p." + std::to_string(2 + run);
                s.PendingPageAddress.clear();
                s.PageSummary.clear();
            });
            ResetResponseCacheForTesting();
            window->树型框1->setEnabled(false);
            std::thread task(LoadListPage);
            // Once the page is in and its pictures are on their way.
            PumpUntil([&] { return !ReadSession(&SessionState::PageSummary).empty() || Browsing(*window); }, 60000);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            start = Clock::now();
            std::string got;
            std::thread click([&] { got = FetchPage(detail, FetchKind::SitePage); });
            click.join();
            busy.push_back(Ms(Clock::now() - start));
            PumpUntil([&] { return Browsing(*window); }, 300000);
            task.join();
        }
        const Summary i = Summarise(idle), b = Summarise(busy);
        std::printf("detail page, %s, D = %d ms\n",
                    rate > 0 ? ("rate " + std::to_string(rate) + " B/s").c_str() : "no rate limit",
                    rate > 0 ? rateDelay : 100);
        std::printf("  idle link                           %s\n", Format(i, "ms").c_str());
        std::printf("  during a list load                  %s\n", Format(b, "ms").c_str());
        std::printf("  during / idle (medians)             %8.2f\n", b.median / std::max(0.001, i.median));
    }
    // A slow link: rows within the list's budget, adaptive against one
    // picture at a time; each load from an empty cache and a fresh site.
    if (slowRate <= 0)
        slowRate = rate;
    if (slowRate > 0) {
        std::vector<std::string> slowArguments{"--total-rate", std::to_string(slowRate), "--rate-pages"};
        if (!thumbnailSize.empty())
            slowArguments.insert(slowArguments.end(), {"--thumbnail-size", thumbnailSize});
        for (int perHost : {6, 1}) {
            SetFetchConnectionsPerHost(perHost);
            std::vector<double> rows, pictures, ms;
            for (int run = 0; run < runs; ++run) {
                Site site(siteBinary, rateDelay, slowArguments);
                const LoadFigures f = LoadOnce(*window, site, site.Base() + "/movie/");
                rows.push_back(f.rows);
                pictures.push_back(f.pictures);
                ms.push_back(f.ms);
            }
            std::printf("rate %ld B/s, D = %d ms, thumbnails %s, %s, %d runs:\n", slowRate, rateDelay,
                        thumbnailSize.empty() ? "as drawn" : thumbnailSize.c_str(),
                        perHost == 1 ? "one picture at a time" : "shared, adaptive", runs);
            std::printf("  rows with their thumbnail           %s\n", Format(Summarise(pictures), "").c_str());
            std::printf("  rows                                %s\n", Format(Summarise(rows), "").c_str());
            std::printf("  page request to last row            %s\n", Format(Summarise(ms), "ms").c_str());
        }
        SetFetchConnectionsPerHost(6);
    }

    // Memory after many pagings with both caches full from the start, as
    // months of use leave them, every page and every thumbnail new. The
    // bundled site has 21 pages in its two root lists, so the pagings go on
    // at a new site (a new port: new addresses) whenever those run out; the
    // sites stay up to the end, so that no port, and no address, comes back.
    if (pagings > 0) {
        std::vector<std::unique_ptr<Site>> sites;
        sites.push_back(std::make_unique<Site>(siteBinary, 0));
        ResetResponseCacheForTesting();
        const double peakBeforeMiB = StatusMiB("VmHWM");
        const bool peakReset = ResetPeakResident();
        FillResponseCaches(sites.back()->Base());
        const double filledMiB = StatusMiB("VmRSS");
        int paged = 0, rows = 0;
        for (;;) {
            const Site& site = *sites.back();
            if (!site.Running()) {
                std::fprintf(stderr, "the site did not start: %s\n", siteBinary.c_str());
                return 1;
            }
            for (const char* list : {"/list/1/", "/list/2/"}) {
                if (paged == pagings)
                    break;
                rows += LoadOnce(*window, site, site.Base() + list, CacheAtStart::Kept).rows;
                while (paged < pagings &&
                       ReadSession(&SessionState::CurrentPage) < ReadSession(&SessionState::PageCount)) {
                    PageOnce(*window, NextPage);
                    rows += window->超级列表框1->count();
                    ++paged;
                }
            }
            if (paged == pagings)
                break;
            sites.push_back(std::make_unique<Site>(siteBinary, 0));
        }
        const ResponseCacheSizes use = ResponseCacheUse(), limits = ResponseCacheLimits();
        std::printf(
            "after %d pagings: resident %.1f MiB; response cache %.1f of %.1f MiB in memory, %.1f of %.1f MiB on "
            "disk\n",
            pagings, StatusMiB("VmRSS"), use.memoryBytes / 1048576.0, limits.memoryBytes / 1048576.0,
            use.diskBytes / 1048576.0, limits.diskBytes / 1048576.0);
        if (peakReset)
            std::printf("  peak resident %.1f MiB from the fill on (%.1f MiB before it)", StatusMiB("VmHWM"),
                        peakBeforeMiB);
        else
            std::printf("  peak resident %.1f MiB over the whole run", StatusMiB("VmHWM"));
        std::printf("; %.1f MiB with the caches just filled; %d rows on %zu sites\n", filledMiB, rows, sites.size());
    }

    const Summary answers = ProbeAnswerTimes(*window, siteBinary);
    std::printf("GUI answer time during a paging load at D = 200 ms: %s\n", Format(answers, "ms").c_str());

    delete window;
    std::error_code ignored;
    fs::remove_all(work, ignored);
    std::fflush(stdout);
    std::quick_exit(0);
}
