// A 全选 of 200 files handed to the shipped Thunder component: the time from
// the first AddTask to the last task queued in aria2 (goal: 2 s or less);
// then, with 10 000 tasks in aria2, the download window's CPU while it shows
// and polls them (goal: under 5 % of one core); then one 1 GB file over
// loopback at full speed, fetched by aria2 through the FlashGet component
// and by curl -o (goal: aria2 at 0.9 of curl's throughput or better).
// Everything runs in a fresh temporary data home, config home and download
// folder, with the bundled site and aria2 on free ports; the window runs
// offscreen.
//
//   mochuan-bench-downloads [seconds to watch the window, default 10] [--runs N]
//
// With --runs, the whole measure is made N times afresh and each figure is
// given as min / median / max.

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
#include "downloadengine/TaskListing.h"
#include "downloadengine/WindowLink.h"
#include "platform/Processes.h"
#include "site/SiteFiles.h"
#include "site/SitePages.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

constexpr int kFiles = 200;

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

// Adds paused tasks up to `total`, 500 to a call.
void AddPausedTasks(const Aria2Endpoint& endpoint, const std::string& base, std::size_t from, std::size_t total,
                    const fs::path& folder) {
    for (std::size_t first = from; first < total; first += 500) {
        nlohmann::json calls = nlohmann::json::array();
        for (std::size_t i = first; i < std::min(total, first + 500); ++i)
            calls.push_back({{"methodName", "aria2.addUri"},
                             {"params",
                              {{base + "/file/" + std::to_string(i) + "/mp4/1.mp4?many"},
                               {{"pause", "true"}, {"dir", folder.string()}}}}});
        CallAria2(endpoint, "system.multicall", {calls}, 30s);
    }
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

struct Figures {
    bool ok = false;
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
    setenv("MOCHUAN_DOWNLOAD_WINDOW", "", 1);  // started below, once the queue is measured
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

    const auto start = std::chrono::steady_clock::now();
    SendToThunder(input, services);
    const EngineStart engine = EnsureAria2Running(ReadDownloadSettings());
    while (engine.ok && QueuedTasks(engine.endpoint) < kFiles && std::chrono::steady_clock::now() - start < 60s)
        std::this_thread::sleep_for(5ms);
    const double queueSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t queued = engine.ok ? QueuedTasks(engine.endpoint) : 0;
    std::printf("queueing: %zu of %d files in aria2 after %.2f s (%.1f ms per file)\n", queued, kFiles, queueSeconds,
                queueSeconds * 1000 / kFiles);

    // Ten thousand tasks, held still so the window's work is its own.
    constexpr std::size_t kManyTasks = 10000;
    if (engine.ok) {
        CallAria2(engine.endpoint, "aria2.forcePauseAll");
        AddPausedTasks(engine.endpoint, base, queued, kManyTasks, home / "many");
    }
    const std::size_t many = engine.ok ? QueuedTasks(engine.endpoint) : 0;

    // The window, shown (offscreen) and polling every 500 ms.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const pid_t window = StartProcess({(bin / "mochuan-downloads").string()}, home / "window.out", "/dev/null");
    std::this_thread::sleep_for(3s);  // start-up and the first polls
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
    if (const pid_t aria2 = RecordedAria2Process(); aria2 > 0)
        ::kill(aria2, SIGKILL);
    ::kill(site, SIGKILL);
    ::waitpid(site, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    figures.ok = queued == static_cast<std::size_t>(kFiles) && curlOk && ariaOk;
    figures.queueSeconds = queueSeconds;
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
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            watchSeconds = std::max(1, std::atoi(argv[i]));
    }
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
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
        std::printf("  queueing 200 files: %s s\n", Spread(column(&Figures::queueSeconds), "%.2f").c_str());
        std::printf("  download window: %s %% of one core\n", Spread(column(&Figures::windowCpu), "%.1f").c_str());
        std::printf("  curl: %s MB/s\n", Spread(column(&Figures::curlRate), "%.0f").c_str());
        std::printf("  aria2: %s MB/s\n", Spread(column(&Figures::aria2Rate), "%.0f").c_str());
        std::printf("  aria2 / curl: %s\n", Spread(ratios, "%.2f").c_str());
    }
    return ok ? 0 : 1;
}
