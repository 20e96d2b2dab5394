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

#include "download/DownloadAddress.h"
#include "downloadengine/Aria2Options.h"
#include "downloadengine/Aria2Replies.h"
#include "downloadengine/DownloadFiles.h"
#include "downloadengine/QueuedAddresses.h"
#include "downloadengine/TaskRetry.h"
#include "platform/DataHome.h"
#include "platform/Processes.h"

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

bool WritePrivateFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written && ::rename(temporary.c_str(), path.c_str()) == 0;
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
    return WritePrivateFile(files.session, check.loaded);
}

// Starts aria2c in a session of its own; 0 when it could not be started.
pid_t SpawnAria2(const std::string& program, const EngineFiles& files, const DownloadSettings& settings,
                 const EngineRecord& record) {
    // The secret goes into a private options file rather than onto the
    // command line, where every user of the machine could read it.
    const std::string options = "rpc-secret=" + record.secret + "\n";
    if (!WritePrivateFile(files.config, options))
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
        "--auto-file-renaming=true",
        "--allow-overwrite=false",
        "--file-allocation=none",
        // aria2 1.36 aborts on an assertion in its write cache when a task
        // whose server refuses ranges starts its file again.
        "--disk-cache=0",
        // Control files written each second: after a kill, a download goes on
        // from what it had rather than from its first byte.
        "--auto-save-interval=1",
        "--max-concurrent-downloads=" + std::to_string(settings.maxConcurrent),
        "--max-connection-per-server=" + std::to_string(settings.connectionsPerServer),
        "--dir=" + ChosenDownloadFolder(settings),
        "--console-log-level=error",
        "--quiet=true",
        "--no-proxy=" + NoProxyList(),
    };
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

// Whether fileName is one FreeFileName may try for name: name itself or
// "<stem>.<n><ext>".
bool IsNameCandidate(const std::string& fileName, const std::string& name) {
    if (fileName == name)
        return true;
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = (hasExtension ? name.substr(0, dot) : name) + ".";
    const std::string extension = hasExtension ? name.substr(dot) : std::string{};
    if (fileName.size() <= stem.size() + extension.size() || fileName.compare(0, stem.size(), stem) != 0 ||
        fileName.compare(fileName.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    const std::string_view number(fileName.data() + stem.size(), fileName.size() - stem.size() - extension.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Paths that tasks aria2 still holds were given for name in this folder: a
// name handed over a moment ago has no file on disk yet, so the record of
// queued files says which names are taken. Only the few recorded under name
// or its numbered forms are asked about.
std::vector<std::string> ClaimedPaths(const Aria2Caller& call, const std::string& record, const std::string& folder,
                                      const std::string& name) {
    std::vector<std::string> claimed;
    for (const auto& [gid, path] : RecordedTaskFilesIn(record, folder)) {
        if (!IsNameCandidate(path.substr(folder.size() + 1), name))
            continue;
        const Aria2Reply status = call("aria2.tellStatus", {gid, nlohmann::json::array({"status"})});
        if (!status.ok || !status.result.is_object())
            continue;
        const auto state = status.result.find("status");
        if (state != status.result.end() && state->is_string() && *state != "removed")
            claimed.push_back(path);
    }
    return claimed;
}

}  // namespace

std::string RetryRecordedTask(const Aria2Caller& call, const TaskRow& row, const std::string& address,
                              const EngineFiles& files) {
    std::string gid = RetryTask(call, row);
    if (gid.empty())
        return gid;
    const std::string ownFile = RecordedTaskFile(files.taskFiles, row.gid);
    RecordQueuedAddress(QueuedAddressIndexPath(files.folder), gid, LowerCaseScheme(address));
    RecordTaskFile(files.taskFiles, gid, ownFile.empty() ? row.path : ownFile);
    return gid;
}

namespace {
nlohmann::json RequestToJson(const DownloadRequest& request) {
    return {{"address", request.address},     {"folder", request.place.folder},
            {"name", request.place.name},     {"referer", request.referer},
            {"userAgent", request.userAgent}, {"connections", request.connectionsPerServer},
            {"ownFile", request.ownFile}};
}

bool RequestFromJson(const nlohmann::json& json, DownloadRequest& request) {
    if (!json.is_object())
        return false;
    const auto text = [&](const char* key) {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? found->get<std::string>() : std::string{};
    };
    request.address = text("address");
    request.place.folder = text("folder");
    request.place.name = text("name");
    request.referer = text("referer");
    request.userAgent = text("userAgent");
    if (const auto connections = json.find("connections");
        connections != json.end() && connections->is_number_integer())
        request.connectionsPerServer = std::clamp(connections->get<int>(), 1, 16);
    if (const auto own = json.find("ownFile"); own != json.end() && own->is_boolean())
        request.ownFile = own->get<bool>();
    return IsDownloadAddress(request.address) && !request.place.folder.empty() && request.place.folder[0] == '/';
}

// A note of a download aria2 has taken but perhaps not saved yet:
// "<seconds> <aria2's process id> <request>". Having aria2 save its session
// after every addition made it write and fsync the whole session each time,
// in its only thread, so a run of hand-offs slowed with every file; it saves
// by itself each second. A note outlives that second only for an aria2 that
// died within it.
struct UnsavedNote {
    double at = 0;
    pid_t aria2 = 0;
    std::string request;
};

constexpr double kSaveInterval = 2.0;  // aria2 saves each second; one more for a slow disk

// The clock file times come from, so a note and a save compare.
double SecondsNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ModifiedAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

bool ReadUnsavedNote(const std::string& line, UnsavedNote& note) {
    char* end = nullptr;
    note.at = std::strtod(line.c_str(), &end);
    if (end == nullptr || *end != ' ')
        return false;
    note.aria2 = static_cast<pid_t>(std::strtol(end + 1, &end, 10));
    if (end == nullptr || *end != ' ' || note.aria2 <= 0)
        return false;
    note.request = end + 1;
    return true;
}

std::vector<UnsavedNote> ReadUnsavedNotes(const std::string& path) {
    std::vector<UnsavedNote> notes;
    std::ifstream file(path);
    std::string line;
    UnsavedNote note;
    while (std::getline(file, line))
        if (ReadUnsavedNote(line, note))
            notes.push_back(std::move(note));
    return notes;
}

std::string UnsavedNoteLine(const UnsavedNote& note) {
    return std::to_string(note.at) + " " + std::to_string(note.aria2) + " " + note.request + "\n";
}

// Keeps the notes a running aria2 may not have saved yet, and every note of
// another aria2 (one that died: its next start takes them up), then adds
// `added`. Called under the engine lock.
void RewriteUnsavedNotes(const EngineFiles& files, pid_t running, const std::optional<UnsavedNote>& added) {
    const double now = SecondsNow();
    std::string kept;
    bool dropped = false;
    for (const UnsavedNote& note : ReadUnsavedNotes(files.unsaved)) {
        if (note.aria2 == running && now - note.at > kSaveInterval) {
            dropped = true;
            continue;
        }
        kept += UnsavedNoteLine(note);
    }
    if (added)
        kept += UnsavedNoteLine(*added);
    else if (!dropped)
        return;
    if (kept.empty()) {
        ::unlink(files.unsaved.c_str());
        return;
    }
    WritePrivateFile(files.unsaved, kept);
}

void NoteUnsavedDownload(const EngineFiles& files, const DownloadRequest& request, pid_t aria2) {
    const UnsavedNote note{SecondsNow(), aria2,
                           RequestToJson(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    // Notes are in time order: while the oldest may still be unsaved, so are
    // the rest, and the new one is only added (a run of hand-offs would
    // otherwise rewrite the whole file each time).
    std::string first;
    UnsavedNote oldest;
    if (std::ifstream file(files.unsaved); !std::getline(file, first) || !ReadUnsavedNote(first, oldest) ||
                                           oldest.aria2 != aria2 || note.at - oldest.at <= kSaveInterval) {
        const std::string line = UnsavedNoteLine(note);
        const int fd = ::open(files.unsaved.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
        return;
    }
    RewriteUnsavedNotes(files, aria2, note);
}

// Before a new aria2 loads the session: the downloads the dead one had taken
// and not saved go to the pending list, which is queued once aria2 answers.
// One noted before aria2's last save and not in the session had finished or
// was removed by then.
// What it had begun is the download's own file: a partial one (its control
// file beside it) goes on in it; a finished one (none) is done, and not
// fetched again under a new name.
void RecoverUnsavedDownloads(const EngineFiles& files, pid_t died) {
    const std::vector<UnsavedNote> notes = ReadUnsavedNotes(files.unsaved);
    if (notes.empty())
        return;
    // Each task of the session starts with its address at the start of a line.
    std::string session = "\n";
    {
        std::ifstream file(files.session, std::ios::binary);
        session.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const double saved = ModifiedAt(files.session);
    std::string recovered;
    for (const UnsavedNote& note : notes) {
        DownloadRequest request;
        if (note.aria2 != died || note.at < saved ||
            !RequestFromJson(nlohmann::json::parse(note.request, nullptr, false), request))
            continue;
        const std::string start = "\n" + request.address;
        if (session.find(start + "\t") != std::string::npos || session.find(start + "\n") != std::string::npos)
            continue;
        if (!request.place.name.empty()) {
            const std::string path = request.place.folder + "/" + request.place.name;
            struct stat file {};
            if (::lstat(path.c_str(), &file) == 0) {
                if (!S_ISREG(file.st_mode) || ::access((path + ".aria2").c_str(), F_OK) != 0)
                    continue;
                request.ownFile = true;
            }
        }
        recovered += RequestToJson(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    if (!recovered.empty()) {
        const int fd = ::open(files.pending.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const bool written = ::write(fd, recovered.data(), recovered.size()) == static_cast<ssize_t>(recovered.size());
        ::close(fd);
        if (!written)
            return;
    }
    ::unlink(files.unsaved.c_str());
}

// The place holds a partial file with aria2's control file beside it, or nothing.
bool OwnsPartialFile(const DownloadPlace& place) {
    const std::string path = place.folder + "/" + place.name;
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0)
        return errno == ENOENT;
    return S_ISREG(file.st_mode) && ::access((path + ".aria2").c_str(), F_OK) == 0;
}

QueueResult AddDownload(const Aria2Endpoint& endpoint, const DownloadRequest& handed, const EngineFiles& files) {
    QueueResult result;
    std::error_code error;
    std::filesystem::create_directories(files.folder, error);
    EngineLock lock(files.lock);
    DownloadRequest request = handed;
    request.address = LowerCaseScheme(handed.address);
    const Aria2Caller call = [&endpoint](const std::string& method, const nlohmann::json& params) {
        return CallAria2(endpoint, method, params);
    };
    const std::string index = QueuedAddressIndexPath(files.folder);
    std::optional<TaskRow> known = FindQueuedAddress(call, index, request.address);
    if (!known && request.address != handed.address)
        known = FindQueuedAddress(call, index, handed.address);
    if (known) {
        result.ok = true;
        result.alreadyQueued = true;
        result.gid = known->gid;
        // Handed over again: a paused or failed task goes on with its own
        // file; a running, waiting or finished one is left as it is.
        if (known->state == TaskState::Paused) {
            ResumeTask(call, *known);
        } else if (known->state == TaskState::Error) {
            if (std::string gid = RetryRecordedTask(call, *known, request.address, files); !gid.empty())
                result.gid = gid;
        }
        CallAria2(endpoint, "aria2.saveSession");
        return result;
    }
    if (!HasNoLinkedFolder(request.place)) {
        result.error = "下载文件夹中有符号链接，没有下载：" + request.place.folder;
        return result;
    }
    std::filesystem::create_directories(request.place.folder, error);
    if (request.place.name.empty())
        request.place.name = AddressFileName(request.address);
    const bool ownFile = request.ownFile && !request.place.name.empty() && OwnsPartialFile(request.place);
    if (!request.place.name.empty() && !ownFile) {
        request.place.name = FreeFileName(
            request.place.folder, request.place.name,
            ClaimedPaths(call, files.taskFiles, request.place.folder, request.place.name));
        if (request.place.name.empty()) {
            result.error = "no free file name in " + request.place.folder;
            return result;
        }
    }
    std::optional<nlohmann::json> options = DownloadOptions(
        {request.address, request.place, request.referer, request.userAgent, request.connectionsPerServer});
    if (!options) {
        result.error = "unsafe download: " + request.place.folder;
        return result;
    }
    // A server that refuses ranges sends the file anew rather than failing the task.
    (*options)["always-resume"] = "false";
    if (ownFile)
        options->update(OwnFileOptions());
    const Aria2Reply added = call("aria2.addUri", {nlohmann::json::array({request.address}), *options});
    if (!added.ok || !added.result.is_string()) {
        result.error = added.error.empty() ? "aria2 gave no task id" : added.error;
        return result;
    }
    result.ok = true;
    result.gid = added.result.get<std::string>();
    RecordQueuedAddress(index, result.gid, request.address);
    if (!request.place.name.empty())
        RecordTaskFile(files.taskFiles, result.gid, request.place.folder + "/" + request.place.name);
    NoteUnsavedDownload(files, request, endpoint.process);
    return result;
}

}  // namespace

void ForgetSavedDownloadNotes(pid_t aria2, const EngineFiles& files) {
    if (::access(files.unsaved.c_str(), F_OK) != 0)
        return;
    EngineLock lock(files.lock);
    RewriteUnsavedNotes(files, aria2, std::nullopt);
}

bool KeepPendingDownload(const DownloadRequest& request, const EngineFiles& files) {
    std::error_code error;
    std::filesystem::create_directories(files.folder, error);
    EngineLock lock(files.lock);
    std::ofstream pending(files.pending, std::ios::app);
    pending << RequestToJson(request).dump() << "\n";
    pending.flush();
    return static_cast<bool>(pending);
}

int QueuePendingDownloads(const Aria2Endpoint& endpoint, const EngineFiles& files) {
    const std::string taken = files.pending + ".queued";
    if (::access(files.pending.c_str(), F_OK) != 0 && ::access(taken.c_str(), F_OK) != 0)
        return 0;
    std::vector<DownloadRequest> requests;
    {
        EngineLock lock(files.lock);
        // Taken aside under the lock, so hand-offs meanwhile start a new
        // list; a list left aside by a run that died is taken up again.
        std::string kept;
        for (const std::string& path : {taken, files.pending}) {
            std::ifstream list(path);
            kept.append(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>());
        }
        if (!WritePrivateFile(taken, kept))
            return 0;
        ::unlink(files.pending.c_str());
        std::istringstream lines(kept);
        std::string line;
        while (std::getline(lines, line)) {
            DownloadRequest request;
            if (RequestFromJson(nlohmann::json::parse(line, nullptr, false), request))
                requests.push_back(std::move(request));
        }
    }
    int queued = 0;
    for (const DownloadRequest& request : requests) {
        if (QueueDownload(endpoint, request, files).ok)
            ++queued;
        else
            KeepPendingDownload(request, files);
    }
    ::unlink(taken.c_str());
    return queued;
}

EngineFiles EngineFilesIn(const std::string& dataHome) {
    EngineFiles files;
    files.folder = dataHome + "/墨川手机视频/aria2";
    files.session = files.folder + "/session";
    files.record = files.folder + "/rpc";
    files.config = files.folder + "/aria2.conf";
    files.lock = files.folder + "/lock";
    files.pending = files.folder + "/pending";
    files.taskFiles = files.folder + "/tasks";
    files.keptAside = files.folder + "/session.kept-aside";
    files.unsaved = files.folder + "/unsaved";
    return files;
}

EngineFiles DefaultEngineFiles() { return EngineFilesIn(UserDataHome()); }

pid_t RecordedAria2Process(const EngineFiles& files) { return ReadRecord(files).pid; }

EngineStart EnsureAria2Running(const DownloadSettings& settings, const EngineFiles& files) {
    EngineStart start;
    if (!settings.rpcAddress.empty()) {
        start.endpoint = {settings.rpcAddress, settings.rpcSecret};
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
    RecoverUnsavedDownloads(files, known.pid);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EngineRecord record;
        record.port = FindFreeLoopbackPort();
        record.secret = RandomSecret();
        record.pid = SpawnAria2(program, files, settings, record);
        if (record.pid == 0 || record.port == 0)
            continue;
        WritePrivateFile(files.record,
                         std::to_string(record.port) + " " + record.secret + " " + std::to_string(record.pid) + "\n");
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

QueueResult QueueDownload(const Aria2Endpoint& endpoint, const DownloadRequest& request, const EngineFiles& files) {
    try {
        return AddDownload(endpoint, request, files);
    } catch (const std::exception& problem) {
        QueueResult result;
        result.error = problem.what();
        return result;
    }
}
