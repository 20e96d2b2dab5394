// A 全选 of 200 files handed to the shipped Thunder component: the time from
// the first AddTask to the last task queued in aria2 (goal: 2 s or less),
// then the download window's CPU while it shows and polls those 200 rows
// (goal: under 5 % of one core). Everything runs in a fresh temporary data
// home, config home and download folder, with the bundled site and aria2 on
// free ports; the window runs offscreen.
//
//   mochuan-bench-downloads [seconds to watch the window, default 10]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "download/HandOff.h"
#include "download/engine/Aria2Engine.h"
#include "download/engine/WindowLink.h"
#include "platform/Processes.h"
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
    std::size_t count = 0;
    const nlohmann::json keys = {"gid"};
    for (const auto& [method, params] : {std::pair{"aria2.tellActive", nlohmann::json::array({keys})},
                                         std::pair{"aria2.tellWaiting", nlohmann::json::array({0, 1000, keys})},
                                         std::pair{"aria2.tellStopped", nlohmann::json::array({0, 1000, keys})}}) {
        const Aria2Reply reply = CallAria2(endpoint, method, params);
        if (reply.ok)
            count += reply.result.size();
    }
    return count;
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

}  // namespace

int main(int argc, char** argv) {
    const int watchSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    std::string pattern = (fs::temp_directory_path() / "download-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    const fs::path home = pattern;
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("MOCHUAN_DOWNLOAD_WINDOW", "", 1);  // started below, once the queue is measured
    fs::create_directories(home / "config");
    std::ofstream(home / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (home / "dl").string() << "\"\n";

    // A slow site keeps the tasks in aria2's lists while they are counted.
    const pid_t site = StartProcess({(bin / "mochuan-site").string(), "--port", "0", "--delay-ms", "60000"},
                                    home / "site.out", "/dev/null");
    std::string base;
    for (int i = 0; i < 200 && base.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        const std::string out = ReadFile(home / "site.out");
        if (const auto at = out.find("ready on "); at != std::string::npos && out.find('\n', at) != std::string::npos)
            base = out.substr(at + 9, out.find('\n', at) - at - 9);
    }
    if (base.empty()) {
        std::fprintf(stderr, "the bundled site did not start\n");
        return 1;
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
    std::printf("download window: %.1f %% of one core over %.0f s with %zu rows\n", cpu, watched, queued);

    ::kill(window, SIGTERM);
    ::waitpid(window, nullptr, 0);
    if (const pid_t aria2 = RecordedAria2Process(); aria2 > 0)
        ::kill(aria2, SIGKILL);
    ::kill(site, SIGKILL);
    ::waitpid(site, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return queued == static_cast<std::size_t>(kFiles) ? 0 : 1;
}
