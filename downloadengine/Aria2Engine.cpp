#include "downloadengine/Aria2Engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "downloadengine/Aria2Options.h"
#include "platform/DataHome.h"
#include "platform/Processes.h"
#include "platform/ReplaceFile.h"

const char* const kAria2MissingMessage =
    "找不到下载引擎 aria2c。请安装软件包 aria2（例如：sudo apt install aria2），然后再试。";
const char* const kAria2SilentMessage = "下载引擎 aria2 没有响应，重新启动一次后仍然如此。";

namespace {

using namespace std::chrono_literals;

// Held for one start or one addition; closing the descriptor releases it.
class EngineLock {
public:
    explicit EngineLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~EngineLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    int fd_;
};

struct EngineRecord {
    int port = 0;
    std::string secret;
    pid_t pid = 0;
};

EngineRecord ReadRecord(const EngineFiles& files) {
    EngineRecord record;
    std::ifstream file(files.record);
    file >> record.port >> record.secret >> record.pid;
    if (!file)
        return {};
    return record;
}

Aria2Endpoint EndpointOf(const EngineRecord& record) {
    return {"http://127.0.0.1:" + std::to_string(record.port) + "/jsonrpc", record.secret, record.pid};
}

std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string RandomSecret() {
    std::random_device device;
    std::string secret;
    const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        secret += digits[device() % 16];
    return secret;
}

// Loopback is always reached directly, as the program reaches it, whatever
// proxy aria2 takes from the environment.
std::string NoProxyList() {
    std::string list = "localhost,127.0.0.0/8,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0' && IsPlainOptionValue(value) &&
            std::string_view(value).find(' ') == std::string_view::npos) {
            list += ",";
            list += value;
            break;
        }
    }
    return list;
}

// Rewrites the session file with only the tasks that are safe to load; the
// others are added to the kept-aside file. False when that cannot be done,
// so aria2 is not started on an unchecked file.
bool LoadOnlySafeSessionTasks(const EngineFiles& files, const std::string& downloadFolder) {
    std::string session;
    {
        std::ifstream file(files.session, std::ios::binary);
        session.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const SessionCheck check = CheckSessionText(session, downloadFolder);
    if (!check.keptAside.empty()) {
        const int fd = ::open(files.keptAside.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, check.keptAside.data(), check.keptAside.size()) ==
                             static_cast<ssize_t>(check.keptAside.size());
        ::close(fd);
        if (!written)
            return false;
    }
    return ReplaceFileAtomically(files.session, check.loaded, 0600);
}

// Starts aria2c in a session of its own; 0 when it could not be started.
pid_t SpawnAria2(const std::string& program, const EngineFiles& files, const DownloadSettings& settings,
                 const EngineRecord& record) {
    // The secret goes into a private options file rather than onto the
    // command line, where every user of the machine could read it.
    const std::string options = "rpc-secret=" + record.secret + "\n";
    if (!ReplaceFileAtomically(files.config, options, 0600))
        return 0;
    if (!LoadOnlySafeSessionTasks(files, ChosenDownloadFolder(settings)))
        return 0;
    std::vector<std::string> args = {
        program,
        "--conf-path=" + files.config,
        "--enable-rpc=true",
        "--rpc-listen-all=false",
        "--rpc-listen-port=" + std::to_string(record.port),
        "--input-file=" + files.session,
        "--save-session=" + files.session,
        "--save-session-interval=1",
        "--file-allocation=none",
        // aria2 1.36 aborts on an assertion in its write cache when a task
        // whose server refuses ranges starts its file again.
        "--disk-cache=0",
        // Control files written each second: after a kill, a download goes on
        // from what it had rather than from its first byte.
        "--auto-save-interval=1",
        "--max-concurrent-downloads=" + std::to_string(settings.maxConcurrent),
        "--max-connection-per-server=" + std::to_string(settings.connectionsPerServer),
        "--max-overall-download-limit=" + OverallDownloadLimit(settings),
        "--dir=" + ChosenDownloadFolder(settings),
        "--console-log-level=error",
        "--quiet=true",
        "--no-proxy=" + NoProxyList(),
        // No peers of any kind, whatever a task is: a torrent or metalink
        // answer is kept as a file (and refused as no video), never followed.
        "--enable-dht=false",
        "--enable-dht6=false",
    };
    for (const auto& [name, value] : ConfinementOptions().items())
        args.push_back("--" + name + "=" + value.get<std::string>());
    // Its working folder is its own, so nothing it is told can be relative
    // to wherever it was started from.
    return StartDetachedProcess(args, files.folder);
}

bool WaitUntilAnswering(const Aria2Endpoint& endpoint, pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return false;  // it ended at once: a taken port, a bad option
        if (Aria2Answers(endpoint, 500ms))
            return true;
        std::this_thread::sleep_for(30ms);
    }
    return false;
}

}  // namespace

EngineFiles EngineFilesIn(const std::string& dataHome) {
    EngineFiles files;
    files.folder = ProgramFolderIn(dataHome) + "/aria2";
    files.session = files.folder + "/session";
    files.record = files.folder + "/rpc";
    files.config = files.folder + "/aria2.conf";
    files.lock = files.folder + "/lock";
    files.keptAside = files.folder + "/session.kept-aside";
    return files;
}

EngineFiles DefaultEngineFiles() { return EngineFilesIn(UserDataHome()); }

pid_t RecordedAria2Process(const EngineFiles& files) { return ReadRecord(files).pid; }

EngineStart EnsureAria2Running(const DownloadSettings& settings, const EngineFiles& files) {
    EngineStart start;
    if (!settings.rpcAddress.empty()) {
        start.endpoint = {settings.rpcAddress, settings.rpcSecret};
        start.own = false;
        start.ok = Aria2Answers(start.endpoint);
        if (!start.ok)
            start.error = IsLoopbackRpcAddress(settings.rpcAddress)
                              ? "设置中的 aria2 地址没有响应：" + settings.rpcAddress
                              : "设置中的 aria2 地址不在本机：" + settings.rpcAddress;
        return start;
    }

    std::error_code error;
    std::filesystem::create_directories(files.folder, error);
    ::chmod(files.folder.c_str(), 0700);
    EngineLock lock(files.lock);

    const EngineRecord known = ReadRecord(files);
    if (known.port > 0 && Aria2Answers(EndpointOf(known))) {
        start.ok = true;
        start.endpoint = EndpointOf(known);
        return start;
    }
    const std::string program = FindInPath("aria2c");
    if (program.empty()) {
        start.error = kAria2MissingMessage;
        return start;
    }
    // A recorded aria2 that no longer answers is hung: end it before the
    // new one takes over its session file.
    // After a reboot the id may belong to another process by now: only one
    // started with our options file is ours.
    if (known.pid > 0) {
        std::ifstream file("/proc/" + std::to_string(known.pid) + "/cmdline", std::ios::binary);
        const std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (commandLine.find("--conf-path=" + files.config + '\0') != std::string::npos)
            ::kill(known.pid, SIGKILL);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        EngineRecord record;
        record.port = FindFreeLoopbackPort();
        record.secret = RandomSecret();
        record.pid = SpawnAria2(program, files, settings, record);
        if (record.pid == 0 || record.port == 0)
            continue;
        ReplaceFileAtomically(
            files.record, std::to_string(record.port) + " " + record.secret + " " + std::to_string(record.pid) + "\n",
            0600);
        if (WaitUntilAnswering(EndpointOf(record), record.pid)) {
            start.ok = true;
            start.endpoint = EndpointOf(record);
            return start;
        }
        ::kill(record.pid, SIGKILL);
        ::waitpid(record.pid, nullptr, WNOHANG);
    }
    start.error = kAria2SilentMessage;
    return start;
}

nlohmann::json ChangedGlobalOptions(const DownloadSettings& settings) {
    return {{"max-concurrent-downloads", std::to_string(settings.maxConcurrent)},
            {"max-overall-download-limit", OverallDownloadLimit(settings)},
            {"dir", ChosenDownloadFolder(settings)}};
}
