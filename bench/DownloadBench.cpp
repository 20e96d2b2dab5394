// A 全选 of 200 files handed to the shipped Thunder component, with the
// download window's process following in the background: the time of the
// first 100 component calls, and from the first AddTask to the last task
// queued in aria2 (goal: 2 s or less); then, with 10 000 downloads in the
// store (months of use: finished ones and a few paused), the download
// window's CPU while it shows them and follows aria2 (goal: under 5 % of one
// core); then one 1 GB file over loopback at full speed, fetched by aria2
// through the FlashGet component and by curl -o (goal: aria2 at 0.9 of
// curl's throughput or better). Everything runs in a fresh temporary data
// home, config home and download folder, with the bundled site and aria2 on
// free ports; the window runs offscreen.
//
//   mochuan-bench-downloads [seconds to watch the window, default 10] [--runs N]
//   mochuan-bench-downloads --calls COMPONENT [--runs N]
//
// With --runs, the whole measure is made N times afresh and each figure is
// given as min / median / max. --calls times only 100 AddTask calls of the
// given Thunder component (another build's, say), each a process of its own,
// into a fresh home with nothing else running.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/RunFigures.h"
#include "download/HandOff.h"
#include "downloadengine/Aria2Engine.h"
#include "downloadengine/DownloadStore.h"
#include "downloadengine/TaskListing.h"
#include "platform/Processes.h"
#include "site/SiteFiles.h"
#include "site/SitePages.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr int kFiles = 200;
constexpr int kCalls = 100;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t QueuedTasks(const Aria2Endpoint& endpoint) {
    const Aria2Caller call = [&endpoint](const std::string& method, const nlohmann::json& params) {
        return CallAria2(endpoint, method, params);
    };
    const TaskListing listing = ReadTaskListing(call, nlohmann::json::array({"gid", "status"}), true);
    return listing.active.size() + listing.waiting.size() + listing.stopped.size();
}

std::string SiteBase(const fs::path& output) {
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(50ms);
        const std::string out = ReadFile(output);
        if (const auto at = out.find("ready on "); at != std::string::npos && out.find('\n', at) != std::string::npos)
            return out.substr(at + 9, out.find('\n', at) - at - 9);
    }
    return {};
}

std::string FirstBytes(const fs::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User plus system time of a process, in clock ticks.
long long CpuTicks(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

// Ends a run's aria2 and site and removes its home.
void EndRun(pid_t site, const fs::path& home) {
    if (const pid_t aria2 = RecordedAria2Process(); aria2 > 0)
        ::kill(aria2, SIGKILL);
    ::kill(site, SIGKILL);
    ::waitpid(site, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

// 100 AddTask calls of `component`, one process each, into a fresh home:
// the seconds they took, or a negative number when the site did not start.
double TimeComponentCalls(const fs::path& bin, const fs::path& component) {
    std::string pattern = (fs::temp_directory_path() / "download-calls-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return -1;
    const fs::path home = pattern;
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("MOCHUAN_DOWNLOAD_WINDOW", "", 1);
    fs::create_directories(home / "config");
    std::ofstream(home / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (home / "dl").string() << "\"\n";
    const pid_t site = StartProcess({(bin / "mochuan-site").string(), "--port", "0", "--delay-ms", "60000"},
                                    home / "site.out", "/dev/null");
    const std::string base = SiteBase(home / "site.out");
    double seconds = -1;
    if (!base.empty()) {
        const AutomationObject agent{component.string()};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= kCalls; ++i)
            CallAutomationMethodInContext(
                agent, "AddTask", {MakeThunderLink(base + "/file/" + std::to_string(i) + "/mp4/1.mp4")},
                {Utf8ToAnsi("基准测试"), Utf8ToAnsi("第" + std::to_string(i) + "集"), "", ""});
        seconds = SecondsSince(start);
    }
    // A build that speaks to aria2 itself started one.
    EndRun(site, home);
    return seconds;
}

struct Figures {
    bool ok = false;
    double callSeconds = 0;  // kCalls component calls
    double queueSeconds = 0;
    double windowCpu = 0;  // per cent of one core
    double curlRate = 0;   // MB/s
    double aria2Rate = 0;  // MB/s
};

Figures MeasureOnce(const fs::path& bin, int watchSeconds) {
    Figures figures;
    std::string pattern = (fs::temp_directory_path() / "download-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return figures;
    const fs::path home = pattern;
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("MOCHUAN_DOWNLOAD_WINDOW", "", 1);  // started here, hidden, as it follows in the background
    fs::create_directories(home / "config");
    std::ofstream(home / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (home / "dl").string() << "\"\n";

    // A slow site keeps the tasks in aria2's lists while they are counted.
    const pid_t site = StartProcess({(bin / "mochuan-site").string(), "--port", "0", "--delay-ms", "60000"},
                                    home / "site.out", "/dev/null");
    const std::string base = SiteBase(home / "site.out");
    if (base.empty()) {
        std::fprintf(stderr, "the bundled site did not start\n");
        return figures;
    }

    HandOffInput input;
    input.titleName = Utf8ToAnsi("基准测试");
    input.addressPage = base + "/down/1/mp4";
    for (int i = 1; i <= kFiles; ++i) {
        const std::string plain = base + "/file/" + std::to_string(i) + "/mp4/1.mp4";
        input.items.push_back({Utf8ToAnsi("第" + std::to_string(i) + "集"), true});
        input.thunderLinks.push_back(MakeThunderLink(plain));
        input.downloadAddresses.push_back(plain);
    }
    HandOffServices services = PlatformHandOffServices();
    services.showInformation = [](const Text& text, const Text&) {
        std::fprintf(stderr, "message: %s\n", AnsiToUtf8(text).c_str());
    };

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const pid_t window = StartProcess({(bin / "mochuan-downloads").string(), "--background"}, home / "window.out",
                                      "/dev/null");
    HandOffInput first = input;
    first.items.resize(kCalls);
    first.thunderLinks.resize(kCalls);
    first.downloadAddresses.resize(kCalls);
    const auto start = std::chrono::steady_clock::now();
    SendToThunder(first, services);
    const double callSeconds = SecondsSince(start);
    std::printf("component calls: %d in %.2f s (%.1f ms each)\n", kCalls, callSeconds, callSeconds * 1000 / kCalls);
    HandOffInput rest = input;
    rest.items.erase(rest.items.begin(), rest.items.begin() + kCalls);
    rest.thunderLinks.erase(rest.thunderLinks.begin(), rest.thunderLinks.begin() + kCalls);
    rest.downloadAddresses.erase(rest.downloadAddresses.begin(), rest.downloadAddresses.begin() + kCalls);
    SendToThunder(rest, services);
    EngineStart engine;
    while (!(engine = EnsureAria2Running(ReadDownloadSettings())).ok && SecondsSince(start) < 60)
        std::this_thread::sleep_for(5ms);
    while (engine.ok && QueuedTasks(engine.endpoint) < kFiles && std::chrono::steady_clock::now() - start < 60s)
        std::this_thread::sleep_for(5ms);
    const double queueSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t queued = engine.ok ? QueuedTasks(engine.endpoint) : 0;
    std::printf("queueing: %zu of %d files in aria2 after %.2f s (%.1f ms per file)\n", queued, kFiles, queueSeconds,
                queueSeconds * 1000 / kFiles);

    // Ten thousand downloads in the store, as months of use leave it: held
    // still (finished, or paused) so the window's work is its own.
    constexpr int kManyDownloads = 10000;
    std::size_t many = 0;
    if (const auto store = DownloadStore::Open(DownloadStorePath())) {
        store->InTransaction([&] {
            for (const DownloadRecord& record : store->Records())
                if (record.state != DownloadState::Complete) {
                    DownloadRecord paused = record;
                    paused.state = DownloadState::Paused;
                    store->Save(paused);
                }
            for (int i = 0; i < kManyDownloads - kFiles; ++i) {
                DownloadRecord record;
                record.address = base + "/file/" + std::to_string(i) + "/mp4/1.mp4?many";
                record.folder = (home / "many").string();
                record.name = std::to_string(i) + ".mp4";
                record.state = i % 50 == 0 ? DownloadState::Paused : DownloadState::Complete;
                record.totalBytes = record.doneBytes = 200 << 20;
                store->Insert(record);
            }
            return true;
        });
        many = store->Records().size();
    }
    // The window, shown (offscreen) as a hand-off shows it, following aria2.
    SendOneToFlashGet(input.downloadAddresses[0], services, {Utf8ToAnsi("基准测试"), Utf8ToAnsi("第1集"), "", ""});
    std::this_thread::sleep_for(3s);  // start-up and the first looks
    const long long before = CpuTicks(window);
    const auto watchStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(watchSeconds));
    const long long after = CpuTicks(window);
    const double watched = std::chrono::duration<double>(std::chrono::steady_clock::now() - watchStart).count();
    const double cpu = 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                       watched;
    std::printf("download window: %.1f %% of one core over %.0f s with %zu rows\n", cpu, watched, many);

    ::kill(window, SIGTERM);
    ::waitpid(window, nullptr, 0);
    // The paused history stays; a fresh watcher follows the large file alone.
    const pid_t follower = StartProcess({(bin / "mochuan-downloads").string(), "--background"}, home / "follower.out",
                                        "/dev/null");

    // One large file at full speed: curl first, then aria2 through the component.
    const pid_t fast = StartProcess({(bin / "mochuan-site").string(), "--port", "0", "--file-size", "1g"},
                                    home / "fast.out", "/dev/null");
    const std::string fastBase = SiteBase(home / "fast.out");
    const std::string address = fastBase + "/file/2/mp4/1.mp4";
    const double gigabyte = 1024.0 * 1024 * 1024;
    auto curlStart = std::chrono::steady_clock::now();
    const std::string curl = "curl -s -o '" + (home / "curl.mp4").string() + "' '" + address + "'";
    const bool curlOk = std::system(curl.c_str()) == 0 && fs::file_size(home / "curl.mp4") == gigabyte;
    const double curlSeconds = SecondsSince(curlStart);
    fs::remove(home / "curl.mp4");

    const fs::path big = home / "dl/墨川手机视频/基准测试/大文件.mp4";
    const auto ariaStart = std::chrono::steady_clock::now();
    SendOneToFlashGet(address, services, {Utf8ToAnsi("基准测试"), Utf8ToAnsi("大文件"), "", ""});
    std::error_code noSize;
    while (!(fs::exists(big) && !fs::exists(big.string() + ".aria2") && fs::file_size(big, noSize) == gigabyte) &&
           SecondsSince(ariaStart) < 300)
        std::this_thread::sleep_for(10ms);
    const double ariaSeconds = SecondsSince(ariaStart);
    const bool ariaOk = fs::exists(big) && fs::file_size(big, noSize) == gigabyte &&
                        FirstBytes(big, 4096) == FileBytes("/file/2/mp4/1.mp4", 0, 4096);
    std::printf("1 GB over loopback: curl %.0f MB/s%s, aria2 through the component %.0f MB/s%s: %.2f of curl\n",
                1024 / curlSeconds, curlOk ? "" : " (failed)", 1024 / ariaSeconds, ariaOk ? "" : " (failed)",
                curlSeconds / ariaSeconds);
    ::kill(fast, SIGKILL);
    ::waitpid(fast, nullptr, 0);
    ::kill(follower, SIGKILL);
    ::waitpid(follower, nullptr, 0);
    EndRun(site, home);
    figures.ok = queued == static_cast<std::size_t>(kFiles) && curlOk && ariaOk;
    figures.queueSeconds = queueSeconds;
    figures.callSeconds = callSeconds;
    figures.windowCpu = cpu;
    figures.curlRate = 1024 / curlSeconds;
    figures.aria2Rate = 1024 / ariaSeconds;
    return figures;
}

std::string Spread(std::vector<double> values, const char* format) {
    if (values.empty())
        return {};
    const Summary figures = Summarise(std::move(values));
    char text[128];
    const std::string pattern = std::string(format) + " / " + format + " / " + format;
    std::snprintf(text, sizeof text, pattern.c_str(), figures.min, figures.median, figures.max);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int watchSeconds = 10;
    int runs = 1;
    std::string component;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--calls" && i + 1 < argc)
            component = argv[++i];
        else
            watchSeconds = std::max(1, std::atoi(argv[i]));
    }
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    if (!component.empty()) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            times.push_back(TimeComponentCalls(bin, component));
            std::printf("%d calls of %s: %.2f s\n", kCalls, component.c_str(), times.back());
        }
        std::printf("%d component calls, min / median / max: %s s\n", kCalls, Spread(times, "%.2f").c_str());
        return std::all_of(times.begin(), times.end(), [](double t) { return t >= 0; }) ? 0 : 1;
    }
    std::vector<Figures> all;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        all.push_back(MeasureOnce(bin, watchSeconds));
        ok = ok && all.back().ok;
    }
    if (runs > 1) {
        const auto column = [&](double Figures::*field) {
            std::vector<double> values;
            for (const Figures& figures : all)
                values.push_back(figures.*field);
            return values;
        };
        std::vector<double> ratios;
        for (const Figures& figures : all)
            ratios.push_back(figures.aria2Rate / figures.curlRate);
        std::printf("over %d runs, min / median / max:\n", runs);
        std::printf("  %d component calls: %s s\n", kCalls, Spread(column(&Figures::callSeconds), "%.2f").c_str());
        std::printf("  queueing 200 files: %s s\n", Spread(column(&Figures::queueSeconds), "%.2f").c_str());
        std::printf("  download window: %s %% of one core\n", Spread(column(&Figures::windowCpu), "%.1f").c_str());
        std::printf("  curl: %s MB/s\n", Spread(column(&Figures::curlRate), "%.0f").c_str());
        std::printf("  aria2: %s MB/s\n", Spread(column(&Figures::aria2Rate), "%.0f").c_str());
        std::printf("  aria2 / curl: %s\n", Spread(ratios, "%.2f").c_str());
    }
    return ok ? 0 : 1;
}
